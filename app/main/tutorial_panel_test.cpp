// The tutorial panel on an offscreen window: the banner's parts, the
// press-and-release rules of banner and close box, and the page a banner
// click opens (through a stand-in xdg-open that logs its arguments).
#include "app/main/tutorial_panel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

namespace {

class TutorialPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    home = MakeFreshHome("movra-tutorial");
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(LUserSettingSetString("Services", "MainWebHost", "127.0.0.1:9"));
    // The browser: a script that logs its arguments.
    bin = home + "/bin";
    mkdir(bin.c_str(), 0700);
    log = home + "/opened.txt";
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log << "'\n";
    script.close();
    chmod((bin + "/xdg-open").c_str(), 0700);
    path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    ASSERT_TRUE(owner.CreateResizableWindow(800, 600));
    ASSERT_TRUE(panel.Open(&owner, 10, 10));
  }
  void TearDown() override {
    panel.ClosePanel();
    owner.Destroy();
    setenv("PATH", path.c_str(), 1);
  }
  std::string Opened() {
    std::ifstream in(log);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string home, bin, log, path;
  LWindow owner;
  MovraTutorialNowInviteDialog panel;
};

}  // namespace

TEST_F(TutorialPanelTest, PartsFollowTheSize) {
  MovraTutorialNowInvitePaintControl& c = panel.GetControl();
  const auto X = [&](double u) { return int(u * owner.GetCharWidthPixels() + 0.5); };
  const auto Y = [&](double u) { return int(u * owner.GetCharHeightPixels() + 0.5); };
  const int w = int(owner.GetCharWidthPixels() * 26 + 0.5f), h = int(owner.GetCharHeightPixels() * 3 + 0.5f);
  EXPECT_EQ(c.GetWidth(), w);
  EXPECT_EQ(c.GetHeight(), h);
  const int a = X(0.9), b = X(1.0), g = (h - b) / 2;
  EXPECT_EQ(c.textArea.left, a + b);
  EXPECT_EQ(c.textArea.right, w - a - b);
  EXPECT_EQ(c.closeBox, LRectangle(w - g - b, g, w - g, g + b));
  EXPECT_EQ(c.closeHitArea, LRectangle(w - g - b - X(0.8), g - Y(0.4), w - g + X(0.8), g + b + Y(0.4)));
}

// The title stays clear of the close box: every white pixel of the banner
// outside the box (its X) lies left of the box's hit area, and the title
// is there.
TEST_F(TutorialPanelTest, TheTitleEndsBeforeTheCloseBox) {
  MovraTutorialNowInvitePaintControl& c = panel.GetControl();
  ASSERT_NE(c.GetView(), nullptr);
  // A banner narrower than the title at its full size (fonts differ from
  // one desktop to another).
  const int narrow = int(owner.GetCharWidthPixels() * 18 + 0.5);
  c.GetView()->resize(narrow, c.GetHeight());
  ASSERT_TRUE(LTestRunUntil([&] { return c.GetWidth() == narrow; }));
  const QImage shown = c.GetView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.width(), c.GetWidth());
  int textPixels = 0, rightmost = -1;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor color = shown.pixelColor(x, y);
      if (color.red() < 200 || color.green() < 200 || color.blue() < 200) continue;
      if (x >= c.closeBox.left - 5 && x <= c.closeBox.right + 5 && y >= c.closeBox.top - 5 && y <= c.closeBox.bottom + 5)
        continue;
      ++textPixels;
      rightmost = std::max(rightmost, x);
    }
  EXPECT_GT(textPixels, 50);
  EXPECT_LT(rightmost, c.closeHitArea.left);
  EXPECT_GT(rightmost, c.textArea.left + c.GetWidth() / 3) << "the title is cut short";
}

TEST_F(TutorialPanelTest, PressAndReleaseMustAgree) {
  MovraTutorialNowInvitePaintControl& c = panel.GetControl();
  const int bx = 30, by = 20;
  const int cx = (c.closeBox.left + c.closeBox.right) / 2, cy = (c.closeBox.top + c.closeBox.bottom) / 2;
  // Banner then close box, close box then banner: nothing.
  c.OnLButtonDown(bx, by);
  c.OnLButtonUp(cx, cy);
  c.OnLButtonDown(cx, cy);
  c.OnLButtonUp(bx, by);
  LRunLoopPumpEvents();
  EXPECT_TRUE(panel.IsOpen());
  EXPECT_EQ(Opened(), "");
  // Hovering the banner marks it; leaving clears it.
  c.OnMouseMove(bx, by);
  EXPECT_TRUE(c.bannerHovered);
  c.OnMouseMove(cx, cy);
  EXPECT_FALSE(c.bannerHovered);
  EXPECT_TRUE(c.closeHovered);
  // Close box pressed and released: the panel closes, no page.
  c.OnLButtonDown(cx, cy);
  c.OnLButtonUp(cx, cy);
  EXPECT_TRUE(LTestRunUntil([&] { return !panel.IsOpen(); }));
  EXPECT_EQ(Opened(), "");
}

TEST_F(TutorialPanelTest, BannerClickOpensThePageAndCloses) {
  MovraTutorialNowInvitePaintControl& c = panel.GetControl();
  c.OnLButtonDown(30, 20);
  c.OnLButtonUp(31, 21);
  EXPECT_TRUE(LTestRunUntil([&] { return !panel.IsOpen(); }));
  // The log is written by another process: nothing wakes the loop, so the
  // wait looks again every 20 ms.
  bool logged = false;
  for (int i = 0; i < 500 && !logged; ++i)
    logged = LTestRunUntil([&] { return Opened().find('\n') != std::string::npos; }, 20);
  EXPECT_TRUE(logged);
  EXPECT_EQ(Opened(), "https://127.0.0.1:9/capture/tutorial.html\n");
}
