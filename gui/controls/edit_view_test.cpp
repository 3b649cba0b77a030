/*
 * Drives the multi-line text view inside a real dialog window and checks what it stores, measures,
 * paints and reports. The fixture opens a new window for each test; a test adds views by id,
 * changes them through the window, their own methods or simulated keys and clicks, and reads the
 * outcome from the view, its Qt document or the command ids the window recorded. Positions count
 * characters from the start of the text, a line break being one, and ranges are a start and a
 * length. Cases that need activation, clicks or painted output show the window first.
 */
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <cstdlib>
#include <string>

#include "core/base/string_long.h"
#include "core/testing/test_support.h"
#include "gui/controls/controls.h"
#include "gui/window/window_test_app.h"

namespace {

class EditViewTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget, so LTestApp() comes ahead of the
  // dialog. If the dialog cannot be created, the failed ASSERT_TRUE skips the test body, but
  // TearDown() still runs and calls Destroy().
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  }
  void TearDown() override { window.Destroy(); }
  // The cast is unchecked, so CreateEditViewAt() must return this very class. Views share one
  // place in the window and cover each other; the tests therefore send input to a view object, not
  // to a point on the screen.
  LCocoaEditViewImpl* Create(int32_t id, const LEditFlags& flags) {
    return static_cast<LCocoaEditViewImpl*>(window.CreateEditViewAt(id, &flags, 10, 10, 300, 100));
  }
  // A rich-text view with the default flags otherwise, holding the text.
  LCocoaEditViewImpl* CreateRich(int32_t id, const char* text) {
    LEditFlags flags = LEditFlags::Default();
    flags.flags[9] = true;
    LCocoaEditViewImpl* view = Create(id, flags);
    window.SetEditViewText(id, text);
    return view;
  }
  LTestCommandRecorder<LWindow> window;
};

TEST_F(EditViewTest, RtfWrittenForABoldRunReadsBackInAnotherReader) {
  LEditFlags flags = LEditFlags::Default();
  flags.flags[9] = true;
  LCocoaEditViewImpl* view = Create(10, flags);
  window.SetEditViewText(10, "abc");
  view->setBold(true, 1, 1);
  EXPECT_TRUE(view->getBoldForRange(1, 1));
  // A mixed range reads as not bold: this one covers the plain a and the bold b.
  EXPECT_FALSE(view->getBoldForRange(0, 2));
  LStringLongTemplate<char> rtf;
  ASSERT_TRUE(view->getRTFTextLong(rtf));

  const std::string folder = movra_testing::MakeTempFolder("movra-rtf");
  const std::string path = folder + "/text.rtf";
  movra_testing::WriteFile(path, std::string(rtf.GetText(), rtf.GetLength()));
  int status = -1;
  // Needs the unrtf program on the machine. Its error output is dropped, so html holds only the
  // converted text; status starts at -1 so that a command which leaves it unset fails the next
  // check.
  const std::string html = movra_testing::ReadCommand("unrtf --html '" + path + "' 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(html.find("a<b>b</b>c"), std::string::npos) << html;

  // Read back into a view: the same text and the bold run.
  LCocoaEditViewImpl* other = Create(11, flags);
  ASSERT_TRUE(other->setRTFTextFromFile(path.c_str()));
  EXPECT_EQ(other->getText(), "abc");
  EXPECT_TRUE(other->getBoldForRange(1, 1));
  EXPECT_FALSE(other->getBoldForRange(2, 1));
  EXPECT_FALSE(other->setRTFText("not rtf", 7));
  EXPECT_EQ(other->getText(), "abc");  // a failed read keeps the text
  movra_testing::RemoveTree(folder);
}

TEST_F(EditViewTest, TypingFiltersAndLimits) {
  struct Case {
    int flag;
    const char* typed;
    const char* shown;
  };
  // Flag 2 turns typed letters into capitals, flag 1 into small letters, and flag 3 lets digits
  // through alone, so a1b2 leaves 12.
  const Case cases[] = {{2, "abc", "ABC"}, {1, "AbC", "abc"}, {3, "a1b2", "12"}};
  int32_t id = 20;
  for (const Case& c : cases) {
    LEditFlags flags = LEditFlags::Default();
    flags.flags[c.flag] = true;
    LCocoaEditViewImpl* view = Create(id++, flags);
    QTest::keyClicks(view, c.typed);
    EXPECT_EQ(view->getText(), c.shown) << c.typed;
  }

  LEditFlags single = LEditFlags::Default();
  single.flags[8] = true;
  LCocoaEditViewImpl* line = Create(30, single);
  EXPECT_EQ(line->maximumTextLength(), 32767u);
  // With flag 8 the view keeps one line: a break in text set by the program becomes a space, while
  // typed Return and Tab add nothing.
  window.SetEditViewText(30, "a\nb");
  EXPECT_EQ(line->getText(), "a b");
  QTest::keyClick(line, Qt::Key_Return);
  QTest::keyClick(line, Qt::Key_Tab);
  EXPECT_EQ(line->getText(), "a b");
  line->setMaximumTextLength(4);  // holds at most 3 characters
  // The text already has three characters, which is all a limit of 4 allows, so typing at its end
  // must add neither c nor d.
  line->moveCursor(QTextCursor::End);
  QTest::keyClicks(line, "cd");
  EXPECT_EQ(line->getText(), "a b");
}

TEST_F(EditViewTest, ChangeReportsAndLines) {
  LCocoaEditViewImpl* plain = Create(40, LEditFlags::Default());
  window.SetEditViewText(40, "ab\ncd");
  EXPECT_TRUE(window.commands.empty());  // an unfocused plain view: the program's own change
  EXPECT_EQ(plain->getNumberOfLinesBasedOnLineBreaks(), 2u);
  EXPECT_EQ(plain->getCharIndexOfLine(1), 3u);
  EXPECT_EQ(plain->getLineFromCharIndex(4), 1u);
  window.SetEditViewText(40, "ab\n");
  EXPECT_EQ(plain->getCharIndexOfLine(1), 0u);
  EXPECT_EQ(plain->getNumberOfLinesBasedOnLineBreaks(), 1u);

  LEditFlags richFlags = LEditFlags::Default();
  richFlags.flags[9] = true;
  Create(41, richFlags);
  window.SetEditViewText(41, "x");
  ASSERT_FALSE(window.commands.empty());
  EXPECT_EQ(window.commands.back(), 41u);  // rich views report with their id
  char text[260];
  window.GetEditViewText(41, text);
  EXPECT_STREQ(text, "x");
}

}  // namespace

namespace {

TEST_F(EditViewTest, CharacterAndParagraphStyles) {
  LCocoaEditViewImpl* view = CreateRich(50, "abcdef");
  view->setItalic(true, 0, 3);
  view->setUnderline(true, 2, 2);
  view->setStrikeOut(true, 5, 1);
  view->setFontSize(20, 1, 1);
  view->setFontColor(QColor(255, 0, 0), 4, 2);
  EXPECT_TRUE(view->getItalicForRange(0, 3));
  EXPECT_FALSE(view->getItalicForRange(0, 4));
  EXPECT_TRUE(view->getUnderlineForRange(2, 2));
  EXPECT_TRUE(view->getStrikeOutForRange(5, 1));
  EXPECT_EQ(view->getFontSizeForRange(1, 1), 20);
  EXPECT_EQ(view->getFontColorForRange(4, 1), QColor(255, 0, 0));
  // A range reaching beyond the text changes nothing.
  view->setItalic(true, 4, 5);
  // Start 4 plus length 5 ends at 9 in a text of 6. The call is dropped as a whole and not
  // clipped, so even character 4 stays upright.
  EXPECT_FALSE(view->getItalicForRange(4, 1));
  char family[260];
  EXPECT_TRUE(view->getFontForRange(0, 6, family));
  EXPECT_STRNE(family, "");

  EXPECT_EQ(view->getAlignmentX(0, 0), -1);
  view->setAlignmentX(1, 0, 0);
  EXPECT_EQ(view->getAlignmentX(0, 0), 1);

  QTextCursor cursor = view->textCursor();
  cursor.setPosition(3);
  view->setTextCursor(cursor);
  // Without a selection the range is the character before the caret: caret 3 gives start 2, length
  // 1. At the start of the text there is none before it, so the first character is given instead.
  EXPECT_EQ(view->getSelectionRange(), std::make_pair(2, 1));
  cursor.setPosition(0);
  view->setTextCursor(cursor);
  EXPECT_EQ(view->getSelectionRange(), std::make_pair(0, 1));
}

}  // namespace

namespace {

TEST_F(EditViewTest, ClicksReportAfterTheDoubleClickInterval) {
  window.ShowModeless(nullptr, 2, true);
  LTestRunUntil([&] { return window.Count(kLCommandReady) > 0; }, 2000);
  LCocoaEditViewImpl* view = Create(60, LEditFlags::Default());
  LViewSetCommand(view, LControlCommandKey::TextClick, 601);
  LViewSetCommand(view, LControlCommandKey::DoubleClick, 602);
  window.commands.clear();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(window.Count(601), 0);  // not before the interval has passed
  EXPECT_TRUE(LTestRunUntil([&] { return window.Count(601) == 1; }, 5000));

  // A double click reports itself and no single click.
  window.commands.clear();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(window.Count(602), 1);
  // Waits past the interval, because a late single click would still be missing if counted right
  // after the double click.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_EQ(window.Count(601), 0);
}

}  // namespace

namespace {

TEST_F(EditViewTest, SelectionKeptWhileAwayAndClickedInto) {
  window.ShowModeless(nullptr, 2, true);
  QWidget* native = window.GetHandle()->window();
  native->activateWindow();
  // Qt gives a widget the keyboard focus only in the active window, so the focus checks below mean
  // nothing until activation is done.
  ASSERT_TRUE(QTest::qWaitForWindowActive(native));
  LCocoaEditViewImpl* view = Create(70, LEditFlags::Default());
  window.CreateEdit(71, LTextInputFlags());
  window.SetEditViewText(70, "abcdefgh");
  view->setFocus();
  QTextCursor cursor = view->textCursor();
  cursor.setPosition(2);
  cursor.setPosition(6, QTextCursor::KeepAnchor);
  view->setTextCursor(cursor);
  window.GetControlView(71)->setFocus();

  auto pointAt = [&](int position) {
    QTextCursor at = view->textCursor();
    at.setPosition(position);
    // One pixel right of the caret line before the character, in viewport coordinates, so the
    // point falls on that character and not on the boundary.
    return view->cursorRect(at).center() + QPoint(1, 0);
  };
  // Position 4 lies inside the selection of 2 to 6: this click gives the focus back and leaves the
  // selection alone. The later click at 7 lies outside and drops it.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(4));
  EXPECT_EQ(view->getSelectionRange(), std::make_pair(2, 4));
  EXPECT_TRUE(view->hasFocus());

  window.GetControlView(71)->setFocus();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(7));
  EXPECT_FALSE(view->textCursor().hasSelection());
}

}  // namespace

namespace {

// The x of the caret before a character, in the viewport.
int CaretX(LCocoaEditViewImpl* view, int position) {
  QTextCursor cursor(view->document());
  cursor.setPosition(position);
  return view->cursorRect(cursor).left();
}

double BlockTop(LCocoaEditViewImpl* view, int blockNumber) {
  const QTextBlock block = view->document()->findBlockByNumber(blockNumber);
  return view->document()->documentLayout()->blockBoundingRect(block).top();
}

TEST_F(EditViewTest, ParagraphIndentSpacingAndMargins) {
  LCocoaEditViewImpl* view = CreateRich(51, "");
  // Nothing to style in an empty text.
  view->setFirstLineHeadIndent(24, 0, 0);
  EXPECT_EQ(view->getFirstLineHeadIndent(0, 0), 0);
  // The first paragraph is characters 0 to 14 with its break at 15, the second starts at 16 and
  // the third at 23; the ranges below are built on these numbers.
  window.SetEditViewText(51, "first paragraph\nsecond\nthird");
  window.Show(true);
  const int startX = CaretX(view, 0);
  const double secondTop = BlockTop(view, 1);
  const double thirdTop = BlockTop(view, 2);

  // An empty range inside a paragraph styles that whole paragraph only.
  view->setFirstLineHeadIndent(24, 5, 0);
  EXPECT_EQ(view->getFirstLineHeadIndent(0, 0), 24);
  EXPECT_EQ(view->getFirstLineHeadIndent(16, 0), 0);
  EXPECT_EQ(CaretX(view, 0), startX + 24);
  EXPECT_EQ(CaretX(view, 16), startX);

  // A range touching two paragraphs spaces both.
  view->setParagraphSpaceBefore(10, 14, 3);
  EXPECT_EQ(view->getParagraphSpaceBefore(0, 0), 10);
  EXPECT_EQ(view->getParagraphSpaceBefore(16, 0), 10);
  EXPECT_EQ(view->getParagraphSpaceBefore(23, 0), 0);
  view->setParagraphSpaceAfter(6, 16, 1);
  EXPECT_EQ(view->getParagraphSpaceAfter(16, 0), 6);
  // Spacing before the second paragraph and after it move the ones below.
  EXPECT_DOUBLE_EQ(BlockTop(view, 1), secondTop + 10);
  // Both upper paragraphs have 10 before them, yet the second moves by 10 and not 20. The third
  // moves by that 10 plus the 6 after the second, 16 in all.
  EXPECT_DOUBLE_EQ(BlockTop(view, 2), thirdTop + 10 + 6);
  // The view's undo takes a paragraph change back.
  view->document()->undo();
  EXPECT_EQ(view->getParagraphSpaceAfter(16, 0), 0);

  // Margins narrow the text and move it right by the left one, adding up.
  const double lineWidth = view->document()->firstBlock().layout()->lineAt(0).width();
  view->setLeftMargin(30, 10);
  view->setLeftMargin(10, 0);
  // The two calls add up to 30 + 10 = 40 on the left and 10 + 0 = 10 on the right, so the caret
  // moves by 40 and the line loses 50.
  EXPECT_EQ(CaretX(view, 16), startX + 40);
  EXPECT_DOUBLE_EQ(view->document()->firstBlock().layout()->lineAt(0).width(), lineWidth - 50);
  if (const char* shots = getenv("MOVRA_TEST_SCREENSHOTS"))
    view->window()->grab().save(QString(shots) + "/edit_view.png");
}

TEST_F(EditViewTest, SelectionShownWithTheChosenColours) {
  LCocoaEditViewImpl* view = Create(52, LEditFlags::Default());
  window.SetEditViewText(52, "........");
  window.Show(true);
  QTextCursor cursor(view->document());
  cursor.setPosition(0);
  cursor.setPosition(8, QTextCursor::KeepAnchor);
  view->setTextCursor(cursor);
  // The top of the first line lies above the dots: selection colour only.
  QTextCursor start(view->document());
  start.setPosition(2);
  const QPoint probe = view->cursorRect(start).topLeft() + QPoint(2, 1);
  // Grabs the viewport again on each call, so it sees the effect of the showSelection() just
  // before it.
  const auto pixel = [&] { return view->viewport()->grab().toImage().pixelColor(probe); };
  const QColor base = view->viewport()->palette().color(QPalette::Base);
  struct Case {
    bool show, focus;
    QColor expected;
  };
  const Case cases[] = {
      {true, false, QColor(Qt::lightGray)},
      {true, true, QApplication::palette().color(QPalette::Active, QPalette::Highlight)},
      {false, true, base},
  };
  for (const Case& c : cases) {
    view->showSelection(c.show, c.focus);
    EXPECT_EQ(pixel(), c.expected) << c.show << c.focus << " " << pixel().name().toStdString();
  }
}

}  // namespace

namespace {

TEST_F(EditViewTest, BackgroundColoursSameLookAndLineLengths) {
  LCocoaEditViewImpl* view = CreateRich(53, "ab\ncdef\n");
  view->setBackColor(QColor(255, 255, 0), 3, 2);
  EXPECT_EQ(view->getBackColorForRange(3, 1), QColor(255, 255, 0));
  EXPECT_FALSE(view->getBackColorForRange(0, 1).isValid());
  QTextCursor cursor(view->document());
  cursor.setPosition(3);
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  view->setTextCursor(cursor);
  EXPECT_TRUE(view->isSelectionSameCharProperties());
  cursor.setPosition(4);
  cursor.setPosition(6, QTextCursor::KeepAnchor);
  view->setTextCursor(cursor);
  EXPECT_FALSE(view->isSelectionSameCharProperties()) << "half of it has the background";
  view->setBold(true, 4, 1);  // several runs lose the colour at once
  view->setBackColor(QColor(), 3, 2);
  EXPECT_FALSE(view->getBackColorForRange(3, 1).isValid());
  EXPECT_FALSE(view->getBackColorForRange(4, 1).isValid());
  EXPECT_TRUE(view->getBoldForRange(4, 1));
  view->setBold(false, 4, 1);
  EXPECT_TRUE(view->isSelectionSameCharProperties());

  // Lengths include the line feed; the empty line after the last one is 0.
  const std::pair<uint64_t, uint64_t> lengths[] = {{0, 3}, {2, 3}, {3, 5}, {7, 5}, {8, 0}, {9, 0}};
  // Characters 0 to 2 are ab and its break, 3 to 7 are cdef and its break. Index 8 is the empty
  // last line and 9 lies beyond the text.
  for (const auto& [index, length] : lengths) EXPECT_EQ(view->getLineLength(index), length) << index;
  // The empty last line counts here, unlike in getNumberOfLinesBasedOnLineBreaks(), which gives 1
  // for ab and a break.
  EXPECT_EQ(view->getNumberOfLinesWrappedText(), 3u);
  // A paragraph wider than the view wraps into more lines than it has breaks.
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word ";
  window.SetEditViewText(53, words.c_str());
  window.Show(true);
  EXPECT_EQ(view->getNumberOfLinesBasedOnLineBreaks(), 1u);
  EXPECT_GT(view->getNumberOfLinesWrappedText(), 1u);
  window.SetEditViewText(53, "");
  EXPECT_EQ(view->getNumberOfLinesWrappedText(), 0u);
}

}  // namespace
