// The multi-line editor as a drawn control in a drawn dialog (no window):
// typed lines scroll it to keep the caret in view and the drawn bar follows,
// the bar's arrows and the wheel scroll it within its limits, and the focus
// shows or greys the selection and runs the caret's blink on the drawn
// clock. Paintings go into an image and are read back.
#include "gui/editor/drawn_multi_line_edit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>

#include "gui/paint/drawn/drawn_test_support.h"
#include "gui/paint/paint_test_support.h"
#include "gui/theme/theme_colours.h"

namespace {

constexpr uint32_t kReturn = 0x24000000, kUp = 0x7E000000, kSelectAll = 0x10041;

class DrawnMultiLineEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_paint_testing::EnsureApplication();
    LDrawnSetClock(&clock);
    dialog.rect = LDrawnRect(0, 0, 400, 300);
    edit = LDrawnMultiLineEdit::Create(&dialog, 1100, LDrawnRect(20, 30, 320, 150));
  }
  void TearDown() override { LDrawnSetClock(nullptr); }
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) {
      if (*p == '\n')
        dialog.HandleEvent(LDrawnEvent(kLEvKeyDown, kReturn, 0));
      else
        dialog.HandleEvent(LDrawnEvent(kLEvChar, static_cast<uint8_t>(*p), 0));
    }
  }
  LDrawnScrollBarState BarState() {
    LDrawnScrollBarState state{};
    edit->verticalBar->HandleMessage(LControlPropertyMessage(kLMsgScrollBarState, &state, sizeof state));
    return state;
  }
  // The caret lies inside the editor's visible band.
  ::testing::AssertionResult CaretInView() {
    const LEditRect band = edit->Editor().GetClientRect();
    const LEditRect caret = edit->Editor().GetCaretRect();
    const float offset = static_cast<float>(edit->Editor().GetVerticalOffset());
    if (caret.y0 + offset >= band.y0 && caret.y1 + offset <= band.y1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "caret " << caret.y0 << ".." << caret.y1 << " at offset " << offset
                                         << ", band " << band.y0 << ".." << band.y1;
  }
  QImage Render() {
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    LPaintContext context;
    context.Begin(&painter, nullptr, QRectF(0, 0, 400, 300));
    edit->Paint(context);
    context.context = nullptr;
    painter.end();
    return image;
  }
  LDrawnManualClock clock;
  movra_drawn_testing::Dialog dialog;
  LDrawnMultiLineEdit* edit = nullptr;
};

}  // namespace

TEST_F(DrawnMultiLineEdit, TypedLinesKeepTheCaretInViewAndTheBarFollows) {
  dialog.SetFocus(edit->handle, true);
  Type("one");
  EXPECT_FALSE(edit->verticalShown);
  EXPECT_EQ(edit->yOffset, 0);
  for (int i = 0; i < 12; ++i) {
    Type("\nline");
    ASSERT_TRUE(CaretInView()) << "after line " << i;
    // The drawn view and its bar show the editor's own offset.
    ASSERT_EQ(edit->yOffset, edit->Editor().GetVerticalOffset());
    ASSERT_EQ(static_cast<int>(BarState().position), edit->yOffset);
  }
  EXPECT_TRUE(edit->verticalShown);
  EXPECT_TRUE(edit->verticalBar->visible);
  EXPECT_FALSE(edit->horizontalShown);
  EXPECT_LT(edit->yOffset, 0);
  // Near the end of the text the thumb is near the end of its track.
  EXPECT_GT(BarState().fraction, 0.5f);
  EXPECT_LE(BarState().fraction, 1.0f);
  EXPECT_EQ(edit->Editor().GetText().substr(0, 9), "one\nline\n");
  // The commands reached the dialog as the editor's.
  EXPECT_GT(dialog.commands[1100], 0);

  // Back up to the first line: the view follows the caret up until its top
  // meets the band's top.
  const int bottom = edit->yOffset;
  for (int i = 0; i < 12; ++i) dialog.HandleEvent(LDrawnEvent(kLEvKeyDown, kUp, 0));
  EXPECT_EQ(edit->Editor().GetCaret(), 3u);
  EXPECT_TRUE(CaretInView());
  EXPECT_GT(edit->yOffset, bottom);
  EXPECT_EQ(edit->Editor().GetCaretRect().y0 + static_cast<float>(edit->yOffset), edit->Editor().GetClientRect().y0);
  EXPECT_EQ(static_cast<int>(BarState().position), edit->yOffset);
}

TEST_F(DrawnMultiLineEdit, BarArrowsAndWheelScrollWithinTheText) {
  edit->Editor().SetText("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn");
  edit->Editor().Relayout();
  ASSERT_TRUE(edit->verticalShown);
  const float lowest = std::floor(edit->Editor().GetClientRect().Height() - edit->Editor().GetContentHeight());
  const float w = edit->rect.Width(), h = edit->rect.Height(), t = edit->Thickness();
  // The forward arrow, in the dialog's coordinates: one line step down.
  const int ax = static_cast<int>(edit->rect.left + w - t / 2), ay = static_cast<int>(edit->rect.top + h - t / 2);
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseDown, ax, ay));
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseUp, ax, ay));
  EXPECT_EQ(edit->Editor().GetVerticalOffset(), -dialog.lineStep);
  EXPECT_EQ(edit->yOffset, -dialog.lineStep);
  int scroll[2] = {};
  edit->HandleMessage(LControlPropertyMessage(kLMsgScrollNotifier, scroll, sizeof scroll));
  EXPECT_EQ(scroll[0], 1) << "the last scroll was vertical";
  EXPECT_EQ(dialog.commands[1100], 1) << "the dialog heard of the scroll";

  // The wheel past the end stops at the last line, past the start at 0.
  int down[3] = {60, 60, -10000};
  edit->HandleEvent(LDrawnEvent(kLEvWheel, down, sizeof down));
  EXPECT_EQ(edit->Editor().GetVerticalOffset(), static_cast<int>(lowest));
  EXPECT_FLOAT_EQ(BarState().fraction, 1.0f);
  int up[3] = {60, 60, 10000};
  edit->HandleEvent(LDrawnEvent(kLEvWheel, up, sizeof up));
  EXPECT_EQ(edit->Editor().GetVerticalOffset(), 0);
  EXPECT_EQ(edit->yOffset, 0);
}

TEST_F(DrawnMultiLineEdit, FocusShowsOrGreysTheSelectionAndBlinks) {
  LSetDarkThemeEnabled(true);
  edit->Editor().SetText("MMMMMM MMMMMM");
  dialog.SetFocus(edit->handle, true);
  dialog.HandleEvent(LDrawnEvent(kLEvKeyDown, kSelectAll, 0));
  ASSERT_FALSE(edit->Editor().GetSelectionRects().empty());
  const LEditRect s = edit->Editor().GetSelectionRects()[0].rect;
  // A point of the selection between two glyphs' strokes: the top edge row.
  const int px = static_cast<int>(edit->rect.left + s.x0 + 1), py = static_cast<int>(edit->rect.top + s.y0);
  EXPECT_TRUE(clock.IsArmed(edit, 2));
  EXPECT_EQ(QColor(Render().pixel(px, py)), QColor(30, 144, 255));

  dialog.SetFocus(0, false);
  EXPECT_FALSE(edit->Editor().IsCaretVisible());
  EXPECT_FALSE(clock.IsArmed(edit, 2)) << "no blinking without the focus";
  EXPECT_EQ(QColor(Render().pixel(px, py)), QColor(143, 143, 143));
  dialog.SetFocus(0, false);
  EXPECT_EQ(QColor(Render().pixel(px, py)), QColor(143, 143, 143)) << "losing it twice stays grey";

  dialog.SetFocus(edit->handle, true);
  EXPECT_EQ(QColor(Render().pixel(px, py)), QColor(30, 144, 255));
  EXPECT_TRUE(edit->Editor().IsCaretVisible());
  clock.Advance(530);
  EXPECT_FALSE(edit->Editor().IsCaretVisible());
  clock.Advance(530);
  EXPECT_TRUE(edit->Editor().IsCaretVisible());
}

TEST_F(DrawnMultiLineEdit, PaintsBackgroundBorderAndBarInTheThemeColours) {
  struct Case {
    bool dark;
    QColor background, border;
  } cases[] = {{true, QColor(48, 48, 48), QColor(32, 32, 32)}, {false, QColor(255, 255, 255), QColor(173, 173, 173)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dark ? "dark" : "light");
    LSetDarkThemeEnabled(c.dark);
    edit->Editor().SetText(std::string(40, '\n').c_str());
    edit->Editor().Relayout();
    ASSERT_TRUE(edit->verticalShown);
    const QImage image = Render();
    const int l = static_cast<int>(edit->rect.left), t = static_cast<int>(edit->rect.top);
    EXPECT_EQ(QColor(image.pixel(l + 10, t + 10)), c.background);
    EXPECT_EQ(QColor(image.pixel(l, t + 50)), c.border);
    EXPECT_EQ(QColor(image.pixel(l + 50, t)), c.border);
    // The bar's track, inside the editor at its right edge.
    const QColor track = QColor(image.pixel(static_cast<int>(edit->rect.right - edit->Thickness() + 1), t + 60));
    EXPECT_NE(track, c.background);
    EXPECT_EQ(QColor(image.pixel(static_cast<int>(edit->rect.right) + 2, t + 60)), QColor(Qt::black))
        << "nothing outside the control";
  }
  LSetDarkThemeEnabled(true);
}
