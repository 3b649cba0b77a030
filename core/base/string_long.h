// Growable NUL-terminated string over code units of type T (char for UTF-8,
// char16_t for UTF-16).
//
// Layout: data (owned, array new, may be null), length (units before the
// NUL), capacity (units allocated, NUL included; 0 when data is null).
// A null buffer reads as the empty text everywhere.
//
// Growth rules:
//  - Reserve(n) never shrinks; it allocates exactly n units.
//  - Plain appends reserve max(capacity + length + n + 1, 260) when full.
//  - Assignments and copies allocate exactly length + 1.
//  - Formatted writes (LFormatPut*, core/text/format.h) reserve 260, grow the
//    capacity four-fold and drop characters once the capacity is above
//    kLStringFormattedLimit.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

// Minimum capacity of a string that grows by appending.
inline constexpr uint64_t kLStringMinimumGrowth = 260;
// Formatted output stops growing a string whose capacity is above this.
inline constexpr uint64_t kLStringFormattedLimit = 0x20000000;

template <typename T>
inline uint64_t LStringUnitLength(const T* text) {
  if (!text) return 0;
  const T* p = text;
  while (*p) ++p;
  return (uint64_t)(p - text);
}

template <typename T>
inline const T* LStringEmptyText() {
  static const T empty[1] = {0};
  return empty;
}

template <typename T>
class LStringLongTemplate {
 public:
  T* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;

  LStringLongTemplate() = default;

  // Capacity 0 gives the null state; otherwise exactly that many units
  // holding the empty text.
  explicit LStringLongTemplate(uint64_t initialCapacity) {
    if (initialCapacity) {
      data = new T[initialCapacity];
      data[0] = 0;
      capacity = initialCapacity;
    }
  }

  // Exact-size copy (a null text gives the null state).
  LStringLongTemplate(const T* text) {  // NOLINT: implicit on purpose
    if (text) CopyExact(text, LStringUnitLength(text));
  }

  LStringLongTemplate(const LStringLongTemplate& other) {
    if (other.data) CopyExact(other.data, other.length);
  }

  LStringLongTemplate(LStringLongTemplate&& other) noexcept
      : data(other.data), length(other.length), capacity(other.capacity) {
    other.data = nullptr;
    other.length = 0;
    other.capacity = 0;
  }

  ~LStringLongTemplate() { delete[] data; }

  // Allocates exactly strlen + 1, copies, then frees the old buffer, so
  // assigning the string's own text is safe. A null text gives the null state.
  LStringLongTemplate& operator=(const T* text) {
    if (!text) {
      Free();
      return *this;
    }
    uint64_t n = LStringUnitLength(text);
    T* fresh = new T[n + 1];
    memcpy(fresh, text, (n + 1) * sizeof(T));
    delete[] data;
    data = fresh;
    length = n;
    capacity = n + 1;
    return *this;
  }

  // A null or empty source leaves the null state; otherwise exact-size copy.
  LStringLongTemplate& operator=(const LStringLongTemplate& other) {
    if (this == &other) return *this;
    if (!other.data || other.data[0] == 0) {
      Free();
      return *this;
    }
    T* fresh = new T[other.length + 1];
    memcpy(fresh, other.data, other.length * sizeof(T));
    fresh[other.length] = 0;
    delete[] data;
    data = fresh;
    length = other.length;
    capacity = other.length + 1;
    return *this;
  }

  LStringLongTemplate& operator=(LStringLongTemplate&& other) noexcept {
    if (this != &other) {
      delete[] data;
      data = other.data;
      length = other.length;
      capacity = other.capacity;
      other.data = nullptr;
      other.length = 0;
      other.capacity = 0;
    }
    return *this;
  }

  // Grows the buffer to exactly n units when it is smaller; never shrinks.
  // Returns false only when the allocation fails (the string is unchanged).
  bool Reserve(uint64_t n) {
    if (capacity >= n) return true;
    if (n <= length) n = length + 1;  // never below the text and its NUL
    T* fresh = new (std::nothrow) T[n];
    if (!fresh) return false;
    if (data && length) memcpy(fresh, data, length * sizeof(T));
    fresh[length] = 0;
    delete[] data;
    data = fresh;
    capacity = n;
    return true;
  }

  // Appends the text (nothing for null).
  void Append(const T* text) {
    if (text) Append(text, LStringUnitLength(text));
  }

  // Appends n units of any value and writes a NUL after them; returns data.
  T* Append(const T* units, uint64_t n) {
    // The units may lie inside this string's own buffer: keep their offset
    // across a reallocation.
    bool inside = data && units >= data && units < data + capacity;
    uint64_t offset = inside ? (uint64_t)(units - data) : 0;
    if (!GrowFor(n)) return data;
    if (inside) units = data + offset;
    if (n) memmove(data + length, units, n * sizeof(T));
    length += n;
    data[length] = 0;
    return data;
  }

  // Appends the other string's length units; nothing when it is empty.
  void AppendBytes(const LStringLongTemplate& other) {
    if (other.length == 0 || !other.data) return;
    Append(other.data, other.length);
  }

  // Appends one unit (reserves max(capacity + length + 2, 260) when full).
  void AppendChar(T c) {
    if (!GrowFor(1)) return;
    data[length++] = c;
    data[length] = 0;
  }

  // Replaces the contents with min(textLength - start, count) units of text
  // from start, exact size. start >= textLength or count 0 gives the null
  // state.
  void SetFromRange(const T* text, uint64_t textLength, uint64_t start, uint64_t count) {
    if (!text || start >= textLength || count == 0) {
      Free();
      return;
    }
    uint64_t n = textLength - start;
    if (count < n) n = count;
    T* fresh = new T[n + 1];
    memcpy(fresh, text + start, n * sizeof(T));
    fresh[n] = 0;
    delete[] data;
    data = fresh;
    length = n;
    capacity = n + 1;
  }

  // Frees the buffer: back to the null state.
  void Free() {
    delete[] data;
    data = nullptr;
    length = 0;
    capacity = 0;
  }

  // Keeps the buffer but empties the text.
  void Empty() {
    length = 0;
    if (data) data[0] = 0;
  }

  // The text; the empty text when there is no buffer.
  const T* GetText() const { return data ? data : LStringEmptyText<T>(); }
  uint64_t GetLength() const { return data ? length : 0; }
  bool IsEmpty() const { return !data || length == 0; }

  // Takes ownership of a buffer allocated with array new.
  void Attach(T* buffer, uint64_t bufferLength, uint64_t bufferCapacity) {
    delete[] data;
    data = buffer;
    length = bufferLength;
    capacity = bufferCapacity;
  }

  // Gives the buffer to the caller (to be freed with array delete).
  T* Detach() {
    T* d = data;
    data = nullptr;
    length = 0;
    capacity = 0;
    return d;
  }

 private:
  void CopyExact(const T* text, uint64_t n) {
    data = new T[n + 1];
    memcpy(data, text, n * sizeof(T));
    data[n] = 0;
    length = n;
    capacity = n + 1;
  }

  // Plain-append growth for n more units.
  bool GrowFor(uint64_t n) {
    if (capacity < length + n + 1) {
      uint64_t want = capacity + length + n + 1;
      if (want < kLStringMinimumGrowth) want = kLStringMinimumGrowth;
      return Reserve(want);
    }
    return true;
  }
};

using LStringLong = LStringLongTemplate<char>;
using LStringLong16 = LStringLongTemplate<char16_t>;

// Appends one character under the plain-append rule.
template <typename T>
inline void LStringAppendChar(LStringLongTemplate<T>& text, T c) {
  text.AppendChar(c);
}

// Byte-wise comparison of two long strings (a null buffer is the empty text).
template <typename T>
inline bool operator==(const LStringLongTemplate<T>& a, const LStringLongTemplate<T>& b) {
  return a.GetLength() == b.GetLength() &&
         memcmp(a.GetText(), b.GetText(), a.GetLength() * sizeof(T)) == 0;
}

// The borrowed read-only view of a long string's text (the empty text when
// the string has no buffer).
class LUTF8StringLongRef {
 public:
  explicit LUTF8StringLongRef(const LStringLongTemplate<char>& s) : text_(s.GetText()) {}
  explicit LUTF8StringLongRef(const char* s) : text_(s ? s : "") {}
  const char* GetText() const { return text_; }
  operator const char*() const { return text_; }

 private:
  const char* text_;
};
