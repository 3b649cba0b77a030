// The control frame at a backing scale of 2 (Qt's device pixel ratio 2).
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/controls/controls.h"
#include "gui/window/window_test_app.h"

namespace {

TEST(ControlsScale2Test, PixelRectanglesAndInsets) {
  setenv("QT_SCALE_FACTOR", "2", 1);
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(800, 600));
  ASSERT_EQ(window.GetBackingScale(), 2);

  // Origins rounded half up, sizes truncated.
  window.CreateStaticText(1, "Text");
  LSetViewFramePoints(window.GetControlView(1), {5.3, 10.2, 50.7, 20.7});
  int x = 0, y = 0, w = 0, h = 0;
  window.GetControlRect(1, &x, &y, &w, &h);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(w, 101);
  EXPECT_EQ(h, 41);

  // A separator 200 points long and one point high, aligned to pixels.
  window.CreateSeparatorAt(2, 10, 50, 200);
  EXPECT_EQ(LGetViewFramePoints(window.GetControlView(2)), (LPointRect{10, 50, 200, 1}));

  // A light push button grows by 24 by 6 pixels.
  window.DisableDarkTheme();
  window.CreatePushButton(3, "Push");
  window.MoveControl(3, 100, 50, 80, 20);
  window.GetControlRect(3, &x, &y, &w, &h);
  EXPECT_EQ(x, 88);
  EXPECT_EQ(y, 48);
  EXPECT_EQ(w, 104);
  EXPECT_EQ(h, 26);

  // The slider of CreateTrackBarAt is 1.29 character cells high.
  window.SetCharacterMetrics(16, 34, 8, 17);
  window.CreateTrackBarAt(4, "", 10, 10, 100, 0, 10);
  window.GetControlRect(4, &x, &y, &w, &h);
  EXPECT_EQ(h, 44);
  window.Destroy();
}

}  // namespace
