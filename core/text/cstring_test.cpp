/*
 * Exercises the C-string helpers with literal inputs and results, and the random functions that
 * come in through the same header. Search results are compared as pointers into the haystack, so
 * the position found is checked and not just the match. The random checks can only test for
 * variation, since no fixed sequence is expected.
 */
#include "core/text/cstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CString, Tstristr) {
  const char* hay = "Hello World";
  EXPECT_EQ(tstristr(hay, "WORLD"), hay + 6);
  EXPECT_EQ(tstristr(hay, "hello world!"), nullptr);
  EXPECT_EQ(tstristr(hay, "xyz"), nullptr);
  EXPECT_EQ(tstristr(hay, "o w"), hay + 4);
  // Empty needle: matches at the start, as strstr does.
  EXPECT_EQ(tstristr(hay, ""), hay);
  EXPECT_EQ(tstristr(nullptr, "a"), nullptr);
  // Only ASCII letters fold.
  EXPECT_EQ(tstristr("\xC3\xA9", "\xC3\x89"), nullptr);
}

TEST(CString, Atoh) {
  struct {
    const char* text;
    // The result is a signed int, so eight F digits, 0xFFFFFFFF, read as -1.
    int value;
  } cases[] = {{"1aF", 431}, {"g1", 0}, {"0x1F", 0}, {"ff", 255}, {"FFFFFFFF", -1}, {"100000001", 1}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(atoh(c.text), c.value) << c.text;
}

TEST(CString, NumberFormatting) {
  char b[32];
  EXPECT_STREQ(ltoa(255, b, 16), "ff");
  EXPECT_STREQ(ltoa(255, b, 2), "255");
  EXPECT_STREQ(ltoa(8, b, 8), "10");
  EXPECT_STREQ(itoa(-5, b, 10), "-5");
  EXPECT_STREQ(ltoa(0x100000005L, b, 10), "5");  // taken as 32-bit int
  EXPECT_STREQ(_ui64toa(0xFFFFFFFFFFFFFFFFull, b, 10), "18446744073709551615");
  EXPECT_STREQ(_ui64toa(0x123456789Aull, b, 16), "123456789a");
  EXPECT_STREQ(_ui64toa(64, b, 8), "100");
}

TEST(CString, CaseAndReplace) {
  // An array rather than a literal, because strlwr and strupr write into the text they are given.
  char t[] = "Abc-\xC3\xA9-Z";
  EXPECT_STREQ(strlwr(t), "abc-\xC3\xA9-z");
  EXPECT_STREQ(strupr(t), "ABC-\xC3\xA9-Z");
  char p[] = "a/b/c";
  EXPECT_STREQ(strreplacechr(p, '/', '\\'), "a\\b\\c");
  EXPECT_EQ(tstrlen("abc"), 3u);
}

TEST(CString, RemoveAmpersands) {
  char d[64];
  LStringRemoveAmpersandAllLocalization(d, "Save &As && Exit", sizeof d);
  EXPECT_STREQ(d, "Save As & Exit");
  // Room for four characters and the terminator: "Save" fills it before the space is reached.
  LStringRemoveAmpersandAllLocalization(d, "Save &As && Exit", 5);
  EXPECT_STREQ(d, "Save");
  // Makes sure the empty text below comes from the terminator this call writes.
  d[0] = 'x';
  LStringRemoveAmpersandAllLocalization(d, "abc", 1);
  EXPECT_STREQ(d, "");
  LStringRemoveAmpersandAllLocalization(d, "trailing&", sizeof d);
  EXPECT_STREQ(d, "trailing");
}

TEST(Random, CoinTossGivesBothSides) {
  int heads = 0;
  for (int i = 0; i < 200; ++i) heads += LRandomCoinToss() ? 1 : 0;
  EXPECT_GT(heads, 0);
  EXPECT_LT(heads, 200);
  // The generator is seeded on first use and moves on from call to call.
  int first = LRandomInt();
  bool moved = false;
  // Two equal draws in a row can be chance, so up to 20 draws are compared with the first.
  for (int i = 0; i < 20 && !moved; ++i) moved = LRandomInt() != first;
  EXPECT_TRUE(moved);
}

}  // namespace
