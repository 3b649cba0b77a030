// test-labels: x11
#include <gtest/gtest.h>

#include <QScreen>
#include <cstdlib>

#include "gui/controls/controls.h"
#include "gui/window/window_test_app.h"

namespace {

// A dialog with one control of every kind, laid out in two columns.
class Showcase : public LDialog {
 public:
  explicit Showcase(bool light) : m_light(light) {}
  bool m_light;
  void OnCreate() override {
    // The theme is chosen before the first control is made, because controls such as the date
    // picker and the hyperlink read UsesDarkTheme() while they are being created.
    if (m_light) DisableDarkTheme();
    SetCharacterMetrics(8, 17, 8, 17);
    CreateGroupBoxAt(1, "Group box", 0, 10, 10, 300, 120);
    CreateCheckBoxAt(2, "Check box", 20, 32, 200, 20);
    CreateRadioButtonAt(3, "Radio one", 20, 56, 200, 20);
    CreateRadioButtonAt(4, "Radio two", 20, 80, 200, 20);
    SetCheck(3, true);
    SetCheck(2, true);
    CreatePushButtonAt(5, "Push button", 20, 140, 120, 24);
    CreateCoolDropDownButtonWithText(6, "Drop-down");
    // The drop-down button is created without a frame, so it gets its place here; the scroll bar
    // and the command link below are placed the same way.
    MoveControl(6, 160, 140, 130, 24);
    CreatePullDownListAt(7, 10, 175, 140, 22);
    for (const char* text : {"First", "Second", "Third"}) AddPullDownListItem(7, text);
    SelectPullDownListItem(7, 1);
    CreateComboBoxAt(8, 160, 175, 140);
    AddComboBoxItem(8, "Preset");
    SetComboBoxText(8, "Typed text");
    CreateTrackBarAt(9, "", 10, 210, 290, 0, 100);
    SetTrackBarPos(9, 40);
    CreateHorzScrollBar(10);
    MoveControl(10, 10, 245, 290, 16);
    SetScrollBarRange(10, 0, 100);
    SetScrollBarThumbSize(10, 20);
    SetScrollBarPos(10, 30);
    CreateStaticTextAt(11, "Static text", LStaticTextFlags(), 10, 275, 140, 20);
    CreateEditAt(12, LTextInputFlags(), 160, 275, 140);
    SetEditText(12, "Text input");
    LTextInputFlags numbers;
    numbers.flags[4] = true;
    CreateInputUpDownAt(13, numbers, 10, 305, 100);
    SetInputUpDownRange(13, 1, 3840, 1);
    SetInputUpDownValue(13, 1280);
    // Bit 8 is not set in 2, so the picker shows the date alone, as yyyy-MM-dd.
    const int dateFlags = 2;
    CreateDateTimeAt(14, &dateFlags, {160, 305, 140, 24});
    CreateHyperLinkAligned(15, "A hyperlink", "https://example.com/", 0, 10, 340, 140);
    CreateProgressBarAt(16, 160, 344, 140);
    SetProgressBarPos(16, 0.6);
    CreateSeparatorAt(17, 10, 370, 600);

    CreateTabViewAt(20, 330, 10, 280, 150);
    // AddTabs is given no count, so the null pointer marks the end of the list.
    const char* tabs[] = {"General", "Sound", "Video", nullptr};
    AddTabs(20, tabs);
    LEditFlags rich = LEditFlags::Default();
    // This flag makes the view accept rich text.
    rich.flags[9] = true;
    CreateEditViewAt(21, &rich, 330, 175, 280, 80);
    SetEditViewText(21, "Rich text view\nwith two lines");
    // Positions 0 to 3 are the word "Rich"; the range has to lie inside the text, so the text is
    // set first.
    static_cast<LCocoaEditViewImpl*>(GetEditView(21))->setBold(true, 0, 4);
    CreateImageControlAt(22, -1, 330, 265, 48, 48);
    CreateCommandLinkButton(23, "Command link", "A note below the title.");
    int w = 0, h = 0;
    GetCommandLinkButtonSize(23, &w, &h);
    // The height follows from the button's own measurement, while the width is capped: 390 + 220 =
    // 610 stays inside the dialog's 620.
    MoveControl(23, 390, 265, std::min(w, 220), h);
    CreateOKCancelHelpButtonsNamed("OK");
    CreateSeparator(9501);
    LayoutDialogButtons(0, 0, 620, 430);
  }
};

// The parameter is true for the light theme and false for the dark one.
class ControlsX11Test : public ::testing::TestWithParam<bool> {};

TEST_P(ControlsX11Test, EveryKindShowsInsideItsDialog) {
  LTestApp("xcb");
  Showcase dialog(GetParam());
  ASSERT_TRUE(dialog.CreateDialogWindow(620, 430));
  dialog.ShowModeless(nullptr, 2, true);
  QWidget* native = dialog.GetHandle()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(native));
  QTest::qWait(100);
  const QRect inside = dialog.GetHandle()->rect();
  for (int32_t id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23}) {
    QWidget* view = LGetDlgItem(dialog.GetHandle(), id);
    ASSERT_NE(view, nullptr) << id;
    EXPECT_TRUE(view->isVisible()) << id;
    // The frame is mapped to the dialog's coordinates, since a position relative to some other
    // parent could not be compared with the dialog's rectangle.
    const QRect frame(view->mapTo(dialog.GetHandle(), QPoint(0, 0)), view->size());
    EXPECT_TRUE(inside.contains(frame)) << id;
  }
  const QImage picture = native->grab().toImage();
  EXPECT_FALSE(picture.isNull());
  // A picture is written only when the variable is set. The theme is part of the file name, so the
  // second run does not overwrite the first.
  if (const char* path = getenv("MOVRA_CONTROLS_SCREENSHOT")) {
    picture.save(QString::fromUtf8(path) + (GetParam() ? "-light.png" : "-dark.png"));
  }
  // Light push buttons get room for their focus ring; dark ones do not.
  int x = 0, y = 0, w = 0, h = 0;
  dialog.GetControlRect(static_cast<int32_t>(kLCommandOK), &x, &y, &w, &h);
  EXPECT_EQ(h, GetParam() ? dialog.GetButtonHeight() + 3 : dialog.GetButtonHeight());
  dialog.Destroy();
}

INSTANTIATE_TEST_SUITE_P(DarkAndLight, ControlsX11Test, ::testing::Bool());

}  // namespace
