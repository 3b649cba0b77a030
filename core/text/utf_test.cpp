/*
 * Checks the UTF conversions three ways: against each other on random text, against hand-picked
 * sequences at the edges of the encodings, and against the iconv program. The random test sends
 * one UTF-32 text through UTF-8 and UTF-16 and back, so that an error in one direction shows up as
 * a difference. The fixed cases pin down result codes, cuts and returned lengths. The tests share
 * no state and do not depend on their order.
 */
#include "core/text/utf.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Draws the encoded length before the value, so that one-byte characters come up about as often as
// four-byte ones; a uniform draw would give four bytes about 94 times in 100. U+0000 is left out
// because it would end the text early.
char32_t RandomCodePoint(std::mt19937& rng) {
  // Spread over the 1-, 2-, 3- and 4-byte ranges, skipping surrogates.
  for (;;) {
    uint32_t range = rng() % 4;
    uint32_t c;
    if (range == 0) c = 1 + rng() % 0x7F;
    else if (range == 1) c = 0x80 + rng() % (0x800 - 0x80);
    else if (range == 2) c = 0x800 + rng() % (0x10000 - 0x800);
    else c = 0x10000 + rng() % (0x110000 - 0x10000);
    if (c < 0xD800 || c > 0xDFFF) return c;
  }
}

TEST(Utf, RoundTripsOfRandomCodePoints) {
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    std::u32string text;
    int n = 1 + rng() % 40;
    for (int i = 0; i < n; ++i) text += RandomCodePoint(rng);

    // At most 40 characters of 4 bytes plus the NUL need 161 of these 165 bytes, so truncation
    // cannot blur the comparison. The 16-bit buffers follow the same sum: 81 of 83 units.
    char utf8[4 * 41 + 1];
    ASSERT_EQ(LCopyUTF8FromUTF32Native(utf8, text.c_str(), sizeof utf8), 0);
    EXPECT_EQ(utf8strlen(utf8), (uint64_t)n);
    char32_t back[64];
    ASSERT_EQ(LCopyUTF32FromUTF8Native(back, utf8, 64), 0);
    EXPECT_EQ(std::u32string(back), text);

    char16_t utf16[2 * 41 + 1];
    LCopyUnicodeFromUTF32(utf16, text.c_str(), sizeof utf16 / sizeof utf16[0]);
    char32_t back16[64];
    LCopyUTF32FromUnicode(back16, utf16, 64);
    EXPECT_EQ(std::u32string(back16), text);

    char16_t viaUtf8[2 * 41 + 1];
    EXPECT_EQ(LCopyUnicodeFromUTF8(viaUtf8, utf8, sizeof viaUtf8 / sizeof viaUtf8[0]), 0);
    EXPECT_EQ(std::u16string(viaUtf8), std::u16string(utf16));
    char again[4 * 41 + 1];
    LCopyUTF8FromUnicode(again, utf16, sizeof again);
    EXPECT_STREQ(again, utf8);
  }
}

TEST(Utf, InvalidUtf8Sequences) {
  struct {
    const char* bytes;
    const char32_t* prefix;  // what is stored before the bad sequence
  } cases[] = {
      {"\xED\xA0\x80", U""},          // encoded surrogate
      {"\xC0\xAF", U""},              // overlong
      {"\xC1\xBF", U""},              // overlong
      {"a\x80", U"a"},                // lone continuation byte
      {"\xE0\x9F\xBF", U""},          // overlong three-byte
      {"\xF0\x8F\xBF\xBF", U""},      // overlong four-byte
      {"\xF4\x90\x80\x80", U""},      // above U+10FFFF
      {"\xF5\x80\x80\x80", U""},      // invalid first byte
      {"\xF8\x88\x80\x80\x80", U""},  // five-byte form
      {"\xFC\x84\x80\x80\x80\x80", U""},
      {"ab\xE2\x82", U"ab"},  // cut short by the end
      {"\xC3(", U""},         // continuation out of range
      {"x\xE2\x82(", U"x"},
  };
  for (const auto& c : cases) {
    // The longest prefix is two characters, so 16 units never run out and the result 2 cannot come
    // from lack of room.
    char32_t out[16];
    EXPECT_EQ(LCopyUTF32FromUTF8Native(out, c.bytes, 16), 2) << c.bytes;
    EXPECT_EQ(std::u32string(out), std::u32string(c.prefix));
  }
  // Boundaries that are valid.
  char32_t out[8];
  EXPECT_EQ(LCopyUTF32FromUTF8Native(out, "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", 8), 0);
  EXPECT_EQ(std::u32string(out), std::u32string(U"\uD7FF\uE000\U0010FFFF"));
}

TEST(Utf, TruncationAndReplacement) {
  char32_t out[3];
  EXPECT_EQ(LCopyUTF32FromUTF8Native(out, "abc", 3), 1);
  EXPECT_EQ(std::u32string(out), U"ab");
  char utf8[8];
  const char32_t big[] = {0x110000, 0};
  EXPECT_EQ(LCopyUTF8FromUTF32Native(utf8, big, sizeof utf8), 2);
  EXPECT_STREQ(utf8, "\xEF\xBF\xBD");
  // Whole sequences only: U+20AC needs three bytes plus the NUL.
  const char32_t euro[] = {'a', 0x20AC, 0};
  // The 'a', the euro and the NUL would take 5 bytes. The result stays 0 because it reports
  // replaced code points, not truncation.
  EXPECT_EQ(LCopyUTF8FromUTF32Native(utf8, euro, 4), 0);
  EXPECT_STREQ(utf8, "a");
  // A surrogate pair is written only when both units fit with the NUL.
  char16_t u16[3];
  const char32_t pair[] = {'A', 0x1F600, 0};
  LCopyUnicodeFromUTF32(u16, pair, 3);
  EXPECT_EQ(std::u16string(u16), u"A");
  // Unpaired surrogates in UTF-16 input become U+FFFD without eating the
  // next unit; a surrogate before the NUL ends the text.
  const char16_t lone[] = {0xD800, 'x', 0xDC00, 'y', 0xD83D, 0};
  char32_t decoded[8];
  LCopyUTF32FromUnicode(decoded, lone, 8);
  EXPECT_EQ(std::u32string(decoded), std::u32string(U"\uFFFDx\uFFFDy"));
}

TEST(Utf, Utf8strlcpy) {
  char d[16];
  // Size 5 leaves 4 bytes for text. The two-byte character would need a fifth, so it is dropped
  // whole and 3 + 1 comes back. That is below the size, so the usual strlcpy test for truncation
  // (result >= size) does not work here.
  EXPECT_EQ(utf8strlcpy(d, "abc\xC3\xA9", 5), 4u);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(utf8strlcpy(d, "abc\xC3\xA9", 6), 5u);
  EXPECT_STREQ(d, "abc\xC3\xA9");
  utf8strlcpy(d, "abcdef", 5);
  EXPECT_STREQ(d, "abcd");
  utf8strlcpy(d, "\xE2\x82\xAC\xE2\x82\xAC", 6);  // second euro does not fit
  EXPECT_STREQ(d, "\xE2\x82\xAC");
  utf8strlcpy(d, "\xE2\x82\xAC\xE2\x82\xAC", 4);  // first one ends at the cut
  EXPECT_STREQ(d, "\xE2\x82\xAC");
  // No byte here starts a character, so the cut finds no boundary to fall back to and nothing is
  // kept.
  utf8strlcpy(d, "\x80\x80\x80\x80", 3);
  EXPECT_STREQ(d, "");
  // A marker that must survive, since size 0 may not even write the NUL.
  d[0] = 'k';
  utf8strlcpy(d, "abc", 0);
  EXPECT_EQ(d[0], 'k');
  utf8strlcpy(d, "abc", 1);
  EXPECT_STREQ(d, "");
}

TEST(Utf, CountingAndIndexing) {
  // The characters start at bytes 0, 1, 3 and 6, with the NUL at 7. The literal is split before b
  // because a hex escape takes every hex digit that follows.
  const char* text = "a\xC3\xA9\xE2\x82\xAC" "b";  // a é € b
  EXPECT_EQ(utf8strlen(text), 4u);
  EXPECT_EQ(LCharsetsUTF8CharIndexToByteIndex(text, 3), 6u);
  EXPECT_EQ(LCharsetsUTF8CharIndexToByteIndex(text, 99), 7u);
  EXPECT_EQ(LCharsetsUTF8ByteIndexToCharIndex(text, 6), 3u);
  // Byte 2 lies inside the second character, which already counts because it starts at byte 1.
  EXPECT_EQ(LCharsetsUTF8ByteIndexToCharIndex(text, 2), 2u);
  const char* e = "\xC3\xA9";
  EXPECT_EQ(LGetUTF8CharacterByteIndex(e + 1), 1u);
  EXPECT_EQ(LGetUTF8CharacterByteIndex(e), 0u);
  EXPECT_EQ(utf8strlen("x\xE2\x82"), 2u);
  EXPECT_EQ(LGetUTF8CharacterByteCount(0x41), 1);
  EXPECT_EQ(LGetUTF8CharacterByteCount(0x80), 1);
  EXPECT_EQ(LGetUTF8CharacterByteCount(0xC3), 2);
  EXPECT_EQ(LGetUTF8CharacterByteCount(0xE2), 3);
  EXPECT_EQ(LGetUTF8CharacterByteCount(0xF0), 4);
  EXPECT_EQ(LGetUTF8CharacterByteCount(0xF8), 5);
  EXPECT_EQ(LGetUTF8CharacterByteCount(0xFC), 6);
  EXPECT_EQ(tplstrlen(u"ab\U0001F600"), 4u);
}

TEST(Utf, LongStringForms) {
  // The old content must be gone afterwards: 1 + 2 + 4 bytes make the length 7.
  LStringLong out("old");
  LCopyFromUnicode(out, u"h\u00E9\U0001F600");
  EXPECT_STREQ(out.data, "h\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(out.length, 7u);
  LStringLong16 u16;
  LCopyUnicodeFromUTF8(u16, LStringLong("h\xC3\xA9!"));
  EXPECT_EQ(std::u16string(u16.data), u"h\u00E9!");
  EXPECT_EQ(u16.length, 3u);
  // Characters above U+FFFF take two units each; none is lost at the end.
  LCopyUnicodeFromUTF8(u16, LStringLong("\xF0\x9F\x98\x80" "a" "\xF0\x9F\x98\x81"));
  EXPECT_EQ(std::u16string(u16.data), u"\U0001F600a\U0001F601");
  EXPECT_EQ(u16.length, 5u);
  LStringLong copy;
  LCopyToUTF8(copy, LStringLong("same"));
  EXPECT_STREQ(copy.data, "same");
  LUTF8StringLongRef ref{LStringLong()};
  EXPECT_STREQ(ref.GetText(), "");
}

// UTF-16LE output against iconv on a table of texts.
TEST(Utf, Utf16MatchesIconv) {
  std::vector<std::string> table = {
      "plain ASCII",
      "caf\xC3\xA9 \xC3\xBC\xC3\x9F",
      "\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
      "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
      "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD",
      "\x7F\x01\t",
  };
  char dir[] = "/tmp/movra_utf_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (size_t i = 0; i < table.size(); ++i) {
    std::string path = std::string(dir) + "/in.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // iconv opens it.
    std::ofstream(path, std::ios::binary) << table[i];
    // The byte order is named because plain UTF-16 may put a byte order mark in front.
    std::string command = "iconv -f UTF-8 -t UTF-16LE " + path;
    std::string expected;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int c;
    while ((c = fgetc(p)) != EOF) expected += (char)c;
    EXPECT_EQ(pclose(p), 0);
    ASSERT_FALSE(expected.empty());

    char16_t ours[128];
    EXPECT_EQ(LCopyUnicodeFromUTF8(ours, table[i].c_str(), 128), 0);
    std::string bytes;
    for (uint64_t k = 0; ours[k]; ++k) {
      bytes += (char)(ours[k] & 0xFF);
      bytes += (char)(ours[k] >> 8);
    }
    EXPECT_EQ(bytes, expected) << "entry " << i;
    unlink(path.c_str());
  }
  rmdir(dir);
}

}  // namespace
