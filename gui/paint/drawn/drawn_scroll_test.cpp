// Scroll bars on a manual clock (arrow repeat, track clicks, thumb drags, a
// thumb that fills its track) and the scroll view's bars, offsets and wheel.
#include "gui/paint/drawn/drawn_scroll.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/paint/drawn/drawn_test_support.h"
#include "gui/paint/paint_test_support.h"

namespace {

using movra_drawn_testing::Board;

// A child that draws nothing: the view tests need only its bounds, which count as content to
// scroll.
class Filler : public LDrawnControl {
 public:
  using LDrawnControl::LDrawnControl;
  void Paint(LPaintContext&) override {}
};

class DrawnScroll : public ::testing::Test {
 protected:
  // With the manual clock in place, repeat timers run only when a test calls Advance, so the
  // counts below do not depend on real time.
  void SetUp() override {
    movra_paint_testing::EnsureApplication();
    LDrawnSetClock(&clock);
  }
  // The clock is a member of the fixture, so the pointer to it is withdrawn before the member is
  // destroyed.
  void TearDown() override { LDrawnSetClock(nullptr); }
  // Makes a bar 24 wide and 200 long. Its id 5 is the key under which the board counts the
  // commands the bar sends.
  LDrawnScrollBar* Bar(float content) {
    auto* bar = LDrawnCreate<LDrawnVerticalScrollBar>(&board, 5, LDrawnRect(0, 0, 24, 200));
    bar->HandleMessage(LControlPropertyMessage(kLMsgScrollBarContentLength, &content));
    return bar;
  }
  LDrawnManualClock clock;
  Board board;
};

TEST_F(DrawnScroll, HeldArrowRepeatsAfterHalfASecondThenEvery40ms) {
  LDrawnScrollBar* bar = Bar(1000);
  bar->HandleEvent(LDrawnPointEvent(kLEvMouseDown, 12, 190));  // the forward arrow
  EXPECT_EQ(board.commands[5], 1);
  // One millisecond short of the 500 ms delay, so the count is still that of the press itself.
  clock.Advance(499);
  EXPECT_EQ(board.commands[5], 1);
  clock.Advance(1);
  EXPECT_EQ(board.commands[5], 2);
  clock.Advance(40);
  EXPECT_EQ(board.commands[5], 3);
  // One advance across two 40 ms periods must deliver both ticks, taking the count from 3 to 5.
  clock.Advance(80);
  EXPECT_EQ(board.commands[5], 5);
  bar->HandleEvent(LDrawnPointEvent(kLEvMouseUp, 12, 190));
  clock.Advance(1000);
  EXPECT_EQ(board.commands[5], 5);
  // Leaving the bar with the arrow held stops the repeating too.
  bar->HandleEvent(LDrawnPointEvent(kLEvMouseDown, 12, 5));
  bar->HandleEvent(LDrawnEvent(kLEvMouseLeave));
  clock.Advance(1000);
  // The press adds one command (5 becomes 6); the leave comes before the half second is over, so
  // no repeat follows.
  EXPECT_EQ(board.commands[5], 6);
  // A track click notifies once, however long the button stays down.
  bar->HandleEvent(LDrawnPointEvent(kLEvMouseUp, 12, 5));
  bar->HandleEvent(LDrawnPointEvent(kLEvMouseDown, 12, 150));
  clock.Advance(2000);
  EXPECT_EQ(board.commands[5], 7);
  LDrawnScrollBarState state{};
  bar->HandleMessage(LControlPropertyMessage(kLMsgScrollBarState, &state, sizeof state));
  EXPECT_EQ(state.pressedPart, kLScrollTrackAfter);
  // 16 bytes cannot hold the 20-byte state, so the message is refused.
  EXPECT_EQ(bar->HandleMessage(LControlPropertyMessage(kLMsgScrollBarState, &state, 16)), kLMsgMalformed);
}

TEST_F(DrawnScroll, ThumbDragStaysInsideAndAFullThumbCannotDivideByZero) {
  LDrawnScrollBar* bar = Bar(1000);
  const LDrawnRect thumb = bar->thumb;
  EXPECT_GE(thumb.Height(), 24.0f) << "never shorter than an arrow";
  // Two pixels below the thumb's top edge, so the press takes the thumb and not the track.
  bar->HandleEvent(LDrawnPointEvent(kLEvMouseDown, 12, static_cast<int>(thumb.top + 2)));
  EXPECT_EQ(bar->pressedPart, kLScrollThumb);
  // Far past either end of the track, the fraction must stop at 1 and at 0.
  bar->HandleEvent(LDrawnPointEvent(kLEvMouseMove, 12, 5000));
  EXPECT_FLOAT_EQ(bar->fraction, 1.0f);
  bar->HandleEvent(LDrawnPointEvent(kLEvMouseMove, 12, -5000));
  EXPECT_FLOAT_EQ(bar->fraction, 0.0f);
  bar->HandleEvent(LDrawnPointEvent(kLEvMouseUp, 12, 0));

  LDrawnScrollBar* full = Bar(200);  // content as long as the bar: the thumb fills the track
  EXPECT_FALSE(full->canScrollBack);
  EXPECT_FALSE(full->canScrollForward);
  full->HandleEvent(LDrawnPointEvent(kLEvMouseDown, 12, 100));
  ASSERT_EQ(full->pressedPart, kLScrollThumb);
  // The thumb has no free track to move in, so the 50 pixel drag has a travel of 0 to divide by;
  // the fraction must stay 0.
  full->HandleEvent(LDrawnPointEvent(kLEvMouseMove, 12, 150));
  EXPECT_TRUE(std::isfinite(full->fraction));
  EXPECT_EQ(full->fraction, 0.0f);
  full->SetPosition(0);
  EXPECT_TRUE(std::isfinite(full->thumb.top));
}

TEST_F(DrawnScroll, ViewShowsTheBarsItNeedsAndClampsTheWheel) {
  LDrawnScrollView* view = LDrawnScrollView::Create(&board, 100, LDrawnRect(10, 10, 210, 110));
  EXPECT_EQ(view->verticalBar->id, 101);
  EXPECT_EQ(view->horizontalBar->id, 102);
  EXPECT_EQ(view->corner->id, 103);
  // The view is 200 x 100, so a width of 210 calls for the horizontal bar. That bar takes 24
  // pixels (3 characters of 8), leaving 76 for a content height of 100, which calls for the
  // vertical one too.
  LDrawnCreate<Filler>(view, 1, LDrawnRect(0, 0, 210, 100));  // 10 wider, as high
  view->UpdateBars();
  EXPECT_TRUE(view->horizontalShown);
  EXPECT_TRUE(view->verticalShown) << "the horizontal bar takes height";
  EXPECT_TRUE(view->corner->visible);
  int wheel[3] = {20, 20, -500};
  EXPECT_EQ(view->HandleEvent(LDrawnEvent(kLEvWheel, wheel, sizeof wheel)), 1);
  // Offsets are zero or negative: 100 of content in 76 visible pixels leaves 24 to scroll, so -500
  // is held at -24.
  EXPECT_EQ(view->yOffset, -(100 - (100 - 24)));
  wheel[2] = 900;
  view->HandleEvent(LDrawnEvent(kLEvWheel, wheel, sizeof wheel));
  EXPECT_EQ(view->yOffset, 0);
  // The event carries three ints, 12 bytes; 8 are too few.
  EXPECT_EQ(view->HandleEvent(LDrawnEvent(kLEvWheel, wheel, 8)), kLMsgMalformed);
  // Content that shrinks below the view: the bars go and the offsets return to 0.
  view->HandleEvent(LDrawnEvent(kLEvWheel, (wheel[2] = -500, wheel), sizeof wheel));
  EXPECT_LT(view->yOffset, 0);
  LDrawnRect small(0, 0, 50, 50);
  view->FindChild(1)->HandleMessage(LControlPropertyMessage(kLMsgSetBounds, &small, sizeof small));
  view->UpdateBars();
  EXPECT_FALSE(view->verticalShown);
  EXPECT_FALSE(view->horizontalShown);
  EXPECT_EQ(view->yOffset, 0);
  // The forward arrow scrolls by the line step.
  LDrawnCreate<Filler>(view, 2, LDrawnRect(0, 0, 100, 400));
  view->UpdateBars();
  ASSERT_TRUE(view->verticalShown);
  // The press alone makes one step of 20 pixels; the clock does not advance, so no repeat adds to
  // it.
  view->HandleEvent(LDrawnPointEvent(kLEvMouseDown, 190, 95));
  EXPECT_EQ(view->yOffset, -20);
  view->HandleEvent(LDrawnPointEvent(kLEvMouseUp, 190, 95));
}

}  // namespace
