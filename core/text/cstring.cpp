/*
 * Works on NUL-terminated bytes: search, case folding, number reading and formatting, and
 * menu-text cleanup. Two ASCII folding functions serve both the search and the in-place case
 * changes, so bytes from 0x80 up, as in UTF-8 sequences, stay as they are. Nothing here allocates:
 * results go into the caller's text or buffer.
 */
#include "core/text/cstring.h"

#include <cstdio>
#include <cstring>

namespace {
inline unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
}  // namespace

uint64_t tstrlen(const char* text) { return text ? strlen(text) : 0; }

char* tstristr(const char* haystack, const char* needle) {
  if (!haystack || !needle) return nullptr;
  uint64_t n = strlen(needle);
  if (n == 0) return const_cast<char*>(haystack);
  uint64_t h = strlen(haystack);
  if (n > h) return nullptr;
  // Keeps haystack[i + j] inside the text: with lengths 11 and 5, the last start tried is 6.
  for (uint64_t i = 0; i + n <= h; ++i) {
    uint64_t j = 0;
    while (j < n && AsciiUpper((unsigned char)haystack[i + j]) == AsciiUpper((unsigned char)needle[j])) ++j;
    if (j == n) return const_cast<char*>(haystack + i);
  }
  return nullptr;
}

int atoh(const char* text) {
  if (!text) return 0;
  uint32_t v = 0;
  for (;; ++text) {
    unsigned char c = (unsigned char)*text;
    uint32_t d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // Unsigned arithmetic makes the wrap defined: the ninth digit of "100000001" pushes the
    // leading 1 out, leaving 1.
    v = v * 16u + d;
  }
  return (int)v;
}

char* strlwr(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = (char)AsciiLower((unsigned char)*p);
  return text;
}

char* strupr(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = (char)AsciiUpper((unsigned char)*p);
  return text;
}

char* itoa(int value, char* buffer, int radix) {
  if (radix == 16) snprintf(buffer, 12, "%x", (unsigned)value);
  else if (radix == 8) snprintf(buffer, 12, "%o", (unsigned)value);
  else snprintf(buffer, 12, "%d", value);
  return buffer;
}

char* ltoa(long value, char* buffer, int radix) { return itoa((int)value, buffer, radix); }

char* _ui64toa(uint64_t value, char* buffer, int radix) {
  // Gives the argument the exact type that the "ll" formats expect, whichever type uint64_t is.
  unsigned long long v = value;
  if (radix == 16) snprintf(buffer, 23, "%llx", v);
  else if (radix == 8) snprintf(buffer, 23, "%llo", v);
  else snprintf(buffer, 23, "%llu", v);
  return buffer;
}

char* strreplacechr(char* text, char from, char to) {
  if (!text) return text;
  for (char* p = text; *p; ++p)
    if (*p == from) *p = to;
  return text;
}

void LStringRemoveAmpersandAllLocalization(char* dst, const char* src, uint64_t dstSize) {
  if (!dst || dstSize == 0) return;
  uint64_t out = 0;
  if (src && dstSize >= 2) {
    for (const char* p = src; *p && out < dstSize - 1; ++p) {
      if (*p == '&') {
        // At the end of the text p[1] is the terminator, so a trailing '&' is dropped. "&&&" gives
        // one '&'.
        if (p[1] == '&') {
          dst[out++] = '&';
          ++p;
        }
        continue;
      }
      dst[out++] = *p;
    }
  }
  dst[out] = 0;
}
