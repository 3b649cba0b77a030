/*
 * Checks tooltip placement, text width, update counting and hiding, first through the free
 * geometry helpers and then through real LCocoaTooltipImpl objects. The screen frame is set by
 * hand in the placement test, so its results do not depend on the real display. Tests that build
 * widgets call LTestApp first, because a QWidget needs a running QApplication.
 */
#include "gui/window/tooltip.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "gui/window/window_test_app.h"

TEST(Tooltip, PlacesAndArrows) {
  struct Case {
    // With the point {100, 200} and a 40 x 20 tip, place 1 centres the tip: x = 100 - 40 / 2 = 80.
    int place, side;
    QRect frame;
  } cases[] = {{0, 3, {100, 200, 40, 20}}, {1, 1, {80, 200, 40, 20}}, {2, 2, {60, 200, 40, 20}},
               {3, 6, {100, 180, 40, 20}}, {4, 4, {80, 180, 40, 20}}, {5, 5, {60, 180, 40, 20}},
               {6, 7, {100, 190, 40, 20}}, {7, 8, {60, 190, 40, 20}}};
  for (const auto& c : cases) {
    EXPECT_EQ(LTooltipArrowSideFor(c.place), c.side);
    EXPECT_EQ(LTooltipOffsetRect(c.place, {100, 200}, {40, 20}), c.frame) << c.place;
  }
  EXPECT_EQ(LTooltipArrowSideFor(9), 0);
}

TEST(Tooltip, GoesWhereItFitsAroundAControl) {
  LTestApp();
  LCocoaTooltipImpl tip("Level: -12 dB", true);
  tip.setScreenFrame(QRect(0, 0, 1000, 800));
  QWidget control;
  control.setGeometry(400, 300, 100, 30);
  tip.moveToControl(&control);
  EXPECT_EQ(tip.getTooltipPlace(), 1);  // below
  EXPECT_EQ(tip.geometry().top(), 330);

  control.setGeometry(400, 780, 100, 20);  // at the bottom edge: above
  tip.moveToControl(&control);
  EXPECT_EQ(tip.getTooltipPlace(), 4);
  // QRect::bottom() is top + height - 1, so one is added to get the edge that touches the control.
  EXPECT_EQ(tip.geometry().bottom() + 1, 780);

  control.setGeometry(400, 0, 100, 800);  // too tall for either: to its left
  tip.moveToControl(&control);
  EXPECT_EQ(tip.getTooltipPlace(), 7);
  control.setGeometry(0, 0, 100, 800);  // no room on the left: to its right
  tip.moveToControl(&control);
  EXPECT_EQ(tip.getTooltipPlace(), 6);
  EXPECT_EQ(tip.geometry().left(), 100);

  // A point near the right edge does not fit at place 0: the first that fits.
  tip.setTooltipPlace(0);
  // Only 5 points remain to the right of 995. Place 1 still needs half the width there, while
  // place 2 ends at the point.
  tip.moveToScreenPoint({995, 100});
  EXPECT_EQ(tip.getTooltipPlace(), 2);
}

TEST(Tooltip, WidthLimitAndUnchangedText) {
  LTestApp();
  LCocoaTooltipImpl tip("Some text", true);
  tip.setMaxWidthPts(8);  // not above twice the margin: nothing
  EXPECT_EQ(tip.view->maxTextWidthPts, 290);
  tip.setMaxWidthPts(300);
  EXPECT_EQ(tip.view->maxTextWidthPts, 290);
  // Compared as a difference, so updates made during construction do not matter.
  const int before = tip.updateCount();
  tip.setText("Some text");
  EXPECT_EQ(tip.updateCount(), before);
  tip.setText("Other text");
  EXPECT_EQ(tip.updateCount(), before + 1);
  EXPECT_EQ(tip.view->getSizeWithArrow(1).height(), tip.view->sizeTextContainer().height() + 7);

  LCocoaTooltipImpl empty("", false);
  empty.moveToScreenPoint({10, 10});
  EXPECT_EQ(empty.updateCount(), 0);  // without text nothing moves
}

TEST(Tooltip, ShownTipHidesOnAnyClick) {
  LTestApp();
  QWidget window;
  window.resize(300, 200);
  // Declared after its parent, so it is destroyed first and the window does not delete a stack
  // object.
  QPushButton other("Other", &window);
  window.show();
  LCocoaTooltipImpl tip("Warning", true);
  tip.show();  // no parent window yet: nothing
  EXPECT_FALSE(tip.isHideTimerActive());
  tip.setParentWindow(&window);
  tip.moveToControl(&other);
  tip.show();
  EXPECT_TRUE(tip.isShown());
  EXPECT_TRUE(tip.isHideTimerActive());
  QTest::mouseClick(&other, Qt::LeftButton);
  EXPECT_FALSE(tip.isShown());
  EXPECT_FALSE(tip.isHideTimerActive());
}
