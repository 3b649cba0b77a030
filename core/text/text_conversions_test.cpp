#include "core/text/text_conversions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/testing/test_support.h"
#include "core/text/escape.h"

namespace {

TEST(TextConversions, TimeTexts) {
  struct Case {
    int64_t ms;
    const char* hms;
    const char* hmsMs;
  } cases[] = {
      {0, "0:00:00", "0:00:00.000"},
      {999, "0:00:00", "0:00:00.999"},
      {3599999, "0:59:59", "0:59:59.999"},
      {3723004, "1:02:03", "1:02:03.004"},
      {-61000, "-0:01:01", "-0:01:01.000"},
      {-1, "-0:00:00", "-0:00:00.001"},
      {int64_t(100) * 3600000 + 5, "100:00:00", "100:00:00.005"},
  };
  for (const Case& c : cases) {
    char text[64];
    EXPECT_EQ(LFormatTimeHMS(c.ms, text, sizeof text), int(strlen(c.hms)));
    EXPECT_STREQ(text, c.hms) << c.ms;
    LFormatTimeHMSms(c.ms, text, sizeof text);
    EXPECT_STREQ(text, c.hmsMs) << c.ms;
    LFormatTimeHMSmsLong(c.ms, text, sizeof text);
    EXPECT_STREQ(text, c.hmsMs) << c.ms;
  }
  // Hours past what an int holds print whole only in the long form, and the
  // magnitude of the most negative time does not overflow.
  char text[64];
  LFormatTimeHMSmsLong(int64_t(1) << 62, text, sizeof text);
  EXPECT_STREQ(text, "1281023894007:36:27.904");
  LFormatTimeHMSmsLong(INT64_MIN, text, sizeof text);
  EXPECT_STREQ(text, "-2562047788015:12:55.808");
  // A short buffer is cut and ended, the length needed is still reported.
  char small[5];
  EXPECT_EQ(LFormatTimeHMS(3723004, small, sizeof small), 7);
  EXPECT_STREQ(small, "1:02");
}

TEST(TextConversions, ParsingTimeTexts) {
  struct Case {
    const char* text;
    int64_t ms;
  } cases[] = {
      {"1:02:03.5", 3723500}, {"1:30", 90000},      {"90", 90000}, {"1:02:03:250", 3723250},   {"-0:00:01", -1000},
      {"0:00:00.1234", 123},  {"1::00", 3600000},   {"", 0},       {"0:00:01.05", 1050},       {"2 : 3", 123000},
      {"1.2.3", 1230},        {"0:01:02-", -62000}, {"abc", 0},    {"12:34:56.789", 45296789},
  };
  for (const Case& c : cases) {
    int64_t ms = -7;
    LParseTimeHMS(ms, c.text);
    EXPECT_EQ(ms, c.ms) << '"' << c.text << '"';
  }
  // What the formatter writes reads back.
  for (int64_t ms : {int64_t(0), int64_t(1), int64_t(3723004), int64_t(-61000), int64_t(35999999)}) {
    char text[64];
    LFormatTimeHMSms(ms, text, sizeof text);
    int64_t back = 0;
    LParseTimeHMS(back, text);
    EXPECT_EQ(back, ms) << text;
  }
  // Absurdly long digit runs wrap quietly rather than overflow (UBSan watches).
  int64_t ms = 0;
  LParseTimeHMS(ms, std::string(400, '9').c_str());
}

TEST(TextConversions, ParsingDoubles) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"2.500000", 2.5},
      {"  -12.3456789", -12.345678},
      {"3,5", 35.0},
      {"0.1", 0.1},
      {"\t7 8", 7.0},
      {"1.5-", -1.5},
      {"", 0.0},
      {"-", 0.0},
      {"12.0000019", 12.000001},
      {".25", 0.25},
      {"1e5", 15.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LParseDouble(c.text), c.value) << '"' << c.text << '"';
  // Only the first six fraction digits are read: what follows them, a sign
  // included, is not.
  EXPECT_DOUBLE_EQ(LParseDouble("1.1234567-"), 1.123456);
}

// The named-record files must read the same in every locale: build one whose
// decimal mark is a comma and write and read under it.
TEST(TextConversions, DoublesIgnoreTheLocale) {
  char text[64];
  EXPECT_EQ(LFormatDouble(text, sizeof text, 2.5), 8);
  EXPECT_STREQ(text, "2.500000");

  const std::string folder = movra_testing::MakeTempFolder("movra-locale");
  ASSERT_FALSE(folder.empty());
  const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << "localedef (package locales) must be able to build de_DE";
  setenv("LOCPATH", folder.c_str(), 1);
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  char native[32];
  snprintf(native, sizeof native, "%.1f", 2.5);
  EXPECT_STREQ(native, "2,5");  // the locale is in force

  EXPECT_EQ(LFormatDouble(text, sizeof text, -1234.5), 12);
  EXPECT_STREQ(text, "-1234.500000");
  EXPECT_DOUBLE_EQ(LParseDouble(text), -1234.5);
  LFormatDouble(text, sizeof text, 1.0 / 3.0);
  EXPECT_STREQ(text, "0.333333");

  setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  movra_testing::RemoveTree(folder);
}

TEST(TextConversions, BoundedPercentDecoding) {
  struct Case {
    const char* text;
    uint64_t capacity;
    std::string decoded;
    uint64_t consumed;
  } cases[] = {
      {"a%2Fb+c", 64, "a/b c", 7}, {"%00x", 64, "x", 4}, {"a%2Fb+c", 2, "a/", 7},
      {"%4a%4A", 64, "JJ", 6},     {"%zz!", 64, "!", 4}, {"", 64, "", 0},
      {"ab%4", 64, "ab", 4},       {"ab%", 64, "ab", 3}, {"x", 0, "", 1},
  };
  for (const Case& c : cases) {
    char buffer[64] = {};
    LBoundedBytes target{buffer, 0, c.capacity};
    EXPECT_EQ(LPercentDecodeAppend(target, c.text), c.consumed) << c.text;
    EXPECT_EQ(std::string(buffer, target.used), c.decoded) << c.text;
  }
  // Appends after what the buffer already holds.
  char buffer[8] = {'p', 'r'};
  LBoundedBytes target{buffer, 2, sizeof buffer};
  LPercentDecodeAppend(target, "e%20fix+and+more");
  EXPECT_EQ(std::string(buffer, target.used), "pre fix ");
}

}  // namespace
