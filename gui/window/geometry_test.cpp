#include "gui/window/geometry.h"

#include <gtest/gtest.h>

namespace {

// A primary screen at scale 1, one to its right at scale 2 and one below it.
const std::vector<LScreenInfo> kScreens = {
    {{0, 0, 1920, 1080}, {0, 25, 1920, 1055}, 1.0},
    {{1920, 0, 1280, 800}, {1920, 0, 1280, 800}, 2.0},
    {{0, 1080, 1024, 768}, {0, 1080, 1024, 768}, 1.0},
};

}  // namespace

TEST(GeometryTest, PointsToScreenPixelsAcrossScreens) {
  struct Case {
    const char* name;
    LPointRect points;
    LPixelRect pixels;
    int screen;
  };
  const Case cases[] = {
      {"primary", {10, 20, 100, 50}, {10, 20, 110, 70}, 0},
      // Right of the primary: after the primary's pixel width, in its own scale.
      {"right screen", {1930, 10, 100, 50}, {1940, 20, 2140, 120}, 1},
      // Below the primary: after the primary's pixel height.
      {"lower screen", {5, 1100, 10, 10}, {5, 1100, 15, 1110}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LPixelRect pixels = LScreenRectToPixels(kScreens, c.points, -1);
    EXPECT_EQ(pixels.left, c.pixels.left);
    EXPECT_EQ(pixels.top, c.pixels.top);
    EXPECT_EQ(pixels.right, c.pixels.right);
    EXPECT_EQ(pixels.bottom, c.pixels.bottom);
    int screen = -1;
    const LPointRect back = LPixelsToScreenRect(kScreens, c.pixels, &screen);
    EXPECT_EQ(screen, c.screen);
    EXPECT_EQ(back, c.points);
  }
}

TEST(GeometryTest, WithoutScreensEverythingIsEmpty) {
  const std::vector<LScreenInfo> none;
  const LPixelRect pixels = LScreenRectToPixels(none, {1, 2, 3, 4}, -1);
  EXPECT_EQ(pixels.right - pixels.left, 0);
  int screen = 5;
  EXPECT_TRUE(LPixelsToScreenRect(none, {0, 0, 10, 10}, &screen).IsEmpty());
  EXPECT_EQ(screen, -1);
}

TEST(GeometryTest, ARectangleOnNoScreenGoesToTheLargestOverlap) {
  int screen = -1;
  // Straddles the primary and the right screen, mostly on the right one.
  LPixelsToScreenRect(kScreens, {1900, 100, 2400, 200}, &screen);
  EXPECT_EQ(screen, 1);
}

TEST(GeometryTest, ResizeEdgeCodes) {
  const LPointRect previous{100, 100, 400, 300};
  struct Case {
    const char* edge;
    LPointRect current;
    int code;
  };
  const Case cases[] = {
      {"left", {90, 100, 410, 300}, 1},        {"right", {100, 100, 410, 300}, 2},
      {"top", {100, 90, 400, 310}, 3},         {"bottom", {100, 100, 400, 310}, 6},
      {"top-left", {90, 90, 410, 310}, 4},     {"top-right", {100, 90, 410, 310}, 5},
      {"bottom-left", {90, 100, 410, 310}, 7}, {"bottom-right", {100, 100, 410, 310}, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LResizeEdgeCode(previous, c.current), c.code) << c.edge;
  }
}
