/*
 * Builds the text pieces of a MIME email: encoded header values, message IDs, dates, body lines,
 * Base64 lines and part boundaries. The functions keep no state between calls and leave it to the
 * caller to join their results in the right order. Line ends are a parameter where they matter, so
 * the same code can serve a transport that wants a bare line feed and one that wants CR LF.
 */
#include "net/mime_message.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/settings/base64.h"
#include "core/text/random.h"

namespace {

// The bytes of the UTF-8 character at s (a stray or cut byte counts alone).
size_t CharacterLength(const unsigned char* s) {
  // 0x80 to 0xC1 cannot start a valid character, nor can 0xF5 and above, so they count as one
  // byte. The terminating NUL fails the continuation test, so a cut character is never read past
  // the end: E2 82 AC gives 3, but E2 82 NUL gives 1.
  const unsigned char c = s[0];
  const size_t n = c < 0xC2 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 1;
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

// Printable ASCII is returned unchanged, whatever its length. Other text becomes encoded words
// joined by separator, each holding whole characters so that it decodes on its own.
std::string LEncodeMailHeaderText(const char* text, const char* separator, size_t firstLimit) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  bool plain = true;
  for (const unsigned char* p = s; *p; ++p)
    if (*p < 32 || *p > 126) plain = false;
  if (plain) return reinterpret_cast<const char*>(s);
  static const char kHex[] = "0123456789ABCDEF";
  static const char kStart[] = "=?utf-8?q?";
  // 10 characters of start and the closing "?=" make 12 that every word spends before its text.
  const size_t overhead = strlen(kStart) + 2;
  size_t limit = std::max<size_t>(16, std::min(firstLimit, kLMailEncodedWordLimit));
  std::string out, word;
  for (const unsigned char* p = s; *p;) {
    const size_t n = CharacterLength(p);
    std::string encoded;
    for (size_t i = 0; i < n; ++i) {
      const unsigned char c = p[i];
      // The question mark, underscore and equals sign have a meaning of their own inside a
      // Q-encoded word, and a blank would split it, so they are written in hex.
      if (c < 33 || c > 126 || c == '?' || c == '_' || c == '=' || c == '"') {
        encoded += '=';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      } else {
        encoded += char(c);
      }
    }
    // An empty word takes its character even above the limit. With a limit of 16, a three-byte
    // character needs 12 + 9 = 21, and without this test an empty word would be written first.
    if (!word.empty() && overhead + word.size() + encoded.size() > limit) {
      out += kStart + word + "?=" + (separator ? separator : " ");
      word.clear();
      limit = kLMailEncodedWordLimit;
    }
    word += encoded;
    p += n;
  }
  out += kStart + word + "?=";
  return out;
}

std::string LMailMakeMessageId(const char* sender) {
  const char* at = sender ? strrchr(sender, '@') : nullptr;
  std::string domain = at && at[1] ? at + 1 : "localhost";
  // Only the characters of a dot-atom; an address checked before has no others.
  for (char& c : domain)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '-';
  uint8_t random[16] = {};
  size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = getrandom(random + got, sizeof random - got, 0);
    // A failed call leaves the rest of the array to the fallback below instead of looping forever.
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got < sizeof random) {
    // Never expected: the pseudo-random source and the clock still differ per message.
    for (size_t i = got; i < sizeof random; ++i) random[i] = uint8_t(LRandomInt());
  }
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  char text[80];
  int n = snprintf(text, sizeof text, "%llx.%lx.", static_cast<unsigned long long>(now.tv_sec),
                   static_cast<unsigned long>(now.tv_nsec));
  // At most 16 + 1 + 8 + 1 + 32 = 58 characters are written, so n stays below the size of text and
  // the subtraction cannot wrap.
  for (uint8_t b : random) n += snprintf(text + n, sizeof text - size_t(n), "%02x", b);
  return "<" + std::string(text) + "@" + domain + ">";
}

// out must hold at least 64 bytes. The English names come from the tables, so the locale does not
// change them.
void LFormatMailDate(char* out, time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  tm local = {};
  localtime_r(&t, &local);
  long offset = local.tm_gmtoff / 60;
  const char sign = offset < 0 ? '-' : '+';
  // The sign is taken first, so hours and minutes are both positive: -12600 seconds is -210
  // minutes and prints as -0330.
  if (offset < 0) offset = -offset;
  snprintf(out, 64, "%s, %.2d %s %.4d %.2d:%.2d:%.2d %c%.2ld%.2ld", kDays[local.tm_wday % 7], local.tm_mday,
           kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
           offset / 60, offset % 60);
}

// The last line gets a line end only if body has one there.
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
        // Cuts after the last blank within the limit, or exactly at the limit if there is none:
        // 1500 characters without a blank give 700, 700 and 100.
        for (size_t i = kLMailBodyLineLimit; i > 0; --i) {
          if (p[start + i - 1] == ' ') {
            piece = i;
            break;
          }
        }
        cut = true;
      }
      // Tested for each piece, because a cut makes the next piece start a line too.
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
  // A dot in a folder name is not an extension: "a.wav/file" gets the general type.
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
  // 100 bytes encode to 136 characters, giving lines of 76 and 60; empty data adds nothing.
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
    // MIME allows a boundary at most 70 characters, so a longer search starts again from the fixed
    // beginning with other random characters.
    if (boundary.size() >= 70) boundary = kLMailBoundaryStart;
    boundary += kChars[unsigned(LRandomInt()) % 62];
  }
  return boundary;
}
