/*
 * Runs one connection as plain TCP and, after LSecureSocketStartTLS, through a TLS session;
 * whether s.context is set selects the path in sends and receives. The order is connect,
 * optionally start TLS, transfer, close, and a closed object can connect again. RecvOnce does the
 * single receives on which the counting ones are built, and only some callers get to see its
 * separate result for the peer's end. Waits take the job along or are cut into slices, so that a
 * cancel is noticed while the network is quiet.
 */
#include "net/secure_socket.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"
#include "platform/sys/tls/tls.h"

namespace {

// Waits one slice for what the session asked for: 0 ready, -1 the slice
// passed, 2 poll failure.
int WaitFor(int fd, int want, int sliceMs) {
  pollfd p = {fd, short(want == kLSysTlsWantWrite ? POLLOUT : POLLIN), 0};
  int r;
  // A signal restarts the wait with the full slice. An error or hang-up on the socket also counts
  // as ready, so the next TLS call meets it and reports it.
  do r = poll(&p, 1, sliceMs);
  while (r < 0 && errno == EINTR);
  return r > 0 ? 0 : r == 0 ? -1 : 2;
}

}  // namespace

// The object owns its descriptor and session, which is why it cannot be copied: two copies would
// close the same descriptor.
LSecureSocket::~LSecureSocket() { LSecureSocketClose(*this); }

// Overwrites the fields without closing anything, so it is meant for an object that holds no
// connection.
void LSecureSocketInit(LSecureSocket& s) {
  s.descriptor = -1;
  s.context = nullptr;
  s.host[0] = 0;
}

void LSecureSocketDestroy(LSecureSocket& s) { LSecureSocketClose(s); }

void LSecureSocketClose(LSecureSocket& s) {
  // The session goes first, because its close notification still has to travel over the open
  // descriptor.
  LSysTlsDestroy(s.context);
  s.context = nullptr;
  LSocketClose(s.descriptor);
  s.host[0] = 0;
}

bool LSecureSocketSetHost(LSecureSocket& s, const char* host) {
  if (s.descriptor >= 0) return false;
  const char* text = host ? host : "";
  size_t n = strcspn(text, ":");
  // Leaves the last of the 260 bytes for the terminator. From "example.org:443" only "example.org"
  // is kept, the name the certificate is later checked against.
  if (n > 259) n = 259;
  memcpy(s.host, text, n);
  s.host[n] = 0;
  return true;
}

int LSecureSocketConnectTimeout(LProcessInterface& job, LSecureSocket& s, const char* host, const sockaddr* address,
                                socklen_t length, int timeoutMs) {
  // An earlier connection has to go first, since LSecureSocketSetHost refuses while a descriptor
  // is open.
  LSecureSocketClose(s);
  LSecureSocketSetHost(s, host);
  // The plain connect, with the system's receive buffer.
  const int r = LSocketConnectWithBuffer(job, s.descriptor, address, length, timeoutMs, 0);
  if (r != 0) {
    // errno keeps the connection's reason.
    const int error = errno;
    // Closing may change errno, so it is put back afterwards. It also clears s.host, so after a
    // failure the host must be set again.
    LSecureSocketClose(s);
    errno = error;
  }
  return r;
}

int LSecureSocketConnectAny(LProcessInterface& job, LSecureSocket& s, const char* host, const LHostAddressList& list,
                            int timeoutMs) {
  LSecureSocketClose(s);
  LSecureSocketSetHost(s, host);
  char name[260];
  // A copy is needed because each attempt begins by closing s, which empties s.host. With s.host
  // itself as the argument, the name would be gone before it was stored again.
  memcpy(name, s.host, sizeof name);
  const uint64_t count = std::min(list.count, LHostAddressList::kMaxAddresses);
  for (uint64_t i = 0; i < count; ++i) {
    if (job.IsToStop()) return 1;
    sockaddr_storage address;
    const socklen_t length = LHostAddressToSockaddr(list.address[i], list.port, &address);
    // The time-out applies to each address, so three dead addresses at 5000 ms can take 15
    // seconds.
    const int r =
        LSecureSocketConnectTimeout(job, s, name, reinterpret_cast<const sockaddr*>(&address), length, timeoutMs);
    // Only a failed attempt moves on to the next address; success and cancel both end the search.
    if (r != 2) return r;
  }
  // Reached when every address failed or the list was empty. The name is stored again, as the last
  // failure cleared it.
  LSecureSocketSetHost(s, name);
  return 2;
}

int LSecureSocketStartTLS(LProcessInterface& job, LSecureSocket& s, uint32_t timeoutMs) {
  if (s.descriptor < 0 || s.context) return 2;
  // The session stays in s.context even when the handshake fails, so that the reason can be read
  // until the socket is closed. A new attempt therefore needs a new connection.
  s.context = LSysTlsCreateClient(s.descriptor, s.host, nullptr);
  if (!s.context) return 2;
  const int64_t begin = LMonotonicMs();
  for (;;) {
    const int r = LSysTlsHandshake(s.context);
    if (r == kLSysTlsDone) return 0;
    if (r != kLSysTlsWantRead && r != kLSysTlsWantWrite) return 2;
    // Wait for the socket, slice by slice, until the time-out.
    for (;;) {
      if (job.IsToStop()) return 1;
      const int64_t spent = LMonotonicMs() - begin;
      // The time counts from the start of the whole handshake. With 1000 ms allowed and 900 spent,
      // the next wait is cut to 100 ms. A time-out of 0 still allows the first handshake call
      // above.
      if (spent >= int64_t(timeoutMs)) return 2;
      const int w = WaitFor(s.descriptor, r, int(std::min<int64_t>(kLSocketSliceMs, int64_t(timeoutMs) - spent)));
      if (w == 2) return 2;
      if (w == 0) break;
    }
  }
}

const char* LSecureSocketGetTLSError(const LSecureSocket& s) { return s.context ? LSysTlsGetError(s.context) : ""; }

bool LSecureSocketIsCertificateRefused(const LSecureSocket& s) { return LSysTlsIsCertificateRefused(s.context); }

int LSecureSocketWaitReadable(LProcessInterface& job, LSecureSocket& s, int timeoutMs) {
  if (s.descriptor < 0) return 2;
  // Bytes already decrypted inside the session are invisible to poll. Without this test the wait
  // could run to its time-out with data at hand.
  if (s.context && LSysTlsPending(s.context) > 0) return 0;
  return LSocketWaitReadable(job, s.descriptor, timeoutMs);
}

// One receive: 0 with *count >= 1, 1 cancelled, 2 failed or timed out,
// 3 the peer ended the connection.
static int RecvOnce(LProcessInterface& job, LSecureSocket& s, void* buffer, size_t size, size_t* count, int timeoutMs) {
  *count = 0;
  // An empty request is the one success with a count of 0. Passed on to recv, it would return 0
  // and look like the peer's end.
  if (size == 0) return 0;
  for (;;) {
    if (!s.context) {
      const int w = LSocketWaitReadable(job, s.descriptor, timeoutMs);
      if (w != 0) return w;
      const ssize_t n = recv(s.descriptor, buffer, size, 0);
      if (n > 0) {
        *count = size_t(n);
        return 0;
      }
      // Readiness can be gone by the time of the recv. The wait then starts again with the full
      // timeoutMs, which limits each wait and not the receive as a whole.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      return n == 0 ? 3 : 2;
    }
    const int w = LSecureSocketWaitReadable(job, s, timeoutMs);
    if (w != 0) return w;
    size_t got = 0;
    const int r = LSysTlsRead(s.context, buffer, size, &got);
    if (r == kLSysTlsDone) {
      *count = got;
      return 0;
    }
    // What arrived may be part of a record or hold no data for the caller, so wait for more.
    if (r == kLSysTlsWantRead) continue;
    if (r == kLSysTlsWantWrite) {
      // Renegotiation or a key update: wait for room, then read again.
      if (LSocketWaitWritableSlice(s.descriptor, kLSocketSliceMs) == 2) return 2;
      if (job.IsToStop()) return 1;
      continue;
    }
    return r == kLSysTlsClosed ? 3 : 2;
  }
}

int LSecureSocketRecv(LProcessInterface& job, LSecureSocket& s, void* buffer, size_t size, size_t* count,
                      int timeoutMs) {
  const int r = RecvOnce(job, s, buffer, size, count, timeoutMs);
  // Callers of this form expect bytes, so the peer's end counts as a failure.
  return r == 3 ? 2 : r;
}

int LSecureSocketRecvSome(LProcessInterface& job, LSecureSocket& s, void* buffer, size_t size, size_t* count,
                          int timeoutMs) {
  return RecvOnce(job, s, buffer, size, count, timeoutMs);
}

int LSecureSocketRecvToEnd(LProcessInterface& job, LSecureSocket& s, void* buffer, uint64_t n, uint64_t* total,
                           int timeoutMs) {
  *total = 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (*total < n) {
    size_t got = 0;
    const int r = RecvOnce(job, s, p + *total, size_t(n - *total), &got, timeoutMs);
    *total += got;
    // If 100 of 256 bytes arrive before the peer's end, the result is 0 and *total is 100. The
    // caller compares *total with n to notice a short transfer.
    if (r == 3) return 0;
    if (r != 0) return r;
  }
  return 0;
}

int LSecureSocketRecvCount(LProcessInterface& job, LSecureSocket& s, void* buffer, uint64_t n, uint64_t* total,
                           int timeoutMs) {
  *total = 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (*total < n) {
    size_t got = 0;
    const int r = LSecureSocketRecv(job, s, p + *total, size_t(n - *total), &got, timeoutMs);
    *total += got;
    // Unlike LSecureSocketRecvToEnd, an end before n bytes gives 2 here. *total still tells how
    // many bytes are valid in the buffer.
    if (r != 0) return r;
  }
  return 0;
}

int LSecureSocketRecvExact(LProcessInterface& job, LSecureSocket& s, void* buffer, uint64_t n, int timeoutMs) {
  uint64_t total = 0;
  return LSecureSocketRecvCount(job, s, buffer, n, &total, timeoutMs);
}

bool LSecureSocketRecvToClose(LProcessInterface& job, LSecureSocket& s, void* buffer, uint64_t n, uint64_t* total,
                              int timeoutMs) {
  // True only for a cancel; a full buffer, the peer's end and a time-out all give false.
  return LSecureSocketRecvCount(job, s, buffer, n, total, timeoutMs) == 1;
}

int LSecureSocketRecvLine(LProcessInterface& job, LSecureSocket& s, void* buffer, size_t size, size_t* count,
                          const char* delimiters, int timeoutMs) {
  *count = 0;
  if (size == 0) return 0;
  if (!s.context) return LSocketPeekUntil(job, s.descriptor, buffer, size, count, delimiters, timeoutMs);
  char* b = static_cast<char*>(buffer);
  for (;;) {
    const int w = LSecureSocketWaitReadable(job, s, timeoutMs);
    if (w != 0) return w;
    // Decrypted bytes one at a time, so nothing after the delimiter is
    // taken from the session.
    while (*count < size) {
      size_t got = 0;
      const int r = LSysTlsRead(s.context, b + *count, 1, &got);
      if (r == kLSysTlsDone) {
        const char c = b[(*count)++];
        // strchr also finds the terminator of delimiters, so without the test for 0 a zero byte in
        // the data would end the line.
        if (c != 0 && strchr(delimiters, c)) return 0;
        continue;
      }
      // The session has nothing more for now. Bytes already read are returned without a delimiter,
      // so the caller must look at the last byte to know whether the line is complete.
      if (r == kLSysTlsWantRead || r == kLSysTlsWantWrite) break;
      return *count > 0 ? 0 : 2;
    }
    if (*count > 0) return 0;
  }
}

int LSecureSocketSendAll(LProcessInterface& job, LSecureSocket& s, const void* data, uint64_t length, int timeoutMs) {
  if (job.IsToStop()) return 1;
  if (s.descriptor < 0) return 2;
  if (!s.context) {
    // Pieces of at most 1 GiB through the 32-bit plain send.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
      // 2.5 GiB go out as 1, 1 and 0.5 GiB, each piece with its own timeoutMs.
      const uint32_t piece = uint32_t(std::min<uint64_t>(length, uint64_t(1) << 30));
      const int r = LSocketSendAll(job, s.descriptor, p, piece, timeoutMs);
      if (r != 0) return r;
      p += piece;
      length -= piece;
    }
    return 0;
  }
  const int64_t begin = LMonotonicMs();
  // Kept to at least 1 ms, because poll takes a negative time as waiting without end.
  const int slice = std::max(1, std::min(timeoutMs, kLSocketSliceMs));
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    size_t written = 0;
    // p and length move only after a finished write, so a write that had to wait is repeated with
    // the same bytes.
    const int r = LSysTlsWrite(s.context, p, size_t(std::min<uint64_t>(length, 1 << 20)), &written);
    if (r == kLSysTlsDone) {
      p += written;
      length -= written;
      continue;
    }
    if (r != kLSysTlsWantRead && r != kLSysTlsWantWrite) return 2;
    const int w = WaitFor(s.descriptor, r, slice);
    if (w == 2) return 2;
    // Time and cancel are looked at only after a wait. The limit covers the whole send, not each
    // write.
    if (LMonotonicMs() - begin > timeoutMs) return 2;
    if (job.IsToStop()) return 1;
  }
  return 0;
}
