// The selection map of the main window on the test X server with its window
// manager: the capture rectangle is moved and resized with the mouse on the
// map, as a user drags it, and the messages the map sends are logged.
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "app/panels/selection_map.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class SelectionMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-selection-map");
    StoreRecordingPresets({{"WarnShortMovie", "0"},
                           {"MinimizeOnScreenCapture", "0"},
                           {"FullScreenSelected", "0"},
                           {"Zoom", "100"},
                           {"FollowCursor", "0"}});
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
    OpenMainWindow(window, false);
    map = window->GetSelectionMap();
    ASSERT_NE(map, nullptr);
    view = window->GetControlView(kCtlSelectionMap);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible() && map->GetWidth() > 20 && map->GetHeight() > 20; }))
        << map->GetWidth() << "x" << map->GetHeight();
    // Every message of the map is logged on its way to the window.
    auto deliver = map->sendMessage;
    ASSERT_TRUE(bool(deliver));
    map->sendMessage = [this, deliver](uint32_t code, intptr_t x, intptr_t y, LRectangle* rect) {
      messages.push_back(int(code));
      deliver(code, x, y, rect);
    };
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    LSetMessageBoxHook(nullptr);
  }
  // The pointer to a point of the map (its pixels; the test server's scale
  // is 1).
  void MoveTo(int x, int y) {
    const QPoint p = view->mapToGlobal(QPoint(x, y));
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()));
  }
  // Drags from one point of the map to another in a few steps.
  void Drag(int x0, int y0, int x1, int y1) {
    MoveTo(x0, y0);
    ASSERT_TRUE(LTestRunUntil([&] { return view->underMouse(); }, 10000));
    LTestXdotool("mousedown 1");
    ASSERT_TRUE(LTestRunUntil([&] { return map->GetDragMode() != 0; }, 10000)) << "the press grabbed nothing";
    for (int step = 1; step <= 4; ++step) MoveTo(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
    LTestXdotool("mouseup 1");
    ASSERT_TRUE(LTestRunUntil([&] { return map->GetDragMode() == 0; }, 10000));
  }
  static LRectangle Stored() {
    LRectangle r;
    SettingsGetScreenCaptureRect(&r);
    return r;
  }
  // Waits until the window took the map's last message in.
  bool WaitStored(const LRectangle& want) {
    return LTestRunUntil(
        [&] {
          const LRectangle r = Stored();
          return r.left == want.left && r.top == want.top && r.right == want.right && r.bottom == want.bottom;
        },
        10000);
  }
  static std::string Text(const LRectangle& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

  std::string home;
  std::vector<std::string> boxes;
  std::vector<int> messages;
  std::unique_ptr<MainDialog> window;
  LPaintControlSelectionMap* map = nullptr;
  QWidget* view = nullptr;
};

// A drag inside the rectangle moves it by the scaled amount: its centre
// goes where the pointer was let go, its size stays.
TEST_F(SelectionMapTest, ADragInsideMovesTheCaptureRectangle) {
  const LSelectionMapGeometry g = map->GetGeometry();
  ASSERT_GT(g.monitor.GetWidth(), 0);
  const LRectangle before = Stored();
  ASSERT_EQ(Text(before), "200,200-520,440");
  const LRectangle shown = g.ToControl(before);
  const int x0 = (shown.left + shown.right) / 2, y0 = (shown.top + shown.bottom) / 2;
  const int x1 = x0 + g.width / 4, y1 = y0 + g.height / 4;
  Drag(x0, y0, x1, y1);
  int cx = 0, cy = 0;
  g.ToDesktopForMove(x1, y1, &cx, &cy);
  const LRectangle want(cx - 160, cy - 120, cx + 160, cy + 120);
  ASSERT_TRUE(WaitStored(want)) << Text(Stored()) << " instead of " << Text(want);
  // Several moves while dragging, then the centre twice at the end.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[messages.size() - 2], kSelectionMapMoving);
  EXPECT_EQ(messages.back(), kSelectionMapMoved);
  for (int code : messages) EXPECT_TRUE(code == kSelectionMapMoving || code == kSelectionMapMoved) << code;
  // The map shows where the area went and its tip says it.
  EXPECT_EQ(Text(map->GetCaptureRect()), Text(want));
  const std::string tip =
      "Left:" + std::to_string(want.left) + ", Top:" + std::to_string(want.top) + ", Width:320, Height:240";
  EXPECT_TRUE(LTestRunUntil([&] { return view->toolTip().toStdString() == tip; }, 10000))
      << view->toolTip().toStdString();
  EXPECT_EQ(Setting("FullScreenSelected"), "0");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A drag of an edge resizes the rectangle to the point let go, but never
// below 24 pixels.
TEST_F(SelectionMapTest, ADragOfAnEdgeResizesTheCaptureRectangle) {
  const LSelectionMapGeometry g = map->GetGeometry();
  const LRectangle before = Stored();
  const int mw = g.monitor.GetWidth(), mh = g.monitor.GetHeight();
  // The right edge where the hit test puts it, half-way down.
  const int right = int(int64_t(g.width - 1) * (before.right - g.monitor.left) / mw);
  const int middle = int(int64_t(g.height - 1) * ((before.top + before.bottom) / 2 - g.monitor.top) / mh);
  const int x1 = right + g.width / 8;
  Drag(right, middle, x1, middle);
  int dx = 0, dy = 0;
  g.ToDesktopForResize(x1, middle, &dx, &dy);
  const LRectangle want(before.left, before.top, dx, before.bottom);
  ASSERT_TRUE(WaitStored(want)) << Text(Stored()) << " instead of " << Text(want);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(std::vector<int>(messages.end() - 3, messages.end()),
            (std::vector<int>{kSelectionMapResized, kSelectionMapMoving, kSelectionMapMoved}));

  // The left edge follows the pointer while 24 pixels or more are left,
  // and does not move when they would not be.
  const LRectangle now = Stored();
  auto column = [&](int desktop) { return int(int64_t(g.width - 1) * (desktop - g.monitor.left) / mw); };
  messages.clear();
  const int x2 = column(now.right - 100);
  Drag(column(now.left), middle, x2, middle);
  g.ToDesktopForResize(x2, middle, &dx, &dy);
  ASSERT_GE(now.right - dx, kSelectionMapMinimumSize);
  const LRectangle narrower(dx, now.top, now.right, now.bottom);
  ASSERT_TRUE(WaitStored(narrower)) << Text(Stored()) << " instead of " << Text(narrower);
  messages.clear();
  Drag(column(narrower.left), middle, column(narrower.right + 200), middle);
  ASSERT_TRUE(LTestRunUntil([&] { return !messages.empty() && messages.back() == kSelectionMapMoved; }, 10000));
  EXPECT_TRUE(WaitStored(narrower)) << Text(Stored()) << " instead of " << Text(narrower);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// With the background variant the map shows the picture of the display
// under the rectangle, taken when the window made the map and fitted to the
// map; without it (nor "ShowBackScreen") no picture is taken.
TEST_F(SelectionMapTest, ThePictureOfTheDisplayLiesUnderTheMapWithItsVariant) {
  for (bool on : {false, true}) {
    window->Shutdown();
    window.reset();
    ASSERT_TRUE(
        LUserSettingSetString("Software", "SVar", on ? "DdcxMOVRABgimageselmapon" : "DdcxMOVRABgimageselmapoff"));
    OpenMainWindow(window, false);
    map = window->GetSelectionMap();
    ASSERT_NE(map, nullptr);
    if (on) break;
    EXPECT_FALSE(map->HasBackgroundImage());
  }
  view = window->GetControlView(kCtlSelectionMap);
  ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible() && map->GetWidth() > 20; }));
  ASSERT_TRUE(map->HasBackgroundImage());
  map->UpdateNow();
  const QImage& picture = map->GetBackgroundImage(false);
  LRectangle display;
  LGetDisplayRect(1, display);
  // Scaled to the map keeping the display's proportions.
  EXPECT_LE(std::abs(picture.width() - map->GetWidth()), 1) << picture.width() << " " << map->GetWidth();
  EXPECT_LE(std::abs(picture.height() - map->GetHeight()), 1) << picture.height() << " " << map->GetHeight();
  EXPECT_NEAR(double(picture.width()) / picture.height(), double(display.GetWidth()) / display.GetHeight(), 0.05);
}

}  // namespace
