// The editor widget painted offscreen: colours of the theme, selection,
// placeholder, caret, the disabled look, typing through key events and the
// scroll bar following the caret.
#include "gui/editor/multi_line_edit_view.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "gui/theme/theme_colours.h"
#include "gui/window/window_test_app.h"

namespace {

// Both loops include the last row and column, because QRect's bottom() and right() name the last
// pixel inside, not the one after it. An empty area therefore counts 0. The area has to lie within
// the image, as pixel() is only defined there.
int Count(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (match(image.pixel(x, y))) ++n;
  return n;
}

bool Grey(QRgb p, int v) { return qRed(p) == v && qGreen(p) == v && qBlue(p) == v; }

// Grows the rectangle outward to whole pixels, then drops the last column and row. With x from 16
// to 56.5 the aligned rectangle covers columns 16 to 56, and the result covers 16 to 55.
QRect ContentRect(const LEditRect& r) {
  return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)).toAlignedRect().adjusted(0, 0, -1, -1);
}

TEST(MultiLineEditViewTest, DarkLookOfTextPlaceholderAndDisabledEditor) {
  LTestApp();
  LMultiLineEditView view(nullptr, 8, 16);
  view.resize(300, 120);
  view.Editor().SetPlaceholderText("Type a message");
  QImage image = view.grab().toImage();
  EXPECT_TRUE(Grey(image.pixel(150, 100), 48));  // background
  EXPECT_TRUE(Grey(image.pixel(0, 0), 32));      // border
  const QRect placeholder(16, 16, 200, 16);
  // Smoothed glyph edges blend with the background, so just the fully covered pixels have the
  // exact grey. That is why the text checks ask for a minimum and not for an exact count.
  EXPECT_GT(Count(image, placeholder, [](QRgb p) { return Grey(p, 205); }), 5);

  view.Editor().SetText("Hello world");
  image = view.grab().toImage();
  const QRect line = ContentRect(view.Editor().GetLines()[0].rect);
  EXPECT_GT(Count(image, line, [](QRgb p) { return Grey(p, 255); }), 10);
  EXPECT_LE(Count(image, placeholder, [](QRgb p) { return Grey(p, 205); }), 2);  // stray edge pixels of glyphs

  view.Editor().SetEnabled(false);
  image = view.grab().toImage();
  EXPECT_TRUE(Grey(image.pixel(150, 100), 64));
}

TEST(MultiLineEditViewTest, RunHalfInsideTheSelection) {
  LTestApp();
  // The theme is shared by the whole process. The view lives in the inner block so that it is gone
  // before the dark theme comes back, and the block holds nothing but EXPECTs, so a failed check
  // still reaches that switch.
  ASSERT_TRUE(LSetDarkThemeEnabled(false));  // black text, so the selected part shows white
  {
    LMultiLineEditView view(nullptr, 8, 16);
    view.resize(300, 120);
    view.Editor().SetText("MMMMMMMM");
    view.Editor().SetCaret(0, false);
    // Keeps the anchor at 0 and moves the caret, which selects the first four of eight characters:
    // a single run that has to be painted in two colours.
    view.Editor().SetCaret(4, true);
    const QImage image = view.grab().toImage();
    const LEditRect sel = view.Editor().GetSelectionRects()[0].rect;
    const LEditRect run = view.Editor().GetLines()[0].rect;
    const QRect inside = ContentRect(LEditRect{sel.x0, sel.y0, sel.x1, sel.y1});
    // Starts one pixel past the selection, so its edge column is not counted as unselected text.
    const QRect outside = ContentRect(LEditRect{sel.x1 + 1, run.y0, run.x1, run.y1});
    auto blue = [](QRgb p) { return qRed(p) == 30 && qGreen(p) == 144 && qBlue(p) == 255; };
    auto white = [](QRgb p) { return Grey(p, 255); };
    // The selection's blue (30, 144, 255) passes the red limit but fails the blue one, so the fill
    // is not taken for dark text.
    auto dark = [](QRgb p) { return qRed(p) < 60 && qBlue(p) < 60; };
    EXPECT_GT(Count(image, inside, blue), 10);
    EXPECT_GT(Count(image, inside, white), 10);  // selected characters in white
    EXPECT_EQ(Count(image, inside, dark), 0);
    EXPECT_GT(Count(image, outside, dark), 10);  // the others in the text colour
  }
  ASSERT_TRUE(LSetDarkThemeEnabled(true));
}

TEST(MultiLineEditViewTest, TypingUndoAndCaret) {
  LTestApp();
  LMultiLineEditView view(nullptr, 8, 16);
  view.resize(300, 120);
  view.show();
  view.activateWindow();
  view.setFocus();
  int changes = 0;
  view.onChanged = [&] { ++changes; };
  QTest::keyClicks(&view, "abc");
  EXPECT_EQ(view.Editor().GetText(), "abc");
  EXPECT_EQ(changes, 3);
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_Tab);  // the editor keeps Tab
  EXPECT_EQ(view.Editor().GetText(), "abc\n\t");
  QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
  // The selection spans just the tab. The text itself is unchanged, so the undo below still has
  // all five characters to take back.
  EXPECT_EQ(view.Editor().SelectionStop() - view.Editor().SelectionStart(), 1u);
  QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);  // typed within 300 ms: one step
  EXPECT_EQ(view.Editor().GetText(), "");
  // A focused editor shows its caret and blinks it.
  view.Editor().OnSetFocus();
  EXPECT_TRUE(view.IsBlinkTimerActive());
  const QImage image = view.grab().toImage();
  const LEditRect c = view.Editor().GetCaretRect();
  // No event loop runs between OnSetFocus and the grab, so the blink timer cannot fire in between
  // and hide the caret. The text is empty here, so no glyph can supply the white pixel.
  EXPECT_TRUE(Grey(image.pixel(int(c.x0), int(c.y0) + 2), 255));
}

TEST(MultiLineEditViewTest, ScrollBarFollowsTheCaret) {
  LTestApp();
  LMultiLineEditView view(nullptr, 8, 16);
  view.resize(200, 80);
  view.show();
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\n";
  view.Editor().SetText(text.c_str());
  EXPECT_TRUE(view.Editor().IsVerticalScrollBarVisible());
  // Three character units at 8 pixels each.
  EXPECT_EQ(view.VerticalScrollBar()->width(), 24);
  view.Editor().SetCaret(text.size(), false);
  EXPECT_LT(view.Editor().GetVerticalOffset(), 0);
  // The offset is zero or negative while the bar counts upward: an offset of -240 would be a bar
  // value of 240.
  EXPECT_EQ(view.VerticalScrollBar()->value(), -view.Editor().GetVerticalOffset());
  view.VerticalScrollBar()->setValue(0);
  // The link works both ways: moving the bar scrolls the editor.
  EXPECT_EQ(view.Editor().GetVerticalOffset(), 0);
  if (const char* dir = getenv("MOVRA_SCREENSHOT_DIR")) view.grab().save(QString::fromUtf8(dir) + "/editor.png");
}

}  // namespace
