/*
 * Gives blocking-style connect, send and receive calls over non-blocking TCP sockets. Each wait is
 * cut into short polls, and between them the job is asked whether to stop, so a long timeout does
 * not delay a cancel. The int results of the job-taking calls share one meaning: 0 done, 1 stopped
 * by the job, 2 failed or timed out. A connect that does not succeed closes the descriptor it
 * opened, while the send and receive calls leave theirs open for the caller to close.
 */
#include "net/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/threads/process_interface.h"

namespace {

// Rounds up to whole slices, with at least one even for a zero or negative timeout. Were a slice
// 100 ms, 250 ms would give 3 and 0 would give 1.
int Slices(int timeoutMs) { return std::max(1, (std::max(timeoutMs, 0) + kLSocketSliceMs - 1) / kLSocketSliceMs); }

// One poll of fd for events, restarted after a signal.
int PollOnce(int fd, short events, int ms, short* revents) {
  pollfd p = {fd, events, 0};
  int r;
  do r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  *revents = p.revents;
  return r;
}

// Closes fd and fails (2), with errno saying why.
int ConnectFailed(int& fd, int error) {
  // The close may overwrite errno, so the cause comes in by value and is stored afterwards.
  LSocketClose(fd);
  errno = error;
  return 2;
}

}  // namespace

socklen_t LHostAddressToSockaddr(const LHostAddress& address, uint16_t port, sockaddr_storage* out) {
  memset(out, 0, sizeof *out);
  // Any family other than AF_INET6 is treated as IPv4. Only the port is byte-swapped: the address
  // bytes must already be in network order.
  if (address.family == AF_INET6) {
    sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    memcpy(&a->sin6_addr, address.v6, 16);
    return sizeof *a;
  }
  sockaddr_in* a = reinterpret_cast<sockaddr_in*>(out);
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  a->sin_addr.s_addr = address.v4;
  return sizeof *a;
}

void LSocketClose(int& fd) {
  if (fd >= 0) close(fd);
  // Resetting to -1 makes a second close harmless; the number may by then belong to another
  // descriptor.
  fd = -1;
}

bool LSocketPrepare(int fd, int sendBuffer, int receiveBuffer) {
  const int flags = fcntl(fd, F_GETFL);
  // The send loop relies on this flag: a full buffer must give EAGAIN, or send would block past
  // the timeout and the stop checks.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return false;
  if (sendBuffer > 0) (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);  // a hint
  if (receiveBuffer > 0) (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // Writes use MSG_NOSIGNAL: a closed peer gives EPIPE, never SIGPIPE.
  return true;
}

int LSocketConnectTimeout(LProcessInterface& job, int& fd, const sockaddr* address, socklen_t length, int timeoutMs) {
  return LSocketConnectWithBuffer(job, fd, address, length, timeoutMs, 0x80000);
}

int LSocketConnectWithBuffer(LProcessInterface& job, int& fd, const sockaddr* address, socklen_t length, int timeoutMs,
                             int receiveBuffer) {
  // Closes whatever the caller's fd still holds, so it must be initialised: -1 or a descriptor
  // that may be given up.
  LSocketClose(fd);
  if (job.IsToStop()) return 1;
  if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) return ConnectFailed(fd, EINVAL);
  if (address->sa_family == AF_INET &&
      reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == htonl(INADDR_BROADCAST))
    return ConnectFailed(fd, EACCES);
  fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 2;
  // Buffer sizes go in before connect, because TCP settles its window scaling during the
  // handshake.
  if (!LSocketPrepare(fd, 0x40000, receiveBuffer)) return ConnectFailed(fd, errno);
  if (connect(fd, address, length) == 0) return 0;
  if (errno != EINPROGRESS) return ConnectFailed(fd, errno);
  for (int slice = Slices(timeoutMs); slice > 0; --slice) {
    short revents = 0;
    const int r = PollOnce(fd, POLLOUT, kLSocketSliceMs, &revents);
    if (r > 0) {
      int error = 0;
      socklen_t size = sizeof error;
      // Poll also wakes for a refused or unreachable connection; SO_ERROR tells the outcome.
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return ConnectFailed(fd, errno);
      // Ready for output and nothing else, and no pending error.
      if (revents == POLLOUT && error == 0) return 0;
      return ConnectFailed(fd, error != 0 ? error : ECONNREFUSED);
    }
    if (r < 0) return ConnectFailed(fd, errno);
    if (job.IsToStop()) {
      LSocketClose(fd);
      return 1;
    }
  }
  return ConnectFailed(fd, ETIMEDOUT);
}

// Tries the addresses in list order. Only a failure (2) moves on to the next; success or a stop
// ends the loop. Each address gets the full timeout, so three addresses at 5 s can take about 15
// s. An empty list gives 2.
int LSocketConnectAny(LProcessInterface& job, int& fd, const LHostAddressList& list, int timeoutMs) {
  const uint64_t count = std::min(list.count, LHostAddressList::kMaxAddresses);
  for (uint64_t i = 0; i < count; ++i) {
    sockaddr_storage address;
    const socklen_t length = LHostAddressToSockaddr(list.address[i], list.port, &address);
    const int r = LSocketConnectTimeout(job, fd, reinterpret_cast<const sockaddr*>(&address), length, timeoutMs);
    if (r != 2) return r;
  }
  return 2;
}

int LSocketWaitWritableSlice(int fd, int sliceMs) {
  short revents = 0;
  const int r = PollOnce(fd, POLLOUT, sliceMs, &revents);
  // An error or hang-up on the socket also counts as writable here; the next send reports it. -1
  // means just that the slice ran out.
  return r > 0 ? 0 : r == 0 ? -1 : 2;
}

// On 1 or 2 part of the data may already have been sent, and the caller is not told how much.
int LSocketSendAll(LProcessInterface& job, int& fd, const void* data, uint32_t length, int timeoutMs) {
  if (job.IsToStop()) return 1;
  if (fd < 0) return 2;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t left = length;
  int budget = timeoutMs;
  for (;;) {
    while (left > 0) {
      const ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
      if (n > 0) {
        p += n;
        left -= uint32_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        return 2;
      }
    }
    if (left == 0) return 0;
    const int r = LSocketWaitWritableSlice(fd, kLSocketSliceMs);
    if (r == 2) return 2;
    if (r < 0) {
      if (budget <= kLSocketSliceMs) return 2;
      // Only slices without room are charged, and progress does not refill the budget. With 100 ms
      // slices, a 250 ms timeout goes 250, 150, 50 and fails at the third idle slice.
      budget -= kLSocketSliceMs;
    }
    if (job.IsToStop()) return 1;
  }
}

int LSocketWaitReadable(LProcessInterface& job, int& fd, int timeoutMs) {
  if (job.IsToStop()) return 1;
  int budget = timeoutMs;
  for (;;) {
    if (fd < 0) return 2;
    short revents = 0;
    // Anything but a timeout ends the wait, including a poll error or a closed peer; the recv that
    // follows finds out which.
    if (PollOnce(fd, POLLIN, kLSocketSliceMs, &revents) != 0) return 0;
    if (budget <= kLSocketSliceMs) return 2;
    if (job.IsToStop()) return 1;
    budget -= kLSocketSliceMs;
  }
}

// An orderly close by the peer gives 2, like an error, so 0 with a nonzero size means at least one
// byte arrived.
int LSocketRecv(LProcessInterface& job, int& fd, void* buffer, size_t size, size_t* count, int timeoutMs) {
  *count = 0;
  if (size == 0) return 0;
  for (;;) {
    const int w = LSocketWaitReadable(job, fd, timeoutMs);
    if (w != 0) return w;
    const ssize_t n = recv(fd, buffer, size, 0);
    if (n > 0) {
      *count = size_t(n);
      return 0;
    }
    // A wake-up without data (or a signal) waits again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return 2;
  }
}

// The timeout applies to each receive, not to the whole count, so a slow but steady peer can take
// longer. The total is kept up to date on failure too, telling how much of the buffer is valid.
int LSocketRecvCount(LProcessInterface& job, int& fd, void* buffer, int32_t n, uint64_t* total, int timeoutMs) {
  *total = 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (int64_t(*total) < n) {
    size_t got = 0;
    const int r = LSocketRecv(job, fd, p + *total, size_t(n - int64_t(*total)), &got, timeoutMs);
    *total += got;
    if (r != 0) return r;
  }
  return 0;
}

int LSocketRecvExact(LProcessInterface& job, int& fd, void* buffer, int32_t n, int timeoutMs) {
  uint64_t total = 0;
  return n <= 0 ? 0 : LSocketRecvCount(job, fd, buffer, n, &total, timeoutMs);
}

// True means only that the job was stopped. A full buffer, a close, an error and a timeout all
// give false, so the caller must look at the total.
bool LSocketRecvToClose(LProcessInterface& job, int& fd, void* buffer, int32_t n, uint64_t* total, int timeoutMs) {
  return LSocketRecvCount(job, fd, buffer, n, total, timeoutMs) == 1;
}

// Peeks first, then removes bytes only through the first delimiter, leaving the rest queued for
// the next read. With "\n" as delimiter and "ab\ncd" waiting, it takes 3 bytes and "cd" stays.
// Without a delimiter it takes all it peeked and still returns 0, so the caller must check the
// last byte.
int LSocketPeekUntil(LProcessInterface& job, int& fd, void* buffer, size_t size, size_t* count, const char* delimiters,
                     int timeoutMs) {
  *count = 0;
  for (;;) {
    const int w = LSocketWaitReadable(job, fd, timeoutMs);
    if (w != 0) return w;
    const ssize_t n = recv(fd, buffer, size, MSG_PEEK);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return 2;
    const char* b = static_cast<const char*>(buffer);
    size_t take = size_t(n);
    for (ssize_t i = 0; i < n; ++i) {
      // The zero test is needed because strchr also matches the string's terminator, which would
      // make a NUL byte a delimiter.
      if (b[i] != 0 && strchr(delimiters, b[i])) {
        take = size_t(i) + 1;
        break;
      }
    }
    ssize_t got;
    do got = recv(fd, buffer, take, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return 2;
    *count = size_t(got);
    return 0;
  }
}
