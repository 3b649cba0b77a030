/*
 * Checks buttons, check boxes, radio groups and the window's control geometry and fonts on a
 * dialog window, mostly through simulated mouse clicks. The fixture makes a new 400 by 300 dialog
 * for each test. Its window records the commands it receives in order, and the tests compare them
 * as one string such as "600, 601, 41". The record only grows, so a test that clicks more than
 * once clears it before the next click it checks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include <QMouseEvent>
#include <string>

#include "core/base/rectangle.h"
#include "gui/controls/controls.h"
#include "gui/paint/gui_font.h"
#include "gui/window/window_test_app.h"

namespace {

// A window that writes down every command it receives.
class Recorder : public LTestCommandRecorder<LWindow> {
 public:
  std::string Commands() const {
    std::string text;
    for (uint32_t c : commands) text += (text.empty() ? "" : ", ") + std::to_string(c);
    return text;
  }
  // Counts refreshes, so that a test can tell an event that sent no command from one that never
  // arrived.
  int updates = 0;
  void UpdateControls() override { ++updates; }
};

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};
// Lets a failed comparison print a rectangle as 10,20 30x40; without it the test library would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x << "," << r.y << " " << r.w << "x" << r.h;
}
Rect RectOf(const LWindow& window, int32_t id) {
  Rect r{};
  window.GetControlRect(id, &r.x, &r.y, &r.w, &r.h);
  return r;
}

// Clicks the centre of the view as it is now, so the control must have been moved to its real size
// before.
void Click(QWidget* view) {
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() / 2, view->height() / 2));
}

class ButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(400, 300));
    window.ShowModeless(nullptr, 2, true);
  }
  void TearDown() override { window.Destroy(); }
  Recorder window;
};

TEST_F(ButtonsTest, DialogButtonRowIsPlacedByTheCharacterCell) {
  // A fixed cell 17 high keeps the expected numbers apart from the font in use: 1.23 cells are
  // 20.91 and 0.94 cells 15.98, rounded to 21 and 16.
  window.SetCharacterMetrics(8, 17, 8, 17);
  window.CreateOKCancelHelpButtonsNamed("OK");
  window.CreateSeparator(9501);
  ASSERT_TRUE(window.UsesDarkTheme());  // no visual insets on dark controls
  window.LayoutDialogButtons(0, 0, 400, 300);
  // The row is 1.23 cells high (21) unless the buttons' text needs more; it
  // ends 0.94 cells (16) above the bottom.
  const int h = window.GetButtonHeight();
  EXPECT_GE(h, 21);
  EXPECT_GE(h, QFontMetrics(QApplication::font()).height() + 6);
  const int top = 300 - 16 - h;
  // Laid out from the right edge: 400 - 16 - 96 = 288 for OK, then a gap of 10 and another 96 give
  // 182 for Cancel. Help is a square at the left margin.
  EXPECT_EQ(RectOf(window, static_cast<int32_t>(kLCommandOK)), (Rect{288, top, 96, h}));
  EXPECT_EQ(RectOf(window, static_cast<int32_t>(kLCommandCancel)), (Rect{182, top, 96, h}));
  EXPECT_EQ(RectOf(window, static_cast<int32_t>(kLCommandHelp)), (Rect{16, top, h, h}));
  // The width is 400 less a margin of 16 on both sides, and the line starts one cell of 17 above
  // the buttons.
  EXPECT_EQ(RectOf(window, 9501), (Rect{16, top - 17, 368, 2}));

  // With an extra control the separator is a cell high and the extra button
  // stands left of Cancel.
  window.CreateCheckBox(77, "Do not ask again");
  window.LayoutDialogButtonsWithExtra(77, 0, 0, 400, 300);
  EXPECT_EQ(RectOf(window, 9501), (Rect{16, top - 17, 368, 17}));
  const Rect extra = RectOf(window, 77);
  // The extra button ends 10 before Cancel's left edge at 182, the same gap as between Cancel and
  // OK.
  EXPECT_EQ(extra.x + extra.w, 182 - 10);
  EXPECT_EQ(extra.w, window.GetCheckBoxWidth(77));
}

TEST_F(ButtonsTest, LightControlsGrowByTheirVisualInsets) {
  window.DisableDarkTheme();
  window.CreatePushButton(5, "Push");
  window.MoveControl(5, 100, 50, 80, 20);
  // A light push button grows by 6 on the left and right, 1 above and 2 below: 100 - 6 = 94, 50 -
  // 1 = 49, 80 + 12 = 92, 20 + 3 = 23.
  EXPECT_EQ(RectOf(window, 5), (Rect{94, 49, 92, 23}));
  window.CreateGroupBox(6, "Group");
  window.MoveControl(6, 10, 10, 100, 100);
  // A group box grows by 3 on the left and right only.
  EXPECT_EQ(RectOf(window, 6), (Rect{7, 10, 106, 100}));
  window.CreateRadioButton(7, "Radio");
  window.MoveControl(7, 10, 120, 100, 20);
  EXPECT_EQ(RectOf(window, 7), (Rect{10, 120, 100, 20}));
  window.CreateHorzScrollBar(8);
  const int w = window.GetVertScrollBarWidth();
  window.MoveControl(8, 0, 200, 300, 30);
  // The bar keeps the height of 30 but moves up by half of what exceeds its normal thickness: with
  // a thickness of 16 it would stand at 193.
  EXPECT_EQ(RectOf(window, 8), (Rect{0, 200 - (30 - w) / 2, 300, 30}));
}

TEST_F(ButtonsTest, ClickCommands) {
  // A plain button sends its id once per click.
  window.CreateButton(40, "Plain");
  window.MoveControl(40, 10, 10, 100, 24);
  Click(window.GetControlView(40));
  EXPECT_EQ(window.Commands(), "40");

  // A ButtonUp command of its own: that command, then the tag.
  window.commands.clear();
  static_cast<LCocoaButtonImpl*>(window.GetControlView(40))->setCommandUp(500);
  Click(window.GetControlView(40));
  EXPECT_EQ(window.Commands(), "500, 40");

  // -1 is ignored while no ButtonDown command is stored.
  static_cast<LCocoaButtonImpl*>(window.GetControlView(40))->setCommandUp(-1);
  window.commands.clear();
  Click(window.GetControlView(40));
  // The 500 still goes out, so the -1 has not replaced it.
  EXPECT_EQ(window.Commands(), "500, 40");

  // A ButtonDown command goes out on the press, ButtonUp on the release.
  auto* pressed = static_cast<LCocoaButtonImpl*>(window.CreateButton(41, "Press"));
  window.MoveControl(41, 10, 40, 100, 24);
  pressed->setCommandDown(600);
  pressed->setCommandUp(601);
  window.commands.clear();
  Click(pressed);
  // The button's own id comes last, after the commands of the press and the release.
  EXPECT_EQ(window.Commands(), "600, 601, 41");

  // A disabled button sends nothing.
  window.EnableControl(40, false);
  window.commands.clear();
  Click(window.GetControlView(40));
  EXPECT_EQ(window.Commands(), "");
}

TEST_F(ButtonsTest, DropDownArrowSendsItsOwnCommand) {
  auto* button = static_cast<LCocoaButtonDropDownImpl*>(window.CreateCoolDropDownButtonWithText(50, "Menu"));
  window.MoveControl(50, 10, 10, 120, 24);
  button->setDropDownCommand(700);
  // Five pixels from the right edge falls on the arrow; the click further down, ten from the left,
  // falls on the button proper.
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() - 5, button->height() / 2));
  // The arrow sends its own command alone, without the button's id 50.
  EXPECT_EQ(window.Commands(), "700");
  window.commands.clear();
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, button->height() / 2));
  EXPECT_EQ(window.Commands(), "50");
}

TEST_F(ButtonsTest, CheckStates) {
  window.CreateCheckBox(60, "Check");
  auto* box = static_cast<LCocoaButtonImpl*>(window.GetControlView(60));
  // The mixed state shows how the three getters differ: not checked, but not off either, and 1 on
  // the scale of GetCheckState.
  box->setState(-1);
  EXPECT_FALSE(window.GetCheck(60));
  EXPECT_TRUE(window.GetButtonState(60));
  EXPECT_EQ(window.GetCheckState(60), 1);
  window.SetCheck(60, true);
  EXPECT_EQ(window.GetCheckState(60), 2);
  window.MoveControl(60, 10, 10, 150, 20);
  Click(box);
  // A click on a checked box goes straight to off, not to the mixed state.
  EXPECT_EQ(window.GetCheckState(60), 0);
  EXPECT_EQ(window.GetCheckState(999), -1);
}

TEST_F(ButtonsTest, CheckedToggleButtonsShowBlueTitles) {
  LButtonStyle toggle;
  toggle.toggle = true;
  auto* button = static_cast<LCocoaButtonImpl*>(window.CreateButtonStyled(65, "Toggle", toggle));
  EXPECT_TRUE(button->isTypeCheckButton());
  window.SetCheck(65, true);
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::blue));
  window.SetCheck(65, false);
  // Only the absence of blue is tested, since the normal title colour depends on the theme.
  EXPECT_NE(button->palette().color(QPalette::ButtonText), QColor(Qt::blue));
}

TEST_F(ButtonsTest, RadioGroups) {
  window.CreateRadioButton(10, "One");
  window.CreateRadioButton(11, "Two");
  window.CreateRadioButton(12, "Three");
  window.CreateRadioButtonNewGroup(20, "Other group");
  // Spreads the buttons so that no click meets two of them: 10, 11 and 12 get y 10, 35 and 60, and
  // 20 gets 10 + 100 = 110.
  for (int32_t id : {10, 11, 12, 20}) window.MoveControl(id, 10, 10 + (id % 10) * 25 + (id / 20) * 100, 150, 20);
  window.SetCheck(20, true);
  window.CheckRadioButton(10, 12, 11);
  EXPECT_FALSE(window.GetCheck(10));
  EXPECT_TRUE(window.GetCheck(11));
  EXPECT_FALSE(window.GetCheck(12));

  // A click turns its button on and the others of its group off only.
  Click(window.GetControlView(12));
  EXPECT_TRUE(window.GetCheck(12));
  EXPECT_FALSE(window.GetCheck(11));
  EXPECT_TRUE(window.GetCheck(20));
  EXPECT_EQ(window.Commands(), "12");

  // No button has the id 99, so the whole range is switched off.
  window.CheckRadioButton(10, 12, 99);
  EXPECT_FALSE(window.GetCheck(10) || window.GetCheck(11) || window.GetCheck(12));

  // Disabling a group remembers the button that was disabled already.
  window.EnableControl(11, false);
  // The group is the Qt parent of its radio buttons, so it can be reached from any one of them.
  auto* group = dynamic_cast<LCocoaRadioButtonGroupImpl*>(window.GetControlView(10)->parentWidget());
  ASSERT_NE(group, nullptr);
  group->setGroupEnabled(false);
  EXPECT_FALSE(window.GetControlView(10)->isEnabled());
  group->setGroupEnabled(true);
  EXPECT_TRUE(window.GetControlView(10)->isEnabled());
  EXPECT_FALSE(window.GetControlView(11)->isEnabled());
  EXPECT_TRUE(window.GetControlView(12)->isEnabled());
}

TEST_F(ButtonsTest, FrameMembers) {
  window.CreateStaticText(30, "Label");
  window.CreateStaticText(31, "Label");
  window.MoveControl(30, 10, 10, 50, 20);
  window.OffsetControl(30, 5, 7);
  EXPECT_EQ(RectOf(window, 30), (Rect{15, 17, 50, 20}));
  window.SetControlWidth(30, 80);
  window.SetControlHeight(30, 30);
  LRectangle size{};
  window.GetControlSize(30, &size);
  EXPECT_EQ(size.right, 80);
  EXPECT_EQ(size.bottom, 30);
  window.GetControlSize(999, &size);
  // An unknown id overwrites the size with zero; the 80 from the call before does not remain.
  EXPECT_EQ(size.right, 0);
  window.ShowControlRange(30, 31, false);
  EXPECT_TRUE(window.GetControlView(30)->isHidden());
  EXPECT_TRUE(window.GetControlView(31)->isHidden());
  window.ShowControlRange(31, 30, true);  // last below first: nothing
  EXPECT_TRUE(window.GetControlView(30)->isHidden());

  // Wrapped text heights: the point size per line plus a third of it
  // around every line.
  LGuiFont font(LGuiFontPointsToSize(13), false, false, false, "", false);
  font.SetPointSize(13);
  EXPECT_EQ(window.MeasureTextHeight(font, "", 200), 0);
  // A third of 13 in whole numbers is 4, added above and below the line: 13 + 8 = 21.
  EXPECT_EQ(window.MeasureTextHeight(font, "One line", 400), 13 + 2 * 4);
  EXPECT_EQ(window.MeasureTextHeight(font, "A rather long text that wraps in a narrow column", 60),
            window.MeasureTextHeight(font, "A rather long text that wraps in a narrow column", 60));
  // 21 is the height of a single line, so anything greater shows that the text was wrapped.
  EXPECT_GT(window.MeasureTextHeight(font, "A rather long text that wraps in a narrow column", 60), 21);
}

TEST_F(ButtonsTest, ViewFontsRoundTrip) {
  QWidget* label = window.CreateStaticText(80, "Label");
  LGuiFont bold(LGuiFontPointsToSize(20), true, true, false, "DejaVu Sans", false);
  LSetViewFont(label, &bold);
  LGuiFont read;
  LGetViewFont(label, read);
  EXPECT_TRUE(read.IsBold());
  EXPECT_TRUE(read.IsUnderline());
  EXPECT_FALSE(read.IsItalic());
  EXPECT_NEAR(read.GetPointSize(), 20, 1);  // whole toolkit size units
  // The measured width grows with the font.
  const int small = window.GetTextWidthInControlFont(0, "Width");
  EXPECT_GT(window.GetTextWidthInControlFont(80, "Width"), small);
  EXPECT_EQ(window.GetTextWidthInControlFont(999, "Width"), 0);
}

TEST_F(ButtonsTest, ControlEventWithoutCommandOnlyRefreshes) {
  auto* slider = window.CreateTrackBar(70);
  // Reset after the creation, so that only the refresh caused by the slider's step is counted.
  window.updates = 0;
  // Steps the slider as a user's key would, with no need to place it or aim a click.
  static_cast<QSlider*>(slider)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(window.Commands(), "");
  EXPECT_EQ(window.updates, 1);
}

}  // namespace
