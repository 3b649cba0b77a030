/*
 * Builds the camera's GET request from a URL and credentials, and checks the text and picture
 * bytes that come back. LIPCameraSplitUrl supplies the host and path that LIPCameraRequest needs,
 * with the line from LIPCameraAuthorizationLine put in. The response block is judged first, then
 * each part's block is read through the same header walk. LJPEGEndFinder is the one piece that
 * remembers anything between calls.
 */
#include "media/video/ip_camera_protocol.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/video/jpeg_frame.h"

const char kIPCameraUserAgent[] = "KOV Software Movra 13.03";

namespace {

// Three bytes become 24 bits and then four table characters; a rest of one or two bytes is padded
// with "=". For "u:" the bits are 0x753A00, the indexes 29, 19 and 40, and the result "dTo=". The
// uint8_t casts stop a signed char from spreading its sign bit into the index.
std::string Base64(const std::string& in) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  if (i + 1 == in.size()) {
    const uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Names and values are kept to 259 bytes.
std::string Bounded(const char* p, size_t n) { return std::string(p, n < 259 ? n : 259); }

// Calls f(name, value) for every "name: value" line after the first.
template <typename F>
void ForEachHeader(const std::string& block, F f) {
  // Starting at the first line break skips the status or boundary line; a block without one yields
  // no headers. Lines are cut at '\n' alone, so a '\r' before it would stay in the value and make
  // ParseInteger fail.
  size_t start = block.find('\n');
  while (start != std::string::npos) {
    ++start;
    size_t end = block.find('\n', start);
    const std::string line = block.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t v = colon + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      f(Bounded(line.data(), colon), Bounded(line.data() + v, line.size() - v));
    }
    start = end;
  }
}

// A decimal number with nothing but white space after it; false otherwise.
bool ParseInteger(const std::string& text, int64_t* value) {
  // strtoll reports overflow only through errno and does not clear it, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno != 0) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // "12abc" is refused here, and *value is written only on success.
  if (*end) return false;
  *value = v;
  return true;
}

bool Contains(const std::string& text, const char* part) { return strcasestr(text.c_str(), part) != nullptr; }

}  // namespace

std::string LIPCameraAuthorizationLine(const char* user, const char* password) {
  if (!user || !*user) return std::string();
  std::string pair = std::string(user) + ":" + (password ? password : "");
  return "Authorization: Basic " + Base64(pair) + "\r\n";
}

std::string LIPCameraRequest(const std::string& path, const std::string& host, const std::string& authorization) {
  // The authorization is either empty or a whole line with its own line end, so the last "\r\n" is
  // the blank line that closes the request.
  return "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: " + kIPCameraUserAgent +
         "\r\nConnection: keep-alive\r\n" + authorization + "\r\n";
}

bool LIPCameraSplitUrl(const std::string& url, std::string* host, std::string* name, uint16_t* port,
                       std::string* path) {
  std::string rest = url;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  const size_t slash = rest.find('/');
  *host = rest.substr(0, slash);
  *path = slash == std::string::npos ? "/" : rest.substr(slash);
  // Characters that would change the request's lines never reach it.
  for (char c : *host + *path)
    if (uint8_t(c) <= 0x20 || c == 0x7F) return false;
  *name = *host;
  *port = 80;
  const size_t at = name->rfind('@');
  if (at != std::string::npos) *name = name->substr(at + 1);
  const size_t colon = name->rfind(':');
  // A colon with a ']' after it belongs to a bracketed address: "[::1]" has no port, "[::1]:81"
  // has one. A colon with nothing behind it is refused, as ParseInteger needs a digit.
  if (colon != std::string::npos && name->find(']', colon) == std::string::npos) {
    int64_t p = 0;
    if (!ParseInteger(name->substr(colon + 1), &p) || p < 1 || p > 65535) return false;
    *port = uint16_t(p);
    *name = name->substr(0, colon);
  }
  if (name->size() > 2 && name->front() == '[' && name->back() == ']') *name = name->substr(1, name->size() - 2);
  return !name->empty();
}

bool LIPCameraParseResponse(const std::string& block, LIPCameraResponse* response, std::string* statusText) {
  const std::string status = block.substr(0, block.find('\n'));
  if (status.compare(0, 5, "HTTP/") != 0) {
    *statusText = "Can't understand response: " + Bounded(block.data(), block.size());
    return false;
  }
  const size_t space = status.find(' ');
  // Stays 0 when the status line has no space, so such an answer is refused like any other code
  // but 200. "HTTP/1.0 404 Not Found" gives 404 and the rest "Not Found".
  int code = 0;
  std::string rest;
  if (space != std::string::npos) {
    code = atoi(status.c_str() + space + 1);
    const size_t second = status.find(' ', space + 1);
    if (second != std::string::npos) rest = status.substr(second + 1);
  }
  if (code != 200) {
    *statusText = "Server had an issue " + std::to_string(code) + ": " + Bounded(rest.data(), rest.size());
    return false;
  }
  // The header walk can't be stopped from inside, so after the first refusal the remaining lines
  // are skipped and its reason is kept.
  bool ok = true;
  ForEachHeader(block, [&](const std::string& name, const std::string& value) {
    if (!ok) return;
    if (strcasecmp(name.c_str(), "x-frame-rate") == 0) {
      int64_t rate = 0;
      // A rate outside 1 to 1000 is ignored, not refused, and leaves the rate as not announced.
      if (ParseInteger(value, &rate) && rate > 0 && rate <= 1000) response->frameRate = int(rate);
    } else if (strcasecmp(name.c_str(), "x-resolution") == 0) {
      // The announced size sets the size of every frame: one the capture
      // cannot hold is refused here rather than allocated later.
      long long w = 0, h = 0;
      // Read as long long so that the check sees the full values before they are narrowed to int.
      if (sscanf(value.c_str(), "%lldx%lld", &w, &h) != 2 || !LCameraSizeIsAcceptable(w, h)) {
        *statusText = "Server announced a picture size that can not be used: " + value;
        ok = false;
        return;
      }
      response->width = int(w);
      response->height = int(h);
    } else if (strcasecmp(name.c_str(), "transfer-encoding") == 0) {
      response->chunked = Contains(value, "chunked");
    } else if (strcasecmp(name.c_str(), "content-type") == 0) {
      // Tested before multipart so that a web page gets its own message. Without a content-type
      // line this check does not run.
      if (Contains(value, "text") || Contains(value, "html")) {
        *statusText = "Server didn't gave an image but a web page instead.";
        ok = false;
      } else if (!(Contains(value, "multipart") && Contains(value, "boundary"))) {
        *statusText = "Server is displaying a format that can not be understood. " + value;
        ok = false;
      }
    }
  });
  return ok;
}

void LIPCameraParsePart(const std::string& block, LIPCameraPart* part) {
  *part = LIPCameraPart();
  part->boundary = Bounded(block.data(), block.find('\n') == std::string::npos ? block.size() : block.find('\n'));
  // A value that does not parse, or a negative length, leaves the -1 set by the reset; when a name
  // is repeated, the last good value counts.
  ForEachHeader(block, [&](const std::string& name, const std::string& value) {
    int64_t v = 0;
    if (strcasecmp(name.c_str(), "Timestamp") == 0 && ParseInteger(value, &v)) part->timestamp = v;
    if (strcasecmp(name.c_str(), "Content-Length") == 0 && ParseInteger(value, &v) && v >= 0) part->contentLength = v;
  });
}

int LFindJPEGEnd(const uint8_t* data, size_t size, size_t* end) {
  LJPEGEndFinder finder;
  return finder.Scan(data, size, end);
}

int LJPEGEndFinder::Scan(const uint8_t* data, size_t size, size_t* end) {
  // Too short to judge: one byte other than 0xFF already rules out a picture, otherwise more data
  // is asked for.
  if (size < 2) return size == 1 && data[0] != 0xFF ? -1 : 0;
  if (data[0] != 0xFF || data[1] != 0xD8) return -1;
  // A reference, so progress is kept for the next call. A new picture needs a new finder.
  size_t& i = m_at;
  // Marker segments up to the start of scan.
  while (!m_inScan) {
    if (i + 4 > size) return 0;
    if (data[i] != 0xFF) return -1;
    const uint8_t marker = data[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    const size_t length = size_t(data[i + 2]) << 8 | data[i + 3];
    if (length < 2) return -1;
    // The length counts its own two bytes but not the marker: 00 10 moves on by 18. This may pass
    // the end of the data, and the size check then asks for more until the next segment has
    // arrived.
    i += 2 + length;
    if (marker == 0xDA) m_inScan = true;
  }
  // Entropy-coded data: the end-of-image marker is the first 0xFF 0xD9.
  for (; i + 1 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xD9) {
      *end = i + 2;
      return 1;
    }
  }
  return 0;
}
