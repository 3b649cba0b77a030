// LSecureSocket: the TCP connection of every HTTPS request and of SMTP, on
// which client-side TLS can be started after it has connected. The same
// cancellable, time-limited operations as the plain socket primitives;
// once TLS is started they go through the TLS session, which always
// verifies the server's certificate and its names against the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/socket.h"

class LProcessInterface;
struct LSysTlsSession;

struct LSecureSocket {
  int descriptor = -1;
  LSysTlsSession* context = nullptr;  // null while the connection is plain
  char host[260] = {};                // the peer's host name without port

  LSecureSocket() = default;
  ~LSecureSocket();
  LSecureSocket(const LSecureSocket&) = delete;
  LSecureSocket& operator=(const LSecureSocket&) = delete;
};

void LSecureSocketInit(LSecureSocket& s);
void LSecureSocketDestroy(LSecureSocket& s);
// Ends TLS (close notification), closes the socket, clears the host.
void LSecureSocketClose(LSecureSocket& s);
// Only without a descriptor: stores the text before the first colon.
bool LSecureSocketSetHost(LSecureSocket& s, const char* host);
// The plain connection (LSocketConnectWithBuffer: on 2 errno says why).
int LSecureSocketConnectTimeout(LProcessInterface& job, LSecureSocket& s, const char* host, const sockaddr* address,
                                socklen_t length, int timeoutMs);
// Each address in order, the first that takes the connection (on 2 errno
// from the last one tried).
int LSecureSocketConnectAny(LProcessInterface& job, LSecureSocket& s, const char* host, const LHostAddressList& list,
                            int timeoutMs);
// Creates the TLS session and runs the handshake, waiting with poll for the
// socket in 200 ms slices: 0 done, 1 cancelled, 2 failed (refused
// certificate or protocol, closed connection) or past timeoutMs. Fails
// without a descriptor or with a session already started.
int LSecureSocketStartTLS(LProcessInterface& job, LSecureSocket& s, uint32_t timeoutMs);
// The reason of the last TLS failure (empty when none).
const char* LSecureSocketGetTLSError(const LSecureSocket& s);
// True when the handshake failed because the server's certificate was
// refused.
bool LSecureSocketIsCertificateRefused(const LSecureSocket& s);

int LSecureSocketWaitReadable(LProcessInterface& job, LSecureSocket& s, int timeoutMs);
int LSecureSocketRecv(LProcessInterface& job, LSecureSocket& s, void* buffer, size_t size, size_t* count,
                      int timeoutMs);
// One receive that tells an end from a failure: 0 with *count >= 1,
// 1 cancelled, 2 failed or no byte within timeoutMs, 3 the peer ended the
// connection.
int LSecureSocketRecvSome(LProcessInterface& job, LSecureSocket& s, void* buffer, size_t size, size_t* count,
                          int timeoutMs);
int LSecureSocketRecvExact(LProcessInterface& job, LSecureSocket& s, void* buffer, uint64_t n, int timeoutMs);
int LSecureSocketRecvCount(LProcessInterface& job, LSecureSocket& s, void* buffer, uint64_t n, uint64_t* total,
                           int timeoutMs);
bool LSecureSocketRecvToClose(LProcessInterface& job, LSecureSocket& s, void* buffer, uint64_t n, uint64_t* total,
                              int timeoutMs);
// Receives up to n bytes or until the peer ends the connection: 0 (also
// for an end before n bytes), 1 cancelled, 2 a failed receive or time-out.
int LSecureSocketRecvToEnd(LProcessInterface& job, LSecureSocket& s, void* buffer, uint64_t n, uint64_t* total,
                           int timeoutMs);
// Up to and including the first delimiter, or what is available up to size.
int LSecureSocketRecvLine(LProcessInterface& job, LSecureSocket& s, void* buffer, size_t size, size_t* count,
                          const char* delimiters, int timeoutMs);
int LSecureSocketSendAll(LProcessInterface& job, LSecureSocket& s, const void* data, uint64_t length, int timeoutMs);
