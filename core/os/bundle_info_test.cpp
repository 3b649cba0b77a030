/*
 * Checks the version order on a table of pairs, and the version reader on a bundle folder built
 * step by step in a temporary place.
 */
#include "core/os/bundle_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/testing/test_support.h"

// Equal values with different zeros must give 0 in both directions, and the run of twenty digits
// exceeds 64 bits, so it passes only if runs are compared as text.
TEST(BundleInfo, VersionsCompareByTheValueOfTheirDigitRuns) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"13.10", "13.9", 1}, {"13.3", "13.03", 0}, {"13.03", "13.3", 0}, {"2.10", "2.9", 1},
      {"1.0", "1.0.1", -1}, {"0", "13.03", -1},   {"13.03", "0", 1},    {"10", "9", 1},
      {"1.2a", "1.2b", -1}, {"", "", 0},          {"1.000", "1.0", 0},  {"99999999999999999999", "1", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(LCompareVersionStrings(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(BundleInfo, ReadsTheVersionOfABundleAndNothingFromABrokenOne) {
  std::string dir = movra_testing::MakeTempFolder("bundle-info");
  ASSERT_FALSE(dir.empty());
  std::string bundle = dir + "/Some.driver";
  ASSERT_EQ(mkdir(bundle.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((bundle + "/Contents").c_str(), 0700), 0);
  std::string version;
  // The bundle has its Contents folder but no Info.plist yet.
  EXPECT_FALSE(LBundleGetVersion(bundle.c_str(), version));
  movra_testing::WriteFile(bundle + "/Contents/Info.plist",
                                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                       "<key>CFBundleVersion</key><string>13.10</string></dict></plist>");
  ASSERT_TRUE(LBundleGetVersion(bundle.c_str(), version));
  EXPECT_EQ(version, "13.10");
  movra_testing::WriteFile(bundle + "/Contents/Info.plist",
                                       "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><integer>3</integer>"
                                       "</dict></plist>");
  // The key is there but holds an integer, which is not accepted as a version text.
  EXPECT_FALSE(LBundleGetVersion(bundle.c_str(), version));
  // version held "13.10" from the read before, so this shows that a failed read clears it.
  EXPECT_EQ(version, "");
  movra_testing::RemoveTree(dir);
}
