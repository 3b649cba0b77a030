/*
 * Runs a named task inside a worker process and connects it to the parent over two descriptors.
 * Tasks enter a linked registry when constructed; the dispatcher matches the command line, looks
 * up the task and runs it with a channel. The channel writes reports as typed records to its
 * output and treats readable or closed input as the request to stop. Waits return to the stop
 * check in short steps, which also keeps the heartbeat going. A mutex keeps records from different
 * threads whole.
 */
#include "core/threads/sub_process_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "core/threads/child_process.h"

// ---------------------------------------------------------------------------

namespace {

LSubProcessTask*& RegistryHead() {
  // A static inside a function is ready at first use, so tasks can register during static
  // initialisation in whatever order the files are set up.
  static LSubProcessTask* head = nullptr;
  return head;
}

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// The task keeps the name pointer, so the text must live as long as the task. New tasks go to the
// end of the list, so of two with the same name Find returns the one constructed first.
LSubProcessTask::LSubProcessTask(const char* name) : m_name(name ? name : "") {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  LSubProcessTask** link = &RegistryHead();
  while (*link) link = &(*link)->m_next;
  *link = this;
}

LSubProcessTask::~LSubProcessTask() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  // The loop holds the address of the pointer that leads to the task, so removing the first entry
  // needs no special case.
  for (LSubProcessTask** link = &RegistryHead(); *link; link = &(*link)->m_next) {
    if (*link == this) {
      *link = m_next;
      break;
    }
  }
}

LSubProcessTask* LSubProcessTask::Find(const char* name) {
  if (!name) return nullptr;
  // The lock covers the search alone; the returned task must stay alive while the caller uses it.
  std::lock_guard<std::mutex> guard(RegistryMutex());
  for (LSubProcessTask* task = RegistryHead(); task; task = task->m_next)
    if (strcmp(task->m_name, name) == 0) return task;
  return nullptr;
}

// ---------------------------------------------------------------------------

void LSubProcessChannel::WriteRecord(unsigned char type, const void* payload, size_t length) {
  // A record is the type byte followed by the payload, with no general length field: a progress
  // record is 1 + 8 = 9 bytes.
  std::vector<unsigned char> record(1 + length);
  record[0] = type;
  if (length) memcpy(record.data() + 1, payload, length);
  // The whole record goes out under the lock, otherwise records of two threads could mix in the
  // stream.
  std::lock_guard<std::mutex> guard(m_writeMutex);
  // A parent that has gone shows as the end of input at the next IsToStop.
  (void)LWriteNoSigPipe(m_outFd, record.data(), record.size());
}

void LSubProcessChannel::WriteText(unsigned char type, const char* text) {
  if (!text) text = "";
  size_t length = strlen(text);
  if (length > LSubProcessTextLimit) length = LSubProcessTextLimit;
  std::vector<unsigned char> payload(2 + length);
  // The length goes first as two bytes, low byte first: 300 is sent as 44, 1. The text limit must
  // therefore fit in 16 bits, and no terminating zero is sent.
  payload[0] = static_cast<unsigned char>(length & 0xFF);
  payload[1] = static_cast<unsigned char>(length >> 8);
  memcpy(payload.data() + 2, text, length);
  WriteRecord(type, payload.data(), payload.size());
}

bool LSubProcessChannel::IsToStop() {
  const int64_t now = LMonotonicMs();
  // The first call sends a heartbeat at once. After that, "greater than interval - 1" means that
  // at least the full interval has passed.
  if (!m_heartbeatSent || now - m_lastHeartbeatMs > static_cast<int64_t>(LSubProcessHeartbeatIntervalMs) - 1) {
    m_heartbeatSent = true;
    m_lastHeartbeatMs = now;
    WriteRecord(LSubProcessRecordHeartbeat, nullptr, 0);
  }
  struct pollfd entry = {m_inFd, POLLIN, 0};
  // Nothing is read here, so a stop stays visible to later calls. End of input counts as well,
  // which covers a parent that has gone. Unread data also looks like a stop, so a task takes its
  // input with ReadData before it polls for one.
  return LPollRetry(&entry, 1, 0) > 0;
}

// Polls entries[1..count-1] together with the input (entries[0]) in steps
// of at most 300 ms: 1 stopped, 0 a member fired, 2 time used up.
int LSubProcessChannel::WaitWithStop(struct pollfd* entries, unsigned long count, unsigned ms) {
  // Slot 0 is reserved for the input; callers fill in their own entries from index 1.
  entries[0] = {m_inFd, POLLIN, 0};
  const int64_t deadline = LMonotonicMs() + ms;
  for (;;) {
    // Asking in every round is what sends heartbeats during a long wait and is the reason for the
    // steps.
    if (IsToStop()) return 1;
    unsigned step = LSubProcessWaitStepMs;
    if (ms != LWaitForever) {
      const int64_t left = deadline - LMonotonicMs();
      if (left <= 0) return 2;
      // The last step is shortened to the time left: with 300 ms steps, 700 ms are waited as 300,
      // 300 and 100.
      if (left < step) step = static_cast<unsigned>(left);
    }
    for (unsigned long i = 0; i < count; i++) entries[i].revents = 0;
    const int ready = LPollRetry(entries, count, step);
    // A failed poll is reported like a time-out, so the loop does not spin on the error.
    if (ready < 0) return 2;
    if (ready > 0) {
      // When the input and a member are ready together, the stop wins.
      if (entries[0].revents) return 1;
      return 0;
    }
  }
}

bool LSubProcessChannel::ProcessWait(unsigned ms) {
  struct pollfd entry;
  return WaitWithStop(&entry, 1, ms) == 1;
}

int LSubProcessChannel::ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) {
  struct pollfd entries[2];
  entries[1] = {signal.GetReadFd(), POLLIN, 0};
  return WaitWithStop(entries, 2, ms);
}

int LSubProcessChannel::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) {
  // One slot more than a full group, because the input takes the first; the entries are copied so
  // that the group's own stay unchanged.
  struct pollfd entries[LSignalObjectGroup::kMaxEntries + 1];
  const unsigned long count = group.GetCount();
  memcpy(entries + 1, group.GetEntries(), count * sizeof(struct pollfd));
  return WaitWithStop(entries, count + 1, ms);
}

void LSubProcessChannel::SetError(const char* text) { WriteText(LSubProcessRecordError, text); }

void LSubProcessChannel::SetStatus(const char* text, int line) {
  if (line < 0 || line > 2) return;
  WriteText(static_cast<unsigned char>(LSubProcessRecordStatus0 + line), text);
}

void LSubProcessChannel::SetProgress(double fraction) {
  const int64_t now = LMonotonicMs();
  // Values that come too early are dropped, not stored for later. A fraction of 1.0 or more passes
  // regardless, so the end of the job is reported.
  if (fraction < 1.0 && now < m_nextProgressMs) return;
  unsigned char payload[8];
  memcpy(payload, &fraction, 8);  // x86-64: little-endian IEEE double
  WriteRecord(LSubProcessRecordProgress, payload, 8);
  m_nextProgressMs = now + LSubProcessProgressIntervalMs;
}

void LSubProcessChannel::SetProgressIndeterminateOn() { WriteRecord(LSubProcessRecordIndeterminateOn, nullptr, 0); }

void LSubProcessChannel::SetProgressIndeterminateOff() { WriteRecord(LSubProcessRecordIndeterminateOff, nullptr, 0); }

// Returns true only when the whole buffer is filled. On false, at end of input or on an error, the
// first part may already be overwritten.
bool LSubProcessChannel::ReadData(void* buffer, unsigned long length) {
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t n = read(m_inFd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<unsigned long>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A non-blocking input with nothing to read is waited for with poll, so the loop does not
    // spin.
    if (n < 0 && errno == EAGAIN) {
      struct pollfd entry = {m_inFd, POLLIN, 0};
      LPollRetry(&entry, 1, LWaitForever);
      continue;
    }
    return false;
  }
  return true;
}

void LSubProcessChannel::WriteData(int kind, const void* data, unsigned long length) {
  // Kind 1 is a bare mark, and its data and length are ignored. Kind 0 goes out as data, other
  // kinds as raw; null data gives an empty payload.
  if (kind == 1) {
    WriteRecord(LSubProcessRecordDataMark, nullptr, 0);
    return;
  }
  WriteRecord(kind == 0 ? LSubProcessRecordData : LSubProcessRecordRaw, data, data ? length : 0);
}

// ---------------------------------------------------------------------------

int LSubProcessTaskMain(const char* name) {
  char threadName[16] = {};
  // Linux limits thread names to 15 characters and a zero. The zero-filled buffer keeps its last
  // byte, so longer names are cut but still terminated.
  if (name) strncpy(threadName, name, sizeof threadName - 1);
  pthread_setname_np(pthread_self(), threadName);

  // A crash of the worker ends it plainly; a parent that has gone makes
  // writes fail instead of killing the worker.
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  for (int signalNumber : {SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS}) sigaction(signalNumber, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);

  LSubProcessTask* task = LSubProcessTask::Find(name);
  // The lookup comes before descriptor 1 is changed, so an unknown name leaves the standard output
  // as it was.
  if (!task) return 2;

  // Pending text is flushed while descriptor 1 still has its old target; without a buffer, later
  // prints go straight out.
  fflush(stdout);
  setvbuf(stdout, nullptr, _IONBF, 0);
  // The duplicate must be made before dup2 replaces descriptor 1, or the way to the parent would
  // be lost. It is numbered 3 or higher, clear of the standard descriptors, and closes on exec, so
  // programs the task starts do not hold it open.
  const int channelFd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (channelFd < 0) return 2;
  // Ordinary prints now go to the standard error and cannot end up among the records.
  dup2(2, 1);
  LSubProcessChannel channel(0, channelFd);
  const int result = task->Run(channel);
  close(channelFd);
  return result;
}

bool LSubProcessDispatch(int argc, char** argv, int* exitStatus) {
  // A worker start needs the program, "-exe" and a task name. For other command lines exitStatus
  // is left untouched; for a worker start each non-zero task result becomes 1.
  if (argc < 3 || strcmp(argv[1], "-exe") != 0) return false;
  *exitStatus = LSubProcessTaskMain(argv[2]) == 0 ? 0 : 1;
  return true;
}
