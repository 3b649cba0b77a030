/*
 * Drives a toolkit window through moves and resizes and checks what reaches the handlers attached
 * to it. The first test records the edge code sent with each sizing message, then has the message
 * handler rewrite the proposed rectangle. The second calls the zoom and miniaturize hooks directly
 * and counts the commands the window receives.
 */
#include <gtest/gtest.h>

#include "gui/window/command.h"
#include "gui/window/geometry.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

constexpr int32_t kSizingMessage = 5000;

class Sizer : public LResizable {
 public:
  int sizes = 0;
  bool OnSize(int32_t, int32_t) override {
    ++sizes;
    return true;
  }
};

class SizingHandler : public LInterWinMessageHandler {
 public:
  std::vector<int> edges;
  int forceWidth = 0;  // pixels; 0 leaves the rectangle alone
  // data2 carries a pointer to the proposed rectangle; writing to it in place is how a handler
  // corrects the size.
  void OnMessage(uint32_t message, intptr_t data1, intptr_t data2) override {
    if (message != kSizingMessage) return;
    edges.push_back(static_cast<int>(data1));
    auto *rect = reinterpret_cast<LPixelRect *>(data2);
    if (forceWidth) rect->right = rect->left + forceWidth;
  }
};

}  // namespace

TEST(ResizableTest, ResizesSendTheEdgeAndMayBeCorrected) {
  LTestApp();
  LTestCommandRecorder<LWindow> window;
  ASSERT_TRUE(window.CreateResizableWindow(400, 300));
  Sizer sizer;
  sizer.sizingMessage = kSizingMessage;
  window.SetResizableHandler(&sizer);
  SizingHandler handler;
  handler.Register(&window, 0);
  window.ShowModeless(nullptr, 2, true);
  QCoreApplication::processEvents();
  window.MoveWindow(100, 100, 400, 300);
  QCoreApplication::processEvents();
  ASSERT_TRUE(handler.edges.empty());  // a move is no resize

  struct Case {
    const char *edge;
    int x, y, width, height;
    int code;
  };
  // Each case starts from the frame the one before it left, so the order matters. "top" moves y
  // from 100 to 80 and grows the height from 320 to 340, which keeps the bottom edge at 420.
  const Case cases[] = {
      {"left", 90, 100, 410, 300, 1}, {"right", 90, 100, 430, 300, 2},       {"bottom", 90, 100, 430, 320, 6},
      {"top", 90, 80, 430, 340, 3},   {"bottom-right", 90, 80, 440, 350, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.edge);
    handler.edges.clear();
    window.MoveWindow(c.x, c.y, c.width, c.height);
    ASSERT_TRUE(LTestRunUntil([&]() { return !handler.edges.empty(); }, 5000));
    EXPECT_EQ(handler.edges.front(), c.code);
  }
  EXPECT_GT(sizer.sizes, 0);

  // The handler narrows the window; the frame follows.
  handler.forceWidth = 300;
  // The window is 440 wide here and 500 is asked for, so a width of 300 can only come from the
  // handler's correction.
  window.MoveWindow(90, 80, 500, 350);
  ASSERT_TRUE(LTestRunUntil(
      [&]() {
        int w = 0, h = 0;
        window.GetWindowSize(&w, &h);
        return w == 300;
      },
      5000));
  window.Destroy();
}

TEST(ResizableTest, ZoomCommands) {
  LTestApp();
  LTestCommandRecorder<LWindow> window;
  ASSERT_TRUE(window.CreateResizableWindow(400, 300));
  Sizer sizer;
  window.SetResizableHandler(&sizer);
  window.ShowModeless(nullptr, 2, true);
  EXPECT_TRUE(sizer.ShouldZoom(window.GetNativeWindow()));  // -1: the zoom button zooms
  // With a command set, ShouldZoom answers false and sends that command to the window instead.
  sizer.zoomCommand = 77;
  EXPECT_FALSE(sizer.ShouldZoom(window.GetNativeWindow()));
  EXPECT_EQ(window.Count(77), 1);
  sizer.minimizeCommand = 78;
  sizer.OnMiniaturize(window.GetNativeWindow());
  EXPECT_EQ(window.Count(78), 1);
  window.Destroy();
}
