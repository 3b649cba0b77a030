/*
 * Checks LGetFontFamilies against the fonts of the machine it runs on: order, uniqueness and the
 * removal of old entries, then the whole set against fc-list. DejaVu Sans and DejaVu Sans Mono
 * must be installed.
 */
#include "core/os/font_list.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <strings.h>

TEST(FontList, InstalledFamiliesSortedOnceEach) {
  LStringListTemplate<char> list;
  list.Add("stale");
  ASSERT_TRUE(LGetFontFamilies(list));
  std::set<std::string> ours;
  for (uint64_t i = 0; i < list.GetCount(); i++) {
    EXPECT_TRUE(ours.insert(list[i]).second) << "twice: " << list[i];
    if (i > 0) {
      EXPECT_LE(strcasecmp(list[i - 1], list[i]), 0) << list[i - 1] << " / " << list[i];
    }
  }
  EXPECT_EQ(ours.count("stale"), 0u);
  EXPECT_EQ(ours.count("DejaVu Sans"), 1u);
  EXPECT_EQ(ours.count("DejaVu Sans Mono"), 1u);

  // Every family fontconfig's own tool lists is there.
  FILE* pipe = popen("fc-list --format '%{family[0]}\\n' 2>/dev/null", "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> theirs;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::string family = line;
    while (!family.empty() && family.back() == '\n') family.pop_back();
    // A family with several fonts is printed several times; the set keeps it once.
    if (!family.empty()) theirs.insert(family);
  }
  pclose(pipe);
  // Only the comparison is skipped here; the checks above have already run.
  if (theirs.empty()) GTEST_SKIP() << "fc-list is not installed";
  EXPECT_EQ(ours, theirs);
}
