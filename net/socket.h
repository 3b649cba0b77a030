// Blocking, cancellable, time-limited operations on non-blocking TCP
// sockets. Every wait is cut into slices of 200 ms between which the job is
// asked IsToStop, so a Cancel ends any wait within about 200 ms. Results:
// 0 done, 1 cancelled, 2 failed.
//
// Addresses are IPv4 or IPv6 (the network camera reaches IPv6 hosts too).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

class LProcessInterface;

// One resolved address: family AF_INET (v4 in network byte order) or
// AF_INET6 (v6).
struct LHostAddress {
  int family = AF_INET;
  uint32_t v4 = 0;
  uint8_t v6[16] = {};
};

// The resolved addresses of one host: at most six, in resolver order.
struct LHostAddressList {
  static constexpr uint64_t kMaxAddresses = 6;
  uint16_t port = 0;  // host byte order
  uint64_t count = 0;
  LHostAddress address[kMaxAddresses];
};

// The slice of every wait.
inline constexpr int kLSocketSliceMs = 200;

// Fills a socket address (sockaddr_in or sockaddr_in6) from an entry and a
// port; returns its length.
socklen_t LHostAddressToSockaddr(const LHostAddress& address, uint16_t port, sockaddr_storage* out);

// Closes fd when it is not -1 and sets it to -1.
void LSocketClose(int& fd);

// Closes what fd holds, opens a non-blocking socket (send buffer 256 KiB,
// receive buffer 512 KiB, close-on-exec, no SIGPIPE) and connects it.
// 0 connected; on 1 and 2 the socket is closed and fd is -1, and on 2 errno
// says why (ECONNREFUSED, ETIMEDOUT when the time ran out, ...). The
// broadcast address 255.255.255.255 fails at once. A time-out of t ms
// allows max(1, ceil(t / 200)) slices.
int LSocketConnectTimeout(LProcessInterface& job, int& fd, const sockaddr* address, socklen_t length, int timeoutMs);
// The same with the receive buffer given (0: the system's own).
int LSocketConnectWithBuffer(LProcessInterface& job, int& fd, const sockaddr* address, socklen_t length, int timeoutMs,
                             int receiveBuffer);
// Tries the addresses in order; the first result that is not 2, else 2
// (errno from the last address tried).
int LSocketConnectAny(LProcessInterface& job, int& fd, const LHostAddressList& list, int timeoutMs);
// 0 when every byte was taken by the socket.
int LSocketSendAll(LProcessInterface& job, int& fd, const void* data, uint32_t length, int timeoutMs);
// 0 readable (or hung up, or failed: the next receive tells), 1 cancelled,
// 2 for fd -1 or when the time ran out.
int LSocketWaitReadable(LProcessInterface& job, int& fd, int timeoutMs);
// Waits readable, then receives once: 0 with *count >= 1; 2 when the peer
// closed or the receive failed. size 0 returns 0 with count 0 at once.
int LSocketRecv(LProcessInterface& job, int& fd, void* buffer, size_t size, size_t* count, int timeoutMs);
// Receives exactly n bytes (n <= 0: 0 at once).
int LSocketRecvExact(LProcessInterface& job, int& fd, void* buffer, int32_t n, int timeoutMs);
// As LSocketRecvExact, counting every byte into *total (valid on failure).
int LSocketRecvCount(LProcessInterface& job, int& fd, void* buffer, int32_t n, uint64_t* total, int timeoutMs);
// Receives up to n bytes or until the peer closes; true only when cancelled.
bool LSocketRecvToClose(LProcessInterface& job, int& fd, void* buffer, int32_t n, uint64_t* total, int timeoutMs);
// Waits readable, looks at up to size pending bytes and consumes those up
// to and including the first delimiter (NUL never is one), or all looked-at
// bytes when none is there. 2 when nothing could be looked at.
int LSocketPeekUntil(LProcessInterface& job, int& fd, void* buffer, size_t size, size_t* count, const char* delimiters,
                     int timeoutMs);

// Waits for fd to be writable, one slice at most (the TLS socket's sends
// and handshake use it): 0 ready, 2 poll failure, -1 the slice passed.
int LSocketWaitWritableSlice(int fd, int sliceMs);
// Sets the socket options of a new socket (non-blocking, close-on-exec,
// no SIGPIPE); receiveBuffer 0 keeps the system's receive buffer.
bool LSocketPrepare(int fd, int sendBuffer, int receiveBuffer);
