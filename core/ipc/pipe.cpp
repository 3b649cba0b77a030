#include "core/ipc/pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/base/runtime_folder.h"
#include "core/diagnostics/log.h"
#include "core/files/file.h"
#include "core/text/format.h"
#include "core/text/utf.h"
#include "core/threads/main_queue.h"

namespace {

// After the block, how long to wait for the peer to close (ms): bytes that
// come in this time make the message too long.
constexpr unsigned kEndWait = 1000;

// The server binds under the socket's name with this suffix, then renames.
constexpr const char* kTemporarySuffix = ".new";

bool FillAddress(sockaddr_un& address, const char* path) {
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  size_t length = strlen(path);
  // A path that does not fit is refused rather than cut: a cut path would
  // name another place.
  if (length == 0 || length >= sizeof(address.sun_path)) return false;
  memcpy(address.sun_path, path, length + 1);
  return true;
}

void SetNonBlockingCloseOnExec(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool IsOurUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid();
}

// Waits for the socket (events) or the job's stop, at most ms: 0 ready, 1
// stopped, 2 time-out.
int WaitSocket(int fd, short events, LProcessInterface& job, unsigned ms) {
  pollfd entry{fd, events, 0};
  // Short slices, so that a stop request is seen promptly.
  const unsigned slice = 50;
  for (unsigned waited = 0;;) {
    if (job.IsToStop()) return 1;
    unsigned now = ms - waited < slice ? ms - waited : slice;
    int r = poll(&entry, 1, static_cast<int>(now));
    if (r > 0) return 0;
    if (r < 0 && errno != EINTR) return 2;
    waited += now;
    if (waited >= ms) return job.IsToStop() ? 1 : 2;
  }
}

}  // namespace

void LPipeName(char* path, const char* name) {
  path[0] = 0;
  char folder[260];
  if (!name || !LGetRuntimeFolder(folder, sizeof(folder))) return;
  if (strcmp(name, "movrad") == 0) {
    char shared[260];
    LFile::MakeFilePathF(shared, folder, "Shared");
    mkdir(shared, 0700);
    if (!LIsPrivateFolder(shared)) return;
    utf8strlcpy(folder, shared, sizeof(folder));
  }
  char full[520];
  int n = snprintf(full, sizeof(full), "%s/.spipe.%s", folder, name);
  sockaddr_un address;
  // The server's temporary name must fit a socket address too.
  if (n < 0 || n >= 260 || !FillAddress(address, (std::string(full) + kTemporarySuffix).c_str())) return;
  memcpy(path, full, static_cast<size_t>(n) + 1);
}

void LPipeConnect(int* socketOut, const char* name) {
  *socketOut = -1;
  char path[260];
  LPipeName(path, name);
  sockaddr_un address;
  if (!path[0] || !LFileExists(path) || !FillAddress(address, path)) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    close(fd);
    return;
  }
  SetNonBlockingCloseOnExec(fd);
  *socketOut = fd;
}

bool LPipeIsBlockValid(const LPipeArgumentBlock& block) {
  if (block.count < 1 || block.count > kLPipeArgumentCount) return false;
  for (int i = 0; i < block.count; i++)
    if (!memchr(block.arguments[i], 0, kLPipeArgumentSize)) return false;
  return true;
}

void LPipeFillBlock(LPipeArgumentBlock& block, int argc, const char* const* argv) {
  memset(&block, 0, sizeof(block));
  int count = argc < kLPipeArgumentCount ? argc : kLPipeArgumentCount;
  for (int i = 0; i < count; i++) utf8strlcpy(block.arguments[i], argv[i] ? argv[i] : "", kLPipeArgumentSize);
  block.count = count;
}

int LPipeSendBlock(int fd, const LPipeArgumentBlock& block, LProcessInterface& job) {
  const char* bytes = reinterpret_cast<const char*>(&block);
  size_t sent = 0;
  int budget = 5000;
  while (sent < sizeof(block)) {
    ssize_t n = send(fd, bytes + sent, sizeof(block) - sent, MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 2;
    if (job.IsToStop()) return sent == sizeof(block) ? 0 : 1;
    if (sent == sizeof(block)) break;
    pollfd entry{fd, POLLOUT, 0};
    int r = poll(&entry, 1, 200);
    if (r < 0 && errno != EINTR) return 2;
    if (r == 0) {
      budget -= 2;
      if (budget < 3) return 2;
    }
  }
  return 0;
}

bool LPipeSendArguments(const char* name, int argc, const char* const* argv) {
  int fd;
  LPipeConnect(&fd, name);
  if (fd < 0) return false;
  auto block = std::make_unique<LPipeArgumentBlock>();
  LPipeFillBlock(*block, argc, argv);
  LProcessInterfaceVoid job;
  int result = LPipeSendBlock(fd, *block, job);
  close(fd);
  return result == 0;
}

int LPipeReceiveBlock(int fd, LPipeArgumentBlock& block, LProcessInterface& job, unsigned ms) {
  char* bytes = reinterpret_cast<char*>(&block);
  size_t received = 0;
  unsigned left = ms;
  // Time is counted in the waits: a peer that trickles bytes still has to
  // finish within ms in all.
  auto waitFor = [&](unsigned limit) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int r = WaitSocket(fd, POLLIN, job, limit);
    clock_gettime(CLOCK_MONOTONIC, &end);
    uint64_t spent = static_cast<uint64_t>((end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000);
    left = spent >= left ? 0 : left - static_cast<unsigned>(spent);
    return r;
  };
  while (received < sizeof(block)) {
    int r = waitFor(left);
    if (r == 1) return 1;
    if (r == 2) {
      LLogWriteError("Command socket: a sender was too slow; its message is dropped");
      return 2;
    }
    ssize_t n = recv(fd, bytes + received, sizeof(block) - received, 0);
    if (job.IsToStop()) return 1;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      LLogWriteError("Command socket: reading a message failed");
      return 2;
    }
    if (n == 0) {
      LLogWrite("Command socket: a sender closed before its message was complete: ", static_cast<int>(received));
      return 2;
    }
    received += static_cast<size_t>(n);
  }
  // The block is complete: nothing more may follow.
  for (;;) {
    int r = waitFor(kEndWait < left ? kEndWait : left);
    if (r == 1) return 1;
    if (r == 2) break;  // silent: the message stands
    char extra[64];
    ssize_t n = recv(fd, extra, sizeof(extra), 0);
    if (n == 0) break;
    if (n > 0) {
      LLogWriteError("Command socket: a message longer than 33284 bytes is dropped");
      return 2;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
  }
  if (!LPipeIsBlockValid(block)) {
    LLogWrite("Command socket: a malformed message is dropped; count ", static_cast<int>(block.count));
    return 2;
  }
  return 0;
}

uint64_t LPipeDeliveryOrder::Reserve() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_next++;
}

void LPipeDeliveryOrder::Deliver(uint64_t place, std::unique_ptr<LPipeArgumentBlock> block,
                                 const LPipeBlockHandler& handler) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_arrived[place] = Arrived{std::shared_ptr<LPipeArgumentBlock>(std::move(block)), handler};
  // Queued under the lock, so that the main queue gets them in turn.
  for (auto next = m_arrived.find(m_turn); next != m_arrived.end(); next = m_arrived.find(m_turn)) {
    Arrived arrived = std::move(next->second);
    m_arrived.erase(next);
    ++m_turn;
    if (!arrived.block || !arrived.handler) continue;
    if (!LPostToMainQueue(
            [handler = std::move(arrived.handler), owned = std::move(arrived.block)] { handler(*owned); }))
      LLogWriteError("Command socket: no main queue; a message is dropped");
  }
}

LPipeReceiverThread::LPipeReceiverThread(int socket, LPipeBlockHandler handler, unsigned timeoutMs,
                                         std::shared_ptr<LPipeDeliveryOrder> order, uint64_t place)
    : LDetachedThread("LDetachedThread"),
      m_socket(socket),
      m_handler(std::move(handler)),
      m_timeout(timeoutMs),
      m_order(std::move(order)),
      m_place(place) {}

LPipeReceiverThread::~LPipeReceiverThread() {
  if (m_socket >= 0) close(m_socket);
}

void LPipeReceiverThread::ThreadProc() {
  auto block = std::make_unique<LPipeArgumentBlock>();
  if (LPipeReceiveBlock(m_socket, *block, *this, m_timeout) != 0 || !m_handler) block.reset();
  if (m_order) {
    m_order->Deliver(m_place, std::move(block), m_handler);
    return;
  }
  if (!block) return;
  // Delivered on the main thread; the task owns the block.
  std::shared_ptr<LPipeArgumentBlock> owned(std::move(block));
  LPipeBlockHandler handler = m_handler;
  if (!LPostToMainQueue([handler, owned] { handler(*owned); }))
    LLogWriteError("Command socket: no main queue; a message is dropped");
}

LPipeListenerBase::LPipeListenerBase() : LThread("LPipeListener") {}

LPipeListenerBase::~LPipeListenerBase() {
  StopAndWait();
  handlers.StopThreadsNow();
}

void LPipeListenerBase::ThreadProc() {
  sockaddr_un address;
  if (!FillAddress(address, path)) {
    LLogWriteError("Command socket: no usable socket path");
    return;
  }
  // A file left by an ended instance goes (the owner connects first and
  // starts a server only when nobody answered).
  unlink(path);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  // The socket is private from the moment its file exists: its mode is set
  // before bind (Linux takes the new file's mode from the socket), and again
  // after, in case the umask took more away. It is bound under a temporary
  // name and listens before it takes its own, so that a client that finds the
  // path can connect at once.
  std::string temporary = std::string(path) + kTemporarySuffix;
  sockaddr_un temporaryAddress;
  bool ok = FillAddress(temporaryAddress, temporary.c_str()) && fchmod(listener, 0600) == 0;
  if (ok) {
    unlink(temporary.c_str());
    ok = bind(listener, reinterpret_cast<sockaddr*>(&temporaryAddress), sizeof(temporaryAddress)) == 0;
  }
  if (ok) ok = chmod(temporary.c_str(), 0600) == 0 && listen(listener, 5) == 0;
  if (ok) ok = rename(temporary.c_str(), path) == 0;
  if (!ok) unlink(temporary.c_str());
  if (ok) SetNonBlockingCloseOnExec(listener);
  int stopFd = GetStopSignal().GetReadFd();
  while (ok) {
    pollfd entries[2] = {{listener, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int r = poll(entries, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (entries[1].revents & POLLIN || IsToStop()) break;
    if (!(entries[0].revents & POLLIN)) {
      if (entries[0].revents & (POLLERR | POLLNVAL)) break;
      continue;
    }
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      // A peer that gave up, a signal or a full descriptor table does not
      // end the server.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        LLogWriteError("Command socket: cannot accept a connection now");
        ProcessWait(100);
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
        continue;
      break;
    }
    if (!IsOurUser(connection)) {
      LLogWriteError("Command socket: a connection from another user is refused");
      close(connection);
      continue;
    }
    OnConnection(connection);
    if (connection >= 0) close(connection);
  }
  close(listener);
  unlink(path);
}
