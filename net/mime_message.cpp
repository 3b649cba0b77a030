#include "net/mime_message.h"

#include <cstdio>
#include <cstring>

#include "core/settings/base64.h"
#include "core/text/random.h"

void LEncodeMailHeaderText(char* out, const char* text, size_t capacity) {
  if (!capacity) return;
  out[0] = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  bool plain = true;
  for (const unsigned char* p = s; *p; ++p)
    if (*p < 32 || *p > 126) plain = false;
  std::string w;
  if (plain) {
    w = reinterpret_cast<const char*>(s);
  } else {
    static const char kHex[] = "0123456789ABCDEF";
    w = "=?utf-8?q?";
    for (const unsigned char* p = s; *p; ++p) {
      const unsigned char c = *p;
      if (c < 33 || c > 126 || c == '?' || c == '_' || c == '=' || c == '"') {
        w += '=';
        w += kHex[c >> 4];
        w += kHex[c & 15];
      } else {
        w += char(c);
      }
    }
    w += "?=";
  }
  const size_t n = std::min(w.size(), capacity - 1);
  memcpy(out, w.data(), n);
  out[n] = 0;
}

void LFormatMailDate(char* out, time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  tm local = {};
  localtime_r(&t, &local);
  long offset = local.tm_gmtoff / 60;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  snprintf(out, 64, "%s, %.2d %s %.4d %.2d:%.2d:%.2d %c%.2ld%.2ld", kDays[local.tm_wday % 7], local.tm_mday,
           kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
           offset / 60, offset % 60);
}

void LMailBodyLines(std::string& out, const char* body, const char* lineEnd, bool dotStuff) {
  const char* p = body ? body : "";
  while (*p) {
    const size_t lineLength = strcspn(p, "\r\n");
    // The line in pieces of at most 700 characters.
    size_t start = 0;
    do {
      size_t piece = lineLength - start;
      bool cut = false;
      if (piece > kLMailBodyLineLimit) {
        piece = kLMailBodyLineLimit;
        for (size_t i = kLMailBodyLineLimit; i > 0; --i) {
          if (p[start + i - 1] == ' ') {
            piece = i;
            break;
          }
        }
        cut = true;
      }
      if (dotStuff && p[start] == '.') out += '.';
      out.append(p + start, piece);
      start += piece;
      if (cut) out += lineEnd;
    } while (start < lineLength);
    p += lineLength;
    if (!*p) break;
    // CR LF, a lone LF or a lone CR ends the line.
    p += (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
    out += lineEnd;
  }
}

const char* LMailAttachmentType(const char* path) {
  const char* dot = path ? strrchr(path, '.') : nullptr;
  const char* slash = path ? strrchr(path, '/') : nullptr;
  if (dot && (!slash || dot > slash)) {
    if (strcasecmp(dot, ".wav") == 0) return "audio/wav";
    if (strcasecmp(dot, ".mp3") == 0) return "audio/mpeg";
  }
  return "application/octet-stream";
}

void LMailBase64Lines(std::string& out, const unsigned char* data, uint64_t length, const char* lineEnd) {
  LStringLongTemplate<char> text;
  Base64EncodeString(data, length, text, LBase64NoLineBreaks);
  const char* s = text.GetText();
  const uint64_t n = text.GetLength();
  for (uint64_t at = 0; at < n; at += 76) {
    out.append(s + at, size_t(std::min<uint64_t>(76, n - at)));
    out += lineEnd;
  }
}

std::string LMailMakeBoundary(const char* text) {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const char* t = text ? text : "";
  std::string boundary = kLMailBoundaryStart;
  while (strstr(t, boundary.c_str())) {
    if (boundary.size() >= 70) boundary = kLMailBoundaryStart;
    boundary += kChars[unsigned(LRandomInt()) % 62];
  }
  return boundary;
}
