/*
 * Checks the RTF writer and reader against each other, then the reader alone on hand-written
 * documents. Read passes a whole string to LRichTextFromRTF; TextOf joins the runs it delivers
 * where only the characters matter. The cases after the round trip cover foreign markup, the reach
 * of style changes and input that must be refused.
 */
#include "core/text/rtf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string TextOf(const std::vector<LRichTextRun>& runs) {
  std::string text;
  for (const LRichTextRun& run : runs) text += run.text;
  return text;
}

bool Read(const std::string& rtf, std::vector<LRichTextRun>& runs) {
  return LRichTextFromRTF(rtf.data(), rtf.size(), runs);
}

TEST(RtfTest, StylesRoundTrip) {
  LRichTextStyle bold;
  bold.bold = true;
  LRichTextStyle red;
  red.colour = 0xFF0000;
  red.pointSize = 20;
  red.underline = true;
  // Neighbouring runs differ in style, so their number can survive the trip. The third holds a
  // line break, a tab, braces and a backslash, all of which RTF has to escape or spell as control
  // words.
  const std::vector<LRichTextRun> runs = {{"a", {}}, {"b", bold}, {"c\nd\te {x} \\", red}, {"\xE2\x82\xAC caf\xC3\xA9", {}}};
  const std::string rtf = LRichTextToRTF(runs, "DejaVu Sans", 13);
  std::vector<LRichTextRun> back;
  ASSERT_TRUE(Read(rtf, back)) << rtf;
  ASSERT_EQ(back.size(), runs.size()) << rtf;
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(back[i].text, runs[i].text) << i;
    EXPECT_EQ(back[i].style.bold, runs[i].style.bold) << i;
    EXPECT_EQ(back[i].style.underline, runs[i].style.underline) << i;
    EXPECT_EQ(back[i].style.colour, runs[i].style.colour) << i;
  }
  // Only this run sets a size of its own, so the loop above leaves sizes out.
  EXPECT_EQ(back[2].style.pointSize, 20);
}

TEST(RtfTest, ReaderOfOtherWriters) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  const Case cases[] = {
      // Destinations it does not know are skipped, \* ones too.
      {"{\\rtf1{\\fonttbl{\\f0 Times;}}{\\info{\\title T}}{\\*\\unknown z}A}", "A"},
      // Hex escapes are Windows-1252; \u takes its fallback character away.
      {"{\\rtf1 caf\\'e9 \\'80\\u8364?}", "caf\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC"},
      {"{\\rtf1\\uc2 \\u8364\\'80\\'80 x}", "\xE2\x82\xAC x"},
      // Surrogate pairs combine; a lone one is replaced.
      {"{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
      {"{\\rtf1 \\u-10179?x}", "\xEF\xBF\xBDx"},
      {"{\\rtf1 a\\par b\\line c\\tab d\\~e}", "a\nb\nc\td\xC2\xA0" "e"},
  };
  for (const Case& c : cases) {
    std::vector<LRichTextRun> runs;
    ASSERT_TRUE(Read(c.rtf, runs)) << c.rtf;
    EXPECT_EQ(TextOf(runs), c.text) << c.rtf;
  }
}

TEST(RtfTest, GroupsScopeStyles) {
  std::vector<LRichTextRun> runs;
  ASSERT_TRUE(Read("{\\rtf1 a{\\b b}c\\b d\\b0 e\\plain f}", runs));
  // Closing the group ends its bold, so c is plain again. After \b0, \plain changes nothing more,
  // so e and f share the fifth run.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].text, "a");
  EXPECT_EQ(runs[1].text, "b");
  EXPECT_TRUE(runs[1].style.bold);
  EXPECT_EQ(runs[2].text, "c");
  EXPECT_FALSE(runs[2].style.bold);
  EXPECT_EQ(runs[3].text, "d");
  EXPECT_TRUE(runs[3].style.bold);
  EXPECT_EQ(runs[4].text, "ef");
}

TEST(RtfTest, DamagedDocumentsAreRefused) {
  for (const char* rtf : {"", "plain text", "{\\rtf1 open", "}{\\rtf1 a}", "{\\rtf", "{\\rtf1 a\\'"}) {
    std::vector<LRichTextRun> runs;
    EXPECT_FALSE(Read(rtf, runs)) << rtf;
    EXPECT_TRUE(runs.empty()) << rtf;
  }
  // Deep nesting is refused, not followed.
  std::string deep = "{\\rtf1 ";
  // The braces balance, which leaves the depth as the only ground for refusal.
  deep.append(5000, '{');
  deep.append(5000, '}');
  deep += '}';
  std::vector<LRichTextRun> runs;
  EXPECT_FALSE(Read(deep, runs));
}

}  // namespace
