/*
 * Runs one HTTP exchange per call over a plain or TLS socket: the URL is split, the connection
 * made, the head sent, and the status line decides the result. LHttpGet is the core of the GET
 * calls and LHttpSendWithBody of those that carry a body; the remaining public functions fix some
 * of their arguments. Progress, cancellation and error texts travel through the job passed down to
 * each step. Socket waits while a body moves are cut to what the stall watch still allows, and in
 * LHttpSendWithBody also to one overall deadline. Output is settled last: a downloaded file stays
 * only after the whole body arrived under a 2xx status.
 */
#include "net/web_request.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"
#include "net/cloud_request.h"
#include "net/http_client.h"
#include "net/http_reader.h"
#include "net/net_utilities.h"
#include "net/secure_socket.h"

namespace {

// The defaults are those of plain HTTP. path also holds the query string, if the URL has one, and
// SplitUrl makes it begin with "/".
struct UrlParts {
  bool tls = false;
  char host[260] = {};
  uint16_t port = 80;
  std::string path;
};

// A space would end the target within the request line, and CR or LF would begin a new line. The
// bytes are taken as unsigned so that those from 0x80 up pass; as signed chars they would be
// negative and count as control characters.
bool Unsafe(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F || c == ' ') return true;
  return false;
}

// Scheme, host (up to "/", ":" or "?"), port and path of a URL; false for
// texts that would change the request's lines.
bool SplitUrl(const char* url, UrlParts* parts) {
  // A null URL is treated as an empty one, which leaves the host empty and so fails at the end.
  const char* text = url ? url : "";
  const char* scheme = strstr(text, "://");
  const char* rest = text;
  if (scheme) {
    // The length test keeps a longer scheme that merely begins with "https" from counting as TLS.
    // Any other scheme, or none, means a plain connection.
    parts->tls = size_t(scheme - text) == 5 && strncasecmp(text, "https", 5) == 0;
    rest = scheme + 3;
  }
  size_t n = strcspn(rest, "/:?");
  // At most 259 characters are copied, so the terminator still fits into the 260 bytes.
  memcpy(parts->host, rest, std::min<size_t>(n, 259));
  parts->host[std::min<size_t>(n, 259)] = 0;
  rest += n;
  parts->port = parts->tls ? 443 : 80;
  if (*rest == ':') {
    ++rest;
    // A port in the URL replaces the scheme's: for ":8080/x" four characters are taken, the port
    // is 8080 and the path begins at "/x".
    const size_t digits = strcspn(rest, "/?");
    parts->port = uint16_t(strtoul(std::string(rest, std::min<size_t>(digits, 259)).c_str(), nullptr, 10));
    rest += digits;
  }
  parts->path = rest;
  if (parts->path.empty() || parts->path[0] == '?') parts->path.insert(0, "/");
  return parts->host[0] && !Unsafe(parts->host) && !Unsafe(parts->path);
}

int Connect(LProcessInterface& job, LSecureSocket& s, const UrlParts& parts, int timeoutMs) {
  const std::string hostPort = std::string(parts.host) + ":" + std::to_string(parts.port);
  return LHttpConnect(job, s, hostPort.c_str(), parts.tls, parts.port, timeoutMs);
}

bool HasText(const LWebText* t) { return t && !t->IsEmpty(); }

// Maps a redirected download's progress into 0.1 .. 1.0 of the GET's.
class RedirectJob : public LProcessInterfaceForward {
 public:
  explicit RedirectJob(LProcessInterface* parent) : LProcessInterfaceForward(parent) {}
  // The first request had reported 0.1 when its status line came, so the bar goes on from there:
  // the download's 0.5 is shown as 0.55.
  void SetProgress(double p) override { m_parent->SetProgress(0.1 + 0.9 * p); }
};

// A file that receives a body and is deleted unless the body completed.
struct BodyFile {
  // Borrowed from the caller; the text must outlive this object, since the destructor may still
  // unlink it.
  const char* path = nullptr;
  int fd = -1;
  // Set only once the lock is held, so a file that someone else has locked is not deleted when the
  // attempt fails.
  bool opened = false;
  bool keep = false;
  ~BodyFile() {
    if (fd >= 0) close(fd);
    if (opened && !keep) unlink(path);
  }
};

// Says that a body stalled by the stall rule (2).
int Stalled(LProcessInterface& job, const LHttpStallWatch& stall) {
  job.SetErrorF("The transfer %s.", stall.Describe().c_str());
  return 2;
}

// Reads the body into response or file: 0, 1 or 2. Each wait is at most
// 40 s, and the body follows the stall rule.
int ReadGetBody(LProcessInterface& job, LSecureSocket& s, LWebText* response, BodyFile* file, double* progress) {
  LWebText line;
  // Without a Content-Length the body ends when the server closes, and this value is just the
  // upper bound of the loop.
  uint64_t length = 0xFFFFFFFFu;
  bool known = false;
  for (;;) {
    const int r = LHttpReadLine(job, s, &line, 20000);
    if (r != 0) return r;
    if (line.IsEmpty()) break;
    const char* value = nullptr;
    // The first Content-Length counts. known also decides what a closed connection means further
    // down: the end of the body or a failure.
    if (!known && LHttpHeaderIs(line.GetText(), "Content-Length:", &value)) {
      length = strtoull(value, nullptr, 10);
      known = true;
    }
  }
  job.SetProgress(*progress = 0.15);
  if (file) {
    // Opened without O_TRUNC on purpose: the old content may be dropped only after the lock is
    // held, or a file in use by another lock holder would be emptied.
    file->fd = open(file->path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (file->fd < 0 || flocktimed(file->fd, LOCK_EX | LOCK_NB, 1000) != 0) return 2;
    file->opened = true;
    if (ftruncate(file->fd, 0) != 0) return 2;
  }
  // The progress grows by step for each 8 KiB.
  const double step = known ? 0.8 / (double(length) / 8193.0 + 1) : 6.250274577144521e-05;
  std::unique_ptr<uint8_t[]> piece(new uint8_t[8192]);
  LHttpStallWatch stall(LMonotonicMs());
  uint64_t left = length;
  while (left > 0) {
    const uint64_t want = std::min<uint64_t>(left, 8192);
    size_t got = 0;
    const int64_t stallMs = stall.GetDeadlineMs();
    // The wait ends at the stall deadline if that comes before the 40 s. Once it has passed the
    // wait is 0, which the next line turns into a timeout without touching the socket.
    const int wait = int(std::clamp<int64_t>(stallMs - LMonotonicMs(), 0, 40000));
    const int r = wait == 0 ? 2 : LSecureSocketRecvSome(job, s, piece.get(), size_t(want), &got, wait);
    if (r == 3 && !known) break;  // the server closed: the body's end
    // Only a timeout at the stall deadline gets the stall text; one that ran out after 40 s,
    // before that deadline, fails without it.
    if (r == 2 && LMonotonicMs() >= stallMs) return Stalled(job, stall);
    // A close before the announced length (3) ends up here as a failure, so a cut body is never
    // reported as complete.
    if (r != 0) return r == 1 ? 1 : 2;
    stall.Add(LMonotonicMs(), got);
    // Text that arrived before a failure stays in response; the caller has to go by the result.
    if (response) response->Append(reinterpret_cast<const char*>(piece.get()), got);
    // A short write, as on a full disk, fails the download, and the caller's BodyFile then deletes
    // the file.
    if (file && write(file->fd, piece.get(), got) != ssize_t(got)) return 2;
    *progress += step * double(got) / 8192.0;
    job.SetProgress(std::min(*progress, 0.95));
    left -= got;
  }
  return 0;
}

// Exactly n bytes, each wait at most idleMs, all by deadline (of
// LMonotonicMs) and the stall rule: 0, 1 cancelled, 2 failed, closed, late
// or stalled (with a text).
int RecvExactBy(LProcessInterface& job, LSecureSocket& s, void* buffer, uint64_t n, int idleMs, int64_t deadline,
                LHttpStallWatch& stall) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (uint64_t got = 0; got < n;) {
    const int64_t now = LMonotonicMs();
    const int64_t left = deadline - now;
    if (left <= 0) return 2;
    if (stall.IsStalled(now)) return Stalled(job, stall);
    size_t count = 0;
    // The nearest limit wins: with 5000 ms to the deadline, 42000 to the stall and an idle limit
    // of 60000, the wait is 5000. Both remainders are above 0 here because of the checks just
    // before.
    const int r = LSecureSocketRecvSome(job, s, p + got, size_t(n - got), &count,
                                        int(std::min({left, stall.GetDeadlineMs() - now, int64_t(idleMs)})));
    if (r == 2 && stall.IsStalled(LMonotonicMs())) return Stalled(job, stall);
    if (r != 0) return r == 1 ? 1 : 2;
    stall.Add(LMonotonicMs(), count);
    got += count;
  }
  return 0;
}

}  // namespace

// Either response or destination receives the body. Given both, response wins and no file is
// touched.
int LHttpGet(LProcessInterface& job, const char* url, const LWebText* query, const LWebText* headers,
             const char* destination, LWebText* response, int* status, bool followRedirect) {
  // The outputs are reset before the first check, so an early failure leaves an empty text and
  // status 0, not values of an earlier call.
  if (response) response->Empty();
  if (status) *status = 0;
  job.SetProgress(0);
  UrlParts parts;
  if (!SplitUrl(url, &parts)) return 2;
  // The query goes into the request line as it is, so the caller must have percent-encoded it.
  if (HasText(query) && Unsafe(query->GetText())) return 2;
  if (job.IsToStop()) return 1;
  LSecureSocket s;
  int r = Connect(job, s, parts, 20000);
  if (r != 0) return r;
  job.SetProgress(0.05);
  const bool extra = HasText(headers);
  // HTTP/1.0 keeps servers from answering in chunks, which ReadGetBody does not decode; it knows
  // only a length or the close.
  const std::string head = "GET " + parts.path + (HasText(query) ? "?" : "") +
                           (HasText(query) ? query->GetText() : "") + " HTTP/1.0\r\nHost: " + parts.host + "\r\n" +
                           (extra ? headers->GetText() : "") + (extra ? "\r\n" : "") + "\r\n";
  // The time allowed grows by 1 ms per byte: a head of 500 bytes has 20500 ms.
  r = LSecureSocketSendAll(job, s, head.data(), head.size(), int(head.size()) + 20000);
  if (r != 0) return r;
  LWebText line;
  r = LHttpReadLine(job, s, &line, 20000);
  if (r != 0) return r;
  job.SetProgress(0.1);
  const int code = LHttpParseStatusLine(line.GetText());
  if (status) *status = code;
  const bool success = code >= 200 && code <= 299;
  // An error's body is read only when it goes into memory. For a file it is skipped, so an error
  // page never replaces the destination's content.
  if (response || success) {
    BodyFile file;
    file.path = destination;
    double progress = 0;
    r = ReadGetBody(job, s, response, destination && !response ? &file : nullptr, &progress);
    if (r != 0) return r;
    if (!success) return 2;
    // Reached only with a whole body and a 2xx status; each earlier return leaves keep false, and
    // the destructor removes what was written.
    file.keep = true;
    return 0;
  }
  // Since a response was handled above, only downloads to a file follow redirects.
  if (!(code >= 300 && code <= 399 && followRedirect)) return 2;
  const char* value = nullptr;
  for (;;) {
    r = LHttpReadLine(job, s, &line, 10000);
    if (r != 0) return r;
    // The head ended without a Location, so there is nowhere to go.
    if (line.IsEmpty()) return 2;
    if (LHttpHeaderIs(line.GetText(), "Location:", &value)) break;
  }
  LWebText target;
  bool toTls = false;
  if (LHttpRedirectTarget(url, parts.tls, value, &target, &toTls) != 0) return 2;
  LSecureSocketClose(s);
  RedirectJob redirected(&job);
  // The caller's query and header lines are not passed on, so an Authorization line, for example,
  // goes only to the first address.
  return toTls ? LHttpsDownloadToFile(redirected, target.GetText(), destination, true)
               : LHttpDownloadToFile(redirected, target.GetText(), destination, true);
}

int LHttpGetToFile(LProcessInterface& job, const char* url, const LWebText* query, const LWebText* headers,
                   const char* destination, bool followRedirect) {
  return LHttpGet(job, url, query, headers, destination, nullptr, nullptr, followRedirect);
}

// Redirects are not followed: a 302 gives result 2, with 302 in status and its body in response.
int LHttpGetToString(LProcessInterface& job, const char* url, const LWebText* query, const LWebText* headers,
                     LWebText* response, int* status) {
  return LHttpGet(job, url, query, headers, nullptr, response, status, false);
}

// Sends the head and the body, then reads the status line. With a response it goes on to the
// answer's headers and takes the body by its length, by chunks or, with neither, line by line.
int LHttpSendWithBody(LProcessInterface& job, const char* method, const char* url, const LWebText* inlineText,
                      const LWebText* headers, const char* bodyFile, const LWebText* body, LWebText* response,
                      const char* contentType, int deadlineMs) {
  if (response) response->Empty();
  // One deadline holds the whole exchange; no wait is longer than what is
  // left of it, however the bytes trickle.
  const int64_t deadline = LMonotonicMs() + std::max(deadlineMs, 1);
  // With 5000 ms left, wait(40000) gives 5000, and after the deadline 0. That is why late() is
  // asked before most steps.
  auto wait = [&](int longest) { return int(std::clamp<int64_t>(deadline - LMonotonicMs(), 0, longest)); };
  auto late = [&] { return LMonotonicMs() >= deadline; };
  job.SetProgressIndeterminateOff();
  job.SetProgress(0);
  UrlParts parts;
  if (!SplitUrl(url, &parts) || !method || Unsafe(method)) return 2;
  // Only line breaks are refused here, because a content type may well hold a space, as in
  // "text/plain; charset=utf-8".
  if (contentType && strpbrk(contentType, "\r\n")) return 2;
  LSecureSocket s;
  int r = Connect(job, s, parts, std::max(wait(40000), 1));
  if (r != 0) return r;
  job.SetProgress(0.05);
  uint64_t length = HasText(body) ? body->GetLength() : 0;
  int fd = -1;
  // Holds fd by reference because the file is opened only later; whatever fd is on return is
  // closed, and -1 means there is nothing to close.
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{fd};
  // The size is needed before the head is built, since Content-Length precedes the body. A missing
  // file fails before anything of the request is sent.
  if (bodyFile) {
    struct stat info;
    if (stat(bodyFile, &info) != 0) return 2;
    length = uint64_t(info.st_size);
  }
  const bool typed = (strcmp(method, "POST") == 0 || strcmp(method, "PUT") == 0) && contentType && *contentType;
  const bool extra = HasText(headers);
  // The inline text lies outside the Content-Length: it goes out only when
  // the request has no body of its own, so a body passed both ways is sent
  // once.
  const bool inlined = HasText(inlineText) && length == 0 && !bodyFile;
  // The caller's header lines are joined by CRLF and come without a final one, which is added
  // here. One more would make an empty line and end the head before Content-Length.
  const std::string head = std::string(method) + " " + parts.path + " HTTP/1.1\r\nHost: " + parts.host + "\r\n" +
                           (extra ? headers->GetText() : "") + (extra ? "\r\n" : "") +
                           (typed ? std::string("Content-Type: ") + contentType + "\r\n" : "") +
                           "Content-Length: " + std::to_string(length) + "\r\n\r\n" +
                           (inlined ? inlineText->GetText() : "") + (inlined ? "\r\n" : "");
  if (late()) return 2;
  r = LSecureSocketSendAll(job, s, head.data(), head.size(), wait(40000));
  if (r != 0) return r;
  job.SetProgress(0.1);
  if (bodyFile) {
    // The shared lock lets other readers in but waits up to a second for a writer that holds an
    // exclusive one.
    fd = open(bodyFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flocktimed(fd, LOCK_SH | LOCK_NB, 1000) != 0) return 2;
  }
  double progress = 0.1;
  // The extra 1 keeps the sum under 0.85 although the last, short piece counts as a full step:
  // 300000 bytes make 10 pieces of about 0.084, ending near 0.94.
  const double step = 0.85 / (double(length) / 32768.0 + 1);
  std::unique_ptr<uint8_t[]> piece(new uint8_t[32768]);
  uint64_t sent = 0;
  // The body follows the stall rule as well as the deadline.
  LHttpStallWatch stall(LMonotonicMs());
  while (sent < length) {
    const uint64_t n = std::min<uint64_t>(length - sent, 32768);
    const void* data = body ? static_cast<const void*>(body->GetText() + sent) : piece.get();
    // The size was taken before the head went out. If the file has shrunk since, the read is short
    // and the request fails, because the announced length can't be met.
    if (bodyFile && pread(fd, piece.get(), n, off_t(sent)) != ssize_t(n)) return 2;
    if (late()) return 2;
    const int64_t stallMs = stall.GetDeadlineMs();
    const int sendMs = int(std::clamp<int64_t>(stallMs - LMonotonicMs(), 0, wait(120000)));
    r = sendMs == 0 ? 2 : LSecureSocketSendAll(job, s, data, n, sendMs);
    // When the overall deadline has passed as well, the failure is left without the stall text.
    if (r == 2 && !late() && LMonotonicMs() >= stallMs) return Stalled(job, stall);
    if (r != 0) return r;
    stall.Add(LMonotonicMs(), n);
    sent += n;
    job.SetProgress(progress += step);
    if (bodyFile) {
      // Both figures are whole KB rounded down, so an upload of 300000 bytes ends with "292 of 292
      // KB".
      if (length > 65536)
        job.SetStatusF(1, "Uploading File... [%llu of %llu KB]", (unsigned long long)(sent / 1024),
                       (unsigned long long)(length / 1024));
      else
        job.SetStatus("Uploading File...", 1);
    }
  }
  LWebText line;
  if (late()) return 2;
  // The server may work on the request before it answers, so only the deadline bounds this wait.
  r = LHttpReadLineBy(job, s, &line, wait(INT32_MAX), deadline);
  if (r != 0) return r;
  const int code = LHttpParseStatusLine(line.GetText());
  // Kept while the answer is read, so an error's body still reaches the caller along with result
  // 2.
  const int result = code >= 200 && code <= 299 ? 0 : 2;
  if (!response) return result;
  uint64_t bodyLength = 0;
  bool known = false, chunked = false;
  for (;;) {
    if (late()) return 2;
    r = LHttpReadLineBy(job, s, &line, wait(40000), deadline);
    if (r != 0) return r;
    if (line.IsEmpty()) break;
    const char* value = nullptr;
    if (!known && LHttpHeaderIs(line.GetText(), "Content-Length:", &value)) {
      bodyLength = strtoull(value, nullptr, 10);
      known = true;
    } else if (LHttpHeaderIs(line.GetText(), "Transfer-Encoding:", &value) && strncasecmp(value, "chunked", 7) == 0) {
      chunked = true;
    }
  }
  // The answer's body follows the stall rule as well as the deadline.
  stall = LHttpStallWatch(LMonotonicMs());
  if (known) {
    // Appended as it arrives: the announced length alone allocates nothing.
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[65536]);
    for (uint64_t left = bodyLength; left > 0;) {
      const uint64_t n = std::min<uint64_t>(left, 65536);
      r = RecvExactBy(job, s, chunk.get(), n, 60000, deadline, stall);
      // An announced body is handed out whole or not at all, so the pieces appended so far are
      // dropped.
      if (r != 0) {
        response->Empty();
        return r;
      }
      response->Append(reinterpret_cast<const char*>(chunk.get()), n);
      left -= n;
    }
    return result;
  }
  if (chunked) {
    // Size lines and chunks through the one chunked decoder.
    LChunkedDecoder decoder;
    std::string data;
    for (;;) {
      if (late()) return 2;
      r = LHttpReadLineBy(job, s, &line, wait(40000), deadline);
      if (r != 0) return r;
      // The line is read without its end, which the decoder needs to see the size line as
      // complete.
      const std::string sizeLine = std::string(line.GetText()) + "\n";
      if (!decoder.Decode(reinterpret_cast<const uint8_t*>(sizeLine.data()), sizeLine.size(), &data)) return 2;
      if (decoder.IsEnded()) break;
      // The size is hexadecimal and parsing stops at the first other character: "1a;x" means 26
      // bytes to read.
      uint64_t left = strtoull(line.GetText(), nullptr, 16);
      while (left > 0) {
        uint8_t chunk[4096];
        const uint64_t n = std::min<uint64_t>(left, sizeof chunk);
        r = RecvExactBy(job, s, chunk, n, 40000, deadline, stall);
        if (r != 0) return r;
        if (!decoder.Decode(chunk, n, &data)) return 2;
        left -= n;
      }
      // The two bytes that close each chunk go through the decoder too; left unread, they would be
      // taken for the next size line.
      uint8_t end[2];
      r = RecvExactBy(job, s, end, 2, 40000, deadline, stall);
      if (r != 0) return r;
      if (!decoder.Decode(end, 2, &data)) return 2;
    }
    // Trailer lines up to the empty one.
    do r = late() ? 2 : LHttpReadLineBy(job, s, &line, wait(40000), deadline);
    while (r == 0 && !line.IsEmpty());
    // Appended only after the last chunk, so a failure among the chunks leaves response empty.
    // Once the body is whole, a failure in the trailer no longer matters, but a cancellation is
    // still reported.
    response->Append(data.data(), data.size());
    return r == 1 ? 1 : result;
  }
  for (;;) {
    r = late() ? 2 : LHttpReadLineBy(job, s, &line, wait(40000), deadline);
    if (r == 1) {
      response->Empty();
      return 1;
    }
    // With neither length nor chunks nothing tells a cut answer from a finished one, so a failed
    // read counts as its end. Line ends are not kept: "first" and "second" become "firstsecond".
    if (r != 0 || line.IsEmpty()) return result;
    response->AppendBytes(line);
  }
}

int LHttpPost(LProcessInterface& job, const char* url, const LWebText* inlineText, const LWebText* headers,
              const LWebText* body, LWebText* response, const char* contentType, int deadlineMs) {
  return LHttpSendWithBody(job, "POST", url, inlineText, headers, nullptr, body, response, contentType, deadlineMs);
}

int LHttpPostFile(LProcessInterface& job, const char* url, const LWebText* inlineText, const LWebText* headers,
                  const char* file, LWebText* response, const char* contentType) {
  // A transfer: its deadline grows with the file.
  struct stat info;
  // A file that can't be examined counts as size 0 here; the request itself then fails when
  // LHttpSendWithBody looks at the file.
  const uint64_t size = file && stat(file, &info) == 0 ? uint64_t(info.st_size) : 0;
  return LHttpSendWithBody(job, "POST", url, inlineText, headers, file, nullptr, response, contentType,
                           LCloudTransferDeadlineMs(size));
}

int LHttpPut(LProcessInterface& job, const char* url, const LWebText* inlineText, const LWebText* headers,
             const LWebText* body, LWebText* response, const char* contentType) {
  return LHttpSendWithBody(job, "PUT", url, inlineText, headers, nullptr, body, response, contentType,
                           LCloudTransferDeadlineMs(HasText(body) ? body->GetLength() : 0));
}

// The empty body gives "Content-Length: 0", so an inlineText does go out after the head.
int LHttpDelete(LProcessInterface& job, const char* url, const LWebText* inlineText, const LWebText* headers,
                LWebText* response) {
  LWebText empty;
  return LHttpSendWithBody(job, "DELETE", url, inlineText, headers, nullptr, &empty, response,
                           "application/x-www-form-urlencoded", kLCloudCallDeadlineMs);
}
