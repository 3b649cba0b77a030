/*
 * Checks the viewer's arithmetic with plain numbers, so no window or display is needed. The tests
 * of the view fill an LImageViewState by hand and pass it through LImageViewCompute, which returns
 * the layout and writes the settled origin and centre back into the state. Panning and zooming
 * therefore follow a cycle: change the state, compute, then read the state or the returned view.
 * Opening sizes and wheel steps need no state and are checked from tables.
 */
#include "gui/viewer/image_view_geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageViewGeometry, InitialSizeFitsEightyPercentOfTheScreen) {
  struct Case {
    int screenW, screenH, imageW, imageH;
    float charW, charH;
    int width, height, percent;
  } cases[] = {
      // 2048 x 1280 available: scale 1280 / 3000.
      {2560, 1600, 4000, 3000, 7, 16, 1707, 1280, 42},
      // Never enlarged; at least 20 x 10 character cells.
      {1920, 1080, 16, 16, 7, 16, 140, 160, 100},
      {1920, 1080, 16, 16, 5, 12.5f, 100, 125, 100},
      {1920, 1080, 800, 600, 7, 16, 800, 600, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.imageW << "x" << c.imageH);
    const LImageViewInitialSize s =
        LImageViewComputeInitialSize(c.screenW, c.screenH, c.imageW, c.imageH, c.charW, c.charH);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    // The cast drops the fraction, so 1280 / 3000 = 0.4267 counts as 42, while the width 4000 x
    // 0.4267 = 1706.7 is expected rounded up to 1707.
    EXPECT_EQ(int(100 * s.scale), c.percent);
  }
}

TEST(ImageViewGeometry, SmallImageIsCentredWithoutScrollBars) {
  LImageViewState state;
  state.imageWidth = state.imageHeight = 16;
  state.zoom = 1;
  state.keepCentre = true;
  state.centreX = state.centreY = 8;
  const LImageView view = LImageViewCompute(state, 140, 120, 15);
  EXPECT_FALSE(view.horizontalBar);
  EXPECT_FALSE(view.verticalBar);
  EXPECT_EQ(view.viewWidth, 140);
  // 140 pixels over 16: 62 on each side.
  EXPECT_EQ(view.visible.left, -62);
  EXPECT_EQ(view.visible.right, 78);
  // Vertically 120 - 16 leaves 104 pixels, 52 on each side. Negative coordinates mean the view
  // begins outside the image.
  EXPECT_EQ(view.visible.top, -52);
  EXPECT_EQ(state.originX, -62);
  // The request to keep the centre lasts for one computation; a caller that wants it again must
  // set it again.
  EXPECT_FALSE(state.keepCentre);
}

TEST(ImageViewGeometry, ScrollBarsAppearWhereTheImageDoesNotFit) {
  struct Case {
    int imageW, imageH, viewW, viewH;
    bool horizontal, vertical;
    int viewWidth, viewHeight;
  } cases[] = {
      {1000, 100, 400, 300, true, false, 400, 285},
      {100, 1000, 400, 300, false, true, 385, 300},
      {1000, 1000, 400, 300, true, true, 385, 285},
      // Taking the horizontal bar's height makes the height too small too.
      {1000, 290, 400, 300, true, true, 385, 285},
      {300, 200, 400, 300, false, false, 400, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.imageW << "x" << c.imageH);
    LImageViewState state;
    state.imageWidth = c.imageW;
    state.imageHeight = c.imageH;
    state.zoom = 1;
    const LImageView view = LImageViewCompute(state, c.viewW, c.viewH, 15);
    EXPECT_EQ(view.horizontalBar, c.horizontal);
    EXPECT_EQ(view.verticalBar, c.vertical);
    EXPECT_EQ(view.viewWidth, c.viewWidth);
    EXPECT_EQ(view.viewHeight, c.viewHeight);
    // With a horizontal bar the view may not start left of the image; without one a negative left
    // edge is the centring margin.
    EXPECT_GE(view.visible.left, c.horizontal ? 0 : -c.viewW);
  }
}

TEST(ImageViewGeometry, FitZoomIsCappedAtFive) {
  LImageViewState state;
  state.imageWidth = 10;
  state.imageHeight = 20;
  // The sides alone would allow min(400 / 10, 300 / 20) = 15, so the cap decides here; in the next
  // case min(4, 1.5) = 1.5 lies below it.
  EXPECT_DOUBLE_EQ(state.GetFitZoom(400, 300), 5);
  EXPECT_DOUBLE_EQ(state.GetFitZoom(40, 30), 1.5);
  state.zoom = 0;
  // A zoom of 0 selects the fit zoom 1.5: 40 / 1.5 = 26.7 is cut to 26 image pixels and 30 / 1.5
  // gives 20.
  EXPECT_EQ(state.GetVisibleRect(40, 30), LRectangle(0, 0, 26, 20));
}

TEST(ImageViewGeometry, DraggingRightStopsAtTheImagesLeftEdge) {
  LImageViewState state;
  state.imageWidth = 1000;
  state.imageHeight = 1000;
  state.zoom = 2;
  state.originX = 100;
  state.originY = 100;
  // At zoom 2 the image measures 2000 view pixels a side, so both 15 pixel bars appear and the
  // control is 385 x 385, the size passed to each pan below.
  LImageViewCompute(state, 400, 400, 15);
  const int before = state.originX;
  LImageViewPan(state, 60, 0, 385, 385);  // 60 view pixels = 30 image pixels
  LImageViewCompute(state, 400, 400, 15);
  EXPECT_EQ(state.originX, before - 30);
  // Ten more pans ask for 300 image pixels, more than the distance left, so the origin has to stop
  // at 0.
  for (int i = 0; i < 10; i++) {
    LImageViewPan(state, 60, 0, 385, 385);
    LImageViewCompute(state, 400, 400, 15);
  }
  EXPECT_EQ(state.originX, 0);
  // And the other way it stops at the right edge.
  for (int i = 0; i < 100; i++) {
    // Each step asks for 200 image pixels, so the loop runs far past the image's width of 1000 and
    // only the clamping can stop it.
    LImageViewPan(state, -400, 0, 385, 385);
    LImageViewCompute(state, 400, 400, 15);
  }
  // 385 view pixels at zoom 2 show 192 whole image pixels, so the last origin is 1000 - 192 = 808.
  EXPECT_EQ(state.originX + int(385 / 2.0), 1000);
}

TEST(ImageViewGeometry, ZoomingKeepsTheCentre) {
  LImageViewState state;
  state.imageWidth = 4000;
  state.imageHeight = 3000;
  state.zoom = 0.5;
  state.keepCentre = true;
  state.centreX = 1200;
  state.centreY = 900;
  LImageView view = LImageViewCompute(state, 800, 600, 15);
  // The centre is read back after the first computation, since that is the point the second zoom
  // must hold. At zoom 0.5 the view spans about 1570 x 1170 image pixels around (1200, 900), which
  // lies within the image.
  const int cx = state.centreX, cy = state.centreY;
  state.zoom = 1;
  state.keepCentre = true;
  view = LImageViewCompute(state, 800, 600, 15);
  // Halving whole pixel edges can lose half a pixel, hence the tolerance of 1.
  EXPECT_NEAR((view.visible.left + view.visible.right) / 2, cx, 1);
  EXPECT_NEAR((view.visible.top + view.visible.bottom) / 2, cy, 1);
}

TEST(ImageViewGeometry, WheelZoomSteps) {
  struct Case {
    int current, delta, divisor, minimum, maximum, expected;
  } cases[] = {
      {50, 9, 10, 5, 100, 50},    // below the divisor: nothing
      {50, 80, 10, 5, 100, 58},   // 80 adds 8 %
      {50, -80, 10, 5, 100, 42},
      {98, 80, 10, 5, 100, 100},  // never above the maximum
      {6, -80, 10, 5, 100, 5},    // nor below the minimum
      {0, 80, 10, 5, 100, 8},     // without a zoom control the value starts at 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(LImageViewWheelZoom(c.current, c.delta, c.divisor, c.minimum, c.maximum), c.expected)
        << c.current << " " << c.delta;
}

}  // namespace
