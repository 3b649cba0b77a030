// The selection map's arithmetic between the map and the desktop.
#include "app/panels/selection_map.h"

#include <gtest/gtest.h>

namespace {

bool Same(const LRectangle& a, const LRectangle& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(SelectionMapFit, KeepsTheRectangleInsideTheMonitor) {
  // The origin is not 0 and the right edge differs from the width, so a fit that mixes up size and
  // position fails the cases.
  const LRectangle monitor(1920, 0, 3840, 1080);
  // Each pushed case keeps its size of 320 x 240: from 3700 to 4020 the left becomes 3840 - 320 =
  // 3520. Only the last one is cut, to the whole monitor.
  const struct {
    const char* name;
    LRectangle in, out;
  } cases[] = {
      {"inside", {2000, 100, 2320, 340}, {2000, 100, 2320, 340}},
      {"left of it", {1800, 100, 2120, 340}, {1920, 100, 2240, 340}},
      {"beyond the right", {3700, 100, 4020, 340}, {3520, 100, 3840, 340}},
      {"above it", {2000, -50, 2320, 190}, {2000, 0, 2320, 240}},
      {"below it", {2000, 1000, 2320, 1240}, {2000, 840, 2320, 1080}},
      {"larger than it", {0, -10, 5000, 2000}, {1920, 0, 3840, 1080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LRectangle got = LSelectionMapFit(c.in, monitor);
    EXPECT_TRUE(Same(got, c.out)) << got.left << "," << got.top << " " << got.right << "," << got.bottom;
  }
}

TEST(SelectionMapGeometry, MapsTheRectangleAndPointsToScale) {
  LSelectionMapGeometry g;
  // A scale of exactly 10 to 1, so no rounding enters the expected values of ToControl.
  g.monitor = LRectangle(0, 0, 1920, 1080);
  g.width = 192;
  g.height = 108;
  const LRectangle r = g.ToControl(LRectangle(200, 100, 520, 340));
  EXPECT_TRUE(Same(r, LRectangle(20, 10, 52, 34)));
  int x = 0, y = 0;
  g.ToDesktopForMove(96, 54, &x, &y);
  EXPECT_EQ(x, 960);
  EXPECT_EQ(y, 540);
  // Resizing scales by W - 1 and H - 1: the last pixel is the far edge.
  g.ToDesktopForResize(191, 107, &x, &y);
  EXPECT_EQ(x, 1920);
  EXPECT_EQ(y, 1080);
  // A second display's map is offset by its origin.
  g.monitor = LRectangle(1920, 0, 3840, 1080);
  g.ToDesktopForMove(0, 0, &x, &y);
  EXPECT_EQ(x, 1920);
  EXPECT_EQ(y, 0);
}

TEST(SelectionMapGeometry, HitTestFindsTheGrabbedEdges) {
  LSelectionMapGeometry g;
  // Both axes scale by exactly 0.1 with this size; at a width of 1920 the edge at 200 would fall
  // on 191 * 200 / 1920, cut to 19.
  g.monitor = LRectangle(0, 0, 1910, 1070);
  g.width = 192;  // (W - 1) / Mw = 0.1
  g.height = 108;
  const LRectangle r(200, 100, 520, 340);  // edges at 20, 52 and 10, 34
  const struct {
    const char* name;
    int x, y;
    bool left, right, top, bottom;
  } cases[] = {
      {"inside", 36, 20, false, false, false, false},
      {"left edge", 20, 20, true, false, false, false},
      {"right edge", 52, 20, false, true, false, false},
      {"top edge", 36, 10, false, false, true, false},
      {"bottom edge", 36, 34, false, false, false, true},
      {"top-left corner", 20, 10, true, false, true, false},
      {"bottom-right corner", 52, 34, false, true, false, true},
      {"top-right corner", 53, 9, false, true, true, false},
      {"outside", 80, 80, false, false, false, false},
      {"just past the grown rectangle", 18, 20, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With tolerance 2 an edge takes the pixels less than 2 away: (53, 9) is one pixel outside
    // both the right and the top edge and still grabs the corner, while x = 18 is 2 from the edge
    // at 20 and grabs nothing.
    const LSelectionMapEdges e = g.HitTest(r, c.x, c.y, 2);
    EXPECT_EQ(e.left, c.left);
    EXPECT_EQ(e.right, c.right);
    EXPECT_EQ(e.top, c.top);
    EXPECT_EQ(e.bottom, c.bottom);
  }
}

// A map less than 2 pixels wide or high grabs nothing and maps every point
// to the monitor's corner (its scale would divide by zero).
TEST(SelectionMapGeometry, ATinyMapGrabsNothing) {
  // One pair is small in width alone and one in height alone, so each half of the guard is tested
  // by itself.
  for (const auto& [w, h] : {std::pair{1, 50}, std::pair{50, 1}, std::pair{0, 0}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    LSelectionMapGeometry g;
    g.monitor = LRectangle(100, 50, 1920, 1080);
    g.width = w;
    g.height = h;
    EXPECT_FALSE(g.HitTest(LRectangle(100, 50, 1920, 1080), 0, 0, 2).Any());
    // -1 is not an expected answer, so the checks show that both outputs are written even when the
    // mapping returns early.
    int x = -1, y = -1;
    g.ToDesktopForResize(0, 0, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    g.ToDesktopForMove(0, 0, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
  }
}

}  // namespace
