// The screen source's changed rectangles: merging, covering every pixel
// added with rectangles that never overlap, and the history's unions.
#include "media/video/screen_damage_rects.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Checks the rectangle list and the frame history through their public calls, comparing a list
// either as text or pixel by pixel. The text gives left, top, right and bottom of each rectangle
// in storage order, so an expected string pins down the order merging leaves behind as well as the
// boxes. History tests build on the same list type, since a walk back through frames adds each
// stored list into one result.
std::string Text(const LScreenDamageRects& list) {
  // A whole list has count -1, so without this branch the loop would run zero times and it would
  // read like an empty one.
  if (list.IsWhole()) return "whole";
  std::string text;
  for (int i = 0; i < list.count; ++i) {
    const LRectangle& r = list.rects[i];
    text += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
            std::to_string(r.bottom) + ")";
  }
  return text;
}

TEST(ScreenDamageRects, MergesWhatMeetsOrTouches) {
  const struct {
    const char* name;
    std::vector<LRectangle> added;
    const char* wanted;  // in list order
  } cases[] = {
      {"apart in the same rows", {{0, 0, 10, 10}, {20, 0, 30, 10}}, "(0,0,10,10)(20,0,30,10)"},
      {"overlapping", {{0, 0, 10, 10}, {5, 5, 15, 15}}, "(0,0,15,15)"},
      {"sharing an edge", {{0, 0, 10, 10}, {10, 2, 20, 8}}, "(0,0,20,10)"},
      {"rows below", {{0, 0, 10, 10}, {0, 10, 10, 12}}, "(0,0,10,12)"},
      {"corners only", {{0, 0, 10, 10}, {10, 10, 20, 20}}, "(0,0,10,10)(10,10,20,20)"},
      {"the grown box meets a third", {{0, 0, 10, 10}, {30, 0, 40, 10}, {8, 0, 32, 4}}, "(0,0,40,10)"},
      {"empty ones add nothing", {{5, 5, 5, 9}, {3, 3, 8, 3}}, ""},
  };
  // In the three-rectangle case, (8,0,32,4) first joins the left box to give (0,0,32,10), and only
  // the restarted walk then joins the right one to give (0,0,40,10).
  for (const auto& c : cases) {
    LScreenDamageRects list;
    for (const LRectangle& r : c.added) list.Add(r);
    EXPECT_EQ(Text(list), c.wanted) << c.name;
  }
  LScreenDamageRects whole;
  whole.SetWhole();
  whole.Add(LRectangle(0, 0, 4, 4));
  EXPECT_TRUE(whole.IsWhole());
  EXPECT_EQ(whole.GetArea(), -1);
  LScreenDamageRects list;
  list.Add(LRectangle(0, 0, 4, 4));
  list.AddAll(whole);
  EXPECT_TRUE(list.IsWhole());
}

// Many random rectangles, far more than the list holds: every pixel added
// is covered, no pixel twice, and the area is the pixels covered.
TEST(ScreenDamageRects, CoversEveryPixelAddedWithoutOverlap) {
  std::mt19937 random(11);
  const int w = 97, h = 61;
  for (int round = 0; round < 200; ++round) {
    LScreenDamageRects list;
    std::vector<uint8_t> added(size_t(w) * h, 0);
    // Up to 40 rectangles against kMax of 16, so rounds can reach the path that merges the
    // cheapest pair.
    const int n = 1 + int(random() % 40);
    for (int i = 0; i < n; ++i) {
      const int x = int(random() % w), y = int(random() % h);
      const LRectangle r(x, y, x + 1 + int(random() % 12), y + 1 + int(random() % 5));
      list.Add(r);
      for (int yy = r.top; yy < std::min(r.bottom, h); ++yy)
        for (int xx = r.left; xx < std::min(r.right, w); ++xx) added[size_t(yy) * w + xx] = 1;
    }
    // Checked first because a count of -1 would pass the limit below and skip the counting loop.
    ASSERT_FALSE(list.IsWhole());
    ASSERT_LE(list.count, LScreenDamageRects::kMax);
    // The margins hold rectangles that stick out of the picture: right is at most 96 + 12 = 108 of
    // 117 columns, bottom at most 60 + 5 = 65 of 71 rows. Bounding boxes never pass these
    // extremes.
    std::vector<int> covered(size_t(w + 20) * (h + 10), 0);
    int64_t pixels = 0;
    for (int i = 0; i < list.count; ++i) {
      const LRectangle& r = list.rects[i];
      for (int yy = r.top; yy < r.bottom; ++yy)
        for (int xx = r.left; xx < r.right; ++xx) {
          ++covered[size_t(yy) * (w + 20) + xx];
          ++pixels;
        }
    }
    // Both sides would count an overlapped pixel twice, so this checks the area sum alone; overlap
    // is caught by the per-pixel counts below.
    EXPECT_EQ(list.GetArea(), pixels) << "round " << round;
    for (int yy = 0; yy < h + 10; ++yy)
      for (int xx = 0; xx < w + 20; ++xx) {
        const int times = covered[size_t(yy) * (w + 20) + xx];
        ASSERT_LE(times, 1) << "overlap at " << xx << "," << yy << " round " << round << ": " << Text(list);
        // Covered pixels that were never added are allowed, as a bounding box can take in
        // unchanged ones.
        if (yy < h && xx < w && added[size_t(yy) * w + xx]) {
          ASSERT_EQ(times, 1) << "lost " << xx << "," << yy << " round " << round << ": " << Text(list);
        }
      }
  }
}

TEST(ScreenDamageRects, HistoryJoinsTheListsBetweenTwoFrames) {
  LScreenDamageRectHistory history;
  auto one = [](const LRectangle& r) {
    LScreenDamageRects list;
    list.Add(r);
    return list;
  };
  history.Add(10, 9, one({0, 0, 4, 4}));
  history.Add(11, 10, one({20, 0, 24, 4}));
  // The empty list still has to be stored: it is the link from 13 back to 11, and the walk from 14
  // would stop without it.
  history.Add(13, 11, LScreenDamageRects());  // nothing changed
  history.Add(14, 13, one({0, 30, 8, 31}));
  LScreenDamageRects rects;
  ASSERT_TRUE(history.RectsSince(10, 14, rects));
  // The walk runs from newest to oldest, 14, 13, 11, and stops on reaching 10, so frame 10's own
  // list is left out.
  EXPECT_EQ(Text(rects), "(0,30,8,31)(20,0,24,4)");
  rects.Clear();
  ASSERT_TRUE(history.RectsSince(9, 14, rects));
  EXPECT_EQ(rects.count, 3);
  rects.Clear();
  EXPECT_TRUE(history.RectsSince(14, 14, rects));
  EXPECT_EQ(rects.count, 0) << "a picture of the frame itself lacks nothing";
  // The walk goes 14, 13, 11, 10, 9 and finds no list for 9. Lists met before a failure stay in
  // the result, so it is cleared before its contents matter again.
  EXPECT_FALSE(history.RectsSince(12, 14, rects)) << "not a frame of the chain";
  EXPECT_FALSE(history.RectsSince(5, 14, rects)) << "older than the history";

  // A whole list on the way: nothing to follow through it.
  LScreenDamageRects whole;
  whole.SetWhole();
  history.Add(15, 14, whole);
  history.Add(16, 15, one({1, 1, 2, 2}));
  rects.Clear();
  EXPECT_FALSE(history.RectsSince(14, 16, rects));
  rects.Clear();
  // Succeeds because the list of 16 leads straight to 15, and the whole list stored under 15 is
  // never read.
  EXPECT_TRUE(history.RectsSince(15, 16, rects));

  // The oldest lists go once kFrames newer ones came.
  for (uint64_t s = 17; s < 17 + LScreenDamageRectHistory::kFrames; ++s) history.Add(s, s - 1, one({0, 0, 1, 1}));
  rects.Clear();
  // The 64 new lists, 17 to 80, replaced all earlier ones, including the one leading from 16 to
  // 15. Starting at 80, the walk gets back to 16 and no further.
  EXPECT_FALSE(history.RectsSince(15, 16 + LScreenDamageRectHistory::kFrames, rects));
  rects.Clear();
  EXPECT_TRUE(history.RectsSince(16, 16 + LScreenDamageRectHistory::kFrames, rects));
  history.Clear();
  rects.Clear();
  // Serial 31 was kept with 30 as its start until Clear, so this fails only because the serials
  // were reset.
  EXPECT_FALSE(history.RectsSince(30, 31, rects));
}

// A frame shown again under new numbers, more times than the history keeps
// lists: an older picture still follows back to its own frame.
TEST(ScreenDamageRects, HistoryFollowsAFrameShownAgainUnderNewNumbers) {
  LScreenDamageRectHistory history;
  LScreenDamageRects first, second;
  first.Add({0, 0, 4, 4});
  second.Add({10, 10, 12, 12});
  history.Add(10, 9, first);
  history.Add(11, 10, second);
  uint64_t last = 11;
  // 192 renumberings take the second list from 11 to 203. Each changes the serial in place and
  // leaves its start at 10, so no slot is used up and the first list survives.
  for (int n = 0; n < 3 * LScreenDamageRectHistory::kFrames; ++n, ++last) history.Renumber(last, last + 1);
  LScreenDamageRects rects;
  ASSERT_TRUE(history.RectsSince(10, last, rects));
  EXPECT_EQ(Text(rects), "(10,10,12,12)");
  rects.Clear();
  ASSERT_TRUE(history.RectsSince(9, last, rects));
  EXPECT_EQ(rects.count, 2);
  rects.Clear();
  EXPECT_FALSE(history.RectsSince(11, last, rects)) << "that number is the frame's no more";
  rects.Clear();
  // Equal frame numbers succeed before any stored list is looked up.
  EXPECT_TRUE(history.RectsSince(last, last, rects));
  EXPECT_EQ(rects.count, 0);
}

}  // namespace
