// Push buttons in a drawn dialog: clicks, a press dragged away, Return on a
// focused button, the tooltip of a button without a caption; the separator
// line across its rectangle.
#include "gui/paint/drawn/drawn_button.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <map>

#include "gui/paint/drawn/drawn_test_support.h"
#include "gui/paint/drawn/drawn_label.h"
#include "gui/paint/drawn/drawn_scroll.h"
#include "gui/paint/paint_test_support.h"

namespace {

using ButtonDialog = movra_drawn_testing::Dialog;

// Puts an 80 by 24 button at (100, 100) in a 400 by 300 dialog. The dialog deletes its children,
// so the button pointer is only borrowed.
class DrawnButton : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_paint_testing::EnsureApplication();
    dialog.rect = LDrawnRect(0, 0, 400, 300);
    button = LDrawnPushButton::Create(&dialog, 3001, LDrawnRect(100, 100, 180, 124));
    LDrawnStoreText(button->text, "Settings...");
  }
  ButtonDialog dialog;
  LDrawnPushButton* button = nullptr;
};

TEST_F(DrawnButton, ClickNotifiesAndAPressDraggedAwayDoesNot) {
  // Events enter through the dialog, so hit testing, capture and the shift into button coordinates
  // are exercised too: x 120 reaches the button as 20.
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseDown, 120, 110));
  EXPECT_TRUE(button->pressed);
  EXPECT_TRUE(dialog.HasMouseCapture(button->handle));
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseMove, 185, 110));  // within one cell of the edge
  EXPECT_TRUE(button->pressed);
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseUp, 120, 110));
  EXPECT_EQ(dialog.commands[3001], 1);
  EXPECT_FALSE(dialog.captured);
  EXPECT_EQ(dialog.focusHandle, button->handle);

  // The second press is dragged to 200 in button coordinates, far beyond the width of 80 plus one
  // cell, so the command count must stay at 1.
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseDown, 120, 110));
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseMove, 300, 110));  // the capture still brings it the move
  EXPECT_FALSE(button->pressed);
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseUp, 300, 110));
  EXPECT_EQ(dialog.commands[3001], 1);
}

TEST_F(DrawnButton, ReturnOnAFocusedButtonSendsItsOwnId) {
  // A default button stands beside the focused one to show that Return goes to the focus and not
  // to kLDrawnOK.
  LDrawnDialogAddDefaultButton(&dialog, "Send");
  dialog.SetFocus(button->handle, true);
  dialog.HandleEvent(LDrawnEvent(kLEvKeyDown, 0x24000000u, 0));
  EXPECT_EQ(dialog.commands[3001], 1);
  EXPECT_EQ(dialog.commands[kLDrawnOK], 0);
  EXPECT_EQ(dialog.endCode, -1);
  bool toggled = true;
  button->HandleMessage(LControlPropertyMessage(kLMsgSetToggled, 1));
  button->HandleMessage(LControlPropertyMessage(kLMsgGetToggled, &toggled));
  EXPECT_TRUE(toggled);
}

TEST_F(DrawnButton, OnlyAButtonWithoutCaptionShowsItsTooltipOnEntering) {
  // With a manual clock no time passes until Advance is called, so the delays need no real
  // waiting.
  LDrawnManualClock clock;
  LDrawnSetClock(&clock);
  dialog.CreateTooltip();
  LDrawnPushButton* icon = LDrawnPushButton::Create(&dialog, 3002, LDrawnRect(200, 100, 224, 124));
  icon->HandleMessage(LControlPropertyMessage(kLMsgSetTooltipText, "Help"));
  button->HandleMessage(LControlPropertyMessage(kLMsgSetTooltipText, "Settings"));
  LDrawnControl* tip = dialog.GetTooltip();
  // Entering arms the 500 ms show timer, which cannot fire yet.
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseMove, 120, 110));
  EXPECT_FALSE(tip->visible) << "a captioned button waits for the hover delay";
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseMove, 210, 110));
  EXPECT_TRUE(tip->visible) << "shown at once on entering";
  char text[260] = {};
  tip->HandleMessage(LControlPropertyMessage(kLMsgGetText, text));
  EXPECT_STREQ(text, "Help");
  // ShowTooltipTimed arms the hide timer for 5000 ms, and Advance also fires timers due exactly at
  // its end.
  clock.Advance(5000);
  EXPECT_FALSE(tip->visible);
  // The dialog outlives this body and its destructor calls KillAll on the current clock, so the
  // local clock must be taken out first.
  LDrawnSetClock(nullptr);
}

TEST(DrawnSeparator, LineSpansItsRectangleBetweenTheInsets) {
  movra_paint_testing::EnsureApplication();
  ButtonDialog dialog;
  dialog.rect = LDrawnRect(0, 0, 100, 20);
  dialog.background = LGuiColor::FromBytes(0, 0, 0);
  LDrawnSeparator* line = LDrawnSeparator::Create(&dialog, 3000, LDrawnRect(10, 0, 90, 20));
  const LGuiColor white = LGuiColor::FromBytes(255, 255, 255);
  line->HandleMessage(LControlPropertyMessage(kLMsgSetLineColour, &white));
  // Paints the dialog on a black image and returns the first and last bright column of row 10, the
  // middle of the 20 rows, or -1 for both if none is bright.
  auto litColumns = [&](int insetLeft, int insetRight) {
    line->leftInset = insetLeft, line->rightInset = insetRight;
    QImage image(100, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    LPaintContext ctx;
    ctx.Begin(&painter, nullptr, QRectF(0, 0, 100, 20));
    dialog.Paint(ctx);
    painter.end();
    int first = -1, last = -1;
    for (int x = 0; x < 100; ++x)
      if (qGray(image.pixel(x, 10)) > 100) last = x, first = first < 0 ? x : first;
    return std::pair{first, last};
  };
  const auto [first, last] = litColumns(0, 0);
  EXPECT_EQ(first, 10);
  EXPECT_GE(last, 88);
  // The line should now run from 10 + 5 = 15 to 90 - 10 = 80.
  const auto [insetFirst, insetLast] = litColumns(5, 10);
  EXPECT_EQ(insetFirst, 15);
  EXPECT_LE(insetLast, 80);
}

}  // namespace
