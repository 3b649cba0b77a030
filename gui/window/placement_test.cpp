/*
 * Checks that a window's position, size and maximized state come back from the user settings. The
 * fixture points the settings at a temporary folder for each test, so a test starts without stored
 * values. One test chains whole sessions through RunOnce, where one session's save feeds the next
 * one's restore. The others write the stored values by hand, restore them into a shown window and
 * read the resulting frame.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/geometry.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

constexpr const char* kSection = "PlacementTest";

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    m_folder = movra_testing::MakeTempFolder("movra-placement");
    ASSERT_FALSE(m_folder.empty());
    // The last argument overwrites a value already in the environment, which keeps the user's own
    // configuration folder out of the test.
    setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
  }
  void TearDown() override { movra_testing::RemoveTree(m_folder); }

  // One start of the program: a sizable window with a status bar restores
  // its placement, the user may move it, and it saves on the way out.
  struct Frame {
    int x, y, width, height;
  };
  Frame RunOnce(const std::function<void(LWindow&)>& whileShown) {
    LWindow window;
    EXPECT_TRUE(window.CreateResizableWindow(500, 400));
    window.CreateStaticText(kLStatusBarControlId, "status");
    window.ShowModeless(nullptr, 0, true);
    window.RestorePlacement(kSection, 640, 480, 200, 150, false);
    QCoreApplication::processEvents();
    // An empty function tests false, so a restart passes nullptr to leave the window where the
    // restore put it.
    if (whileShown) whileShown(window);
    Frame frame{};
    // The frame is read while the window still exists; Destroy comes last.
    window.GetScreenPosition(&frame.x, &frame.y);
    window.GetWindowSize(&frame.width, &frame.height);
    window.SavePlacement(kSection);
    window.Destroy();
    return frame;
  }

  std::string m_folder;
};

}  // namespace

TEST_F(PlacementTest, PlacementSurvivesRestartsWithoutGrowing) {
  const Frame first = RunOnce([](LWindow& window) { window.MoveWindow(123, 77, 500, 355); });
  EXPECT_EQ(first.x, 123);
  EXPECT_EQ(first.y, 77);
  EXPECT_EQ(first.width, 500);
  EXPECT_EQ(first.height, 355);
  // The stored height leaves the status bar out; restoring adds it back.
  EXPECT_EQ(LUserSettingGetInt(kSection, "Height", 0), 355 - 30);
  // Repeating the restart exposes drift: if saving did not take off the 30 that restoring adds,
  // the height would go 355, 385, 415 instead of staying at 355.
  for (int restart = 0; restart < 3; ++restart) {
    const Frame again = RunOnce(nullptr);
    EXPECT_EQ(again.x, 123);
    EXPECT_EQ(again.y, 77);
    EXPECT_EQ(again.width, 500);
    EXPECT_EQ(again.height, 355) << "restart " << restart;
  }
  // The default of -1 differs from both real states, so 0 proves that the value was written.
  EXPECT_EQ(LUserSettingGetInt(kSection, "Maximized", -1), 0);
}

TEST_F(PlacementTest, StoredValuesAreKeptOnTheScreen) {
  // A throwaway window supplies the visible screen area, so the expected values below fit whatever
  // screen the test runs on.
  LWindow probe;
  ASSERT_TRUE(probe.CreateDialogWindow(10, 10));
  const LPixelRect area = LGetWindowScreenVisibleRect(probe.GetHandle());
  probe.Destroy();

  struct Case {
    const char* name;
    int x, y, width, height;
    int minWidth, minHeight;
    int expectX, expectY, expectWidth, expectHeight;
  };
  const int areaWidth = area.right - area.left;
  const int areaHeight = area.bottom - area.top;
  // The minimum is applied first and the screen limits the result: 20x20 with a minimum of 300x200
  // gives 300x200, but a minimum 500 beyond the screen ends at the screen's own size. For an area
  // from 0 to 1920, the first case moves x from 5000 to 1320.
  const Case cases[] = {
      {"far right ends at the screen's right edge", 5000, 100, 600, 300, 100, 100, area.right - 600, 100, 600, 300},
      {"below the minimum uses the minimum", 50, 60, 20, 20, 300, 200, 50, 60, 300, 200},
      {"a minimum beyond the screen is the screen", area.left, area.top, 100, 100, areaWidth + 500, areaHeight + 500,
       area.left, area.top, areaWidth, areaHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LUserSettingSetInt(kSection, "X", c.x));
    ASSERT_TRUE(LUserSettingSetInt(kSection, "Y", c.y));
    ASSERT_TRUE(LUserSettingSetInt(kSection, "Width", c.width));
    ASSERT_TRUE(LUserSettingSetInt(kSection, "Height", c.height));
    ASSERT_TRUE(LUserSettingSetString(kSection, "Maximized", "0"));
    LWindow window;
    ASSERT_TRUE(window.CreateResizableWindow(400, 300));
    window.ShowModeless(nullptr, 0, true);
    window.RestorePlacement(kSection, 640, 480, c.minWidth, c.minHeight, false);
    int x = 0, y = 0, width = 0, height = 0;
    window.GetScreenPosition(&x, &y);
    window.GetWindowSize(&width, &height);
    EXPECT_EQ(x, c.expectX);
    EXPECT_EQ(y, c.expectY);
    EXPECT_EQ(width, c.expectWidth);
    EXPECT_EQ(height, c.expectHeight);
    window.Destroy();
  }
}

TEST_F(PlacementTest, MaximizedWinsOverThePosition) {
  // With "1" the default passed below is false, so only the stored value can maximize the window;
  // with "" the default is true.
  for (const char* stored : {"1", ""}) {
    SCOPED_TRACE(stored);
    ASSERT_TRUE(LUserSettingSetString(kSection, "Maximized", stored));
    ASSERT_TRUE(LUserSettingSetInt(kSection, "X", 300));
    LWindow window;
    ASSERT_TRUE(window.CreateResizableWindow(400, 300));
    window.ShowModeless(nullptr, 0, true);
    // An empty value takes the caller's default.
    window.RestorePlacement(kSection, 640, 480, 100, 100, stored[0] == 0);
    EXPECT_TRUE(window.GetNativeWindow()->isMaximized());
    window.Destroy();
  }
}
