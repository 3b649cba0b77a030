/*
 * Speaks HTTP/1.0 over plain or TLS sockets, for answers kept in memory, downloads to a file, form
 * and file posts and general requests, and resolves the addresses these need. A request splits its
 * URL, connects, sends its head and body and then reads lines until the empty one, followed by a
 * body that ends at its announced length or at the peer's close. Line reading goes through
 * ReadLineWith and a sink, body reading through ReceiveWatched, which joins the idle time-out, the
 * deadline and the stall rule of LHttpStallWatch. Results are 0 for done, 1 for cancelled and 2
 * for failed; ReceiveWatched adds 3 for the peer's end.
 */
#include "net/http_client.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/memory.h"
#include "core/text/random.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"
#include "net/http_reader.h"
#include "net/net_utilities.h"

const char kLHttpMultipartBoundary[] = "Tq7Rm3Yb4Al9Wp8Hg2Co1Bj5Nv6";

namespace {

// Longer lines reach the sink in several calls, so this sets no limit on a line's length.
constexpr size_t kLinePiece = 48;

// Bytes that would change the lines of a request.
bool IsSafeRequestText(const char* text) {
  // Read as unsigned, so bytes from 0x80 up pass instead of comparing as negative numbers. An
  // empty text passes too.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
    if (*c <= 0x20 || *c == 0x7F) return false;
  return true;
}

// Reads one line piece by piece through read(buffer, size, count).
template <typename ReadPiece, typename Sink>
int ReadLineWith(ReadPiece read, Sink sink) {
  // Once a piece has come, a failed read ends the line as if it were whole, which accepts a last
  // line without a line break before the close. With nothing read, the same failure gives 2.
  bool any = false;
  for (;;) {
    char piece[kLinePiece + 1];
    size_t n = 0;
    const int r = read(piece, kLinePiece, &n);
    if (r == 1) return 1;
    if (r != 0) return any ? 0 : 2;
    any = true;
    bool end = false;
    if (n > 0 && piece[n - 1] == '\n') {
      end = true;
      --n;
    }
    // Tested on every piece, since a CR LF can be split: 47 characters and the CR fill one piece
    // of 48, and the next piece is the line feed alone.
    if (n > 0 && piece[n - 1] == '\r') --n;
    // A sink that refuses leaves the rest of the line unread on the connection, so the caller
    // cannot go on with the next line.
    if (!sink(piece, n)) return 2;
    if (end) return 0;
  }
}

// Collects a line of any length up to kLHttpMaxHeaderBlock and refuses a longer one before
// appending to it. The string is emptied when the sink is made, so an old line does not survive a
// failed read; it must outlive the sink.
auto StringSink(LStringLongTemplate<char>* line) {
  line->Empty();
  return [line](const char* p, size_t n) {
    if (line->GetLength() + n > kLHttpMaxHeaderBlock) return false;
    line->Append(p, n);
    return true;
  };
}

// Cuts a line that is too long instead of refusing it: the surplus is still consumed, so the next
// read starts at the next line. The count of used bytes lives in the closure, which therefore
// serves one line only.
auto BufferSink(char* line, size_t size) {
  if (size) line[0] = 0;
  return [line, size, used = size_t(0)](const char* p, size_t n) mutable {
    // One byte stays free for the terminator. With size 260 and 250 used, a piece of 48 has room
    // for 9; with size 0 the room is 0 and nothing is written.
    const size_t room = size > used + 1 ? size - used - 1 : 0;
    const size_t take = std::min(room, n);
    memcpy(line + used, p, take);
    used += take;
    if (size) line[used] = 0;
    return true;
  };
}

// A download's body goes to a file that is deleted again on failure.
struct Destination {
  const char* path;
  int fd = -1;
  bool keep = false;
  explicit Destination(const char* p) : path(p) {}
  ~Destination() {
    if (fd >= 0) close(fd);
    // opened is set only once the lock is held, so a failed lock leaves the other holder's file in
    // place. After that, only a successful Finish prevents the deletion.
    if (!keep && opened) unlink(path);
  }
  bool Open(unsigned lockMs) {
    // Opened without O_TRUNC, because the file may be in use by a lock holder; it is emptied
    // below, after the lock is gained.
    fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Held by someone else: left alone, not deleted.
    if (flocktimed(fd, LOCK_EX | LOCK_NB, lockMs) != 0) return false;
    opened = true;
    return ftruncate(fd, 0) == 0;
  }
  // write may take fewer bytes than offered, so the loop goes on from where it stopped. An error,
  // or a write of nothing, fails the whole call.
  bool Write(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      const ssize_t w = write(fd, p, n);
      if (w <= 0) return false;
      p += w;
      n -= size_t(w);
    }
    return true;
  }
  bool Finish() {
    // EINVAL means that this kind of file cannot be synced, which does not count as a failure. The
    // close is done in either case, and its own error also makes the download fail; fd is then
    // reset so that the destructor does not close it twice.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    const bool closed = close(fd) == 0;
    fd = -1;
    keep = ok && closed;
    return keep;
  }
  bool opened = false;
};

bool StartsWithNoCase(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// Totals over all buffers of the process. They order no other memory access, so relaxed operations
// are enough.
std::atomic<uint64_t> g_reallocations{0};
std::atomic<uint64_t> g_bytesCopied{0};

// The wait before the next bytes: the idle time-out, or what is left until
// the deadline; 0 when the deadline has passed.
int WaitMs(int idleMs, int64_t deadlineMs) {
  const int64_t left = deadlineMs - LMonotonicMs();
  if (left <= 0) return 0;
  // An idle time of 0 or less becomes 1, so that a result of 0 can only mean a passed deadline.
  // With 30000 idle and 1200 ms left the wait is 1200.
  return int(std::min<int64_t>(std::max(idleMs, 1), left));
}

// Says that the deadline passed (what names the part of the answer).
int DeadlinePassed(LProcessInterface& job, const char* what, int64_t spanMs) {
  // Rounded up to whole seconds: 1500 ms is told as 2 s, and a short span does not read as 0 s.
  job.SetErrorF("The server did not send %s within %lld s.", what, static_cast<long long>((spanMs + 999) / 1000));
  return 2;
}

// Says that a transfer stalled by the stall rule.
int Stalled(LProcessInterface& job, const LHttpStallWatch& watch) {
  job.SetErrorF("The transfer %s.", watch.Describe().c_str());
  return 2;
}

int TooLarge(LProcessInterface& job, uint64_t maxBody) {
  job.SetErrorF("The server's answer is larger than the %llu bytes allowed.", static_cast<unsigned long long>(maxBody));
  return 2;
}

// Why an operation on one host failed, for its caller's failure text
// (nothing is kept when the caller asked for none).
class FailureReason {
 public:
  // Clears the text at the start, so a reason from an earlier call does not remain after a success
  // or a cancellation.
  FailureReason(std::string* out, const char* host) : m_out(out), m_host(host) {
    if (m_out) m_out->clear();
  }
  // r, and for 2 the reason after the host.
  int Say(int r, const std::string& why) const {
    // Passes r through so that callers can return the call itself. A cancelled operation (1)
    // writes no reason.
    if (r == 2 && m_out) *m_out = m_host + ": " + why;
    return r;
  }
  int TimedOut(int r, int64_t spanMs) const {
    return Say(r, "timed out after " + std::to_string((spanMs + 999) / 1000) + " s");
  }

 private:
  std::string* m_out;
  std::string m_host;
};

// A server's text in a failure: printable bytes only, at most 100.
std::string Printable(const char* text) {
  std::string out;
  // Control bytes are dropped without a replacement, and the limit counts the bytes kept, not
  // those read.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c && out.size() < 100; ++c)
    if (*c >= 0x20 && *c != 0x7F) out += char(*c);
  return out;
}

// Resolves, connects and starts TLS; on 2 *why (when given) says which
// step failed and how.
int ConnectSaying(LProcessInterface& job, LSecureSocket& s, const char* host, bool tls, uint16_t defaultPort,
                  int timeoutMs, std::string* why) {
  LHostAddressList list;
  LResolveHostAddresses(&list, host, defaultPort);
  // A failed lookup is noticed by the empty list, which then chooses the text below. errno is read
  // directly after this call, before anything else can change it.
  int r = LSecureSocketConnectAny(job, s, host, list, timeoutMs);
  if (r == 2 && why) {
    *why = list.count == 0 ? std::string("the host name could not be resolved")
                           : std::string("could not connect (") + strerror(errno) + ")";
  }
  if (r != 0 || !tls) return r;
  // The handshake ends at the connection's own time-out.
  r = LSecureSocketStartTLS(job, s, uint32_t(timeoutMs));
  if (r == 2 && why) {
    const std::string error = Printable(LSecureSocketGetTLSError(s));
    *why = LSecureSocketIsCertificateRefused(s)
               ? "its certificate was refused (" + error + ")"
               : "the secure connection failed" + (error.empty() ? "" : " (" + error + ")");
  }
  return r;
}

// One receive by the deadline and the stall rule: 0 with *got >= 1 (the
// bytes counted for the rule), 1 cancelled, 2 failed, or timed out or
// stalled (past the deadline or the stall, with the text set), 3 the
// peer's end.
int ReceiveWatched(LProcessInterface& job, LSecureSocket& s, void* buffer, size_t size, size_t* got, int idleMs,
                   int64_t deadlineMs, int64_t spanMs, const char* what, LHttpStallWatch& watch) {
  *got = 0;
  // Taken before the receive, so that the wait and the judgement after it use the same limit; Add
  // would move it.
  const int64_t stallMs = watch.GetDeadlineMs();
  const int wait = WaitMs(idleMs, std::min(deadlineMs, stallMs));
  // A wait of 0 means that a limit has already passed, so the socket is not touched and the code
  // below names which one.
  int r = wait == 0 ? 2 : LSecureSocketRecvSome(job, s, buffer, size, got, wait);
  if (r == 0) watch.Add(LMonotonicMs(), *got);
  // A 2 before both limits is a broken connection or the idle time-out and gets no text here. When
  // both limits have passed, the deadline is the one reported.
  if (r == 2) {
    const int64_t now = LMonotonicMs();
    if (now >= deadlineMs) return DeadlinePassed(job, what, spanMs);
    if (now >= stallMs) return Stalled(job, watch);
  }
  return r;
}

// A header line by the deadline: each wait at most idleMs, and 2 (with
// the text set) once the deadline has passed, however the bytes trickle.
template <typename Sink>
int ReadLineBy(LProcessInterface& job, LSecureSocket& s, int idleMs, int64_t deadlineMs, Sink sink) {
  // Kept apart from the result because ReadLineWith turns a failure after the first piece into 0.
  // Without this flag, a line cut off by the deadline would be taken as a whole one.
  bool late = false;
  const int r = ReadLineWith(
      [&](char* piece, size_t pieceSize, size_t* n) {
        // Worked out anew for each piece, so the waits shrink as the deadline comes nearer.
        const int wait = WaitMs(idleMs, deadlineMs);
        if (wait == 0) {
          late = true;
          return 2;
        }
        const int got = LSecureSocketRecvLine(job, s, piece, pieceSize, n, "\n", wait);
        if (got == 2 && LMonotonicMs() >= deadlineMs) late = true;
        return got;
      },
      sink);
  if (late) {
    job.SetError("The server did not send its answer's header in time.");
    return 2;
  }
  return r;
}

int ReadLineToBufferBy(LProcessInterface& job, LSecureSocket& s, char* line, size_t size, int idleMs,
                       int64_t deadlineMs) {
  return ReadLineBy(job, s, idleMs, deadlineMs, BufferSink(line, size));
}

// Stores the raw answer as terminated text: the status line and the header stay in front of the
// body, and the status code is not looked at. The buffer holds an empty text after any failure,
// provided size is not 0.
int GetToMemory(LProcessInterface& job, const char* url, char* buffer, size_t size, int timeoutMs, bool tls,
                std::string* failure) {
  if (size) buffer[0] = 0;
  // LSplitHostAndPath writes up to 259 characters and a terminator here, whatever the URL's
  // length.
  char host[260];
  char path[1024];
  LSplitHostAndPath(url, host, path, sizeof path);
  const FailureReason why(failure, host);
  if (!IsSafeRequestText(host) || !IsSafeRequestText(path) || size == 0) return why.Say(2, "the address is not valid");
  // With a failure to fill the job hears no text.
  LHttpQuietJob quiet(&job);
  LProcessInterface& io = failure ? quiet : job;
  LSecureSocket s;
  std::string connectWhy;
  // Over TLS the connection has a fixed limit of its own; timeoutMs governs it only for plain
  // connections.
  const int c = ConnectSaying(io, s, host, tls, tls ? 443 : 80, tls ? 22000 : timeoutMs, &connectWhy);
  if (c != 0) return why.Say(c, connectWhy);
  char head[2048];
  snprintf(head, sizeof head, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", path[0] ? path : "/", host);
  int r = LSecureSocketSendAll(io, s, head, strlen(head), timeoutMs + 15025);
  if (r != 0) return why.Say(r, "the connection broke while the request was sent");
  // The answer up to the close, by its deadline; the buffer is its maximum.
  const int64_t span = std::max(timeoutMs, kLHttpMemoryAnswerMs);
  const int64_t deadline = LMonotonicMs() + span;
  LHttpStallWatch watch(LMonotonicMs());
  size_t total = 0;
  for (;;) {
    char spare;
    // When the buffer is full, one byte is read into spare to tell an exact fit from a larger
    // answer. With size 100, 99 bytes followed by the close succeed, while a 100th byte fails the
    // call.
    char* into = total < size - 1 ? buffer + total : &spare;
    size_t got = 0;
    r = ReceiveWatched(io, s, into, total < size - 1 ? size - 1 - total : 1, &got, timeoutMs, deadline, span,
                       "its whole answer", watch);
    // Only the peer's close completes the answer, since no announced length is looked at.
    if (r == 3) break;
    if (r != 0) {
      buffer[0] = 0;
      const int64_t now = LMonotonicMs();
      if (now >= deadline) return why.TimedOut(r, span);
      if (r == 2 && watch.IsStalled(now)) return why.Say(r, watch.Describe());
      return why.Say(r, "the answer stopped after " + std::to_string(total) + " bytes");
    }
    if (into == &spare) {
      buffer[0] = 0;
      return why.Say(TooLarge(io, size - 1),
                     "the answer is larger than the " + std::to_string(size - 1) + " bytes allowed");
    }
    total += got;
  }
  buffer[total] = 0;
  return 0;
}

// The download algorithm over a plain or TLS connection: until the body
// the transfer has the floor, then the stall rule (LHttpLimits).
int Download(LProcessInterface& job, const char* url, const char* destination, bool follow, bool tls,
             const LHttpLimits& limits, std::string* failure) {
  // Runs through three stages: connection, request and header share the floor's deadline, and the
  // body then has only the idle and stall limits. In each stage the clock is asked first after a
  // failure, so that a time-out is named as such rather than as a broken connection.
  char host[260];
  char path[8194];
  LSplitHostAndPath(url, host, path, sizeof path);
  const FailureReason why(failure, host);
  if (!IsSafeRequestText(host) || !IsSafeRequestText(path)) return why.Say(2, "the address is not valid");
  // With a failure to fill the job hears no text.
  LHttpQuietJob quiet(&job);
  LProcessInterface& io = failure ? quiet : job;
  auto late = [](int64_t deadline) { return LMonotonicMs() >= deadline; };
  // Until the body's length is known the transfer has the floor.
  const int64_t start = LMonotonicMs();
  const int64_t floorSpan = std::max(limits.transferFloorMs, 1);
  const int64_t floorDeadline = start + floorSpan;
  LSecureSocket s;
  std::string connectWhy;
  int r = ConnectSaying(io, s, host, tls, tls ? 443 : 80, int(std::min<int64_t>(60000, floorSpan)), &connectWhy);
  if (r != 0) return late(floorDeadline) ? why.TimedOut(r, floorSpan) : why.Say(r, connectWhy);
  std::string head = std::string("GET ") + (path[0] ? path : "/") + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
  const int sendMs = WaitMs(33194, floorDeadline);
  r = sendMs == 0 ? 2 : LSecureSocketSendAll(io, s, head.data(), head.size(), sendMs);
  if (r != 0) {
    return late(floorDeadline) ? why.TimedOut(r, floorSpan)
                               : why.Say(r, "the connection broke while the request was sent");
  }
  // The status line and the header block, all by one deadline: the floor's,
  // or their own when that comes first.
  const bool ownHeaderLimit = LMonotonicMs() + limits.headerMs < floorDeadline;
  const int64_t headerDeadline = ownHeaderLimit ? LMonotonicMs() + limits.headerMs : floorDeadline;
  const int64_t headerSpan = ownHeaderLimit ? limits.headerMs : floorSpan;
  auto headerFailed = [&](int result) {
    return late(headerDeadline) ? why.TimedOut(result, headerSpan)
                                : why.Say(result, "the answer's header did not come whole");
  };
  char line[260];
  r = ReadLineToBufferBy(io, s, line, sizeof line, std::max(limits.idleMs, 1), headerDeadline);
  if (r != 0) return headerFailed(r);
  // The code is read from characters 9 to 11, as in "HTTP/1.0 302", so at least 12 characters must
  // be there before the next line indexes them.
  if (strncasecmp(line, "HTTP", 4) != 0 || strlen(line) < 12) return why.Say(2, "the answer is not HTTP");
  const int code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  if (code >= 300 && code <= 399 && follow) {
    // Header lines go into a string here, as the fixed line buffer would cut a long Location.
    LStringLongTemplate<char> header;
    const char* value = nullptr;
    for (;;) {
      r = LHttpReadLineBy(io, s, &header, std::min(limits.idleMs, 10000), headerDeadline);
      if (r != 0) return headerFailed(r);
      if (header.IsEmpty()) return why.Say(2, "answered " + Printable(line + 9) + " without a Location");
      if (LHttpHeaderIs(header.GetText(), "Location:", &value)) break;
    }
    LStringLongTemplate<char> target;
    bool toTls = false;
    if (LHttpRedirectTarget(url, tls, value, &target, &toTls) != 0)
      return why.Say(2, "redirected to an address that is not followed");
    // Closed first, so that the two connections are not open together. The second call gets follow
    // = false: a further redirect ends as a failure with its status, and the new host has the full
    // time limits again.
    LSecureSocketClose(s);
    return Download(job, target.GetText(), destination, false, toTls, limits, failure);
  }
  if (code < 200 || code > 299) return why.Say(2, "answered " + Printable(line + 9));
  // Opened only after a 2xx status, so an error answer or a refused redirect leaves an existing
  // file as it was. From the lock on, a return without a successful Finish deletes the file.
  Destination file(destination);
  if (!file.Open(200)) return why.Say(2, "the download could not be written to its file");
  uint64_t length = 0;
  bool known = false;
  int last = 0;
  for (;;) {
    last = ReadLineToBufferBy(io, s, line, sizeof line, std::max(limits.idleMs, 1), headerDeadline);
    if (last != 0 || !line[0]) break;
    const char* value = nullptr;
    // The first Content-Length counts; later ones are passed over.
    if (!known && LHttpHeaderIs(line, "Content-Length:", &value)) {
      length = strtoull(value, nullptr, 10);
      known = true;
    }
  }
  if (last != 0) return headerFailed(last);
  if (known && length > limits.maxBody) {
    return why.Say(TooLarge(io, limits.maxBody),
                   "the answer is larger than the " + std::to_string(limits.maxBody) + " bytes allowed");
  }
  // Finished here because the loop below would ask for 0 bytes and wait for data that is not due.
  if (known && length == 0) return file.Finish() ? 0 : why.Say(2, "the download could not be written to its file");
  // The body, of any length or none, has no overall deadline: a link that
  // keeps above the least rate goes on, one that stalls ends by the rule.
  LHttpStallWatch watch(LMonotonicMs(), limits.stallWindowMs);
  // The + 1 avoids a division by zero for bodies under 8192 bytes. A body of 81920 bytes has a
  // step of 1/11, so its last report is 10/11.
  const double step = known ? 1.0 / double(length / 8192 + 1) : 0;
  double progress = 0;
  std::unique_ptr<uint8_t[]> piece(new uint8_t[65536]);
  uint64_t received = 0;
  // Gives texts such as "the connection ended after 500 of 1000 bytes", or without the "of" part
  // when no length was announced.
  auto stopped = [&](const char* how) {
    return why.Say(2, std::string(how) + " after " + std::to_string(received) +
                          (known ? " of " + std::to_string(length) : std::string()) + " bytes");
  };
  for (;;) {
    if (job.IsToStop()) return 1;
    // Without a length, one byte more than the maximum shows a larger body.
    const uint64_t left = known ? length - received : limits.maxBody + 1 - received;
    size_t got = 0;
    r = ReceiveWatched(io, s, piece.get(), size_t(std::min<uint64_t>(left, 65536)), &got, limits.idleMs, INT64_MAX, 0,
                       "the whole download", watch);
    if (r == 3) {
      // The peer's end completes only a body without a length.
      if (known) return stopped("the connection ended");
      return file.Finish() ? 0 : why.Say(2, "the download could not be written to its file");
    }
    // Asked before the general case, so that a stall is named with its rule and not only as a
    // stopped download.
    if (r == 2 && watch.IsStalled(LMonotonicMs())) return why.Say(r, watch.Describe());
    if (r != 0) return r == 2 ? stopped("the download stopped") : r;
    received += got;
    if (!known && received > limits.maxBody) {
      return why.Say(TooLarge(io, limits.maxBody),
                     "the answer is larger than the " + std::to_string(limits.maxBody) + " bytes allowed");
    }
    if (!file.Write(piece.get(), got)) return why.Say(2, "the download could not be written to its file");
    if (known) {
      progress += step * double(got) / 8192.0;
      job.SetProgress(std::min(progress, 1.0));
      // Ends at the announced length without waiting for the peer to close. received cannot pass
      // length, because each receive is limited to what is left.
      if (received == length) return file.Finish() ? 0 : why.Say(2, "the download could not be written to its file");
    }
  }
}

}  // namespace

LByteBuffer::~LByteBuffer() { LMemoryLargeArrayDelete(data); }

// Moves the content to a new block of exactly this capacity, cutting it when the block is smaller;
// a capacity of 0 frees the memory. If the allocation fails, the old content is given up as well
// and the buffer is empty, so a caller must not count on its earlier bytes after false. Pointers
// into the old block are invalid after success too.
bool LByteBufferSetCapacity(LByteBuffer& b, uint64_t capacity) {
  uint8_t* fresh = capacity ? static_cast<uint8_t*>(LMemoryLargeArrayNew(capacity)) : nullptr;
  if (capacity && !fresh) {
    LMemoryLargeArrayDelete(b.data);
    b.data = nullptr;
    b.size = b.capacity = 0;
    return false;
  }
  const uint64_t keep = std::min(b.size, capacity);
  // With nothing to keep, either pointer may be null, which memcpy must not be given.
  if (keep) memcpy(fresh, b.data, keep);
  g_reallocations.fetch_add(1, std::memory_order_relaxed);
  g_bytesCopied.fetch_add(keep, std::memory_order_relaxed);
  LMemoryLargeArrayDelete(b.data);
  b.data = fresh;
  b.size = keep;
  b.capacity = capacity;
  return true;
}

bool LByteBufferSetSize(LByteBuffer& b, uint64_t size) {
  // Growing at least doubles the block, which keeps repeated small steps from copying the content
  // each time: from 100, a size of 101 gives 200 and a size of 500 gives 500. Shrinking keeps the
  // block.
  if (size > b.capacity && !LByteBufferSetCapacity(b, std::max(2 * b.capacity, size))) return false;
  b.size = size;
  return true;
}

// Changes the capacity only and leaves size alone. The first growth is at least 65536 bytes, so
// reserving 10 bytes in an empty buffer gives 65536.
bool LByteBufferReserve(LByteBuffer& b, uint64_t needed) {
  if (needed <= b.capacity) return true;
  return LByteBufferSetCapacity(b, std::max({2 * b.capacity, needed, uint64_t(65536)}));
}

// The two counters are loaded one after the other, so a reallocation on another thread can show in
// one and not yet in the other.
LByteBufferStatistics LByteBufferGetStatistics() {
  LByteBufferStatistics out;
  out.reallocations = g_reallocations.load(std::memory_order_relaxed);
  out.bytesCopied = g_bytesCopied.load(std::memory_order_relaxed);
  return out;
}

// Collects characters as the host until the first single slash; the path starts at that slash and
// keeps its query. A port stays part of the host, a URL without a path gives an empty one, and a
// null URL gives two empty texts. host must have room for 260 bytes; a path longer than its buffer
// is cut.
void LSplitHostAndPath(const char* url, char* host, char* path, size_t pathSize) {
  size_t h = 0;
  const char* p = url ? url : "";
  for (; *p; ++p) {
    if (*p == '/') {
      if (p[1] == '/') {
        h = 0;
        ++p;
        continue;
      }
      break;
    }
    if (h < 259) host[h++] = *p;
  }
  host[h] = 0;
  if (pathSize) snprintf(path, pathSize, "%s", p);
}

int LHttpConnect(LProcessInterface& job, LSecureSocket& s, const char* host, bool tls, uint16_t defaultPort,
                 int timeoutMs) {
  return ConnectSaying(job, s, host, tls, defaultPort, timeoutMs, nullptr);
}

int LHttpsConnect(LProcessInterface& job, LSecureSocket& s, const char* host, int timeoutMs) {
  return LHttpConnect(job, s, host, true, 443, timeoutMs);
}

// A window of 0 or less turns the rule off: Add then records nothing and GetDeadlineMs returns
// INT64_MAX.
LHttpStallWatch::LHttpStallWatch(int64_t startMs, int windowMs)
    : m_windowMs(windowMs), m_least(windowMs > 0 ? kLHttpLeastBytesPerSecond * uint64_t(windowMs) / 1000 : 0) {
  // The body's start counts as a mark of no bytes.
  m_marks.push_back(Mark{startMs, startMs, 0});
}

// Keeps marks of a time and the total received by then, and drops old marks from the front once
// enough bytes followed them. Times must not run backwards between calls.
void LHttpStallWatch::Add(int64_t nowMs, uint64_t count) {
  if (count == 0 || m_windowMs <= 0) return;
  m_total += count;
  // Bytes within a 32nd of the window of a mark's first byte join it: a
  // mark says later than its bytes came, so the rule never ends early.
  const int64_t spacing = std::max(m_windowMs / 32, 1);
  // Measured from the mark's first byte, not its latest, so a steady trickle cannot stretch one
  // mark without end. A window of 32000 ms has a spacing of 1000: bytes at 5000, 5400 and 5900
  // share a mark, those at 6000 open a new one. The start mark, while alone, is not merged into.
  if (m_marks.size() > 1 && nowMs - m_marks.back().first < spacing) {
    m_marks.back().ms = nowMs;
    m_marks.back().total = m_total;
  } else {
    m_marks.push_back(Mark{nowMs, nowMs, m_total});
  }
  // A mark with the least bytes after it can no longer start a window of
  // too few bytes; the newest always stays. (More marks than a window
  // holds are only kept by a caller that goes on after a stall.)
  while (m_marks.size() > 1 && (m_marks.front().total + m_least <= m_total || m_marks.size() > 64)) m_marks.pop_front();
}

// The deadline moves only when Add drops the front mark. With a least of 100 and marks at totals
// 0, 60 and 130, the first is dropped (0 + 100 <= 130) and the second stays (60 + 100 > 130), so
// the window runs from the mark at 60.
int64_t LHttpStallWatch::GetDeadlineMs() const {
  if (m_windowMs <= 0) return INT64_MAX;
  // The oldest mark kept is the first after which fewer than the least
  // bytes came (the start while the body holds fewer): its window ends it.
  return m_marks.front().ms + m_windowMs;
}

std::string LHttpStallWatch::Describe() const {
  char seconds[32];
  // %g leaves out needless zeros: 30000 ms reads as 30 and 1500 ms as 1.5.
  snprintf(seconds, sizeof seconds, "%g", double(m_windowMs) / 1000.0);
  return "stalled: fewer than " + std::to_string(m_least) + " bytes in " + seconds + " s";
}

int LHttpTransferDeadlineMs(uint64_t bytes, int floorMs) {
  // Whole seconds and the remainder are converted separately, because bytes * 1000 could overflow
  // for a very large count. A negative floor counts as 0.
  const uint64_t ms = uint64_t(std::max(floorMs, 0)) + bytes / kLHttpSlowestBytesPerSecond * 1000 +
                      bytes % kLHttpSlowestBytesPerSecond * 1000 / kLHttpSlowestBytesPerSecond;
  // Held at INT32_MAX so that a huge transfer does not become a negative time-out.
  return int(std::min<uint64_t>(ms, INT32_MAX));
}

int LHttpGetToMemory(LProcessInterface& job, const char* url, char* buffer, size_t size, int timeoutMs,
                     std::string* failure) {
  return GetToMemory(job, url, buffer, size, timeoutMs, false, failure);
}

int LHttpsGetToMemory(LProcessInterface& job, const char* url, char* buffer, size_t size, int timeoutMs,
                      std::string* failure) {
  return GetToMemory(job, url, buffer, size, timeoutMs, true, failure);
}

// Sends the form and returns without reading the answer, so 0 means that it was sent, not that the
// server accepted it. The body goes out as given, so the caller has to encode it; null sends an
// empty one.
int LHttpPostForm(LProcessInterface& job, const char* url, const char* body, int timeoutMs) {
  char host[260];
  char path[260];
  LSplitHostAndPath(url, host, path, sizeof path);
  if (!IsSafeRequestText(host) || !IsSafeRequestText(path)) return 2;
  LSecureSocket s;
  int r = LHttpConnect(job, s, host, false, 80, timeoutMs);
  if (r != 0) return r;
  const size_t length = body ? strlen(body) : 0;
  char head[2048];
  snprintf(head, sizeof head,
           "POST %s HTTP/1.0\r\nHost: %s\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
           "%zu\r\n\r\n",
           path[0] ? path : "/", host, length);
  r = LSecureSocketSendAll(job, s, head, strlen(head), timeoutMs);
  if (r == 0 && length) r = LSecureSocketSendAll(job, s, body, length, timeoutMs);
  return r;
}

// Sends the file as the only part of a form and reads just the status line of the answer. A result
// of 0 means that such a line came, whatever its code, so the caller has to look at *status.
int LHttpPostMultipartFile(LProcessInterface& job, const char* url, const char* filePath, const char* fileName,
                           const char* contentType, int* status, int timeoutMs) {
  *status = 0;
  if (job.IsToStop()) return 1;
  // A name or type with quotes or line breaks would change the part head.
  for (const char* t : {fileName, contentType})
    if (!t || strpbrk(t, "\"\r\n")) return 2;
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer.
  const int fd = open(filePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 2;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // A shared lock that is not waited for: readers can share the file, but one that is held
  // exclusively, as Destination does while downloading, is refused at once.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) return 2;
  char host[260];
  char path[8194];
  LSplitHostAndPath(url, host, path, sizeof path);
  if (!IsSafeRequestText(host) || !IsSafeRequestText(path)) return 2;
  if (job.IsToStop()) return 1;
  LSecureSocket s;
  int r = LHttpConnect(job, s, host, false, 80, timeoutMs);
  if (r != 0) return r;
  struct stat info;
  const uint64_t size = fstat(fd, &info) == 0 ? uint64_t(info.st_size) : 0;
  const std::string part = std::string("--") + kLHttpMultipartBoundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
                           "\"\r\nContent-Type: " + contentType + "\r\n\r\n";
  const std::string closing = std::string("\r\n--") + kLHttpMultipartBoundary + "--\r\n";
  // Content-Length has to cover the part's head and the closing boundary besides the file, since
  // all three are sent as the body.
  const uint64_t total = size + part.size() + closing.size();
  if (total > 4294967294u) return 2;
  const std::string head = "POST " + std::string(path[0] ? path : "/") + " HTTP/1.0\r\nHost: " + host +
                           "\r\nContent-Type: multipart/form-data; boundary=" + kLHttpMultipartBoundary +
                           "\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
  for (const std::string* text : {&head, &part}) {
    if (job.IsToStop()) return 1;
    r = LSecureSocketSendAll(job, s, text->data(), text->size(), timeoutMs);
    if (r != 0) return r;
  }
  uint8_t piece[4096];
  uint64_t sent = 0;
  LHttpStallWatch watch(LMonotonicMs());
  while (sent < size) {
    if (job.IsToStop()) return 1;
    const size_t want = size_t(std::min<uint64_t>(size - sent, sizeof piece));
    // A short read means that the file shrank after its size was announced; the promised length
    // cannot be met any more, so the post ends.
    if (pread(fd, piece, want, off_t(sent)) != ssize_t(want)) return 2;
    const int64_t stallMs = watch.GetDeadlineMs();
    const int wait = WaitMs(timeoutMs, stallMs);
    r = wait == 0 ? 2 : LSecureSocketSendAll(job, s, piece, want, wait);
    // Compared with the limit taken before the send, so that a send cut short by the stall rule is
    // reported as a stall and other failures keep their plain 2.
    if (r == 2 && LMonotonicMs() >= stallMs) return Stalled(job, watch);
    if (r != 0) return r;
    watch.Add(LMonotonicMs(), want);
    sent += want;
    job.SetProgress(double(sent) / double(size));
  }
  if (job.IsToStop()) return 1;
  r = LSecureSocketSendAll(job, s, closing.data(), closing.size(), timeoutMs);
  if (r != 0) return r;
  LStringLongTemplate<char> line;
  // The 30 s start after the closing boundary has been sent and cover the whole line, not each
  // piece of it.
  r = LHttpReadLineBy(job, s, &line, 30000, LMonotonicMs() + 30000);
  if (r != 0) return r;
  return LHttpScanStatusLine(line.GetText(), status) ? 0 : 2;
}

int LHttpDownloadToFile(LProcessInterface& job, const char* url, const char* destination, bool followRedirect,
                        const LHttpLimits& limits, std::string* failure) {
  return Download(job, url, destination, followRedirect, false, limits, failure);
}

int LHttpsDownloadToFile(LProcessInterface& job, const char* url, const char* destination, bool followRedirect,
                         const LHttpLimits& limits, std::string* failure) {
  return Download(job, url, destination, followRedirect, true, limits, failure);
}

int LHttpSendRequestWithBody(LProcessInterface& job, LSecureSocket& s, const char* method, const char* path,
                             const char* host, const char* headers, const void* body, uint64_t length, int timeoutMs) {
  // headers holds complete lines joined by CR LF, without one at the end, as it is added here.
  // With none given, the empty line follows Content-Length directly.
  const bool extra = headers && *headers;
  const std::string head = std::string(method) + " " + (path && *path ? path : "/") + " HTTP/1.0\r\nHost: " + host +
                           "\r\nContent-Length: " + std::to_string(length) + "\r\n" + (extra ? headers : "") +
                           (extra ? "\r\n" : "") + "\r\n";
  int r = LSecureSocketSendAll(job, s, head.data(), head.size(), timeoutMs);
  // With a null body and a length above 0 only the head is sent, and the announced bytes are left
  // for the caller to send.
  if (r == 0 && body && length) r = LSecureSocketSendAll(job, s, body, length, timeoutMs);
  return r;
}

int LHttpReadBodyKnownLength(LProcessInterface& job, LSecureSocket& s, LByteBuffer& response, uint64_t length,
                             const LHttpLimits& limits) {
  // Emptied before the block is set, so that old content is not copied into it.
  response.size = 0;
  if (length > limits.maxBody) return TooLarge(job, limits.maxBody);
  // The block grows with what arrives: a server's announced length alone
  // never makes it large.
  if (!LByteBufferSetCapacity(response, std::min<uint64_t>(length, 1 << 20) + 1)) return 2;
  const int64_t deadline = LMonotonicMs() + limits.bodyMs;
  LHttpStallWatch watch(LMonotonicMs(), limits.stallWindowMs);
  while (response.size < length) {
    // One byte of capacity stays free beyond the content. For a length of 3145728 the capacity
    // goes from 1048577 to 2097154 and then to 3145729, not to double, because length + 1 is the
    // most it will need.
    if (response.size + 1 >= response.capacity &&
        !LByteBufferSetCapacity(response, std::min(2 * response.capacity, length + 1)))
      return 2;
    const uint64_t room = std::min(length - response.size, response.capacity - 1 - response.size);
    size_t got = 0;
    const int r = ReceiveWatched(job, s, response.data + response.size, size_t(std::min<uint64_t>(room, 1 << 20)), &got,
                                 limits.idleMs, deadline, limits.bodyMs, "the whole answer", watch);
    if (r == 3) return 2;  // shorter than announced
    if (r != 0) return r;
    response.size += got;
  }
  return 0;
}

// Appends to what the buffer already holds, unlike LHttpReadBodyKnownLength, which starts it
// afresh; maxBody counts only the bytes read here.
int LHttpReadBodyToClose(LProcessInterface& job, LSecureSocket& s, LByteBuffer& response, const LHttpLimits& limits) {
  const int64_t deadline = LMonotonicMs() + limits.bodyMs;
  LHttpStallWatch watch(LMonotonicMs(), limits.stallWindowMs);
  const uint64_t start = response.size;
  for (;;) {
    const uint64_t read = response.size - start;
    // At the maximum, one more byte tells a larger body from the end.
    const uint64_t want = read < limits.maxBody ? std::min<uint64_t>(limits.maxBody - read, 65536) : 1;
    if (read < limits.maxBody && !LByteBufferReserve(response, response.size + want + 1)) return 2;
    uint8_t spare = 0;
    // Taken after the reserve, which may have moved the block. At the maximum nothing is reserved,
    // and the extra byte goes to spare instead.
    uint8_t* into = read < limits.maxBody ? response.data + response.size : &spare;
    size_t got = 0;
    const int r = ReceiveWatched(job, s, into, size_t(want), &got, limits.idleMs, deadline, limits.bodyMs,
                                 "the whole answer", watch);
    // The close is the regular end of such a body, while with a known length it means that bytes
    // are missing.
    if (r == 3) return 0;
    if (r != 0) return r;
    if (into == &spare) return TooLarge(job, limits.maxBody);
    response.size += got;
  }
}

// Reads a whole answer in order: status line, header lines up to the empty one, body. The status
// and header lines share one deadline, and the body gets its own. An error status still gives 0
// with its body in response, so the caller has to check *status.
int LHttpReadResponse(LProcessInterface& job, LSecureSocket& s, int* status, LByteBuffer& response,
                      const LHttpLimits& limits) {
  const int64_t deadline = LMonotonicMs() + limits.headerMs;
  LStringLongTemplate<char> line;
  int r = LHttpReadLineBy(job, s, &line, limits.idleMs, deadline);
  if (r != 0) return r;
  if (!LHttpScanStatusLine(line.GetText(), status)) return 2;
  bool known = false;
  uint64_t length = 0;
  for (;;) {
    r = LHttpReadLineBy(job, s, &line, limits.idleMs, deadline);
    if (r != 0) return r;
    if (line.IsEmpty()) break;
    const char* value = nullptr;
    if (!known && LHttpHeaderIs(line.GetText(), "Content-Length:", &value)) {
      length = strtoull(value, nullptr, 10);
      known = true;
    }
  }
  return known ? LHttpReadBodyKnownLength(job, s, response, length, limits)
               : LHttpReadBodyToClose(job, s, response, limits);
}

int LHttpsRequest(LProcessInterface& job, const char* method, const char* url, const char* headers, const void* body,
                  uint64_t bodyLength, int* status, LByteBuffer& response, int sendTimeoutMs, int receiveTimeoutMs,
                  uint64_t maxBody) {
  *status = 0;
  // Needed because a body without a length is appended to the buffer, so content from an earlier
  // request would stay in front.
  response.size = 0;
  char host[260];
  char path[8194];
  LSplitHostAndPath(url, host, path, sizeof path);
  if (!IsSafeRequestText(host) || !IsSafeRequestText(path) || !IsSafeRequestText(method)) return 2;
  LSecureSocket s;
  int r = LHttpsConnect(job, s, host, 60000);
  if (r != 0) return r;
  r = LHttpSendRequestWithBody(job, s, method, path, host, headers, body, bodyLength, sendTimeoutMs);
  if (r != 0) return r;
  LHttpLimits limits;
  limits.maxBody = maxBody;
  // receiveTimeoutMs limits both the single waits and the whole header; the body's deadline and
  // stall window keep the defaults of LHttpLimits.
  limits.idleMs = receiveTimeoutMs;
  limits.headerMs = receiveTimeoutMs;
  return LHttpReadResponse(job, s, status, response, limits);
}

int LHttpReadLineToString(LProcessInterface& job, int& fd, LStringLongTemplate<char>* line, int timeoutMs) {
  return ReadLineWith(
      [&](char* piece, size_t size, size_t* n) { return LSocketPeekUntil(job, fd, piece, size, n, "\n", timeoutMs); },
      StringSink(line));
}

int LHttpReadLineToBuffer(LProcessInterface& job, int& fd, char* line, size_t size, int timeoutMs) {
  return ReadLineWith([&](char* piece, size_t pieceSize,
                          size_t* n) { return LSocketPeekUntil(job, fd, piece, pieceSize, n, "\n", timeoutMs); },
                      BufferSink(line, size));
}

// timeoutMs applies to each piece, so a line that arrives slowly can take several times as long.
// LHttpReadLineBy limits the line as a whole.
int LHttpReadLine(LProcessInterface& job, LSecureSocket& s, LStringLongTemplate<char>* line, int timeoutMs) {
  return ReadLineWith([&](char* piece, size_t size,
                          size_t* n) { return LSecureSocketRecvLine(job, s, piece, size, n, "\n", timeoutMs); },
                      StringSink(line));
}

int LHttpReadLineBy(LProcessInterface& job, LSecureSocket& s, LStringLongTemplate<char>* line, int idleMs,
                    int64_t deadlineMs) {
  return ReadLineBy(job, s, idleMs, deadlineMs, StringSink(line));
}

// A line longer than the buffer is cut but read to its end, where LHttpReadLine would take it
// whole or fail at the size limit.
int LSecureSocketReadLineToBuffer(LProcessInterface& job, LSecureSocket& s, char* line, size_t size, int timeoutMs) {
  return ReadLineWith([&](char* piece, size_t pieceSize,
                          size_t* n) { return LSecureSocketRecvLine(job, s, piece, pieceSize, n, "\n", timeoutMs); },
                      BufferSink(line, size));
}

namespace {

// "scheme://authority" of a URL, and where its path starts; false without
// "://" or without an authority.
bool SplitOrigin(const std::string& url, std::string* origin, size_t* pathStart) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  // The authority may end at a query or fragment as well as a slash, so pathStart can point to "?"
  // or "#", or to the end of the URL.
  size_t end = url.find_first_of("/?#", scheme + 3);
  if (end == std::string::npos) end = url.size();
  if (end == scheme + 3) return false;
  *origin = url.substr(0, end);
  *pathStart = end;
  return true;
}

// RFC 3986 5.2.4: "." and ".." segments removed.
std::string RemoveDotSegments(const std::string& path) {
  // Takes segments from the front of in and moves them to out. For "/a/b/../c", "/a" and "/b" are
  // moved, "/../c" becomes "/c" and takes "/b" back out, and the result is "/a/c".
  std::string in = path, out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      // Two of the three characters go; the second slash stays as the start of the next segment.
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      // Removes the last segment together with its slash. With out already empty nothing happens,
      // so ".." cannot climb above the root.
      const size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Searched from 1 because a leading slash belongs to the segment. At least one character is
      // moved each time, so the loop ends.
      const size_t next = in.find('/', 1);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

}  // namespace

namespace {

// Whether value begins with a scheme (RFC 3986 3.1: a letter, then letters,
// digits, "+", "-" or ".", then ":"), which makes it an absolute reference.
bool HasScheme(const std::string& value) {
  // The cast matters: isalpha must not be given a negative value, which a plain char from 0x80 up
  // can be.
  if (value.empty() || !isalpha(static_cast<unsigned char>(value[0]))) return false;
  for (size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ':') return true;
    // A slash stops the search here, so "a/b:c" is relative while "a:b" has a scheme.
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

bool LUrlResolveRelative(LStringLongTemplate<char>* out, const char* requestUrl, const char* location) {
  out->Empty();
  const std::string value = location ? location : "";
  // (A relative reference may carry "://" in its query.)
  if (HasScheme(value)) {
    out->Append(value.c_str());
    return true;
  }
  const std::string base = requestUrl ? requestUrl : "";
  std::string origin;
  size_t pathStart = 0;
  if (!SplitOrigin(base, &origin, &pathStart)) return false;
  // A reference that names a host but no scheme takes the base's scheme; the + 1 keeps the colon,
  // giving "https:" followed by the value.
  if (value.rfind("//", 0) == 0) {
    out->Append((base.substr(0, base.find("://") + 1) + value).c_str());
    return true;
  }
  std::string basePath = base.substr(pathStart);
  basePath = basePath.substr(0, basePath.find_first_of("?#"));
  if (basePath.empty()) basePath = "/";
  // The reference's own query and fragment are kept as written.
  const size_t tail = value.find_first_of("?#");
  const std::string refPath = value.substr(0, tail);
  const std::string refTail = tail == std::string::npos ? "" : value.substr(tail);
  std::string path;
  // A reference such as "?q=2" or "#f" has no path of its own and keeps that of the base.
  if (refPath.empty()) {
    path = basePath;
  } else if (refPath[0] == '/') {
    path = RemoveDotSegments(refPath);
  } else {
    // The base's last segment is replaced: "c" against "/a/b" becomes "/a/c", and against "/a/b/"
    // it becomes "/a/b/c".
    path = RemoveDotSegments(basePath.substr(0, basePath.rfind('/') + 1) + refPath);
  }
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  out->Append((origin + path + refTail).c_str());
  return true;
}

int LHttpRedirectTarget(const char* requestUrl, bool fromTls, const char* location, LStringLongTemplate<char>* target,
                        bool* toTls) {
  target->Empty();
  if (!location || !*location || !LUrlResolveRelative(target, requestUrl, location)) return 2;
  const bool secure = StartsWithNoCase(target->GetText(), "https://");
  const bool plain = StartsWithNoCase(target->GetText(), "http://");
  // Web addresses only, each fetched by its own scheme, with a host, and
  // never from https down to http.
  const char* host = target->GetText() + (secure ? 8 : 7);
  // The scheme tests come first, because host points into the text only when one of the two
  // prefixes was found. target is emptied on refusal so that no caller goes on with it, and *toTls
  // is set only on success.
  if ((!secure && !plain) || (fromTls && !secure) || *host == 0 || strchr("/?#", *host)) {
    target->Empty();
    return 2;
  }
  *toTls = secure;
  return 0;
}

bool LUrlParent(char* out, const char* url) {
  char copy[260];
  snprintf(copy, sizeof copy, "%s", url ? url : "");
  size_t n = strlen(copy);
  out[0] = 0;
  if (n >= 2 && copy[n - 1] == '/' && copy[n - 2] == '/') return false;
  if (n > 0 && copy[n - 1] == '/') copy[--n] = 0;
  char* slash = strrchr(copy, '/');
  // A slash that follows another one belongs to "://", so there is no level left to remove.
  if (!slash || (slash > copy && slash[-1] == '/')) return true;
  *slash = 0;
  strcpy(out, copy);
  return true;
}

// Lengthens the boundary by random characters until the text does not contain it. One that is
// already absent from the text stays unchanged, as does one of 70 characters, the longest that
// MIME allows.
void LMakeUniqueBoundary(const char* text, LStringLongTemplate<char>* boundary) {
  if (!text || boundary->GetLength() >= 70 || !strstr(text, boundary->GetText())) return;
  const std::string start = boundary->GetText();
  for (;;) {
    // Tested after every added character, so the boundary grows no longer than needed.
    for (uint64_t i = start.size(); i < 70; ++i) {
      boundary->AppendChar(char(LRandomInt() % 80 + 46));
      if (!strstr(text, boundary->GetText())) return;
    }
    // All the room was used and the text still contains the boundary, so the random part is
    // dropped and drawn again after the original start.
    boundary->Empty();
    boundary->Append(start.c_str());
  }
}
