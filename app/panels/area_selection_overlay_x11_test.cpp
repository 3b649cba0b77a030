// test-labels: x11
// The overlay on the test X server, driven with xdotool: it covers the
// display, takes the pointer and the keyboard, and returns what was drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/panels/area_selection_overlay.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

namespace {

std::function<void()> g_drive;
void Drive(void*) {
  if (g_drive) g_drive();
}

class AreaSelectionOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    movra_testing::MakeFreshHome("movra-area-overlay");
    LSettingSetDomain(kLSettingApplicationDomain);
    LSetAreaSelectionTestHooks({Drive, nullptr});
  }
  void TearDown() override {
    LSetAreaSelectionTestHooks({});
    g_drive = nullptr;
  }
  static std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
};

TEST_F(AreaSelectionOverlayTest, AClickWithoutDraggingGives24x24AroundIt) {
  g_drive = [] { LTestXdotool("mousemove --sync " + At(301, 201) + " click 1"); };
  LRectangle rect(0, 0, 640, 480);
  EXPECT_TRUE(AreaSelectionOverlay::Run(&rect, 1, false));
  EXPECT_EQ(rect.left, 300 - 12);
  EXPECT_EQ(rect.top, 200 - 12);
  EXPECT_EQ(rect.GetWidth(), 24);
  EXPECT_EQ(rect.GetHeight(), 24);
  EXPECT_EQ(LUserSettingGetInt("Settings", "CaptureMonitor", 0), 1);
}

TEST_F(AreaSelectionOverlayTest, ADragFromBottomRightToTopLeftIsNormalised) {
  g_drive = [] {
    LTestXdotool("mousemove --sync " + At(611, 451) + " mousedown 1");
    LTestXdotool("mousemove --sync " + At(400, 300) + " mousemove --sync " + At(210, 100) + " mouseup 1");
  };
  LRectangle rect;
  EXPECT_TRUE(AreaSelectionOverlay::Run(&rect, 1, false));
  EXPECT_EQ(rect.left, 210);
  EXPECT_EQ(rect.top, 100);
  EXPECT_EQ(rect.right, 610);
  EXPECT_EQ(rect.bottom, 450);
}

// The size label is drawn at the rectangle (its grey box just above the
// rectangle's top-right corner), not in the display's top-right corner.
TEST_F(AreaSelectionOverlayTest, TheSizeLabelIsDrawnAtTheRectangle) {
  QImage shot;
  g_drive = [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == "movraAreaSelectionOverlay")
        shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    LTestXdotool("key Escape");
  };
  LRectangle display;
  LGetDisplayRect(1, display);
  LRectangle rect(display.left + 400, display.top + 300, display.left + 800, display.top + 600);
  EXPECT_FALSE(AreaSelectionOverlay::Run(&rect, 1, true));
  ASSERT_FALSE(shot.isNull());
  // The label's grey (the rest lies under the edit mode's shade).
  const auto greyIn = [&](int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = std::max(0, top); y < std::min(bottom, shot.height()); ++y)
      for (int x = std::max(0, left); x < std::min(right, shot.width()); ++x)
        count += shot.pixelColor(x, y) == QColor(200, 200, 200);
    return count;
  };
  EXPECT_GT(greyIn(600, 240, 800, 296), 100);
  EXPECT_EQ(greyIn(shot.width() - 200, 0, shot.width(), 60), 0);
}

TEST_F(AreaSelectionOverlayTest, EscapeCancelsAndLeavesTheFittedRectangleEven) {
  g_drive = [] {
    if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS")) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "movraAreaSelectionOverlay")
          w->grab().save(QString(folder) + "/area-overlay-edit.png");
    }
    LTestXdotool("key Escape");
  };
  LRectangle display;
  LGetDisplayRect(1, display);
  LRectangle rect(display.right - 101, 10, display.right + 400, 61);
  EXPECT_FALSE(AreaSelectionOverlay::Run(&rect, 1, true));
  // Moved inside the display, then cut to an even 500 x 50.
  EXPECT_EQ(rect.left, display.right - 501);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.right, display.right - 1);
  EXPECT_EQ(rect.bottom, 60);
}

}  // namespace
