// test-labels: x11
// Real pointer and key input on the X server (xdotool): a drag that leaves a
// control holding the capture keeps delivering moves with negative
// coordinates, one without the capture gets none outside; the Edit Colors
// dialog's eyedropper samples the pixel under a click anywhere on the
// screen; a focused control and its window's key handler get each key's
// press, repeats and one release; a click on the timeline leaves no grab.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <QWidget>
#include <QWindow>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/os/key_handler.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/colour_picker_dialog.h"
#include "gui/paint/paint_control.h"
#include "gui/paint/video_position_control.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

class DragRecorder : public LPaintControl {
 public:
  explicit DragRecorder(bool capture) : m_capture(capture) {}
  void OnPaint(LPaintContext&) override {}
  void OnLButtonDown(int, int) override {
    ++downs;
    if (m_capture) SetCapture();
  }
  void OnLButtonUp(int, int) override {
    ++ups;
    if (HasCapture()) LReleaseMouseCapture();
  }
  void OnMouseMove(int x, int y) override { moves.push_back({x, y}); }
  bool SawMoveLeftAndAbove() const {
    for (const auto& [x, y] : moves)
      if (x < 0 && y < 0) return true;
    return false;
  }
  bool SawMoveOutside() const {
    for (const auto& [x, y] : moves)
      if (x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return true;
    return false;
  }
  std::vector<std::pair<int, int>> moves;
  int downs = 0, ups = 0;

 private:
  bool m_capture;
};


// Drags from the middle of the control to 30 pixels left of and 20 above its
// top left corner, then releases there. The button is released whatever
// happens, so that a failure here does not hold it down for later tests.
void DragOutOf(LWindow& window, DragRecorder& control) {
  int x = 0, y = 0;
  window.GetViewScreenPosition(control.GetView(), &x, &y);
  LTestXdotool("mousemove --sync " + std::to_string(x + 40) + " " + std::to_string(y + 40));
  LTestXdotool("mousedown 1");
  const bool pressed = LTestRunUntil([&] { return control.downs == 1; }, 5000);
  if (pressed) {
    for (int step = 1; step <= 4; ++step)
      LTestXdotool("mousemove --sync " + std::to_string(x + 40 - 17 * step) + " " + std::to_string(y + 40 - 15 * step));
    LTestRunUntil([&] { return control.SawMoveLeftAndAbove(); }, 1500);
  }
  LTestXdotool("mouseup 1");
  ASSERT_TRUE(pressed) << "the press at " << x + 40 << "," << y + 40 << " did not reach the control";
  ASSERT_TRUE(LTestRunUntil([&] { return control.ups == 1; }, 5000));
}

class PointerInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
  }
};

}  // namespace

TEST_F(PointerInput, CapturedDragKeepsDeliveringMovesOutside) {
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  LCreatePaintControlView(&window, 600, 150, 120, 80, 80);
  LCreatePaintControlView(&window, 601, 150, 20, 80, 80);
  DragRecorder captured(true), plain(false);
  ASSERT_TRUE(captured.Create(&window, 600));
  ASSERT_TRUE(plain.Create(&window, 601));
  ASSERT_TRUE(LTestWaitUntilPlaced(window));

  DragOutOf(window, captured);
  EXPECT_TRUE(captured.SawMoveLeftAndAbove());
  EXPECT_FALSE(captured.HasCapture());

  DragOutOf(window, plain);
  EXPECT_FALSE(plain.moves.empty());
  EXPECT_FALSE(plain.SawMoveOutside());
  window.Destroy();
}

TEST_F(PointerInput, EyedropperSamplesTheClickedPixel) {
  const std::string config = movra_testing::MakeTempFolder("paint-eyedropper");
  ASSERT_FALSE(config.empty());
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  LPrefsFlushCache();
  // A patch of a known colour somewhere on the screen.
  QWidget patch(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  patch.setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(12, 200, 40));
  patch.setPalette(palette);
  patch.setGeometry(1500, 800, 120, 120);
  patch.show();
  ASSERT_TRUE(LTestRunUntil([&] { return patch.isVisible(); }));
  LTestRunUntil([] { return false; }, 300);  // let the window manager map it

  LColorPickerDialogAdvanced dialog(LGuiColor::FromBytes(10, 10, 10));
  LGuiColorAlpha picked;
  bool overlayOpened = false, overlayGrabbed = false;
  QTimer::singleShot(0, [&] {
    LTestRunUntil([&] { return dialog.IsReady(); });
    dialog.OnCommand(kLColorEyedropperId, 0);
    overlayOpened = dialog.IsOverlayOpen();
    // The overlay grabs the pointer once the server has mapped it.
    overlayGrabbed = LTestRunUntil([] { return QWidget::mouseGrabber() != nullptr; }, 5000);
    // The pointer is grabbed, so a synchronous move would wait for nothing.
    LTestXdotool("mousemove 1560 860 click 1");
    LTestRunUntil([&] { return !dialog.IsOverlayOpen(); }, 5000);
    picked = dialog.newColour;
    dialog.EndDialog(int32_t(kLCommandCancel));
  });
  EXPECT_FALSE(dialog.DoModal(nullptr));
  EXPECT_TRUE(overlayOpened);
  EXPECT_TRUE(overlayGrabbed);
  EXPECT_EQ(picked, LGuiColorAlpha::FromBytes(12, 200, 40));
  movra_testing::RemoveTree(config);
}

namespace {

// The keys one receiver saw, as "down", "repeat" and "up" with the key's
// code; repeats of one key in a row are counted, not listed.
struct KeyLog {
  std::vector<std::pair<std::string, uint32_t>> events;
  int repeats = 0;
  void Add(const char* what, uint32_t code) {
    if (std::string(what) == "repeat") {
      ++repeats;
      if (!events.empty() && events.back().first == "repeat" && events.back().second == code) return;
    }
    events.emplace_back(what, code);
  }
  bool Saw(const char* what, uint32_t code) const {
    return std::find(events.begin(), events.end(), std::make_pair(std::string(what), code)) != events.end();
  }
};

// Answers nothing, so every key goes on to the window as well.
class KeyControl : public LPaintControl {
 public:
  void OnPaint(LPaintContext&) override {}
  int OnKeyDown(LKey key) override { return log.Add("down", key.code), 0; }
  int OnKeyRepeat(LKey key) override { return log.Add("repeat", key.code), 0; }
  int OnKeyUp(LKey key) override { return log.Add("up", key.code), 0; }
  KeyLog log;
};

class WindowKeys : public LKeyHandler {
 public:
  bool OnKeyDown(LKey key) override { return log.Add("down", key.code), false; }
  bool OnKeyRepeat(LKey key) override { return log.Add("repeat", key.code), false; }
  bool OnKeyUp(LKey key) override { return log.Add("up", key.code), false; }
  KeyLog log;
};

using Events = std::vector<std::pair<std::string, uint32_t>>;

// True when each press of the key is followed by its repeats and exactly
// one release. Qt's X11 backend tells a repeat's release from the key's own
// by the repeat's press already waiting behind it; on a busy machine that
// press may not have arrived yet, and the hold then reads as two presses.
bool PressesPairedWithReleases(const Events& events, uint32_t code) {
  bool down = false;
  for (const auto& [what, key] : events) {
    if (key != code) continue;
    if (what == "down" && down) return false;
    if (what != "down" && !down) return false;
    down = what != "up";
  }
  return !down;
}

}  // namespace

TEST_F(PointerInput, KeyReleasesReachTheControlAndTheWindowOnce) {
  static int run = 0;
  const std::string title = "Movra key release test " + std::to_string(getpid()) + "." + std::to_string(++run);
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(300, 200));
  window.SetTitle(title.c_str());
  LCreatePaintControlView(&window, 602, 20, 20, 120, 80);
  KeyControl control;
  ASSERT_TRUE(control.Create(&window, 602));
  WindowKeys keys;
  window.AttachKeyHandler(&keys);
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestWaitUntilPlaced(window));
  LTestXdotool("search --sync --name '" + title + "' windowactivate --sync");
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetNativeWindow()->isActiveWindow(); }));
  control.GetView()->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(LTestRunUntil([&] { return control.GetView()->hasFocus(); }));

  // Virtual keys Left and Home.
  const uint32_t left = 123u << 24, home = 115u << 24;
  // A held key: the server repeats it until the release. Home typed after
  // it marks the end of its events (the server keeps their order).
  LTestXdotool("keydown Left");
  const bool repeated = LTestRunUntil([&] { return control.log.repeats >= 3; });
  LTestXdotool("keyup Left key Home");
  ASSERT_TRUE(repeated) << "the server did not repeat the held key";
  ASSERT_TRUE(LTestRunUntil([&] { return keys.log.Saw("up", home); }));
  const Events& seen = control.log.events;
  ASSERT_GE(seen.size(), 5u) << testing::PrintToString(seen);
  EXPECT_EQ(seen.front(), std::make_pair(std::string("down"), left));
  EXPECT_TRUE(PressesPairedWithReleases(seen, left)) << testing::PrintToString(seen);
  EXPECT_EQ(Events(seen.end() - 2, seen.end()), (Events{{"down", home}, {"up", home}}));
  // Every key the control left went on to the window's handler.
  EXPECT_EQ(keys.log.events, seen);
  EXPECT_EQ(keys.log.repeats, control.log.repeats);

  // With Shift held: the control gets the released key as it was pressed,
  // the window's handler without its modifiers; the modifier itself goes
  // down and up as its bit alone.
  control.log = {};
  keys.log = {};
  LTestXdotool("keydown shift keydown Left keyup Left keyup shift key Home");
  ASSERT_TRUE(LTestRunUntil([&] { return keys.log.Saw("up", home); }));
  const uint32_t shiftLeft = kLKeyShift | left;
  EXPECT_EQ(control.log.events, (Events{{"down", shiftLeft}, {"up", shiftLeft}, {"down", home}, {"up", home}}));
  EXPECT_EQ(
      keys.log.events,
      (Events{
          {"down", kLKeyShift}, {"down", shiftLeft}, {"up", left}, {"up", kLKeyShift}, {"down", home}, {"up", home}}));
  window.DetachKeyHandler(&keys);
  window.Destroy();
}

// A click on the timeline seeks and gives the pointer back: a grab kept
// after the release takes every later click in the window (its menu bar
// among them).
TEST_F(PointerInput, ATimelineClickGivesThePointerBack) {
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(600, 200));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  ASSERT_NE(LCreatePaintControlView(&window, 800, 40, 40, 501, 40), nullptr);
  LCreatePaintControlView(&window, 601, 40, 110, 80, 60);
  struct Notify : LVideoPositionControlNotify {
    void OnTrackingStarted() override { ++started; }
    void OnTrackingEnded() override { ++ended; }
    int started = 0, ended = 0;
  } notify;
  LVideoPositionControl timeline;
  DragRecorder other(false);
  ASSERT_TRUE(timeline.Create(&window, 800));
  ASSERT_TRUE(other.Create(&window, 601));
  timeline.SetNotify(&notify, 1);
  timeline.SetLength(10000);
  timeline.SetView(0, 10000);
  ASSERT_TRUE(LTestWaitUntilPlaced(window));
  int x = 0, y = 0;
  window.GetViewScreenPosition(timeline.GetView(), &x, &y);
  LTestXdotool("mousemove --sync " + std::to_string(x + 400) + " " + std::to_string(y + 20) + " click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return notify.ended == 1; }, 5000));
  EXPECT_EQ(notify.started, 1);
  EXPECT_NEAR(double(timeline.GetPosition()), 8000, 100);
  EXPECT_FALSE(timeline.HasCapture());
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  // The next click goes where it is made.
  window.GetViewScreenPosition(other.GetView(), &x, &y);
  LTestXdotool("mousemove --sync " + std::to_string(x + 40) + " " + std::to_string(y + 30) + " click 1");
  EXPECT_TRUE(LTestRunUntil([&] { return other.downs == 1 && other.ups == 1; }, 5000));
  window.Destroy();
}
