// Layout tables over a drawn container: start levels by the container's own
// cell, controls placed, hidden and asked through property messages.
#include "gui/paint/drawn/drawn_layout.h"

#include <gtest/gtest.h>

#include "gui/paint/drawn/drawn_label.h"
#include "gui/paint/drawn/drawn_test_support.h"
#include "gui/paint/paint_test_support.h"

namespace {

using movra_drawn_testing::Board;

// The board's character cell is 8 pixels wide, so the widths are 30, 31 and 101 characters: one
// character past 30 moves the start level from 0.3 to 0.6.
TEST(DrawnLayout, StartLevelsFollowTheContainersCell) {
  movra_paint_testing::EnsureApplication();
  Board board;
  LDrawnLayoutRootTable table(&board);
  EXPECT_DOUBLE_EQ(table.GetStartLevel(&board, 30 * 8), 0.3);
  EXPECT_DOUBLE_EQ(table.GetStartLevel(&board, 31 * 8), 0.6);
  EXPECT_DOUBLE_EQ(table.GetStartLevel(&board, 101 * 8), 1.25);
}

TEST(DrawnLayout, CellsPlaceShowAndAskTheirControls) {
  movra_paint_testing::EnsureApplication();
  Board board;
  LDrawnLabel* a = LDrawnLabel::Create(&board, 1, {});
  LDrawnLabel* b = LDrawnLabel::Create(&board, 2, {});
  LDrawnLayoutRootTable table(&board);
  table.StartRow();
  for (int id : {1, 2}) {
    auto* cell = new LDrawnLayoutControlCell(id);
    // The two minimum widths take 100 of the 200 pixels handed out below; both cells stretch alike
    // and the row fills up to its right edge.
    cell->minWidth = 50, cell->minHeight = 20, cell->stretchX = 100;
    table.AddCell(cell);
  }
  table.FinishRow();
  table.Measure(2.0);
  // Left 10, top 5, width 200 and height 20: hence bottom 5 + 20 = 25 and right 10 + 200 = 210.
  table.Layout(&board, 10, 5, 200, 20);
  EXPECT_EQ(a->rect.left, 10);
  EXPECT_EQ(a->rect.top, 5);
  EXPECT_EQ(a->rect.bottom, 25);
  EXPECT_EQ(b->rect.right, 210);
  EXPECT_GT(b->rect.left, a->rect.left);
  const LDrawnRect kept = b->rect;
  table.Show(&board, false);
  EXPECT_FALSE(a->visible);
  EXPECT_FALSE(b->visible);
  EXPECT_TRUE(b->rect == kept) << "hidden controls keep their bounds";
  EXPECT_FALSE(LGUILayoutIsControlVisible(&board, 1));
  // Id 99 has no child, so the preset true comes back.
  EXPECT_TRUE(LGUILayoutIsControlVisible(&board, 99)) << "no control answers: visible";
}

}  // namespace
