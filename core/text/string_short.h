// Fixed text buffer of 260 bytes, the library-wide limit for paths, setting
// values, names and messages. Text stored into it keeps at most 259 bytes
// plus the NUL and is never cut inside a UTF-8 character.
#pragma once

#include <cstdint>

// Size of the library's fixed text buffers, NUL included.
inline constexpr uint64_t kLStringShortSize = 260;

// Truncating copy that never splits a UTF-8 character (core/text/utf.h).
uint64_t utf8strlcpy(char* dst, const char* src, uint64_t size);

template <typename T>
class LStringShortTemplate;

template <>
class LStringShortTemplate<char> {
 public:
  char data[kLStringShortSize];

  LStringShortTemplate() { data[0] = 0; }
  LStringShortTemplate(const char* text) { Set(text); }  // NOLINT: implicit on purpose
  LStringShortTemplate(const LStringShortTemplate& other) { Set(other.data); }
  LStringShortTemplate& operator=(const LStringShortTemplate& other) {
    if (this != &other) Set(other.data);
    return *this;
  }
  LStringShortTemplate& operator=(const char* text) {
    Set(text);
    return *this;
  }

  // Copies text (null gives the empty text), cut at 259 bytes on a
  // character boundary. Safe when text points into this buffer.
  void Set(const char* text) {
    if (!text) {
      data[0] = 0;
      return;
    }
    if (text == data) return;
    uintptr_t t = (uintptr_t)text, d = (uintptr_t)data;
    if (t > d && t < d + kLStringShortSize) {
      char copy[kLStringShortSize];
      utf8strlcpy(copy, text, kLStringShortSize);
      utf8strlcpy(data, copy, kLStringShortSize);
      return;
    }
    utf8strlcpy(data, text, kLStringShortSize);
  }

  // Appends text, cut on a character boundary so that the whole stays
  // within 259 bytes.
  void Append(const char* text) {
    if (!text) return;
    uint64_t n = GetLength();
    if (n + 1 >= kLStringShortSize) return;
    char copy[kLStringShortSize];
    utf8strlcpy(copy, text, kLStringShortSize - n);
    uint64_t i = 0;
    while (copy[i]) data[n++] = copy[i++];
    data[n] = 0;
  }

  uint64_t GetLength() const {
    uint64_t n = 0;
    while (n < kLStringShortSize - 1 && data[n]) ++n;
    return n;
  }
  bool IsEmpty() const { return data[0] == 0; }
  void Empty() { data[0] = 0; }
  const char* GetText() const { return data; }
  char* GetBuffer() { return data; }
  operator const char*() const { return data; }
  operator char*() { return data; }
};

using LStringShort = LStringShortTemplate<char>;
