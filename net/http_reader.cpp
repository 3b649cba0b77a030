#include "net/http_reader.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

LHeaderBlockReader::Result LHeaderBlockReader::Add(uint8_t byte) {
  if (m_done) return kDone;
  if (byte == '\r') return kMore;
  if (byte == '\n') {
    if (m_block.empty()) return kMore;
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
          m_left = m_left * 16 + uint64_t(v);
        }
        break;
      case kData: {
        const size_t n = size_t(std::min<uint64_t>(m_left, size - i));
        out->append(reinterpret_cast<const char*>(in + i), n);
        m_left -= n;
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
  if (sscanf(line, "HTTP/%*d.%*d %d", &c) != 1) return false;
  *code = c;
  return true;
}

bool LHttpHeaderIs(const char* line, const char* name, const char** value) {
  const size_t n = strlen(name);
  if (strncasecmp(line, name, n) != 0) return false;
  const char* v = line + n;
  while (*v == ' ' || *v == '\t') ++v;
  *value = v;
  return true;
}
