/*
 * Measures UTF-8 text and converts between UTF-8, UTF-16 and UTF-32. UTF-32 is the hub:
 * conversions between the other two decode into a temporary array of code points and encode from
 * there. Sizes and counts include the terminator, and output that does not fit ends after a whole
 * character. Measuring goes by lead bytes alone, while decoding UTF-8 checks each sequence and
 * stops at the first malformed one. The overloads for long strings reserve the worst case, convert
 * into the raw buffer and then set the length.
 */
#include "core/text/utf.h"

#include <cstring>
#include <memory>
#include <new>

// Looks at the lead byte only. A stray continuation byte (0x80 to 0xBF) counts as one, so the
// result is at least 1 and loops that step by it always advance.
int LGetUTF8CharacterByteCount(unsigned char first) {
  if (first < 0xC0) return 1;
  if (first < 0xE0) return 2;
  if (first < 0xF0) return 3;
  if (first < 0xF8) return 4;
  if (first < 0xFC) return 5;
  return 6;
}

uint64_t utf8strlen(const char* text) {
  if (!text) return 0;
  uint64_t chars = 0;
  const unsigned char* p = (const unsigned char*)text;
  while (*p) {
    int n = LGetUTF8CharacterByteCount(*p);
    ++chars;
    // A sequence cut short by the NUL counts as one character.
    for (int i = 0; i < n && *p; ++i) ++p;
  }
  return chars;
}

// An index past the end gives the length in bytes. In "é€" (two and three bytes) index 1 gives 2
// and index 9 gives 5.
uint64_t LCharsetsUTF8CharIndexToByteIndex(const char* text, uint64_t charIndex) {
  if (!text) return 0;
  const unsigned char* p = (const unsigned char*)text;
  uint64_t bytes = 0;
  for (uint64_t c = 0; c < charIndex && p[bytes]; ++c) {
    int n = LGetUTF8CharacterByteCount(p[bytes]);
    for (int i = 0; i < n && p[bytes]; ++i) ++bytes;
  }
  return bytes;
}

// An index inside a character counts that character as well: in "€x" bytes 1 to 3 give 1 and byte
// 4 gives 2.
uint64_t LCharsetsUTF8ByteIndexToCharIndex(const char* text, uint64_t byteIndex) {
  if (!text) return 0;
  const unsigned char* p = (const unsigned char*)text;
  uint64_t bytes = 0, chars = 0;
  while (bytes < byteIndex && p[bytes]) {
    int n = LGetUTF8CharacterByteCount(p[bytes]);
    for (int i = 0; i < n && p[bytes]; ++i) ++bytes;
    ++chars;
  }
  return chars;
}

// Tells how many bytes position lies past the start of its character, 2 for the last byte of "€".
// The walk back has no lower bound, so position must lie in a text with a byte other than a
// continuation byte at or before it.
uint64_t LGetUTF8CharacterByteIndex(const char* position) {
  if (!position) return 0;
  uint64_t steps = 0;
  const unsigned char* p = (const unsigned char*)position;
  while ((*p & 0xC0) == 0x80) {
    --p;
    ++steps;
  }
  return steps;
}

uint64_t tplstrlen(const char16_t* text) { return LStringUnitLength(text); }

// Returns the length when the text fits, and the bytes kept plus one when it is cut, unlike
// strlcpy, which gives the full source length. With size 0 nothing is written. The two buffers
// must not overlap, because memcpy does the copying.
uint64_t utf8strlcpy(char* dst, const char* src, uint64_t size) {
  if (!src) src = "";
  uint64_t len = strlen(src);
  if (len < size) {
    memcpy(dst, src, len + 1);
    return len;
  }
  if (size == 0) return len;
  // Everything does not fit: the last byte strlcpy would keep is size - 2.
  // Step back over continuation bytes to the start of that character and
  // keep it only when its whole sequence ends at or before that index.
  const unsigned char* s = (const unsigned char*)src;
  uint64_t keep = 0;
  if (size >= 2) {
    // Signed, so that the walk back can run past index 0 to -1, which happens when only
    // continuation bytes precede the cut.
    int64_t last = (int64_t)size - 2;
    int64_t i = last;
    while (i >= 0 && (s[i] & 0xC0) == 0x80) --i;
    if (i < 0) {
      keep = 0;
    } else if (s[i] < 0x80) {
      keep = (uint64_t)last + 1;
    } else {
      int n = LGetUTF8CharacterByteCount(s[i]);
      // For "aé€" with size 4, last is 2 and é spans 1 to 2, so 3 bytes stay. With size 5, last is
      // 3, where € begins but does not end, so again 3 stay.
      keep = (i + n - 1 == last) ? (uint64_t)last + 1 : (uint64_t)i;
    }
  }
  memcpy(dst, src, keep);
  dst[keep] = 0;
  return keep + 1;
}

// Returns 2 when a value beyond U+10FFFF was replaced by U+FFFD, otherwise 0; running out of room
// does not show in the result.
int LCopyUTF8FromUTF32Native(char* dst, const char32_t* src, uint64_t size) {
  if (!dst || size == 0) return 0;
  int result = 0;
  uint64_t out = 0;
  if (src) {
    for (const char32_t* p = src; *p; ++p) {
      uint32_t c = (uint32_t)*p;
      unsigned char buf[4];
      int n;
      if (c >= 0x110000) {
        c = 0xFFFD;
        result = 2;
      }
      if (c < 0x80) {
        buf[0] = (unsigned char)c;
        n = 1;
      } else if (c < 0x800) {
        buf[0] = (unsigned char)(0xC0 | (c >> 6));
        buf[1] = (unsigned char)(0x80 | (c & 0x3F));
        n = 2;
      } else if (c >= 0x10000) {
        buf[0] = (unsigned char)(0xF0 | (c >> 18));
        buf[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (unsigned char)(0x80 | (c & 0x3F));
        n = 4;
      } else {
        // U+20AC splits into 2, 0x02 and 0x2C and gives E2 82 AC.
        buf[0] = (unsigned char)(0xE0 | (c >> 12));
        buf[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (unsigned char)(0x80 | (c & 0x3F));
        n = 3;
      }
      // The whole sequence and the NUL must fit, so no partial character is written.
      if (out + n + 1 > size) break;
      for (int i = 0; i < n; ++i) dst[out++] = (char)buf[i];
    }
  }
  dst[out] = 0;
  return result;
}

int LCopyUTF8FromUTF32(char* dst, const wchar_t* src, uint64_t size) {
  static_assert(sizeof(wchar_t) == sizeof(char32_t), "wchar_t holds UTF-32 here");
  return LCopyUTF8FromUTF32Native(dst, reinterpret_cast<const char32_t*>(src), size);
}

// Returns 0 for a complete conversion, 1 when there is no destination or too little room, and 2
// for malformed input. In the last two cases a usable destination keeps the code points decoded so
// far, terminated.
int LCopyUTF32FromUTF8Native(char32_t* dst, const char* src, uint64_t count) {
  if (!dst || count == 0) return 1;
  uint64_t out = 0;
  const unsigned char* p = (const unsigned char*)(src ? src : "");
  while (*p) {
    unsigned char b0 = p[0];
    uint32_t c;
    int n;
    if (b0 < 0x80) {
      c = b0;
      n = 1;
    } else if (b0 < 0xC2 || b0 > 0xF4) {
      // 0x80 to 0xBF cannot begin a character, 0xC0 and 0xC1 could only begin overlong forms, and
      // bytes above 0xF4 lead past U+10FFFF.
      dst[out] = 0;
      return 2;
    } else {
      n = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
      // Four lead bytes narrow the range of the second byte: 0xE0 and 0xF0 to shut out overlong
      // forms, 0xED surrogates, and 0xF4 values above U+10FFFF.
      unsigned char lo = 0x80, hi = 0xBF;
      if (b0 == 0xE0) lo = 0xA0;
      else if (b0 == 0xED) hi = 0x9F;
      else if (b0 == 0xF0) lo = 0x90;
      else if (b0 == 0xF4) hi = 0x8F;
      // A cut sequence meets the NUL, which fails the range check.
      if (p[1] < lo || p[1] > hi) {
        dst[out] = 0;
        return 2;
      }
      for (int i = 2; i < n; ++i) {
        // Each byte is read only after the one before it passed as non-zero, so a sequence cut by
        // the NUL is not read beyond it.
        if (p[i] < 0x80 || p[i] > 0xBF) {
          dst[out] = 0;
          return 2;
        }
      }
      c = b0 & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
      for (int i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
      if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    }
    // One place stays free for the terminator. A text of exactly count - 1 code points still
    // returns 0, because the loop meets the NUL before this test.
    if (out + 1 >= count) {
      dst[out] = 0;
      return 1;
    }
    dst[out++] = (char32_t)c;
    p += n;
  }
  dst[out] = 0;
  return 0;
}

void LCopyUnicodeFromUTF32(char16_t* dst, const char32_t* src, uint64_t count) {
  if (!dst || count == 0) return;
  uint64_t out = 0;
  if (src) {
    for (const char32_t* p = src; *p; ++p) {
      uint32_t c = (uint32_t)*p;
      if (c > 0xFFFF) {
        // A surrogate pair is written whole or not at all, with one unit kept for the terminator.
        if (out + 2 > count - 1) break;
        // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
        // 0x200, give DE00.
        dst[out++] = (char16_t)(0xD800 + (((c - 0x10000) >> 10) & 0x3FF));
        dst[out++] = (char16_t)(0xDC00 + (c & 0x3FF));
      } else {
        if (out + 1 > count - 1) break;
        dst[out++] = (char16_t)c;
      }
    }
  }
  dst[out] = 0;
}

void LCopyUTF32FromUnicode(char32_t* dst, const char16_t* src, uint64_t count) {
  if (!dst || count == 0) return;
  uint64_t out = 0;
  if (src) {
    for (const char16_t* p = src; *p && out + 1 < count; ++p) {
      uint32_t u = *p;
      if (u >= 0xD800 && u <= 0xDFFF) {
        if (p[1] == 0) break;
        uint32_t second = p[1];
        if (u <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF) {
          // D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. The extra step takes the low
          // half, which would otherwise be read again as unpaired.
          dst[out++] = (char32_t)((u - 0xD800) * 0x400 + (second - 0xDC00) + 0x10000);
          ++p;
        } else {
          // An unpaired surrogate becomes U+FFFD; the unit after it is not
          // swallowed.
          dst[out++] = (char32_t)0xFFFD;
        }
      } else {
        dst[out++] = (char32_t)u;
      }
    }
  }
  dst[out] = 0;
}

// The result is that of the decoding step; after malformed input dst holds the text before the
// fault.
int LCopyUnicodeFromUTF8(char16_t* dst, const char* src, uint64_t count) {
  if (!dst || count == 0) return 1;
  // The text has no more code points than bytes: the temporary buffer need
  // not be larger than that, whatever room the destination has.
  uint64_t points = (src ? strlen(src) : 0) + 1;
  // Each code point takes at least one unit of dst, so more than count could not be stored anyway.
  if (points > count) points = count;
  std::unique_ptr<char32_t[]> tmp(new (std::nothrow) char32_t[points]);
  if (!tmp) {
    dst[0] = 0;
    return 1;
  }
  int r = LCopyUTF32FromUTF8Native(tmp.get(), src, points);
  LCopyUnicodeFromUTF32(dst, tmp.get(), count);
  return r;
}

int LCopyUTF8FromUnicode(char* dst, const char16_t* src, uint64_t size) {
  if (!dst || size == 0) return 0;
  // No more code points than units: the temporary buffer follows the text,
  // not the destination (which callers size at six bytes a unit).
  uint64_t points = tplstrlen(src) + 1;
  if (points > size) points = size;
  std::unique_ptr<char32_t[]> tmp(new (std::nothrow) char32_t[points]);
  if (!tmp) {
    dst[0] = 0;
    return 0;
  }
  LCopyUTF32FromUnicode(tmp.get(), src, points);
  int r = LCopyUTF8FromUTF32Native(dst, tmp.get(), size);
  dst[size - 1] = 0;
  return r;
}

// Without a size, dst must have room for 260 bytes.
int LCopyUTF8FromUnicode(char* dst, const char16_t* src) { return LCopyUTF8FromUnicode(dst, src, 260); }

void LCopyFromUnicode(LStringLongTemplate<char>& out, const char16_t* text) {
  out.Empty();
  uint64_t units = tplstrlen(text);
  // Ample room: a single unit needs at most three bytes in UTF-8, and a surrogate pair four for
  // its two units.
  out.Reserve(6 * units + 1);
  if (!out.data) return;
  LCopyUTF8FromUnicode(out.data, text, 6 * units + 1);
  // The conversion wrote straight into the buffer, so the string does not know its length until it
  // is set here.
  out.length = strlen(out.data);
}

void LCopyFromUTF8(LStringLongTemplate<char>& out, const char* text) { out = text ? text : ""; }
void LCopyToUTF8(LStringLongTemplate<char>& out, const char* text) { out = text ? text : ""; }
void LCopyToUTF8(LStringLongTemplate<char>& out, const LStringLongTemplate<char>& text) {
  // Assigned as a C string, so the copy ends at the first NUL even if text.length reaches further.
  out = text.GetText();
}

void LCopyUnicodeFromUTF8(LStringLongTemplate<char16_t>& out, const LStringLongTemplate<char>& text) {
  out.Empty();
  // Two units for every character, so that characters above U+FFFF (two
  // units each) are never cut off the end.
  uint64_t n = 2 * utf8strlen(text.GetText()) + 1;
  out.Reserve(n);
  if (!out.data) return;
  LCopyUnicodeFromUTF8(out.data, text.GetText(), n);
  out.length = tplstrlen(out.data);
}
