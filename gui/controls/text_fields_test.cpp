/*
 * Drives text fields, number fields with steppers and combo boxes by real key presses, clicks and
 * focus changes in a shown window. Each test creates its controls by id, acts on them, and then
 * compares their text, the bubble tip and the list of commands the window has recorded. The
 * fixture gives every test a fresh, active window with an empty list, so commands can be counted
 * from zero. Tips of text fields appear only after the event loop has run, so those tests wait for
 * them.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>
#include <string>

#include "gui/controls/controls.h"
#include "gui/window/window_test_app.h"

namespace {

// A tip that is missing, not shown or not visible reads as an empty string, so one comparison
// covers both its text and its absence.
std::string TipText(LWindow& window) {
  BubbleTip& tip = window.GetBubbleTip();
  return tip.tooltip && tip.tooltip->isShown() && tip.tooltip->isVisible() ? tip.tooltip->view->text.toStdString()
                                                                            : std::string();
}

class TextFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget is made.
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(400, 300));
    window.ShowModeless(nullptr, 2, true);
    QWidget* native = window.GetHandle()->window();
    native->activateWindow();
    // Focus events reach a field only in the active window, and the tests for the end of editing
    // depend on them.
    ASSERT_TRUE(QTest::qWaitForWindowActive(native));
    // The ready command arrives while the window starts up. It is waited for and then cleared, so
    // that it does not count among a test's own commands.
    LTestRunUntil([&] { return window.Count(kLCommandReady) > 0; }, 2000);
    window.commands.clear();
  }
  void TearDown() override { window.Destroy(); }
  std::string Text(int32_t id) {
    char text[260];
    window.GetEditText(id, text);
    return text;
  }
  LTestCommandRecorder<LWindow> window;
};

TEST_F(TextFieldsTest, NumbersOnlyFieldRefusesLettersWithABubble) {
  LTextInputFlags flags;
  // Flag 4 makes the field numbers only.
  flags.flags[4] = true;
  window.CreateEditAt(10, flags, 10, 10, 120);
  QWidget* field = window.GetControlView(10);
  field->setFocus();
  QTest::keyClicks(field, "12a");
  EXPECT_EQ(Text(10), "12");
  // The field puts off its tip until the event loop runs again, so it is not there right after the
  // key press.
  EXPECT_TRUE(LTestRunUntil([&] { return !TipText(window).empty(); }, 5000));
  EXPECT_EQ(TipText(window), "You can only type a number here.");
  EXPECT_EQ(window.GetBubbleTip().control, field);

  // What the integer formatter takes while typing.
  struct Case {
    const char* text;
    bool accepted;
  };
  // The lone minus passes as the start of a number, and the blanks around 42 are allowed. "+7"
  // passes as a whole, since a sign followed by a digit is an integer.
  const Case cases[] = {{"-", true}, {"-a", false}, {"1.5", false}, {" 42 ", true}, {"", true}, {"+7", true}};
  for (const Case& c : cases) {
    // Each case gets a new formatter, so a text accepted earlier cannot affect the next one.
    LNumberValueFormatter formatter(nullptr);
    QString error;
    EXPECT_EQ(formatter.isPartialStringValid(QString::fromUtf8(c.text), &error), c.accepted) << c.text;
    // An error text is set exactly when the text is refused. The field's bubble depends on that.
    EXPECT_EQ(error.isEmpty(), c.accepted) << c.text;
  }
}

TEST_F(TextFieldsTest, MaximumLengthsAndFilters) {
  window.CreateEdit(20, LTextInputFlags());
  window.SetEditMaxLength(20, 3);
  QWidget* field = window.GetControlView(20);
  // The fourth key would make four characters, one over the limit, and is taken back.
  QTest::keyClicks(field, "abcd");
  EXPECT_EQ(Text(20), "abc");
  EXPECT_EQ(TipText(window), "");  // refused silently

  // A filter decides on the whole proposed text; without one nothing goes.
  window.CreateEdit(21, LTextInputFlags());
  window.SetEditFilter(21, [](LWindow*, const char* text) { return std::string(text).find('x') == std::string::npos; });
  // The filter sees "abx" and refuses it, so the field still holds "ab" when the c arrives, and
  // "abc" passes.
  QTest::keyClicks(window.GetControlView(21), "abxc");
  EXPECT_EQ(Text(21), "abc");
  window.SetEditMaxLength(21, 1);  // a filtered field keeps its filter
  QTest::keyClicks(window.GetControlView(21), "d");
  EXPECT_EQ(Text(21), "abcd");
  window.CreateEdit(22, LTextInputFlags());
  // A null filter refuses every text, so not even one letter gets in.
  window.SetEditFilter(22, nullptr);
  QTest::keyClicks(window.GetControlView(22), "a");
  EXPECT_EQ(Text(22), "");
}

TEST_F(TextFieldsTest, ChangeCommands) {
  window.CreateEdit(30, LTextInputFlags());
  // Setting the text from the program counts as a change too, and creating the field has sent
  // nothing, so this is the only command.
  window.SetEditText(30, "set");
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0], 30u);  // the id without a Change command
  window.SetChangeCommand(30, 300);
  QTest::keyClicks(window.GetControlView(30), "x");
  // Once a Change command is stored, it replaces the id.
  EXPECT_EQ(window.commands.back(), 300u);
  EXPECT_TRUE(static_cast<LCocoaTextInputImpl*>(window.GetControlView(30))->textChanged());

  LTextInputFlags password;
  // Flag 1 makes a password field. It is not connected to the text's change signal, so the
  // program's setting goes unreported although the text is stored.
  password.flags[1] = true;
  window.CreateEdit(31, password);
  window.commands.clear();
  window.SetEditText(31, "secret");
  EXPECT_TRUE(window.commands.empty());
  EXPECT_EQ(Text(31), "secret");
}

TEST_F(TextFieldsTest, EndOfEditingCommands) {
  window.CreateEdit(35, LTextInputFlags());
  LTextInputFlags password;
  password.flags[1] = true;
  window.CreateEdit(36, password);
  window.CreateEdit(37, LTextInputFlags());
  window.GetControlView(35)->setFocus();
  // Cleared after the first focus change, so only what follows from leaving field 35 is counted.
  window.commands.clear();
  window.GetControlView(36)->setFocus();  // the plain field's editing ends: its id
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0], 35u);
  window.GetControlView(37)->setFocus();  // the password field's: nothing stored, nothing sent
  EXPECT_EQ(window.commands.size(), 1u);
  window.SetKillFocusCommand(37, 370);
  // Field 37 now has a KillFocus command, which is sent in place of its id when the focus leaves
  // it.
  window.GetControlView(35)->setFocus();
  EXPECT_EQ(window.commands.back(), 370u);
}

TEST_F(TextFieldsTest, ComboBoxTakesTypedTexts) {
  window.CreateComboBoxAt(95, 10, 10, 150);
  window.CreateEdit(96, LTextInputFlags());
  window.AddComboBoxItem(95, "first");
  auto* combo = static_cast<LCocoaComboBoxImpl*>(window.GetControlView(95));
  combo->lineEdit()->setFocus();
  QTest::keyClicks(combo->lineEdit(), "typed");
  // Moving the focus away ends the typing, and the typed text joins the list behind "first", at
  // index 1.
  window.GetControlView(96)->setFocus();
  EXPECT_EQ(window.GetComboBoxCount(95), 2);
  EXPECT_EQ(window.FindComboBoxItem(95, "typed"), 1);
  combo->lineEdit()->setFocus();
  combo->lineEdit()->clear();
  window.GetControlView(96)->setFocus();
  EXPECT_EQ(window.GetComboBoxCount(95), 2);  // an empty text is not added
}

TEST_F(TextFieldsTest, TextReadings) {
  window.CreateEdit(40, LTextInputFlags());
  window.SetEditText(40, "  ab  ");
  char text[260];
  window.GetEditTextTrimmed(40, text);
  // The expected result keeps one leading blank and none at the end.
  EXPECT_STREQ(text, " ab");
  window.SetEditText(40, "12abc");
  // Reading stops at the first letter, so "12abc" is 12, and a text that starts with a letter is
  // 0.
  EXPECT_EQ(window.GetEditInt(40), 12);
  window.SetEditText(40, "abc");
  EXPECT_EQ(window.GetEditInt(40), 0);
  // There is no control 99, and null tells that apart from an empty field.
  EXPECT_EQ(window.GetEditTextBuf(99, text, 260), nullptr);
}

TEST_F(TextFieldsTest, NumberFieldRangeCheckWhenEditingEnds) {
  window.CreateInputUpDownAt(50, LTextInputFlags(), 10, 10, 100);
  window.CreateEdit(60, LTextInputFlags());
  // The range is 1 to 3840 in steps of 1. Control 50 holds an inner field with the next id, 51,
  // and the text is read from that one.
  window.SetInputUpDownRange(50, 1, 3840, 1);
  window.SetInputUpDownValue(50, 100);
  EXPECT_EQ(window.commands.back(), 51u);  // the inner field's id
  EXPECT_EQ(Text(51), "100");

  QWidget* field = window.GetControlView(51);
  field->setFocus();
  static_cast<QLineEdit*>(field)->selectAll();
  QTest::keyClicks(field, "5000");
  // The range is checked when the focus leaves, not while typing.
  window.GetControlView(60)->setFocus();
  EXPECT_TRUE(LTestRunUntil([&] { return !TipText(window).empty(); }, 5000));
  EXPECT_EQ(TipText(window), "Please input a number between 1 and 3840");
  EXPECT_EQ(Text(51), "5000");  // the typed text stays
  // The plain value is limited to the range, while the raw value still gives the 5000 that stands
  // in the field.
  EXPECT_EQ(window.GetInputUpDownValue(50), 3840);
  EXPECT_EQ(window.GetInputUpDownRawValue(50), 5000);

  // Within the tolerance of single precision the value is clamped silently.
  window.SetInputUpDownRange(50, 1, 10, 1);
  field->setFocus();
  static_cast<QLineEdit*>(field)->selectAll();
  QTest::keyClicks(field, "0");
  window.GetControlView(60)->setFocus();
  EXPECT_EQ(Text(51), "0");  // out of range by a whole unit: bubble, not clamped
  field->setFocus();
  // One step up from 0 gives 1, which is back inside the range.
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(Text(51), "1");

  // The stepper moves the value within its range: the inner field's id,
  // then the Change command.
  auto* updown = static_cast<LCocoaInputUpDownImpl*>(window.GetInputUpDownView(50));
  window.SetInputUpDownCommand(50, 555);
  updown->stepper()->setDoubleValue(10);
  // Cleared after the stepper has been set to 10, so only the steps themselves are counted.
  window.commands.clear();
  updown->stepper()->stepBy(1);  // at the maximum: no change
  EXPECT_TRUE(window.commands.empty());
  updown->stepper()->stepBy(-1);
  // One step down from the maximum of 10.
  EXPECT_EQ(Text(51), "9");
  ASSERT_EQ(window.commands.size(), 2u);
  EXPECT_EQ(window.commands[0], 51u);
  EXPECT_EQ(window.commands[1], 555u);
  int minimum = 0, maximum = 0;
  window.GetInputUpDownRange(50, &minimum, &maximum);
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(maximum, 10);
}

TEST_F(TextFieldsTest, DecimalInputControl) {
  window.CreateInputUpDownAt(70, LTextInputFlags(), 10, 10, 100);
  LDecimalInputControl decimal;
  // The control writes to a field only once it is attached, so field 71 still shows its first
  // value, 0.
  decimal.SetValue(&window, 5);  // not attached: nothing
  EXPECT_EQ(Text(71), "0");
  decimal.Attach(&window, 70);
  decimal.SetValue(&window, 1.25);
  EXPECT_EQ(Text(71), "1.25");
  decimal.SetDecimalPlaces(&window, 0);
  // Asking for 0 places leaves the number at 3.
  EXPECT_EQ(decimal.m_decimalPlaces, 3);
}

TEST_F(TextFieldsTest, NumericComboBox) {
  window.CreateComboBoxAt(80, 10, 10, 150);
  window.SetComboBoxNumeric(80);
  auto* combo = static_cast<LCocoaComboBoxImpl*>(window.GetControlView(80));
  QTest::keyClicks(combo->lineEdit(), "12a");
  char text[260];
  window.GetComboBoxText(80, text);
  // The letter is refused as in a number field, and the digits typed before it stay.
  EXPECT_STREQ(text, "12");
  EXPECT_EQ(TipText(window), "You can only type a number here.");
  QTest::keyClicks(combo->lineEdit(), "0");
  EXPECT_EQ(TipText(window), "");  // the next accepted change hides it
  // The program may set a negative number, although typing takes only digits.
  window.SetComboBoxInt(80, -5);
  window.GetComboBoxText(80, text);
  EXPECT_STREQ(text, "-5");
}

TEST_F(TextFieldsTest, ComboBoxItems) {
  window.CreateComboBoxAt(90, 10, 10, 150);
  EXPECT_EQ(window.AddComboBoxItem(90, "10"), 0);
  EXPECT_EQ(window.AddComboBoxItem(90, "20"), 1);
  // A text that is already in the list is not added again, and the call returns the index it has,
  // 0.
  EXPECT_EQ(window.AddComboBoxItem(90, "10"), 0);
  EXPECT_EQ(window.GetComboBoxCount(90), 2);
  window.AddComboBoxItem(90, "30");
  // The separator takes a row in the widget but is not counted as an item. The rows are now 10,
  // 20, 30, separator, 40, which makes four items.
  window.AddComboBoxSeparator(90);
  window.AddComboBoxItem(90, "40");
  EXPECT_EQ(window.GetComboBoxCount(90), 4);
  char text[260];
  window.GetComboBoxItemText(90, 3, text);
  EXPECT_STREQ(text, "40");
  window.SelectComboBoxItem(90, 3);
  auto* combo = static_cast<LCocoaComboBoxImpl*>(window.GetControlView(90));
  // Item 3 is row 4 of the widget, because the separator lies in front of it.
  EXPECT_EQ(combo->currentIndex(), 4);
  EXPECT_EQ(window.GetComboBoxSelection(90), 3);
  combo->setCurrentIndex(3);  // the separator row
  // The separator row is no item, so nothing counts as selected.
  EXPECT_EQ(window.GetComboBoxSelection(90), -1);
  EXPECT_EQ(window.AddComboBoxItemEx(90, "50", 1, 0, 9), -1);
  // The returned 5 is the widget's row, separator included, while the data is read below by item
  // index 4.
  EXPECT_EQ(window.AddComboBoxItemEx(90, "50", -1, 0, 9), 5);
  EXPECT_EQ(window.GetComboBoxItemData(90, 4), 9u);
  window.SetComboBoxText(90, "20");
  EXPECT_EQ(window.GetComboBoxSelection(90), 1);
  window.DeleteAllComboBoxItems(90);
  window.AddComboBoxItem(90, "a");
  window.AddComboBoxItem(90, "b");
  EXPECT_EQ(window.GetComboBoxCount(90), 2);
  // Deleting everything removes the separator too, so the new items are counted from 0 without a
  // gap.
  EXPECT_EQ(window.FindComboBoxItem(90, "b"), 1);
}

TEST_F(TextFieldsTest, ComboBoxArrowZoneOpensTheList) {
  window.CreateComboBoxAt(91, 10, 10, 150);
  window.AddComboBoxItem(91, "first");
  window.AddComboBoxItem(91, "second");
  auto* combo = static_cast<LCocoaComboBoxImpl*>(window.GetControlView(91));
  QWidget* native = combo->window();
  struct Case {
    bool editable;
    int fromRight;  // points left of the right edge
    bool opens;
  };
  // The boundary is tried with the combo box closed to typing: 5 and 19 points from the right edge
  // open the list, and 60 points do not.
  const Case cases[] = {
      {false, 5, true},    // the arrow zone, text not editable
      {false, 19, true},   // still inside the 20 points
      {false, 60, false},  // the text part of a combo box that takes no typing
      {true, 5, true},
  };
  for (const Case& c : cases) {
    combo->setTextEditable(c.editable);
    // The point is counted back from the right edge at half the height, then turned into the
    // window's coordinates, since the click goes to the window.
    const QPoint at = combo->mapTo(native, QPoint(combo->width() - c.fromRight, combo->height() / 2));
    // Through the window, so the click lands where the pointer would.
    QTest::mouseClick(native->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(combo->manager()->isPopupMenuOpen(), c.opens) << c.editable << " " << c.fromRight;
    EXPECT_EQ(combo->view()->isVisible(), c.opens) << c.editable << " " << c.fromRight;
    // An open list is closed before the next case, so that the next click meets a closed combo box
    // again.
    if (combo->view()->isVisible()) combo->hidePopup();
    EXPECT_FALSE(combo->manager()->isPopupMenuOpen());
  }
  // A click on the text of an editable combo box reaches the text.
  combo->setTextEditable(true);
  QTest::mouseClick(native->windowHandle(), Qt::LeftButton, Qt::NoModifier, combo->mapTo(native, QPoint(20, 10)));
  EXPECT_TRUE(combo->lineEdit()->hasFocus());
  EXPECT_FALSE(combo->manager()->isPopupMenuOpen());
}

}  // namespace

TEST_F(TextFieldsTest, ComboBoxSendsItsDropDownCommandWhenTheListOpens) {
  window.CreateComboBoxAt(95, 10, 10, 150);
  window.AddComboBoxItem(95, "first");
  auto* combo = static_cast<LCocoaComboBoxImpl*>(window.GetControlView(95));
  LCocoaComboBoxManager* manager = combo->manager();
  // No drop-down command is set at first, which is expressed as -1.
  EXPECT_EQ(manager->dropdownCommand(), -1);
  combo->showPopup();
  combo->hidePopup();
  EXPECT_TRUE(window.commands.empty()) << "-1 only refreshes the window";
  manager->setDropdownCommand(720);
  combo->showPopup();
  EXPECT_TRUE(manager->isPopupMenuOpen());
  // Opening the list sends the command exactly once.
  EXPECT_EQ(window.commands, (std::vector<uint32_t>{720}));
  combo->hidePopup();
  EXPECT_FALSE(manager->isPopupMenuOpen());
}

// A line end starts a new line in the measured height, as the label shows
// it: an empty line between two paragraphs is a line of its own.
TEST_F(TextFieldsTest, MeasuredHeightCountsTheTextsLineEnds) {
  window.CreateStaticText(50, "One");
  // The width of 300 is ample for these short words, so only the line ends add height, not
  // wrapping.
  const int one = window.GetTextHeightInControlFont(50, "One", 300);
  const int two = window.GetTextHeightInControlFont(50, "One\nTwo", 300);
  // Two line ends in a row make three lines, with the empty one in the middle.
  const int three = window.GetTextHeightInControlFont(50, "One\n\nThree", 300);
  ASSERT_GT(one, 0);
  EXPECT_GT(two, one);
  EXPECT_GT(three, two);
  // Each line adds the same height.
  EXPECT_EQ(three - two, two - one);
  // A blank does not start a line, so both words together are as high as one.
  EXPECT_EQ(window.GetTextHeightInControlFont(50, "One Two", 300), one);
}
