/*
 * Runs the formatted-write functions and checks the text, the returned count and the buffer
 * contents. Where the rules agree with the C library, the same format and arguments go through
 * Fixed and Snprintf and the two strings must be equal. Where they differ, as for a width on %s,
 * an unknown conversion or null text, the expected text is written out. Further cases drive a char
 * buffer, a fixed-length writer and a long string directly, because their limits, terminators and
 * growth don't show in a returned string.
 */
#include "core/text/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The result ends at the first NUL in the buffer, so output that holds a NUL of its own has to be
// checked in a raw buffer instead.
std::string Fixed(const char* format, ...) {
  char buffer[4096];
  va_list ap;
  va_start(ap, format);
  tvplsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  return buffer;
}

std::string Snprintf(const char* format, ...) {
  char buffer[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  return buffer;
}

// Each standard conversion against the C library, with arguments of the
// types the length modifiers name.
TEST(Format, StandardConversionsMatchSnprintf) {
  int x = 0;
  void* ptr = &x;
  // Needs 37 bits, so an argument read as 32 bits would print the value of 0x3456789A and the row
  // would fail.
  long long big = 0x123456789ALL;
  // Both strings are made while the table is initialised, from the same arguments; what only
  // labels the row in a failure message.
  struct Case {
    std::string ours, theirs;
    const char* what;
  } cases[] = {
      {Fixed("%d", -42), Snprintf("%d", -42), "%d"},
      {Fixed("%i|%u", INT_MIN, 4000000000u), Snprintf("%i|%u", INT_MIN, 4000000000u), "%i %u"},
      {Fixed("%lld", big), Snprintf("%lld", big), "%lld above 2^32"},
      {Fixed("%lld", -big), Snprintf("%lld", -big), "%lld negative"},
      {Fixed("%llu", ULLONG_MAX), Snprintf("%llu", ULLONG_MAX), "%llu max"},
      {Fixed("%ld|%lu", LONG_MIN, ULONG_MAX), Snprintf("%ld|%lu", LONG_MIN, ULONG_MAX), "%ld %lu"},
      {Fixed("%zu|%zd", (size_t)5000000000ull, (ssize_t)-7), Snprintf("%zu|%zd", (size_t)5000000000ull, (ssize_t)-7), "%zu %zd"},
      {Fixed("%x|%X|%o", 0xBEEFu, 0xBEEFu, 8u), Snprintf("%x|%X|%o", 0xBEEFu, 0xBEEFu, 8u), "%x %X %o"},
      {Fixed("%llx", 0xFEDCBA9876543210ull), Snprintf("%llx", 0xFEDCBA9876543210ull), "%llx"},
      {Fixed("%08x|%.3d|%5d", 0xABu, 7, 42), Snprintf("%08x|%.3d|%5d", 0xABu, 7, 42), "width, zero pad, precision"},
      {Fixed("%5.2f", 3.14159), Snprintf("%5.2f", 3.14159), "%5.2f"},
      {Fixed("%f|%e|%g", 1.5, 12345.678, 0.0001), Snprintf("%f|%e|%g", 1.5, 12345.678, 0.0001), "%f %e %g"},
      {Fixed("%E|%G|%a", 1e-10, 1e20, 1.0), Snprintf("%E|%G|%a", 1e-10, 1e20, 1.0), "%E %G %a"},
      {Fixed("%Lf", (long double)2.5), Snprintf("%Lf", (long double)2.5), "%Lf"},
      {Fixed("%.10Lg", (long double)1 / 3), Snprintf("%.10Lg", (long double)1 / 3), "%Lg"},
      {Fixed("%-3d|", 7), Snprintf("%-3d|", 7), "%-3d"},
      {Fixed("%+d|% d|%#x|%#o", 5, 5, 255u, 8u), Snprintf("%+d|% d|%#x|%#o", 5, 5, 255u, 8u), "flags"},
      {Fixed("%*d|%-*d|%.*f", 6, 1, 4, 2, 3, 2.0), Snprintf("%*d|%-*d|%.*f", 6, 1, 4, 2, 3, 2.0), "star"},
      {Fixed("%*d|", -4, 9), Snprintf("%*d|", -4, 9), "negative star width"},
      {Fixed("%.*d|", -1, 9), Snprintf("%.*d|", -1, 9), "negative star precision"},
      {Fixed("%c%c", 'q', 200), Snprintf("%c%c", 'q', 200), "%c"},
      {Fixed("%p", ptr), Snprintf("%p", ptr), "%p"},
      {Fixed("%p", (void*)nullptr), Snprintf("%p", (void*)nullptr), "%p null"},
      {Fixed("%hd|%hhu", 70000, 300), Snprintf("%hd|%hhu", 70000, 300), "%hd %hhu"},
      {Fixed("%jd|%td", (intmax_t)-3, (ptrdiff_t)9), Snprintf("%jd|%td", (intmax_t)-3, (ptrdiff_t)9), "%jd %td"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ours, c.theirs) << c.what;
}

// A NUL from %c is written as the C library writes it: counted, and the
// text goes on after it.
TEST(Format, NulCharacterIsWrittenAndCounted) {
  // Both buffers start filled with 'x', so a byte that was not written can't pass for a NUL.
  char ours[16], theirs[16];
  memset(ours, 'x', sizeof ours);
  memset(theirs, 'x', sizeof theirs);
  // Six characters: 'a', NUL, 'b', then two blanks of padding and the second NUL. The comparison
  // below takes seven bytes to include the terminator.
  EXPECT_EQ(tplsnprintf(ours, sizeof ours, "a%cb%3c", 0, 0), 6u);
  EXPECT_EQ(snprintf(theirs, sizeof theirs, "a%cb%3c", 0, 0), 6);
  EXPECT_EQ(std::string(ours, 7), std::string(theirs, 7));
  LStringLongTemplate<char> text;
  sprintf(text, "%c|", 0);
  EXPECT_EQ(text.GetLength(), 2u);
}

// Arguments of mixed sizes keep their order (no argument takes a slot of the
// wrong size).
TEST(Format, MixedArgumentSizesStayAligned) {
  // char and short are promoted to int when passed through "...", while 3LL << 40 has no bits in
  // its low half; a slot read at the wrong size would shift what follows.
  char c = 'z';
  short s = -3;
  std::string ours = Fixed("%d %s %lld %c %f %zu %hd %s", 1, "two", 3LL << 40, c, 4.5, (size_t)6, s, "end");
  std::string theirs = Snprintf("%d %s %lld %c %f %zu %hd %s", 1, "two", 3LL << 40, c, 4.5, (size_t)6, s, "end");
  EXPECT_EQ(ours, theirs);
}

// The size counts the NUL, so 6 leaves room for five characters. The result is the number stored,
// 5, where snprintf would return the 10 it wanted to write.
TEST(Format, FixedBufferTruncation) {
  char buffer[6];
  EXPECT_EQ(tplsnprintf(buffer, 6, "%s", "0123456789"), 5u);
  EXPECT_STREQ(buffer, "01234");
  EXPECT_EQ(tplsnprintf(buffer, 1, "%s", "abc"), 0u);
  EXPECT_STREQ(buffer, "");
  char path[260];
  std::string long_text(400, 'w');
  tsprintf(path, "%s", long_text.c_str());
  EXPECT_EQ(strlen(path), 259u);
  // An escape that does not fit is left out whole, and so is what follows.
  tplsnprintf(buffer, 6, "ab%H", "&");
  // Three free places remain after "ab", and the escape needs more than that.
  EXPECT_STREQ(buffer, "ab");
  // The 'c' alone would fit, yet it is dropped too: output stops at the first escape that doesn't
  // fit.
  tplsnprintf(buffer, 6, "ab%Hc", "&");
  EXPECT_STREQ(buffer, "ab");
}

// The limit of 10 is below the 16 bytes of the buffer, which leaves room for the NUL that
// Terminate() adds.
TEST(Format, WriterContinuesAndDoesNotTerminate) {
  char buffer[16];
  memset(buffer, 'X', sizeof buffer);
  LFixedLengthStringWriter w(buffer, 10);
  EXPECT_EQ(sprintf(w, "%d-", 12), 3u);
  // Still the fill byte: no NUL was put after "12-", and the next call goes on at position 3.
  EXPECT_EQ(buffer[3], 'X');
  // Here the count is of characters produced, 10, although only seven more fit below the limit.
  EXPECT_EQ(sprintf(w, "%s", "abcdefghij"), 10u);
  w.Terminate();
  EXPECT_STREQ(buffer, "12-abcdefg");
}

// sprintf starts the long string afresh, while tsprintfappend keeps its text and returns the whole
// length: "5" and "+x" give 3.
TEST(Format, LongStringReplaceAndAppend) {
  LStringLong s("previous");
  EXPECT_EQ(sprintf(s, "%d", 5), 1u);
  EXPECT_STREQ(s.data, "5");
  EXPECT_EQ(tsprintfappend(s, "+%s", "x"), 3u);
  EXPECT_STREQ(s.data, "5+x");
  LStringLong n;
  tsprintfappend(n, "%s", "");
  // Even an empty append makes the first reserve of 260 bytes, which gives the NUL a place.
  EXPECT_EQ(n.capacity, 260u);
  EXPECT_STREQ(n.data, "");
  // Long output grows four-fold.
  std::string big(2000, 'b');
  sprintf(s, "%s", big.c_str());
  EXPECT_EQ(s.length, 2000u);
  // 260 grows to 1040 and then to 4160, the first of these sizes above 2000.
  EXPECT_EQ(s.capacity, 4160u);
}

TEST(Format, TextConversions) {
  EXPECT_EQ(Fixed("%5s|", "ab"), "ab|");  // width ignored
  EXPECT_EQ(Fixed("%.2s|", "abcdef"), "ab|");  // precision bounds the read
  EXPECT_EQ(Fixed("%.*s|", 3, "abcdef"), "abc|");
  // A null text prints nothing but still takes its argument, so 7 reaches %d.
  EXPECT_EQ(Fixed("%s%d", (const char*)nullptr, 7), "7");
  EXPECT_EQ(Fixed("%H%J%U%d", (const char*)nullptr, (const char*)nullptr, (const char*)nullptr, 8), "8");
  EXPECT_EQ(Fixed("100%% %5%"), "100% %");
}

TEST(Format, ChoicesForUnusualSpecifications) {
  // Unknown conversion: literal, no argument consumed.
  EXPECT_EQ(Fixed("%k%d", 3), "%k3");
  EXPECT_EQ(Fixed("%5.2k"), "%5.2k");
  // A percent sign at the end outputs nothing.
  EXPECT_EQ(Fixed("abc%"), "abc");
  // The text ends inside the specification, and the part collected so far is dropped with it.
  EXPECT_EQ(Fixed("abc%5l"), "abc");
  // %n never writes; it consumes its pointer.
  int n = 1234;
  // Were the pointer not consumed, %d would print part of an address instead of 5.
  EXPECT_EQ(Fixed("ab%n%d", &n, 5), "ab5");
  EXPECT_EQ(n, 1234);
  // Null format.
  char b[8] = "zz";
  // The buffer is still terminated, so the old "zz" is gone.
  EXPECT_EQ(tplsnprintf(b, sizeof b, nullptr), 0u);
  EXPECT_STREQ(b, "");
  // Huge widths are capped at 65535.
  LStringLong s;
  sprintf(s, "%100000d", 1);
  EXPECT_EQ(s.length, 65535u);
}

TEST(Format, ConversionLongerThanItsBufferIsKept) {
  LStringLong s;
  // 301 digits, the point and six decimals: 308 characters from one conversion.
  sprintf(s, "%f", 1e300);
  EXPECT_EQ(std::string(s.data), Snprintf("%f", 1e300));
  EXPECT_GT(s.length, 300u);
  sprintf(s, "[%300d]", 5);
  EXPECT_EQ(s.length, 302u);
}

TEST(Format, SpecificationCharactersBeyond257AreDropped) {
  // 300 digits of width: collected, capped, and the conversion still works.
  std::string format = "%" + std::string(300, '1') + "d";
  LStringLong s;
  sprintf(s, format.c_str(), 3);
  EXPECT_EQ(s.length, 65535u);
  // The last character shows that the conversion letter after the long run of digits was still
  // found and the argument printed.
  EXPECT_EQ(s.data[s.length - 1], '3');
}

}  // namespace
