// What an HTTP server answers, read as the clients read it: the status line
// and header lines in pieces through the socket's look-then-consume reads,
// then the body by its length or to the close. The input arrives over a
// local socket pair, so the real line readers run. The same bytes also go
// through the header block reader, the status line parsers and the
// resolution of a Location value; the first line also as a Retry-After value.
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/threads/process_interface.h"
#include "fuzz/fuzz_support.h"
#include "net/http_client.h"
#include "net/http_reader.h"
#include "net/secure_socket.h"

namespace {

// A connected socket that holds data and then the peer's end.
bool Feed(const uint8_t* data, size_t size, LSecureSocket& s) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  int room = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  close(fds[1]);
  s.descriptor = fds[0];
  return sent == size;
}

// Whether text starts with a URI scheme and its colon (RFC 3986, 3.1).
bool StartsWithScheme(const std::string& text) {
  if (text.empty() || !isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (const char c : text.substr(1)) {
    if (c == ':') return true;
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  LProcessInterfaceVoid job;
  {
    LSecureSocket s;
    if (!Feed(data, size, s)) return 0;
    int status = 0;
    LByteBuffer body;
    LHttpLimits limits;
    limits.idleMs = limits.headerMs = 1000;
    limits.bodyMs = 5000;
    const int r = LHttpReadResponse(job, s, &status, body, limits);
    MOVRA_FUZZ_CHECK(r == 0 || r == 2);
    MOVRA_FUZZ_CHECK(body.size <= size && body.size <= body.capacity);
  }
  {
    // Header lines one by one, each at most the line limit.
    LSecureSocket s;
    if (!Feed(data, size, s)) return 0;
    LStringLongTemplate<char> line;
    size_t lines = 0;
    while (LHttpReadLine(job, s, &line, 1000) == 0 && ++lines < 10000) {
      MOVRA_FUZZ_CHECK(line.GetLength() <= kLHttpMaxHeaderBlock);
      MOVRA_FUZZ_CHECK(!memchr(line.GetText(), '\n', line.GetLength()));
    }
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string first = text.substr(0, text.find('\n'));
  (void)LHttpParseStatusLine(first.c_str());
  int code = 0;
  (void)LHttpScanStatusLine(first.c_str(), &code);
  LHeaderBlockReader reader;
  for (size_t i = 0; i < size; ++i) {
    const LHeaderBlockReader::Result r = reader.Add(data[i]);
    MOVRA_FUZZ_CHECK(reader.GetBlock().size() <= kLHttpMaxHeaderBlock);
    if (r != LHeaderBlockReader::kMore) break;
  }
  // A Retry-After value: a wait of 0 or more seconds, or none.
  int64_t wait = -1;
  if (LHttpParseRetryAfter(first.c_str(), 784111777, &wait)) MOVRA_FUZZ_CHECK(wait >= 0);
  // A Location value from the input, against a fixed request URL: one that
  // starts with a scheme (a letter, then letters, digits, "+", "-" or ".",
  // then ":") is an absolute address and comes back as written; any other
  // but a network-path reference ("//host") stays on the request's origin.
  // (The value is a C string: it ends at the first NUL.)
  const std::string location = first.c_str();
  LStringLongTemplate<char> target;
  const bool resolved = LUrlResolveRelative(&target, "https://host.test:8443/dir/file?q=1", location.c_str());
  if (resolved && StartsWithScheme(location)) {
    MOVRA_FUZZ_CHECK(location == target.GetText());
  } else if (resolved && location.rfind("//", 0) != 0) {
    MOVRA_FUZZ_CHECK(strncmp(target.GetText(), "https://host.test:8443/", 23) == 0);
    MOVRA_FUZZ_CHECK(strstr(target.GetText() + 22, "/../") == nullptr || location.find('?') != std::string::npos ||
                     location.find('#') != std::string::npos);
  }
  return 0;
}
