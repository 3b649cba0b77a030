// test-labels: x11
// The window-level mouse capture with real pointer input (xdotool): while the
// window holds it, its mouse handler hears the pointer move outside the
// window with no button down; without it, such moves never reach it.
#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/testing/test_support.h"
#include "gui/controls/controls.h"
#include "gui/paint/mouse_handler.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

class MoveRecorder : public LMouseHandler {
 public:
  void OnMouseMove(int x, int y) override { moves.emplace_back(x, y); }
  bool SawMoveLeftOfAndAbove() const {
    for (const auto& [x, y] : moves)
      if (x < 0 && y < 0) return true;
    return false;
  }
  std::vector<std::pair<int, int>> moves;
};


// Moves the pointer from inside the content view to left of and above it.
void MoveOut(LWindow& window) {
  const QPoint origin = window.GetHandle()->mapToGlobal(QPoint(0, 0));
  for (int step = 0; step <= 4; ++step) {
    LTestXdotool("mousemove --sync " + std::to_string(origin.x() + 60 - 25 * step) + " " +
            std::to_string(origin.y() + 60 - 25 * step));
  }
}

TEST(WindowCaptureTest, HandlerHearsMovesOutsideOnlyWhileTheWindowHoldsTheCapture) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
  LTestApp("xcb");
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(300, 200));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  MoveRecorder handler;
  LMouseHandler::Attach(&handler, &window);
  ASSERT_TRUE(LTestWaitUntilPlaced(window));

  MoveOut(window);
  LTestRunUntil([&] { return handler.SawMoveLeftOfAndAbove(); }, 1000);
  EXPECT_FALSE(handler.SawMoveLeftOfAndAbove()) << "moves outside arrive without the capture";

  handler.moves.clear();
  window.SetCapture();
  ASSERT_TRUE(window.HasCapture());
  MoveOut(window);
  EXPECT_TRUE(LTestRunUntil([&] { return handler.SawMoveLeftOfAndAbove(); }, 5000));

  LReleaseMouseCapture();
  EXPECT_FALSE(window.HasCapture());
  LTestXdotool("mousemove --sync 0 0");
  LMouseHandler::Detach(&handler);
  window.Destroy();
}

}  // namespace
