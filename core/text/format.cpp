/*
 * Formats printf-style text into a fixed writer or a long string. The public functions end up in
 * FormatFixed or FormatLong, which copy the va_list, wrap the target in a sink and run FormatCore.
 * FormatCore copies plain characters and parses each conversion into a Spec; text conversions go
 * to the loops in escape_core.h, while numbers, characters and pointers have their format rebuilt
 * by BuildFormat and rendered by the C library in EmitConversion. The type fetched by va_arg has
 * to agree with the length modifier in the rebuilt format.
 */
#include "core/text/format.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/text/escape_core.h"

using namespace movra_text;

namespace {

// Collected specification characters kept per conversion.
constexpr int kMaxCollected = 257;
// Size of the conversion buffer for one standard conversion.
constexpr int kConversionBufferSize = 272;
// Widths and precisions above this are cut to it.
constexpr int kMaxFieldSize = 65535;

// va_list may be an array type, which changes when passed as a parameter. Passing a pointer to
// this struct instead lets EmitSigned and EmitUnsigned advance the same list that FormatCore goes
// on reading.
struct Args {
  va_list ap;
};

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kSize, kIntMax, kPtrDiff, kLongDouble };

struct Spec {
  char flags[8];
  int flagCount = 0;
  bool hasWidth = false;
  int width = 0;
  bool hasPrecision = false;
  int precision = 0;
  Length length = Length::kNone;
  int collected = 0;              // characters collected (all kinds)
  char raw[kMaxCollected + 1];    // collected characters kept for output of unknown conversions
  int rawCount = 0;
};

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#'; }
bool IsSpecChar(char c) {
  return c == '.' || (c >= '0' && c <= '9') || c == 'l' || c == 'L' || c == 'z' || c == 'h' || c == 'j' ||
         c == 't' || c == '*';
}

// Dropping repeats bounds the list: IsFlag and '0' allow five different flags, so flags[8] is not
// overrun and the rebuilt format stays short.
void AddFlag(Spec& s, char c) {
  for (int i = 0; i < s.flagCount; ++i)
    if (s.flags[i] == c) return;
  if (s.flagCount < 7) s.flags[s.flagCount++] = c;
}

// Writes a non-negative value (at most kMaxFieldSize) in decimal.
char* WriteDecimal(char* p, int v) {
  // Digits come out lowest first and are copied back in reverse: 120 is stored as 0, 2, 1. The do
  // loop runs once for 0, so that it still writes a digit.
  char digits[8];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = digits[--n];
  return p;
}

// Builds "%<flags><width>.<precision><length><conv>" for snprintf.
void BuildFormat(const Spec& s, char conv, char* out) {
  // The longest result is 21 bytes: the percent sign, 5 flags, 5 width digits, a point, 5
  // precision digits, 2 length letters, the conversion and the NUL. The caller's f[64] holds that.
  char* p = out;
  *p++ = '%';
  for (int i = 0; i < s.flagCount; ++i) *p++ = s.flags[i];
  if (s.hasWidth) p = WriteDecimal(p, s.width);
  if (s.hasPrecision) {
    *p++ = '.';
    p = WriteDecimal(p, s.precision);
  }
  switch (s.length) {
    case Length::kChar: *p++ = 'h'; *p++ = 'h'; break;
    case Length::kShort: *p++ = 'h'; break;
    case Length::kLong: *p++ = 'l'; break;
    case Length::kLongLong: *p++ = 'l'; *p++ = 'l'; break;
    case Length::kSize: *p++ = 'z'; break;
    case Length::kIntMax: *p++ = 'j'; break;
    case Length::kPtrDiff: *p++ = 't'; break;
    case Length::kLongDouble: *p++ = 'L'; break;
    case Length::kNone: break;
  }
  *p++ = conv;
  *p = 0;
}

// Every byte the C library wrote, a NUL from %c included.
template <typename Sink>
void AppendBytes(Sink& sink, const char* bytes, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) sink.Put(bytes[i]);
}

template <typename Sink>
void EmitConversion(Sink& sink, const char* fmt, ...) {
  char buffer[kConversionBufferSize];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The first vsnprintf uses up ap, so the retry with a larger buffer needs its own copy, which
  // must be ended on every path.
  va_copy(again, ap);
  int n = vsnprintf(buffer, sizeof buffer, fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the NUL, so 271 characters still fit and 272 go to the heap.
  if (n < kConversionBufferSize) {
    AppendBytes(sink, buffer, (uint64_t)n);
  } else {
    // Longer than the conversion buffer: give it room rather than cut it.
    char* big = (char*)malloc((size_t)n + 1);
    if (big) {
      vsnprintf(big, (size_t)n + 1, fmt, again);
      AppendBytes(sink, big, (uint64_t)n);
      free(big);
    } else {
      AppendBytes(sink, buffer, kConversionBufferSize - 1);
    }
  }
  va_end(again);
}

// f must carry the length modifier that len names, since len picks the type read here. The default
// case covers h and hh as well, because char and short arguments are promoted to int.
template <typename Sink>
void EmitSigned(Sink& sink, const char* f, Length len, Args* a) {
  switch (len) {
    case Length::kLong: EmitConversion(sink, f, va_arg(a->ap, long)); break;
    case Length::kLongLong:
    case Length::kLongDouble: EmitConversion(sink, f, va_arg(a->ap, long long)); break;
    case Length::kSize: EmitConversion(sink, f, va_arg(a->ap, ptrdiff_t)); break;
    case Length::kIntMax: EmitConversion(sink, f, va_arg(a->ap, intmax_t)); break;
    case Length::kPtrDiff: EmitConversion(sink, f, va_arg(a->ap, ptrdiff_t)); break;
    default: EmitConversion(sink, f, va_arg(a->ap, int)); break;
  }
}

template <typename Sink>
void EmitUnsigned(Sink& sink, const char* f, Length len, Args* a) {
  switch (len) {
    case Length::kLong: EmitConversion(sink, f, va_arg(a->ap, unsigned long)); break;
    case Length::kLongLong:
    case Length::kLongDouble: EmitConversion(sink, f, va_arg(a->ap, unsigned long long)); break;
    case Length::kSize: EmitConversion(sink, f, va_arg(a->ap, size_t)); break;
    case Length::kIntMax: EmitConversion(sink, f, va_arg(a->ap, uintmax_t)); break;
    case Length::kPtrDiff: EmitConversion(sink, f, va_arg(a->ap, size_t)); break;
    default: EmitConversion(sink, f, va_arg(a->ap, unsigned int)); break;
  }
}

template <typename Sink>
void FormatCore(Sink& sink, const char* format, Args* a) {
  if (!format) return;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      sink.Put(*p++);
      continue;
    }
    ++p;
    Spec s;
    // Flags, only right after the percent sign ('0' too, before any width).
    while (IsFlag(*p) || *p == '0') {
      // A leading 0 is a flag here, so %05d gives flag 0 and width 5; a 0 met later, as in %10d,
      // is a width digit.
      AddFlag(s, *p);
      if (s.rawCount < kMaxCollected) s.raw[s.rawCount++] = *p;
      ++p;
    }
    bool inPrecision = false;
    int lCount = 0;
    // Width and length are accepted in either order, and BuildFormat puts them back in the
    // standard one: %l5d becomes %5ld.
    while (IsSpecChar(*p)) {
      char c = *p++;
      if (s.rawCount < kMaxCollected) s.raw[s.rawCount++] = c;
      if (c == '.') {
        inPrecision = true;
        s.hasPrecision = true;
        s.precision = 0;
      } else if (c >= '0' && c <= '9') {
        int& v = inPrecision ? s.precision : s.width;
        if (!inPrecision) s.hasWidth = true;
        v = v * 10 + (c - '0');
        // Capping after each digit keeps the next step at 65535 * 10 + 9 at most, so a long run of
        // digits cannot overflow.
        if (v > kMaxFieldSize) v = kMaxFieldSize;
      } else if (c == '*') {
        int v = va_arg(a->ap, int);
        if (inPrecision) {
          if (v < 0) s.hasPrecision = false;
          else s.precision = v > kMaxFieldSize ? kMaxFieldSize : v;
        } else {
          if (v < 0) {
            AddFlag(s, '-');
            // The lowest int has no positive counterpart, so it goes straight to the cap. Other
            // negative values are negated: -5 gives the '-' flag and width 5.
            v = v == -2147483647 - 1 ? kMaxFieldSize : -v;
          }
          s.hasWidth = true;
          s.width = v > kMaxFieldSize ? kMaxFieldSize : v;
        }
      } else if (c == 'l') {
        ++lCount;
        s.length = lCount >= 2 ? Length::kLongLong : Length::kLong;
      } else if (c == 'L') {
        s.length = Length::kLongDouble;
      } else if (c == 'z') {
        s.length = Length::kSize;
      } else if (c == 'j') {
        s.length = Length::kIntMax;
      } else if (c == 't') {
        s.length = Length::kPtrDiff;
      } else if (c == 'h') {
        s.length = s.length == Length::kShort ? Length::kChar : Length::kShort;
      }
    }
    char conv = *p;
    // Leaves the while loop, not just this conversion, so p does not move past the NUL.
    if (!conv) break;  // a percent sign at the end outputs nothing
    ++p;
    char f[64];
    switch (conv) {
      case '%':
        sink.Put('%');
        break;
      case 's':
      case 'H':
      case 'J':
      case 'U': {
        const char* text = va_arg(a->ap, const char*);
        if (!text) break;
        // The precision counts bytes read, not characters written: %.1H with "&b" outputs the
        // whole &amp;. It also lets an argument without a NUL be used, if it has at least that
        // many bytes.
        uint64_t max = s.hasPrecision ? (uint64_t)s.precision : ~(uint64_t)0;
        if (conv == 's') AppendText(sink, text, max);
        else if (conv == 'H') AppendHtml(sink, text, max);
        else if (conv == 'J') AppendJson(sink, text, max);
        else AppendUrl(sink, text, max);
        break;
      }
      case 'e': case 'f': case 'g': case 'E': case 'F': case 'G': case 'a': case 'A': {
        bool longDouble = s.length == Length::kLongDouble;
        Spec fs = s;
        // For floating-point conversions L is the one modifier that changes the argument type; the
        // others are dropped, so %lf reads a double.
        fs.length = longDouble ? Length::kLongDouble : Length::kNone;
        BuildFormat(fs, conv, f);
        if (longDouble) EmitConversion(sink, f, va_arg(a->ap, long double));
        else EmitConversion(sink, f, va_arg(a->ap, double));
        break;
      }
      case 'd':
      case 'i': {
        Spec is = s;
        // C does not define L for integers; it is turned into ll so that the format matches the
        // long long fetched in EmitSigned.
        if (is.length == Length::kLongDouble) is.length = Length::kLongLong;
        BuildFormat(is, conv, f);
        EmitSigned(sink, f, is.length, a);
        break;
      }
      case 'u': case 'o': case 'x': case 'X': {
        Spec us = s;
        if (us.length == Length::kLongDouble) us.length = Length::kLongLong;
        BuildFormat(us, conv, f);
        EmitUnsigned(sink, f, us.length, a);
        break;
      }
      case 'c': {
        Spec cs = s;
        cs.hasPrecision = false;
        if (s.length == Length::kLong) {
          cs.length = Length::kLong;
          BuildFormat(cs, conv, f);
          EmitConversion(sink, f, (wint_t)va_arg(a->ap, wint_t));
        } else {
          cs.length = Length::kNone;
          BuildFormat(cs, conv, f);
          EmitConversion(sink, f, va_arg(a->ap, int));
        }
        break;
      }
      case 'p': {
        Spec ps = s;
        ps.length = Length::kNone;
        ps.hasPrecision = false;
        BuildFormat(ps, conv, f);
        EmitConversion(sink, f, va_arg(a->ap, void*));
        break;
      }
      case 'n':
        // Never writes through the pointer: consumes it and outputs nothing.
        (void)va_arg(a->ap, void*);
        break;
      default:
        // Unknown conversion: output it literally, consume nothing.
        sink.Put('%');
        AppendText(sink, s.raw, (uint64_t)s.rawCount);
        sink.Put(conv);
        break;
    }
  }
}

uint64_t FormatFixed(LFixedLengthStringWriterTemplate<char>& w, const char* format, va_list args) {
  Args a;
  // Reading from a copy leaves the caller's args where it was.
  va_copy(a.ap, args);
  FixedSink sink{&w};
  FormatCore(sink, format, &a);
  va_end(a.ap);
  return w.position;
}

uint64_t FormatLong(LStringLongTemplate<char>& text, const char* format, va_list args) {
  Args a;
  va_copy(a.ap, args);
  LFormatBegin(&text);
  {
    LongSink sink(&text);
    FormatCore(sink, format, &a);
  }
  LFormatEnd(&text);
  va_end(a.ap);
  return text.length;
}

}  // namespace

uint64_t tvplsnprintf(char* buffer, uint64_t size, const char* format, va_list args) {
  if (!buffer || size == 0) return 0;
  // One byte is held back for the NUL: size 8 gives a limit of 7.
  LFixedLengthStringWriterTemplate<char> w(buffer, size - 1);
  FormatFixed(w, format, args);
  w.Terminate();
  return w.position;
}

uint64_t tplsnprintf(char* buffer, uint64_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  uint64_t n = tvplsnprintf(buffer, size, format, ap);
  va_end(ap);
  return n;
}

void tvsprintf(char* buffer, const char* format, va_list args) { tvplsnprintf(buffer, 260, format, args); }

void tsprintf(char* buffer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  tvplsnprintf(buffer, 260, format, ap);
  va_end(ap);
}

uint64_t vsprintf(LFixedLengthStringWriterTemplate<char>& writer, const char* format, va_list args) {
  return FormatFixed(writer, format, args);
}

uint64_t sprintf(LFixedLengthStringWriterTemplate<char>& writer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  uint64_t n = FormatFixed(writer, format, ap);
  va_end(ap);
  return n;
}

uint64_t vsprintf(LStringLongTemplate<char>& text, const char* format, va_list args) {
  // Dropping the length first turns the append in FormatLong into a replacement.
  text.length = 0;
  return FormatLong(text, format, args);
}

uint64_t sprintf(LStringLongTemplate<char>& text, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  text.length = 0;
  uint64_t n = FormatLong(text, format, ap);
  va_end(ap);
  return n;
}

// Keeps the present length, so "ab" with %d and 5 becomes "ab5" and the result is 3.
uint64_t tvsprintfappend(LStringLongTemplate<char>& text, const char* format, va_list args) {
  return FormatLong(text, format, args);
}

uint64_t tsprintfappend(LStringLongTemplate<char>& text, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  uint64_t n = FormatLong(text, format, ap);
  va_end(ap);
  return n;
}
