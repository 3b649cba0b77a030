/*
 * Pins down how LStringLong, its 16-bit form and LStringShort store text: exact capacities,
 * lengths, terminators and the null state. Several cases use a source that lies inside the
 * destination, where a careless order of freeing and copying would read dead memory. The
 * formatted-write cases go through LFormatAppendText, which grows the buffer by another rule than
 * Append.
 */
#include "core/base/string_long.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/format.h"
#include "core/text/string_short.h"

namespace {

TEST(StringLong, NullStateCopiesAndAssignments) {
  LStringLong null;
  LStringLong copy(null);
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(copy.capacity, 0u);
  EXPECT_STREQ(copy.GetText(), "");

  LStringLong target("something");
  LStringLong empty("");
  ASSERT_NE(empty.data, nullptr);
  // Constructing from "" allocates a buffer, but assigning an empty string brings the target back
  // to the null state.
  target = empty;
  EXPECT_EQ(target.data, nullptr);
  EXPECT_EQ(target.length, 0u);
  EXPECT_EQ(target.capacity, 0u);

  LStringLong exact("hello");
  EXPECT_EQ(exact.capacity, 6u);
  LStringLong other;
  other = exact;
  EXPECT_EQ(other.capacity, 6u);
  EXPECT_STREQ(other.data, "hello");
}

TEST(StringLong, CapacityConstructor) {
  // The explicit type selects the capacity constructor; a bare 0 could also convert to a null text
  // pointer.
  LStringLong none(uint64_t{0});
  EXPECT_EQ(none.data, nullptr);
  LStringLong some(16);
  EXPECT_EQ(some.capacity, 16u);
  EXPECT_EQ(some.length, 0u);
  EXPECT_STREQ(some.data, "");
}

TEST(StringLong, AssignOwnTextIsSafe) {
  LStringLong s("abcdef");
  // The source points into the buffer being replaced. The result is sized afresh: four characters
  // and the NUL make 5.
  s = s.data + 2;
  EXPECT_STREQ(s.data, "cdef");
  EXPECT_EQ(s.capacity, 5u);
}

TEST(StringLong, AppendGrowth) {
  LStringLong s;
  s.Append("");
  EXPECT_EQ(s.capacity, 260u);
  EXPECT_EQ(s.length, 0u);
  EXPECT_STREQ(s.data, "");

  LStringLong t(300);
  t.Append(std::string(250, 'x').c_str());
  EXPECT_EQ(t.capacity, 300u);
  t.Append(std::string(100, 'y').c_str());
  // 250 + 100 characters and the NUL need 351 bytes, more than 300; the new capacity is the old
  // one plus that need, 300 + 351.
  EXPECT_EQ(t.capacity, 651u);
  EXPECT_EQ(t.length, 350u);
  EXPECT_EQ(t.data[350], 0);

  LStringLong c;
  LStringAppendChar(c, 'a');
  EXPECT_EQ(c.capacity, 260u);
  EXPECT_STREQ(c.data, "a");
}

TEST(StringLong, AppendBytesKeepsEmbeddedNulsAndSelfAppend) {
  LStringLong s;
  s.Append("a\0b", 3);
  EXPECT_EQ(s.length, 3u);
  LStringLong t("x");
  t.AppendBytes(s);
  EXPECT_EQ(t.length, 4u);
  // Five bytes are compared so that the final NUL is covered too; a string comparison would stop
  // at the embedded one.
  EXPECT_EQ(memcmp(t.data, "xa\0b", 5), 0);
  LStringLong empty;
  t.AppendBytes(empty);
  EXPECT_EQ(t.length, 4u);

  // Appending a string to itself across a reallocation.
  LStringLong self(std::string(200, 'z').c_str());
  // The 401 bytes needed do not fit, so the buffer that self.data points into is replaced during
  // the call.
  self.Append(self.data, self.length);
  EXPECT_EQ(self.length, 400u);
  EXPECT_EQ(std::string(self.data), std::string(400, 'z'));
}

TEST(StringLong, SetFromRange) {
  LStringLong s("old");
  // From offset 2 only four of the six characters remain, so the count of 10 is cut to 4. An
  // offset at the end or a count of 0 gives the null state.
  s.SetFromRange("abcdef", 6, 2, 10);
  EXPECT_STREQ(s.data, "cdef");
  EXPECT_EQ(s.capacity, 5u);
  s.SetFromRange("abcdef", 6, 6, 10);
  EXPECT_EQ(s.data, nullptr);
  s.SetFromRange("abcdef", 6, 1, 0);
  EXPECT_EQ(s.data, nullptr);
  s.SetFromRange("abcdef", 6, 1, 2);
  EXPECT_STREQ(s.data, "bc");
}

TEST(StringLong, ReserveNeverShrinks) {
  LStringLong s("abc");
  EXPECT_TRUE(s.Reserve(100));
  EXPECT_EQ(s.capacity, 100u);
  EXPECT_TRUE(s.Reserve(10));
  EXPECT_EQ(s.capacity, 100u);
  EXPECT_STREQ(s.data, "abc");
}

TEST(StringLong, FormattedWritesGrowFourFold) {
  LStringLong s;
  std::string big(5000, 'q');
  LFormatAppendText(&s, big.c_str());
  // 260 -> 1040 -> 4160 -> 16640
  EXPECT_EQ(s.capacity, 16640u);
  EXPECT_EQ(s.length, 5000u);
  EXPECT_EQ(std::string(s.data), big);
}

TEST(StringLong, FormattedWritesStopAboveTheLimit) {
  // A string already above the limit and full drops the further characters.
  LStringLong s;
  uint64_t cap = kLStringFormattedLimit + 8;
  ASSERT_TRUE(s.Reserve(cap));
  // Only the last bytes are touched, so the pages stay unused.
  s.length = cap - 2;
  s.data[s.length] = 0;
  LFormatAppendText(&s, "bcdef");
  EXPECT_EQ(s.capacity, cap);
  // One byte was free besides the NUL: 'b' takes it and "cdef" is dropped.
  EXPECT_EQ(s.length, cap - 1);
  EXPECT_EQ(s.data[cap - 2], 'b');
  EXPECT_EQ(s.data[cap - 1], 0);
}

TEST(StringLong16, AppendUnitGrowth) {
  LStringLong16 s;
  s.AppendChar(u'x');
  EXPECT_EQ(s.capacity, 260u);
  EXPECT_EQ(s.length, 1u);
  EXPECT_EQ(s.data[1], 0);
}

TEST(StringShort, TruncatesOnCharacterBoundary) {
  std::string text(258, 'a');
  text += "\xC3\xA9";  // 260 bytes: the é would be cut
  LStringShort s(text.c_str());
  EXPECT_EQ(s.GetLength(), 258u);
  std::string exact(257, 'a');
  exact += "\xC3\xA9";  // 259 bytes fit
  s = exact.c_str();
  EXPECT_EQ(s.GetLength(), 259u);
  s = s.data + 1;  // overlapping self-assignment
  EXPECT_EQ(s.GetLength(), 258u);
  LStringShort t("ab");
  t.Append(exact.c_str());
  // "ab" leaves room for 257 bytes, which the letters fill exactly; the two-byte character after
  // them is left out whole.
  EXPECT_EQ(t.GetLength(), 259u);
}

}  // namespace
