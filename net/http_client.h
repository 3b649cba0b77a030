// One-shot HTTP/1.0 operations: each opens its own connection (plain or
// TLS), sends one request, reads what it needs and closes the connection.
// Results: 0 done, 1 cancelled, 2 failed. Only the limits' failures (an
// answer larger than its maximum, a deadline passed, a stalled transfer)
// send a text to the job; the callers word the others, or take every
// failure's reason from the operations that give one (failure, below) and
// the job hears nothing.
//
// Every answer is read within limits (LHttpLimits): each wait for more
// bytes ends at the idle time-out, the header block at an overall
// deadline, and every body received and every file uploaded follows the
// stall rule (LHttpStallWatch), so a server that trickles bytes cannot
// hold a transfer; a body larger than the maximum its caller chose fails.
// Header lines are matched by name without regard to case
// (LHttpHeaderIs).
//
// URLs whose host or path hold blanks or control characters are refused
// (2) before anything is sent: they would change the request's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

// The time a transfer has besides its bytes, and a rate it is given: an
// exchange that carries n bytes as one part (the cloud clients' uploads)
// is to be done within floorMs plus n bytes at that rate (at most
// INT32_MAX ms). floorMs is also the time a download has for its
// connection, its request and its answer's header block.
inline constexpr int kLHttpTransferFloorMs = 60000;
inline constexpr uint64_t kLHttpSlowestBytesPerSecond = 32768;
int LHttpTransferDeadlineMs(uint64_t bytes, int floorMs = kLHttpTransferFloorMs);

// The stall rule of every body that goes over a connection (a download's,
// a memory answer's, an uploaded file's, on every host tried): fewer than
// the least bytes, kLHttpLeastBytesPerSecond for each second of the
// window (61440 bytes in the 60 s window), moved in any window of that
// length from the body's start on ends the transfer, with the reason
// "stalled: fewer than 61440 bytes in 60 s". So a dead or trickling link
// ends about a minute after its last real progress, whatever length the
// body has or is said to have, and a slow but live one (about 1 KiB/s or
// more, counted in the pieces the caller sends) goes on however long its
// body takes.
inline constexpr int kLHttpStallWindowMs = 60000;
inline constexpr uint64_t kLHttpLeastBytesPerSecond = 1024;

// Keeps the count of a body's bytes over time and says when its transfer
// stalls by the rule above. Times are of the monotonic clock (LMonotonicMs)
// and given by the caller. A window of 0 or less never stalls.
class LHttpStallWatch {
 public:
  explicit LHttpStallWatch(int64_t startMs, int windowMs = kLHttpStallWindowMs);
  // count bytes moved at nowMs (times in order).
  void Add(int64_t nowMs, uint64_t count);
  // When the transfer stalls unless more bytes move before then: the end
  // of the first window that holds fewer than the least bytes when
  // nothing more comes (INT64_MAX for never). Never earlier than that,
  // at most a 32nd of the window later.
  int64_t GetDeadlineMs() const;
  bool IsStalled(int64_t nowMs) const { return nowMs >= GetDeadlineMs(); }
  uint64_t GetLeastBytes() const { return m_least; }
  // "stalled: fewer than 61440 bytes in 60 s".
  std::string Describe() const;

 private:
  // The bytes counted up to ms, since the mark's first byte at first.
  struct Mark {
    int64_t first;
    int64_t ms;
    uint64_t total;
  };
  int m_windowMs;
  uint64_t m_least;
  uint64_t m_total = 0;
  std::deque<Mark> m_marks;
};

// How much and how long one answer may take: the body's maximum in bytes,
// the idle time-out of each wait, the overall time of the status line and
// header block, and of a memory answer's body (from when their reading
// starts), and the window of the stall rule (kLHttpStallWindowMs; tests
// shorten it, and the least bytes shrink with it).
// Downloads hold the connection, the request and the header block to
// transferFloorMs from the call on (the header block also to headerMs);
// their body, of any length or none, has no overall deadline: it ends by
// the stall rule, the idle time-out, its maximum or a cancel.
struct LHttpLimits {
  uint64_t maxBody = kLHttpDefaultMaxBody;
  int idleMs = 60000;
  int headerMs = 180000;
  int64_t bodyMs = 3600000;
  int transferFloorMs = kLHttpTransferFloorMs;
  int stallWindowMs = kLHttpStallWindowMs;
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
// URL writes it ("localhost:8443: timed out after 61 s", "...: stalled:
// fewer than 61440 bytes in 60 s", "...: could not connect (Connection
// refused)", "...: answered 404 Not Found"), and no text goes to the job;
// it is empty after a success or a cancel.

// The whole answer (status line, header, body) into buffer, terminated; an
// answer of size bytes or more fails (2, with a text). Each wait ends at
// timeoutMs, the whole answer at kLHttpMemoryAnswerMs (or timeoutMs when
// longer), and the answer follows the stall rule.
inline constexpr int kLHttpMemoryAnswerMs = 120000;
int LHttpGetToMemory(LProcessInterface& job, const char* url, char* buffer, size_t size, int timeoutMs,
                     std::string* failure = nullptr);
int LHttpsGetToMemory(LProcessInterface& job, const char* url, char* buffer, size_t size, int timeoutMs,
                      std::string* failure = nullptr);
int LHttpPostForm(LProcessInterface& job, const char* url, const char* body, int timeoutMs);
// Each send waits at most timeoutMs; the file's bytes follow the stall
// rule (2 with a text when they stall).
int LHttpPostMultipartFile(LProcessInterface& job, const char* url, const char* filePath, const char* fileName,
                           const char* contentType, int* status, int timeoutMs);
// The body into destination, which is deleted again on failure; a body
// larger than limits.maxBody fails while it arrives, and one that stalls
// fails by the stall rule (limits.stallWindowMs).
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
// Status line, headers, body (by Content-Length or to the close). A body
// ends at limits.bodyMs and by the stall rule (limits.stallWindowMs), each
// with a text.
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
