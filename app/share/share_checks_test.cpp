/*
 * Runs the share checks on texts at and just past their limits, and compares both the answer and
 * the exact message. Titles and keywords go through tables of cases in which a null error means
 * accepted; the other tests call the functions directly. No account or network is used, and the
 * file paths are only taken apart as text.
 */
#include "app/share/share_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShareChecks, YouTubeTitles) {
  EXPECT_EQ(YouTubeLengthMeasure("A&B"), 7u);
  // Each quote counts 6, so 6 + 1 + 6 = 13.
  EXPECT_EQ(YouTubeLengthMeasure("\"x\""), 13u);
  struct Case {
    std::string title;
    const char* error;  // null: accepted
  } cases[] = {
      {std::string(100, 't'), nullptr},
      {std::string(101, 't'), "Title is too long"},
      {std::string(95, 't') + "&", nullptr},  // 100 once escaped
      {std::string(96, 't') + "&", "Title is too long"},
      {"", "Title required."},
      {"a <b>", "Title cannot contain < or > characters"},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, so an accepted title also proves that error is left untouched.
    std::string error;
    EXPECT_EQ(YouTubeCheckTitle(c.title.c_str(), error), c.error == nullptr) << c.title;
    EXPECT_EQ(error, c.error ? c.error : "") << c.title;
  }
}

TEST(ShareChecks, YouTubeKeywords) {
  struct Case {
    const char* text;
    const char* stored;
    const char* error;
  } cases[] = {
      {"one,,two", "one,two", nullptr},
      {"  one ,\ttwo  words , ", "one,two words", nullptr},
      {"", "", nullptr},
      {" a , bb", "", "Keyword is too short: a"},
      {"say \"hi\"", "", "Keywords cannot contain \", <, or > characters"},
      {"0123456789012345678901234567890", "",
       "Keyword is too long: '0123456789012345678901234567890'\nAll keywords should be ',' separated"},
  };
  for (const Case& c : cases) {
    std::string out, error;
    EXPECT_EQ(YouTubeCheckKeywords(c.text, out, error), c.error == nullptr) << c.text;
    // After a refusal out may hold the keywords before the bad one, so it is compared for accepted
    // cases only.
    if (!c.error) {
      EXPECT_EQ(out, c.stored) << c.text;
    }
    EXPECT_EQ(error, c.error ? c.error : "") << c.text;
  }
  // Keywords over 500 bytes in total are refused.
  std::string many;
  // Each keyword has 18 bytes, well under the limit of 30; with 29 commas the total is 30 * 18 +
  // 29 = 569. The comma at the end adds only an empty piece, which is dropped.
  for (int i = 0; i < 30; ++i) many += "keyword-number-" + std::to_string(100 + i) + ",";
  std::string out, error;
  EXPECT_FALSE(YouTubeCheckKeywords(many.c_str(), out, error));
  EXPECT_EQ(error, "Total length of keywords is too long");
}

TEST(ShareChecks, DescriptionsAreCleanedAndBounded) {
  // One leading blank goes, the three in the middle become two, and the trailing ones are removed.
  EXPECT_EQ(CollapseBlanks("  a   b  ", false), " a  b");
  EXPECT_EQ(CollapseBlanks("  a   b  ", true), "a  b");
  // Shared by all the calls below. An accepted text leaves error as it was, so the message is
  // compared only after a refusal.
  std::string out, error;
  EXPECT_FALSE(YouTubeCheckDescription("   ", out, error));
  EXPECT_EQ(error, "Description required.");
  EXPECT_TRUE(VimeoCheckDescription(std::string(5000, 'd').c_str(), out, error));
  EXPECT_EQ(out.size(), 5000u);
  EXPECT_FALSE(VimeoCheckDescription(std::string(5001, 'd').c_str(), out, error));
  EXPECT_EQ(error, "Description too long");
  // The '&' counts 5: 4995 + 5 is exactly 5000 and passes, 4996 + 5 is one too many.
  EXPECT_TRUE(YouTubeCheckDescription((std::string(4995, 'd') + "&").c_str(), out, error));
  EXPECT_FALSE(YouTubeCheckDescription((std::string(4996, 'd') + "&").c_str(), out, error));
}

TEST(ShareChecks, VimeoResolutionAndPassword) {
  const VimeoResolution hd = VimeoAutomaticResolution(1280, 720);
  EXPECT_EQ(hd.width, 1280);
  EXPECT_EQ(hd.height, 720);
  EXPECT_EQ(hd.videoKbps, 1024);
  EXPECT_EQ(hd.audioKbps, 64);
  EXPECT_EQ(VimeoAutomaticResolution(3000, 1000).videoKbps, 2048);
  EXPECT_EQ(VimeoAutomaticResolution(320, 240).videoKbps, 512);
  // Wider than every preset, so the loop runs to the end and the last row's rate stays.
  EXPECT_EQ(VimeoAutomaticResolution(5000, 3000).videoKbps, 4096);
  std::string error;
  EXPECT_FALSE(VimeoCheckPassword(3, "", error));
  EXPECT_EQ(error, "Password required.");
  EXPECT_TRUE(VimeoCheckPassword(3, "pw", error));
  EXPECT_TRUE(VimeoCheckPassword(0, "", error));
}

TEST(ShareChecks, CloudNamesTakeTheFilesExtension) {
  char name[260], remote[260];
  CloudSaveNames("holiday", "/home/u/Videos/clip.mp4", true, name, remote);
  EXPECT_STREQ(name, "holiday.mp4");
  EXPECT_STREQ(remote, "Movra/holiday.mp4");
  // An extension already typed is replaced by that of the local file, not added to.
  CloudSaveNames("holiday.avi", "/home/u/Videos/clip.mp4", false, name, remote);
  EXPECT_STREQ(name, "holiday.mp4");
  EXPECT_STREQ(remote, "holiday.mp4");
  CloudSaveNames("trips\\holiday", "/v/clip.mkv", false, name, remote);
  EXPECT_STREQ(remote, "trips/holiday.mkv");
}

}  // namespace
