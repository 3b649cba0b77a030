// The two outputs of the formatter and the escapers: a writer over a
// caller's fixed buffer, and a long string written under the formatted-write
// rule.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"

template <typename T>
struct LFixedLengthStringWriterTemplate;

// Writer over a caller's buffer: a character is stored only while position
// is below limit; later characters are dropped silently. The owner writes
// the terminating NUL (Terminate() puts it at position).
template <>
struct LFixedLengthStringWriterTemplate<char> {
  char* data = nullptr;
  uint64_t position = 0;
  uint64_t limit = 0;

  LFixedLengthStringWriterTemplate() = default;
  LFixedLengthStringWriterTemplate(char* buffer, uint64_t writeLimit) : data(buffer), limit(writeLimit) {}

  void Put(char c) {
    if (position < limit) data[position++] = c;
  }
  // Writes the NUL at position (the buffer holds limit + 1 bytes).
  void Terminate() {
    if (data) data[position] = 0;
  }
};

using LFixedLengthStringWriter = LFixedLengthStringWriterTemplate<char>;

// Formatted-write rule on long strings:
//  - LFormatBegin reserves 260 bytes, so there is room for one more byte;
//  - LFormatPutChar stores the character at index length and, when length
//    reaches capacity, multiplies the capacity by four, or gives the
//    character up once the capacity is above 0x20000000 bytes (or when the
//    allocation fails);
//  - LFormatEnd writes the terminating NUL.
inline void LFormatBegin(LStringLongTemplate<char>* out) { out->Reserve(kLStringMinimumGrowth); }

inline void LFormatPutChar(LStringLongTemplate<char>* out, char c) {
  if (!out->data) return;  // the first reserve failed
  out->data[out->length++] = c;
  if (out->length >= out->capacity) {
    if (out->capacity > kLStringFormattedLimit || !out->Reserve(out->capacity * 4)) --out->length;
  }
}

inline void LFormatEnd(LStringLongTemplate<char>* out) {
  if (out->data) out->data[out->length] = 0;
}
