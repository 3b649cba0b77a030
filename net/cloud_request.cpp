#include "net/cloud_request.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"
#include "net/http_client.h"
#include "net/http_reader.h"
#include "net/net_utilities.h"
#include "net/secure_socket.h"

namespace {

// The longest wait for one address to take the connection.
constexpr int kConnectMs = 40000;

// Why a certificate was refused, without the TLS layer's own lead-in.
std::string CertificateReason(const char* error) {
  static const char kLead[] = "certificate refused: ";
  const char* text = error ? error : "";
  if (strncmp(text, kLead, sizeof kLead - 1) == 0) text += sizeof kLead - 1;
  return *text ? text : "not trusted";
}

bool Unsafe(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F || c == ' ') return true;
  return false;
}

// Header lines "Name: value" joined by CR LF, none empty and no other line
// break, so they can neither end the head early nor add a request.
bool SafeHeaders(const char* headers) {
  if (!headers || !*headers) return true;
  std::string text = headers;
  for (size_t start = 0;;) {
    const size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos || line.find(':') == std::string::npos ||
        line[0] == ' ' || line[0] == '\t')
      return false;
    if (end == std::string::npos) return true;
    start = end + 2;
  }
}

struct Target {
  bool tls = false;
  std::string hostPort;  // as the URL writes it
  std::string host;      // without the port
  std::string path;
};

bool SplitTarget(const char* url, Target* t) {
  const char* text = url ? url : "";
  const char* scheme = strstr(text, "://");
  if (!scheme) return false;
  const size_t schemeLength = size_t(scheme - text);
  if (schemeLength == 5 && strncasecmp(text, "https", 5) == 0)
    t->tls = true;
  else if (!(schemeLength == 4 && strncasecmp(text, "http", 4) == 0))
    return false;
  const char* rest = scheme + 3;
  const size_t n = strcspn(rest, "/?");
  t->hostPort.assign(rest, n);
  t->path = rest + n;
  if (t->path.empty() || t->path[0] == '?') t->path.insert(0, "/");
  t->host = t->hostPort;
  if (!t->host.empty() && t->host[0] == '[') {
    t->host = t->host.substr(0, t->host.find(']') + 1);
  } else if (const size_t colon = t->host.find(':'); colon != std::string::npos) {
    t->host.resize(colon);
  }
  return !t->host.empty() && t->hostPort.size() < 260 && !Unsafe(t->hostPort) && !Unsafe(t->path);
}

// The whole exchange runs against one deadline (the caller's, from the
// moment the request starts): no wait is longer than what is left of it,
// however the bytes trickle either way. The request's body while it is
// sent and the answer's body while it is received also follow the stall
// rule (LHttpStallWatch); the wait for the answer's head does not (the
// server may think before it answers).
struct ExchangeClock {
  int64_t deadlineMs = 0;
  int spanMs = 0;  // the deadline's length, for the failure text
  bool late = false;
  bool stalled = false;
  LHttpStallWatch stall{0, 0};  // none until a body starts

  // From now on bytes sent or received follow the stall rule (or, with
  // on false, no longer do).
  void WatchStalls(bool on) { stall = LHttpStallWatch(LMonotonicMs(), on ? kLHttpStallWindowMs : 0); }
  // What is left before the deadline or the stall; 0 (and late or
  // stalled) when it passed.
  int Left() {
    const int64_t now = LMonotonicMs();
    const int64_t left = deadlineMs - now;
    if (left <= 0) {
      late = true;
      return 0;
    }
    if (stall.IsStalled(now)) {
      stalled = true;
      return 0;
    }
    return int(std::min<int64_t>(std::min(left, stall.GetDeadlineMs() - now), INT32_MAX));
  }
  // Notes a failure that came when the time was up.
  int Failed(int r) {
    if (r != 2) return r;
    const int64_t now = LMonotonicMs();
    if (now >= deadlineMs)
      late = true;
    else if (stall.IsStalled(now))
      stalled = true;
    return r;
  }
  // One receive: 0 with *got >= 1, 1 cancelled, 2 failed or past the
  // deadline or stalled, 3 the peer ended the connection.
  int Receive(LProcessInterface& job, LSecureSocket& s, void* buffer, size_t size, size_t* got) {
    *got = 0;
    const int wait = Left();
    if (wait == 0) return 2;
    const int r = Failed(LSecureSocketRecvSome(job, s, buffer, size, got, wait));
    if (r == 0) stall.Add(LMonotonicMs(), *got);
    return r;
  }
  // A line of the head (without its line end).
  int ReadLine(LProcessInterface& job, LSecureSocket& s, LStringLongTemplate<char>* line);
  int Send(LProcessInterface& job, LSecureSocket& s, const void* data, uint64_t length) {
    const int wait = Left();
    if (wait == 0) return 2;
    const int r = Failed(LSecureSocketSendAll(job, s, data, length, wait));
    if (r == 0) stall.Add(LMonotonicMs(), length);
    return r;
  }
};

int SendPiece(LProcessInterface& job, LSecureSocket& s, const LCloudBodyPiece& piece, uint64_t total, uint64_t* sent,
              ExchangeClock& clock) {
  std::unique_ptr<uint8_t[]> buffer;
  if (piece.fd >= 0) buffer.reset(new uint8_t[65536]);
  for (uint64_t done = 0; done < piece.length;) {
    const uint64_t n = std::min<uint64_t>(piece.length - done, 65536);
    const void* data = static_cast<const uint8_t*>(piece.data) + done;
    if (piece.fd >= 0) {
      if (pread(piece.fd, buffer.get(), n, off_t(piece.offset + done)) != ssize_t(n)) {
        job.SetError("The file could not be read.");
        return 2;
      }
      data = buffer.get();
    }
    const int r = clock.Send(job, s, data, n);
    if (r != 0) return r;
    done += n;
    *sent += n;
    job.SetProgress(0.95 * double(*sent) / double(total));
  }
  return 0;
}

int ExchangeClock::ReadLine(LProcessInterface& job, LSecureSocket& s, LStringLongTemplate<char>* line) {
  const int wait = Left();
  if (wait == 0) return 2;
  // A request keeps its reason in the answer, and a try that is tried
  // again leaves the job's error alone.
  LHttpQuietJob quiet(&job);
  return Failed(LHttpReadLineBy(quiet, s, line, wait, deadlineMs));
}

// Connects to the first address that answers and starts TLS for https,
// all by the clock.
int Connect(LProcessInterface& job, LSecureSocket& s, const Target& t, ExchangeClock& clock) {
  LHostAddressList list;
  LResolveHostAddresses(&list, t.hostPort.c_str(), t.tls ? 443 : 80);
  const uint64_t count = std::min(list.count, LHostAddressList::kMaxAddresses);
  int r = 2;
  for (uint64_t i = 0; i < count && r == 2; ++i) {
    if (job.IsToStop()) return 1;
    const int left = clock.Left();
    if (left == 0) return 2;
    sockaddr_storage address;
    const socklen_t length = LHostAddressToSockaddr(list.address[i], list.port, &address);
    r = clock.Failed(LSecureSocketConnectTimeout(job, s, t.hostPort.c_str(), reinterpret_cast<const sockaddr*>(&address),
                                                 length, std::min(left, kConnectMs)));
  }
  if (r != 0 || !t.tls) return r;
  const int left = clock.Left();
  if (left == 0) return 2;
  return clock.Failed(LSecureSocketStartTLS(job, s, uint32_t(left)));
}

int ReadBody(LProcessInterface& job, LSecureSocket& s, LCloudAnswer* answer, ExchangeClock& clock) {
  LStringLongTemplate<char> value;
  const char* head = answer->head.GetText();
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[65536]);
  if (LCloudHeaderValue(head, "Transfer-Encoding", value) && strncasecmp(value.GetText(), "chunked", 7) == 0) {
    LChunkedDecoder decoder;
    std::string data;
    while (!decoder.IsEnded()) {
      size_t got = 0;
      const int r = clock.Receive(job, s, chunk.get(), 65536, &got);
      if (r != 0) return r == 1 ? 1 : 2;
      if (!decoder.Decode(chunk.get(), got, &data) || data.size() > kLCloudMaxAnswerBody) return 2;
    }
    answer->body.Append(data.data(), data.size());
    return 0;
  }
  if (LCloudHeaderValue(head, "Content-Length", value)) {
    char* end = nullptr;
    const unsigned long long length = strtoull(value.GetText(), &end, 10);
    if (end == value.GetText() || length > kLCloudMaxAnswerBody) return 2;
    for (uint64_t left = length; left > 0;) {
      size_t got = 0;
      const int r = clock.Receive(job, s, chunk.get(), size_t(std::min<uint64_t>(left, 65536)), &got);
      if (r != 0) return r == 1 ? 1 : 2;
      answer->body.Append(reinterpret_cast<const char*>(chunk.get()), got);
      left -= got;
    }
    return 0;
  }
  // Neither: the body runs to the close.
  for (;;) {
    size_t got = 0;
    const int r = clock.Receive(job, s, chunk.get(), 65536, &got);
    if (r == 3) return 0;
    if (r != 0) return r;
    answer->body.Append(reinterpret_cast<const char*>(chunk.get()), got);
    if (answer->body.GetLength() > kLCloudMaxAnswerBody) return 2;
  }
}

}  // namespace

bool LCloudHeaderValue(const char* head, const char* name, LStringLongTemplate<char>& value) {
  value.Empty();
  const std::string named = std::string(name ? name : "") + ":";
  for (const char* line = head ? head : ""; *line;) {
    const char* end = strchr(line, '\n');
    const size_t length = end ? size_t(end - line) : strlen(line);
    const std::string text(line, length);
    const char* v = nullptr;
    if (LHttpHeaderIs(text.c_str(), named.c_str(), &v)) {
      const char* stop = text.c_str() + text.size();
      while (stop > v && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r')) --stop;
      value.Append(v, uint64_t(stop - v));
      return true;
    }
    line += length + (end ? 1 : 0);
  }
  return false;
}

void LCloudPercentEncode(const char* text, LStringLongTemplate<char>& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || strchr("-._~", *p)) {
      out.AppendChar(char(*p));
    } else {
      out.AppendChar('%');
      out.AppendChar(kHex[*p >> 4]);
      out.AppendChar(kHex[*p & 15]);
    }
  }
}

int LCloudTransferDeadlineMs(uint64_t bytes) { return LHttpTransferDeadlineMs(bytes, kLCloudCallDeadlineMs); }

int LCloudTransferDeadlineMs(const std::vector<LCloudBodyPiece>& body) {
  uint64_t total = 0;
  for (const LCloudBodyPiece& piece : body) total += piece.length;
  return LCloudTransferDeadlineMs(total);
}

int LCloudRequest(LProcessInterface& job, const char* method, const char* url, const char* headers,
                  const std::vector<LCloudBodyPiece>& body, LCloudAnswer* answer, int deadlineMs) {
  // From here the whole exchange runs against one deadline.
  ExchangeClock clock;
  clock.spanMs = std::max(deadlineMs, 1);
  clock.deadlineMs = LMonotonicMs() + clock.spanMs;
  answer->status = 0;
  answer->head.Empty();
  answer->body.Empty();
  answer->failure.Empty();
  answer->certificateRefused = false;
  // A failure keeps its reason for the caller; a stop has none.
  auto failed = [&](int r, const std::string& why) {
    if (r == 2) answer->failure = why.c_str();
    return r;
  };
  Target t;
  if (!SplitTarget(url, &t) || !method || !*method || Unsafe(method) || !SafeHeaders(headers))
    return failed(2, "The request address or its header lines are not valid.");
  const std::string within = " within " + std::to_string((clock.spanMs + 999) / 1000) + " s.";
  uint64_t total = 0;
  for (const LCloudBodyPiece& piece : body) total += piece.length;
  job.SetProgressIndeterminateOff();
  job.SetProgress(0);
  LSecureSocket s;
  int r = Connect(job, s, t, clock);
  if (r != 0) {
    // A refused certificate is named as such, with the reason; another
    // failed handshake says it was the secure connection.
    const char* tls = LSecureSocketGetTLSError(s);
    if (r == 2 && LSecureSocketIsCertificateRefused(s)) {
      answer->certificateRefused = true;
      return failed(r, "The certificate of " + t.hostPort + " was refused (" + CertificateReason(tls) + ").");
    }
    if (clock.late) return failed(r, "No connection to " + t.hostPort + " was made" + within);
    if (tls && *tls) return failed(r, "The secure connection to " + t.hostPort + " was refused (" + tls + ").");
    return failed(r, "Could not connect to " + t.hostPort + ".");
  }
  std::string head = std::string(method) + " " + t.path + " HTTP/1.1\r\nHost: " + t.host + "\r\n";
  if (headers && *headers) head += std::string(headers) + "\r\n";
  const bool bodyless =
      total == 0 && (strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0 || strcmp(method, "DELETE") == 0);
  if (!bodyless) head += "Content-Length: " + std::to_string(total) + "\r\n";
  head += "Connection: close\r\n\r\n";
  r = clock.Send(job, s, head.data(), head.size());
  if (r != 0) {
    if (clock.late) return failed(r, "The request to " + t.hostPort + " could not be sent" + within);
    return failed(r, "The connection to " + t.hostPort + " broke while sending the request.");
  }
  uint64_t sent = 0;
  clock.WatchStalls(true);
  for (const LCloudBodyPiece& piece : body) {
    r = SendPiece(job, s, piece, total, &sent, clock);
    if (r != 0) {
      const std::string counted = std::to_string(sent) + " of " + std::to_string(total) + " bytes";
      if (clock.late) return failed(r, "Only " + counted + " could be sent to " + t.hostPort + within);
      if (clock.stalled) {
        return failed(r, "Only " + counted + " could be sent to " + t.hostPort + ", then the transfer " +
                             clock.stall.Describe() + ".");
      }
      return failed(r, "The connection to " + t.hostPort + " broke after " + counted + " were sent.");
    }
  }
  clock.WatchStalls(false);
  auto noAnswer = [&](int result) {
    if (clock.late) return failed(result, "No whole answer came from " + t.hostPort + within);
    if (clock.stalled) {
      return failed(result,
                    "No whole answer came from " + t.hostPort + ": the transfer " + clock.stall.Describe() + ".");
    }
    return failed(result, "No whole answer came from " + t.hostPort + " (the connection broke or timed out).");
  };
  // Status line, then the header block up to its empty line.
  LStringLongTemplate<char> line;
  do {
    r = clock.ReadLine(job, s, &line);
    if (r != 0) return noAnswer(r);
    if (!LHttpScanStatusLine(line.GetText(), &answer->status))
      return failed(2, "The answer of " + t.hostPort + " is not an HTTP answer.");
    // A 100 Continue is followed by its own empty line and the real answer.
    if (answer->status == 100) {
      do r = clock.ReadLine(job, s, &line);
      while (r == 0 && !line.IsEmpty());
      if (r != 0) return noAnswer(r);
    }
  } while (answer->status == 100);
  for (;;) {
    r = clock.ReadLine(job, s, &line);
    if (r != 0) return noAnswer(r);
    if (line.IsEmpty()) break;
    if (answer->head.GetLength() + line.GetLength() > kLHttpMaxHeaderBlock)
      return failed(2, "The answer of " + t.hostPort + " has too long a header.");
    answer->head.AppendBytes(line);
    answer->head.AppendChar('\n');
  }
  if (strcmp(method, "HEAD") != 0 && answer->status != 204 && answer->status != 304) {
    clock.WatchStalls(true);
    r = ReadBody(job, s, answer, clock);
    if (r != 0) {
      answer->body.Empty();
      return noAnswer(r);
    }
  }
  job.SetProgress(1.0);
  return 0;
}

int LCloudRequestText(LProcessInterface& job, const char* method, const char* url, const char* headers,
                      const LStringLongTemplate<char>* body, LCloudAnswer* answer, int deadlineMs) {
  std::vector<LCloudBodyPiece> pieces;
  if (body && !body->IsEmpty()) {
    LCloudBodyPiece piece;
    piece.data = body->GetText();
    piece.length = body->GetLength();
    pieces.push_back(piece);
  }
  return LCloudRequest(job, method, url, headers, pieces, answer, deadlineMs);
}

std::string LCloudJsonQuote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string LCloudDescribeFailure(int result, const LCloudAnswer& answer) {
  if (result == 1) return "";
  if (result != 0 || answer.status == 0) {
    const char* why = answer.failure.GetText();
    return why && *why ? why : "The request could not be completed.";
  }
  // The start of the answer, one line, printable only.
  std::string text;
  for (const char* p = answer.body.GetText(); p && *p && text.size() < 300; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != 0x7F)
      text += char(c);
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::string out = "The server answered " + std::to_string(answer.status);
  return text.empty() ? out + "." : out + ": " + text;
}

void LCloudReportFailure(LProcessInterface& job, const char* what, int result, const LCloudAnswer& answer) {
  if (result == 1) return;
  const std::string detail = LCloudDescribeFailure(result, answer);
  if (what && *what)
    job.SetErrorF("%s\n\n%s", what, detail.c_str());
  else
    job.SetError(detail.c_str());
}
