/*
 * Turns the raw bytes and lines of an HTTP answer into text, numbers and times. The two classes
 * keep their place between calls, so input may be split anywhere. LHeaderBlockReader needs Clear
 * before a second block, while an LChunkedDecoder that has ended or broken stays so and serves one
 * body. The free functions keep no state; those returning bool write their result only on success.
 * LHttpParseRetryAfter tries a plain number first and hands other text to LHttpParseDate.
 */
#include "net/http_reader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

LHeaderBlockReader::Result LHeaderBlockReader::Add(uint8_t byte) {
  if (m_done) return kDone;
  if (byte == '\r') return kMore;
  if (byte == '\n') {
    if (m_block.empty()) return kMore;
    // Two line feeds in a row mark the empty line: "A: b\r\n\r\n" leaves "A: b". Tested before the
    // size limit, so a full block can still end.
    if (m_block.back() == '\n') {
      m_block.pop_back();
      m_done = true;
      return kDone;
    }
  }
  if (m_block.size() >= kLHttpMaxHeaderBlock) return kTooLong;
  m_block += char(byte);
  return kMore;
}

bool LChunkedDecoder::Decode(const uint8_t* in, size_t size, std::string* out) {
  // Stays 0 when the framing is broken or the body ended in an earlier call.
  m_used = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = in[i];
    switch (m_state) {
      case kSize:
      case kExtension:
        if (c == '\n') {
          if (m_digits == 0) {
            // The line break after a chunk's data may stand alone.
            if (m_state == kSize) continue;
            m_state = kBroken;
            return false;
          }
          m_digits = 0;
          m_state = m_left == 0 ? kEnded : kData;
          if (m_state == kEnded) {
            // The body ends with the line feed of the zero size line; what follows, a closing
            // empty line included, is left to the caller.
            m_used = i + 1;
            return true;
          }
        } else if (c == '\r' || m_state == kExtension) {
        } else if (c == ';' || c == ' ' || c == '\t') {
          m_state = kExtension;
        } else {
          const int v = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
          // Fifteen digits hold any size we take; more could overflow.
          if (v < 0 || ++m_digits > 15) {
            m_state = kBroken;
            return false;
          }
          // m_left is 0 when a size line begins, as kData is left only once it has run down. "1a"
          // gives 1, then 1 * 16 + 10 = 26.
          m_left = m_left * 16 + uint64_t(v);
        }
        break;
      case kData: {
        const size_t n = size_t(std::min<uint64_t>(m_left, size - i));
        out->append(reinterpret_cast<const char*>(in + i), n);
        m_left -= n;
        // The loop's ++i steps over the last byte. n is at least 1, since kData is entered only
        // with m_left above 0.
        i += n - 1;
        if (m_left == 0) m_state = kDataEnd;
        break;
      }
      case kDataEnd:
        if (c == '\n') m_state = kSize;
        break;
      case kEnded:
        return true;
      case kBroken:
        return false;
    }
  }
  m_used = size;
  return m_state != kBroken;
}

int LHttpParseStatusLine(const char* line) {
  // "HTTP/1.1 200 OK" is cut to "1 200 OK", then to "200 OK". Without the prefix, p rests on the
  // terminator and the result is 0.
  const char* p = strstr(line, "HTTP/1.");
  p = p ? p + 7 : line + strlen(line);
  for (int i = 0; i < 2 && *p; ++i) ++p;
  char code[260];
  size_t n = strcspn(p, " \t");
  if (n > 259) n = 259;
  memcpy(code, p, n);
  code[n] = 0;
  return atoi(code);
}

bool LHttpScanStatusLine(const char* line, int* code) {
  int c = 0;
  // Starred fields are not counted, so 1 means the code was read.
  if (sscanf(line, "HTTP/%*d.%*d %d", &c) != 1) return false;
  *code = c;
  return true;
}

bool LHttpHeaderIs(const char* line, const char* name, const char** value) {
  const size_t n = strlen(name);
  // A line shorter than name differs at its terminator, so line + n stays inside the string.
  if (strncasecmp(line, name, n) != 0) return false;
  const char* v = line + n;
  while (*v == ' ' || *v == '\t') ++v;
  *value = v;
  return true;
}

bool LHttpParseDate(const char* text, time_t* out) {
  // "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" and
  // "Sun Nov  6 08:49:37 1994": words split at blanks, commas and dashes.
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text ? text : "";; ++p) {
    if (*p == 0 || *p == ' ' || *p == ',' || *p == '-' || *p == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == 0) break;
    } else {
      if (word.size() > 16) return false;
      word += char(tolower(static_cast<unsigned char>(*p)));
    }
  }
  if (words.size() < 4 || words.size() > 6) return false;
  // -1 marks a part not found; any left over fails the range check below.
  int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1;
  for (const std::string& w : words) {
    const bool digits = std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (w.size() == 8 && w[2] == ':' && w[5] == ':') {
      if (sscanf(w.c_str(), "%2d:%2d:%2d", &hour, &minute, &second) != 3) return false;
    } else if (digits && w.size() == 4) {
      year = atoi(w.c_str());
    } else if (digits && w.size() <= 2 && day < 0) {
      // In "06-Nov-94" the day takes 06, which leaves 94 for the year branch.
      day = atoi(w.c_str());
    } else if (digits && w.size() == 2) {
      // RFC 850's two digits: the year of the last hundred that is not more
      // than 50 years ahead (RFC 9110 5.6.7), taken against 2000.
      year = atoi(w.c_str()) + 2000;
      // 50 stays 2050, 51 becomes 1951.
      if (year > 2050) year -= 100;
    } else if (w.size() == 3 && month < 0 && std::find(std::begin(kMonths), std::end(kMonths), w) != std::end(kMonths)) {
      month = int(std::find(std::begin(kMonths), std::end(kMonths), w) - std::begin(kMonths));
    } else if (!digits && w.size() >= 3 && month >= 0 && w != "gmt") {
      return false;  // letters after the month are only GMT
    }
  }
  // Second 60 admits a leap second, which timegm carries into the next minute.
  if (day < 1 || day > 31 || month < 0 || year < 1900 || year > 9999 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return false;
  tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  *out = timegm(&t);
  return true;
}

bool LHttpParseRetryAfter(const char* value, time_t now, int64_t* seconds) {
  std::string text = value ? value : "";
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  // "-5" and "1.5" fail here, then fail as dates for having too few words.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A longer number than any wait we would keep is as long as the longest.
    *seconds = text.size() > 9 ? int64_t(999999999) : int64_t(atoll(text.c_str()));
    return true;
  }
  time_t when = 0;
  if (!LHttpParseDate(text.c_str(), &when)) return false;
  *seconds = when > now ? int64_t(when - now) : 0;
  return true;
}
