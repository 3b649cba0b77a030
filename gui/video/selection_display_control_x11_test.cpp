// test-labels: x11
// The selection control's interaction with its parent window: corner hits
// of a small rectangle, the messages of a corner drag, a move and the close
// button, the mapping of the source rectangle into the control, and the
// configurable ids of the other mouse events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gui/video/selection_display_control.h"
#include "gui/window/command.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

namespace {

struct Message {
  uint32_t id;
  intptr_t a, b;
};

class Recorder : public LInterWinMessageHandler {
 public:
  void OnMessage(uint32_t message, intptr_t a, intptr_t b) override { messages.push_back({message, a, b}); }
  std::vector<Message> messages;
};

TEST(SelectionCorners, TheLowestCornerWinsInTheOverlap) {
  const LRectangle r(100, 100, 130, 130);  // 30 x 30: the 24-pixel squares overlap
  const struct {
    int x, y, corner;
  } cases[] = {
      {110, 110, 0}, {100, 100, 0}, {101, 129, 1}, {129, 101, 2},  {129, 129, 3},
      {130, 130, 3}, {125, 123, 2}, {99, 110, -1}, {131, 110, -1}, {110, 131, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(LSelectionHitTestCorner(r, c.x, c.y), c.corner) << c.x << "," << c.y;
  EXPECT_EQ(LSelectionCornerGrowth(0, -3, 5), -3);
  EXPECT_EQ(LSelectionCornerGrowth(1, 4, -6), 4);
  EXPECT_EQ(LSelectionCornerGrowth(2, -4, 2), 2);
  EXPECT_EQ(LSelectionCornerGrowth(3, -7, -9), 7);
}

class SelectionControl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    ASSERT_TRUE(m_window.CreateDialogWindow(960, 540));
    ASSERT_TRUE(m_window.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestRunUntil([&] { return m_window.IsReady(); }));
    LCreatePaintControlView(&m_window, 700, 0, 0, 960, 540);
    ASSERT_TRUE(m_control.Create(&m_window, 700));
    m_recorder.Register(&m_window, 0);
    // A 1920 x 1080 picture shown at half size; the rectangle is 60 x 60
    // source pixels, 30 x 30 in the control at (100, 100).
    m_control.SetSourceSize(1920, 1080);
    m_control.SetSelectionRect(200, 200, 260, 260);
    m_control.MapSelection(LRectangle(0, 0, 960, 540), 1920, 1080);
  }
  void TearDown() override {
    m_recorder.Unregister();
    m_control.Destroy();
    m_window.Destroy();
  }

  LWindow m_window;
  LMovraVideoDisplayControl m_control;
  Recorder m_recorder;
};

TEST_F(SelectionControl, MapsTheSourceRectangleIntoTheControl) {
  const LRectangle& r = m_control.GetControlRect();
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right, 130);
  EXPECT_EQ(r.bottom, 130);
  // The close button hangs in the top right corner.
  const LRectangle& close = m_control.GetCloseRect();
  EXPECT_FALSE(close.IsEmpty());
  EXPECT_LE(close.right, 130);
  EXPECT_GE(close.top, 100);
}

TEST_F(SelectionControl, DraggingCornerZeroReportsTheGrowth) {
  m_control.OnLButtonDown(101, 101);
  // Three pixels right and five up: the rectangle shrinks by 3.
  m_control.OnMouseMove(104, 96);
  // No change of position sends nothing.
  m_control.OnMouseMove(104, 96);
  m_control.OnLButtonUp(104, 96);
  ASSERT_EQ(m_recorder.messages.size(), 2u);
  EXPECT_EQ(m_recorder.messages[0].id, uint32_t(kSelectionDragStartMessage));
  EXPECT_EQ(m_recorder.messages[1].id, uint32_t(kSelectionCornerMessage));
  EXPECT_EQ(m_recorder.messages[1].a, -3);
  EXPECT_EQ(m_recorder.messages[1].b, 0);
}

TEST_F(SelectionControl, MovingFromInsideAndClosing) {
  m_control.SetMessageId(0, 800);
  m_control.SetMessageId(5, 10001);   // out of range: never sent
  m_control.OnLButtonDown(103, 128);  // corner 1
  m_control.OnLButtonUp(103, 128);
  m_recorder.messages.clear();
  // Without corners to hit (a large rectangle), inside means moving.
  m_control.SetSelectionRect(200, 200, 600, 600);
  m_control.MapSelection(LRectangle(0, 0, 960, 540), 1920, 1080);
  m_control.OnLButtonDown(200, 200);
  m_control.OnMouseMove(190, 204);
  m_control.OnLButtonUp(190, 204);
  ASSERT_EQ(m_recorder.messages.size(), 2u);
  EXPECT_EQ(m_recorder.messages[1].id, uint32_t(kSelectionMoveMessage));
  EXPECT_EQ(m_recorder.messages[1].a, 10);
  EXPECT_EQ(m_recorder.messages[1].b, -4);
  m_recorder.messages.clear();
  // Outside the rectangle the press goes to the parent under its id.
  m_control.OnLButtonDown(900, 500);
  m_control.OnMouseMove(901, 500);
  ASSERT_EQ(m_recorder.messages.size(), 1u);
  EXPECT_EQ(m_recorder.messages[0].id, 800u);
  EXPECT_EQ(m_recorder.messages[0].a, 900);
  m_recorder.messages.clear();
  // The close button removes the rectangle at once.
  const LRectangle close = m_control.GetCloseRect();
  m_control.OnLButtonDown(close.left + 1, close.top + 1);
  ASSERT_EQ(m_recorder.messages.size(), 1u);
  EXPECT_EQ(m_recorder.messages[0].id, uint32_t(kSelectionCloseMessage));
  EXPECT_TRUE(m_control.GetSourceRect().IsEmpty());
  EXPECT_TRUE(m_control.GetControlRect().IsEmpty());
}

}  // namespace
