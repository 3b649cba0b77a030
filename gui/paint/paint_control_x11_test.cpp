// test-labels: x11
// Real pointer input on the X server (xdotool): a drag that leaves a control
// holding the capture keeps delivering moves with negative coordinates, one
// without the capture gets none outside; the Edit Colors dialog's eyedropper
// samples the pixel under a click anywhere on the screen.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/colour_picker_dialog.h"
#include "gui/paint/paint_control.h"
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
