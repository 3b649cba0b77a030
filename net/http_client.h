// One-shot HTTP/1.0 operations: each opens its own connection (plain or
// TLS), sends one request, reads what it needs and closes the connection.
// Results: 0 done, 1 cancelled, 2 failed. Only the limits' failures (an
// answer larger than its maximum, a deadline passed) send a text to the
// job; the callers word the others, or take every failure's reason from
// the operations that give one (failure, below) and the job hears nothing.
//
// Every answer is read within limits (LHttpLimits): each wait for more
// bytes ends at the idle time-out, the header block and the body each at
// an overall deadline, so a server that trickles bytes cannot hold a
// transfer; a body larger than the maximum its caller chose fails. A
// download's whole transfer ends by a deadline that fits its size.
//
// URLs whose host or path hold blanks or control characters are refused
// (2) before anything is sent: they would change the request's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/string_long.h"
#include "core/threads/process_interface.h"
#include "net/secure_socket.h"

// Forwards everything but error texts, which it drops: for a step whose
// failure its caller words itself.
class LHttpQuietJob : public LProcessInterfaceForward {
 public:
  explicit LHttpQuietJob(LProcessInterface* parent) : LProcessInterfaceForward(parent) {}
  void SetError(const char* text) override { (void)text; }
};

// The most a memory answer or a download takes when its caller chooses no
// other maximum.
inline constexpr uint64_t kLHttpDefaultMaxBody = uint64_t(64) << 20;
inline constexpr uint64_t kLHttpDefaultMaxDownload = uint64_t(4) << 30;

// The time a transfer has besides its bytes, and the slowest rate it is
// given: a transfer of n bytes (an upload's body, a download's announced
// length) is to be done within floorMs plus n bytes at that rate (at most
// INT32_MAX ms). Uploads and downloads share the rule.
inline constexpr int kLHttpTransferFloorMs = 60000;
inline constexpr uint64_t kLHttpSlowestBytesPerSecond = 32768;
int LHttpTransferDeadlineMs(uint64_t bytes, int floorMs = kLHttpTransferFloorMs);

// How much and how long one answer may take: the body's maximum in bytes,
// the idle time-out of each wait, the overall time of the status line and
// header block, and of the body (from when their reading starts).
// Downloads also hold their whole transfer to the transfer rule: from the
// call on, the connection, the request and the header block have
// transferFloorMs (and the header block at most headerMs), and a body of
// announced length n ends the transfer at LHttpTransferDeadlineMs(n,
// transferFloorMs); a body without a length has bodyMs.
struct LHttpLimits {
  uint64_t maxBody = kLHttpDefaultMaxBody;
  int idleMs = 60000;
  int headerMs = 180000;
  int64_t bodyMs = 3600000;
  int transferFloorMs = kLHttpTransferFloorMs;
};

// A growable byte block that receives response bodies.
struct LByteBuffer {
  uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t capacity = 0;

  LByteBuffer() = default;
  ~LByteBuffer();
  LByteBuffer(const LByteBuffer&) = delete;
  LByteBuffer& operator=(const LByteBuffer&) = delete;
};
// A block of exactly capacity bytes (the large-allocation guard applies);
// min(size, capacity) bytes are kept. False (and all empty) when refused.
bool LByteBufferSetCapacity(LByteBuffer& b, uint64_t capacity);
// Grows the capacity to max(2 x capacity, size) when needed.
bool LByteBufferSetSize(LByteBuffer& b, uint64_t size);
// Room for at least needed bytes: the capacity grows to max(2 x capacity,
// needed, 64 KiB), so a block filled piece by piece is copied O(size) bytes
// in all. False (and all empty) when refused.
bool LByteBufferReserve(LByteBuffer& b, uint64_t needed);
// What capacity changes have cost in this process (for tests): how many
// blocks were made and how many bytes were copied into them.
struct LByteBufferStatistics {
  uint64_t reallocations = 0;
  uint64_t bytesCopied = 0;
};
LByteBufferStatistics LByteBufferGetStatistics();

// The fixed boundary of the multipart file upload.
extern const char kLHttpMultipartBoundary[];

// Host (as the URL writes it, port included, at most 259 bytes) and path
// (from the first single "/", query included; empty when none).
void LSplitHostAndPath(const char* url, char* host, char* path, size_t pathSize);

// failure, where an operation takes one: when given, it receives why the
// operation failed (2), in words for the user and naming the host as the
// URL writes it ("localhost:8443: timed out after 61 s", "...: could not
// connect (Connection refused)", "...: answered 404 Not Found"), and no
// text goes to the job; it is empty after a success or a cancel.

// The whole answer (status line, header, body) into buffer, terminated; an
// answer of size bytes or more fails (2, with a text). Each wait ends at
// timeoutMs, the whole answer at kLHttpMemoryAnswerMs (or timeoutMs when
// longer).
inline constexpr int kLHttpMemoryAnswerMs = 120000;
int LHttpGetToMemory(LProcessInterface& job, const char* url, char* buffer, size_t size, int timeoutMs,
                     std::string* failure = nullptr);
int LHttpsGetToMemory(LProcessInterface& job, const char* url, char* buffer, size_t size, int timeoutMs,
                      std::string* failure = nullptr);
int LHttpPostForm(LProcessInterface& job, const char* url, const char* body, int timeoutMs);
int LHttpPostMultipartFile(LProcessInterface& job, const char* url, const char* filePath, const char* fileName,
                           const char* contentType, int* status, int timeoutMs);
// The body into destination, which is deleted again on failure; a body
// larger than limits.maxBody fails while it arrives.
int LHttpDownloadToFile(LProcessInterface& job, const char* url, const char* destination, bool followRedirect,
                        const LHttpLimits& limits = LHttpLimits{kLHttpDefaultMaxDownload},
                        std::string* failure = nullptr);
int LHttpsDownloadToFile(LProcessInterface& job, const char* url, const char* destination, bool followRedirect,
                         const LHttpLimits& limits = LHttpLimits{kLHttpDefaultMaxDownload},
                         std::string* failure = nullptr);
// receiveTimeoutMs is the idle time-out and the header block's deadline;
// the body is at most maxBody bytes.
int LHttpsRequest(LProcessInterface& job, const char* method, const char* url, const char* headers, const void* body,
                  uint64_t bodyLength, int* status, LByteBuffer& response, int sendTimeoutMs, int receiveTimeoutMs,
                  uint64_t maxBody);
// Resolves (default port 443), connects and runs the TLS handshake, which
// ends at the same time-out.
int LHttpsConnect(LProcessInterface& job, LSecureSocket& s, const char* host, int timeoutMs);
// The same, plain or TLS, with the given default port.
int LHttpConnect(LProcessInterface& job, LSecureSocket& s, const char* host, bool tls, uint16_t defaultPort,
                 int timeoutMs);

// Resolves a Location value against the request URL by RFC 3986 ("x"
// against /dir/file is /dir/x). False when the request URL has no scheme
// and host.
bool LUrlResolveRelative(LStringLongTemplate<char>* out, const char* requestUrl, const char* location);
// Where a redirect's Location value leads from requestUrl (fetched over TLS
// when fromTls), when it may be followed: 0 with target and toTls for an
// http or https address with a host, never from TLS down to plain http;
// 2 (target empty) otherwise.
int LHttpRedirectTarget(const char* requestUrl, bool fromTls, const char* location, LStringLongTemplate<char>* target,
                        bool* toTls);
// The URL without its last path segment; false (and empty) for "...//".
bool LUrlParent(char* out, const char* url);
// Lengthens boundary with random characters until text does not hold it.
void LMakeUniqueBoundary(const char* text, LStringLongTemplate<char>* boundary);

// "%s %s HTTP/1.0\r\nHost: %s\r\nContent-Length: %s\r\n%s%s\r\n", then the body.
int LHttpSendRequestWithBody(LProcessInterface& job, LSecureSocket& s, const char* method, const char* path,
                             const char* host, const char* headers, const void* body, uint64_t length, int timeoutMs);
// Status line, headers, body (by Content-Length or to the close).
int LHttpReadResponse(LProcessInterface& job, LSecureSocket& s, int* status, LByteBuffer& response,
                      const LHttpLimits& limits);
// The body of length bytes into response (emptied first).
int LHttpReadBodyKnownLength(LProcessInterface& job, LSecureSocket& s, LByteBuffer& response, uint64_t length,
                             const LHttpLimits& limits);
// The body up to the peer's end, appended to response.
int LHttpReadBodyToClose(LProcessInterface& job, LSecureSocket& s, LByteBuffer& response, const LHttpLimits& limits);

// Header lines read in pieces of at most 48 bytes, without their line end.
// A line longer than 64 KiB fails (2). 1 cancelled; 2 when nothing could be
// read; a failure after some bytes ends the line.
int LHttpReadLineToString(LProcessInterface& job, int& fd, LStringLongTemplate<char>* line, int timeoutMs);
int LHttpReadLineToBuffer(LProcessInterface& job, int& fd, char* line, size_t size, int timeoutMs);
int LHttpReadLine(LProcessInterface& job, LSecureSocket& s, LStringLongTemplate<char>* line, int timeoutMs);
// The same, ending (2, with a text) at deadlineMs of the monotonic clock
// (LMonotonicMs) however the bytes trickle; each wait at most idleMs.
int LHttpReadLineBy(LProcessInterface& job, LSecureSocket& s, LStringLongTemplate<char>* line, int idleMs,
                    int64_t deadlineMs);
int LSecureSocketReadLineToBuffer(LProcessInterface& job, LSecureSocket& s, char* line, size_t size, int timeoutMs);
