// The time display's pointer: with a notify target a move over it shows a
// pointer the program had hidden and sets the pointing hand, entering and
// leaving mark it hovered, and a click reports OnPositionControlChanged with
// its id; without a target the mouse changes nothing.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include "app/panels/capture_monitor_panel.h"
#include "gui/paint/gui_image.h"
#include "gui/window/window_test_app.h"

namespace {

struct Target : LVideoPositionControlNotify {
  void OnPositionControlChanged(int id) override { ids.push_back(id); }
  std::vector<int> ids;
};

Qt::CursorShape Shape() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor ? cursor->shape() : Qt::ArrowCursor;
}

TEST(RecordingTimePointer, WithATargetTheHiddenPointerComesBackAsAHand) {
  LTestApp();
  RecordingTimeControl time;
  Target target;
  time.SetNotify(&target, 3007);
  LHidePointer();
  ASSERT_TRUE(LIsPointerHidden());
  EXPECT_EQ(Shape(), Qt::BlankCursor);
  time.OnMouseEnter();
  EXPECT_TRUE(time.IsHovered());
  time.OnMouseMove(4, 4);
  EXPECT_FALSE(LIsPointerHidden());
  EXPECT_EQ(Shape(), Qt::PointingHandCursor);
  time.OnLButtonUp(4, 4);
  EXPECT_EQ(target.ids, std::vector<int>{3007});
  time.OnMouseLeave();
  EXPECT_FALSE(time.IsHovered());
  EXPECT_EQ(Shape(), Qt::ArrowCursor);
}

TEST(RecordingTimePointer, WithoutATargetTheMouseChangesNothing) {
  LTestApp();
  RecordingTimeControl time;
  LHidePointer();
  time.OnMouseEnter();
  time.OnMouseMove(4, 4);
  time.OnLButtonUp(4, 4);
  EXPECT_TRUE(LIsPointerHidden()) << "the pointer stays hidden";
  EXPECT_EQ(Shape(), Qt::BlankCursor);
  EXPECT_FALSE(time.IsHovered());
  LShowPointer();
  EXPECT_FALSE(LIsPointerHidden());
  EXPECT_EQ(Shape(), Qt::ArrowCursor);
}

}  // namespace
