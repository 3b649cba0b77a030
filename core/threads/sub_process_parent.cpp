/*
 * Runs a worker process and turns its byte stream into calls on a job. Start opens the pipes and
 * resets the state, Run decodes records until the stream ends, breaks or falls silent, and Reap
 * closes the pipes and collects the exit status. All stream bytes pass through one buffer, filled
 * by ReadMore and consumed by ReadData, which Run and the data handler share, so a handler has to
 * take exactly the bytes of its record.
 */
#include "core/threads/sub_process_parent.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include "core/threads/child_process.h"
#include "core/threads/sub_process_channel.h"

LSubProcessParent::~LSubProcessParent() {
  // Reap waits for the child, so one that still runs has to be killed first.
  if (m_pid > 0) Kill();
  Reap();
}

bool LSubProcessParent::Start(const char* program, const char* task, const char* const* extraArguments) {
  // One child at a time; Reap clears the pid, after which the object can be started again.
  if (m_pid > 0) return false;
  std::vector<const char*> argv = {program, "-exe", task};
  for (const char* const* a = extraArguments; a && *a; a++) argv.push_back(*a);
  argv.push_back(nullptr);
  LProcessPipes pipes;
  if (!LProcessOpenPipes(pipes, argv.data())) return false;
  m_readFd = pipes.readFd;
  m_writeFd = pipes.writeFd;
  m_pid = pipes.pid;
  m_exitStatus = -1;
  m_stopSent = m_endOfStream = m_timedOut = false;
  m_heartbeats = 0;
  m_buffer.clear();
  m_bufferStart = 0;
  return true;
}

bool LSubProcessParent::WriteInput(const void* data, size_t length) {
  return m_writeFd >= 0 && LWriteNoSigPipe(m_writeFd, data, length);
}

void LSubProcessParent::RequestStop() {
  if (m_stopSent) return;
  // Set even when the input is already closed, since it also switches ReadMore to the grace
  // period.
  m_stopSent = true;
  if (m_writeFd >= 0) {
    const unsigned char byte = 1;
    (void)LWriteNoSigPipe(m_writeFd, &byte, 1);  // a worker already gone needs no stop
    close(m_writeFd);
    m_writeFd = -1;
  }
}

// Waits up to ms for more of the stream and appends what arrived. False at
// the end of the stream, on an error or when the time passed.
bool LSubProcessParent::ReadMore(unsigned ms) {
  if (m_endOfStream || m_readFd < 0) return false;
  for (;;) {
    int ready;
    // Once stopped, the job's wait would return 1 again and again and this loop would spin, so the
    // descriptor is then polled directly.
    if (!m_stopSent && m_job) {
      // The stream's descriptor serves as the signal of the job's wait, so
      // a stop of the job ends the wait.
      ready = m_job->ProcessWaitSignal(LSignalObjectRef(m_readFd, -1), ms);
      if (ready == 1) {
        RequestStop();
        continue;
      }
      // Maps the job's results to those of poll: 0 (signaled) becomes 1, 2 (time passed) becomes
      // 0.
      ready = ready == 0 ? 1 : 0;
    } else {
      struct pollfd entry = {m_readFd, POLLIN, 0};
      ready = LPollRetry(&entry, 1, m_stopSent ? m_stopGraceMs : ms);
    }
    if (ready <= 0) {
      m_timedOut = true;
      return false;
    }
    unsigned char chunk[65536];
    const ssize_t n = read(m_readFd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_endOfStream = true;
      return false;
    }
    // Drop what was consumed, so that only the unread part of the stream
    // (about one read) is kept, however long the stream.
    if (m_bufferStart > 0) {
      // With 65536 bytes held and 60000 consumed, the 5536 unread ones move to the front; the
      // start index must be reset along with this.
      m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_bufferStart));
      m_bufferStart = 0;
    }
    m_buffer.insert(m_buffer.end(), chunk, chunk + n);
    return true;
  }
}

bool LSubProcessParent::Fill(size_t length) {
  while (m_buffer.size() - m_bufferStart < length)
    if (!ReadMore(m_silenceLimitMs)) return false;
  return true;
}

bool LSubProcessParent::ReadData(void* buffer, size_t length) {
  // On failure nothing is consumed and the buffer is left unwritten.
  if (!Fill(length)) return false;
  memcpy(buffer, m_buffer.data() + m_bufferStart, length);
  m_bufferStart += length;
  return true;
}

void LSubProcessParent::Kill() {
  // The check matters: kill with pid -1 would signal every process this user may signal.
  if (m_pid > 0) kill(m_pid, SIGKILL);
}

void LSubProcessParent::Reap() {
  // The pipes are closed before the wait, so a child blocked on reading or writing them is
  // released instead of holding up the wait.
  if (m_writeFd >= 0) close(m_writeFd);
  if (m_readFd >= 0) close(m_readFd);
  m_writeFd = m_readFd = -1;
  if (m_pid > 0) {
    int code = -1;
    LWaitProcess(m_pid, &code);
    m_exitStatus = code;
  }
  m_pid = -1;
}

int LSubProcessParent::Run(LProcessInterface& job, LSubProcessDataHandler* handler) {
  if (m_pid <= 0) return 2;
  m_job = &job;
  bool broken = false;
  bool errorSeen = false;
  std::vector<char> text;
  for (;;) {
    unsigned char type;
    // An end between records is a normal end or a timeout, told apart after the loop; an end
    // inside a record marks the stream as broken.
    if (!ReadData(&type, 1)) break;
    if (type >= LSubProcessRecordError && type <= LSubProcessRecordStatus2) {
      unsigned char length[2];
      if (!ReadData(length, 2)) {
        broken = true;
        break;
      }
      // Low byte first: 0x34, 0x12 gives 0x1234, or 4660.
      const size_t n = static_cast<size_t>(length[0]) | (static_cast<size_t>(length[1]) << 8);
      text.resize(n + 1);
      if (!ReadData(text.data(), n)) {
        broken = true;
        break;
      }
      text[n] = 0;
      if (type == LSubProcessRecordError) {
        errorSeen = true;
        job.SetError(text.data());
      } else {
        job.SetStatus(text.data(), type - LSubProcessRecordStatus0);
      }
      continue;
    }
    switch (type) {
      case LSubProcessRecordProgress: {
        double fraction;
        if (!ReadData(&fraction, 8)) broken = true;
        else job.SetProgress(fraction);
        break;
      }
      case LSubProcessRecordIndeterminateOn: job.SetProgressIndeterminateOn(); break;
      case LSubProcessRecordIndeterminateOff: job.SetProgressIndeterminateOff(); break;
      // The arrival itself is what matters, as the next wait starts with a fresh silence limit.
      case LSubProcessRecordHeartbeat: m_heartbeats++; break;
      case LSubProcessRecordData:
      case LSubProcessRecordDataMark:
      case LSubProcessRecordRaw: {
        // The handler's kinds differ from the record types: 1 becomes 0, 2 becomes 1, 0 becomes 2.
        const int kind = type == LSubProcessRecordData ? 0 : type == LSubProcessRecordDataMark ? 1 : 2;
        if (!handler || !handler->OnSubProcessData(kind, *this)) broken = true;
        break;
      }
      // An unknown type has no known length, so the next record cannot be found.
      default: broken = true; break;
    }
    if (broken) break;
  }
  const bool hung = m_timedOut && !m_endOfStream;
  if (broken || hung) Kill();
  Reap();
  m_job = nullptr;
  if (broken) {
    job.SetError("The worker process sent records that could not be read.");
    return 2;
  }
  if (hung) {
    job.SetError(m_stopSent ? "The worker process did not stop." : "The worker process stopped answering.");
    return m_stopSent ? 1 : 2;
  }
  // Tested before the exit status, because a stopped task ends with status 1 and would otherwise
  // be reported as failed.
  if (m_stopSent) return 1;
  if (m_exitStatus == 0) return 0;
  if (!errorSeen) job.SetErrorF("The worker process ended with status %d.", m_exitStatus);
  return 2;
}
