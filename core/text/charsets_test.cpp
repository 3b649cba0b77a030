#include "core/text/charsets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Charsets, RoundTripsAndStopsAtWhatTheTargetLacks) {
  char out[64];
  LCopyToISO88591(out, "caf\xC3\xA9", sizeof(out));
  EXPECT_EQ(std::string(out), "caf\xE9");
  char back[64];
  LCopyFromISO88591(back, out, sizeof(back));
  EXPECT_EQ(std::string(back), "caf\xC3\xA9");
  // The euro sign is not in ISO-8859-1: the text stops right before it.
  LCopyToISO88591(out, "ab\xE2\x82\xAC" "cd", sizeof(out));
  EXPECT_EQ(std::string(out), "ab");
  // It is in Windows-1252.
  LCopyToWIN1252(out, "ab\xE2\x82\xAC" "cd", sizeof(out));
  EXPECT_EQ(std::string(out), "ab\x80" "cd");
}

TEST(Charsets, ARoomTooSmallGivesACutTerminatedText) {
  char out[8];
  memset(out, 'x', sizeof(out));
  LCopyToWIN1250(out, "hello", 1);
  EXPECT_EQ(out[0], 0);
  memset(out, 'x', sizeof(out));
  LCopyToWIN1250(out, "hello", 3);
  EXPECT_EQ(std::string(out), "he");
  // Two bytes of room for one byte that becomes two in UTF-8.
  char grown[8];
  memset(grown, 'x', sizeof(grown));
  LCopyFromISO88591(grown, "\xE9");
  EXPECT_EQ(strlen(grown), 0u);  // the character did not fit whole
  EXPECT_EQ(grown[1], 'x');
}

TEST(Charsets, StringFamilyAndCodePage437) {
  LStringLongTemplate<char> text;
  const char tenBytes[] = "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89";
  EXPECT_EQ(LCopyFromIBM437(text, tenBytes), 20);  // two UTF-8 bytes each
  EXPECT_LE(text.GetLength(), 60u);
  LStringLongTemplate<char> back;
  EXPECT_EQ(LCopyToIBM437(back, text.GetText()), 10);
  EXPECT_EQ(std::string(back.GetText()), tenBytes);
  // Box drawing exists only in code page 437.
  EXPECT_EQ(LCopyFromIBM437(text, "\xC9\xCD\xBB"), 9);
  EXPECT_EQ(std::string(text.GetText()), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
  // An unknown converter leaves an empty text.
  char out[16] = "unchanged";
  LCharsetConvert("NO-SUCH-SET", "UTF-8", out, "abc", sizeof(out));
  EXPECT_EQ(out[0], 0);
}
