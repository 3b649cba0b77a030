// test-labels: x11
// A dark dialog holding the editor and native controls the program made
// after the window turned dark, without a per-control call: every one of
// them takes the window's look.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <cstdlib>

#include "gui/controls/controls.h"
#include "gui/editor/multi_line_edit_view.h"
#include "gui/theme/dark_style.h"
#include "gui/theme/dark_view.h"
#include "gui/window/window_test_app.h"

namespace {

// Creates its controls in OnCreate, with no call about the theme, so whatever look they have comes
// from the window. The ids given here are the ones the test looks up later.
class Dialog : public LDialog {
 public:
  void OnCreate() override {
    SetCharacterMetrics(8, 17, 8, 17);
    CreateCheckBoxAt(2, "Check box", 10, 10, 150, 20);
    SetCheck(2, true);
    CreatePushButtonAt(5, "Push button", 10, 40, 120, 24);
    CreatePushButtonAt(6, "Off", 135, 40, 40, 24);
    EnableControl(6, false);
    CreatePullDownListAt(7, 10, 75, 140, 22);
    for (const char* text : {"First", "Second"}) AddPullDownListItem(7, text);
    SelectPullDownListItem(7, 1);
    CreateEditAt(12, LTextInputFlags(), 10, 110, 140);
    SetEditText(12, "Text input");
    LTextInputFlags numbers;
    numbers.flags[4] = true;
    CreateInputUpDownAt(13, numbers, 10, 145, 100);
    SetInputUpDownRange(13, 1, 3840, 1);
    SetInputUpDownValue(13, 1280);
    const int dateFlags = 2;
    CreateDateTimeAt(14, &dateFlags, {10, 180, 140, 24});
    CreateTabViewAt(20, 180, 10, 280, 110);
    const char* tabs[] = {"General", "Sound", "Video", nullptr};
    AddTabs(20, tabs);
    // The editor is parented to the content widget directly and gets no id here, so the lookups by
    // id don't cover it.
    editor = new LMultiLineEditView(GetHandle(), 8, 16);
    editor->setGeometry(180, 130, 280, 80);
    editor->Editor().SetText("The editor beside the controls,\nin the same dark dialog.");
    CreateOKCancelHelpButtonsNamed("OK");
    LayoutDialogButtons(0, 0, 470, 260);
  }
  LMultiLineEditView* editor = nullptr;
};

// Mean of the three channels, 0 to 255: the field colour (48, 48, 48) gives 48.
int Brightness(QRgb p) { return (qRed(p) + qGreen(p) + qBlue(p)) / 3; }

TEST(DarkDialogX11, ControlsMadeInADarkWindowAreDark) {
  LTestApp("xcb");
  // The theme goes in before the dialog exists, so the controls are made in a window that is
  // already dark.
  LInstallDarkTheme();
  Dialog dialog;
  ASSERT_TRUE(dialog.CreateDialogWindow(470, 260));
  dialog.ShowModeless(nullptr, 2, true);
  QWidget* native = dialog.GetHandle()->window();
  // The picture is taken only after the window is exposed and events have run a little longer, so
  // that pending layout and painting are done.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(native));
  QTest::qWait(100);
  for (int32_t id : {2, 5, 6, 7, 12, 13, 14, 20}) {
    EXPECT_TRUE(LViewIsDarkThemeEnabled(LGetDlgItem(dialog.GetHandle(), id))) << id;
  }
  const QImage shot = native->grab().toImage();
  if (const char* dir = getenv("MOVRA_SCREENSHOT_DIR")) shot.save(QString::fromUtf8(dir) + "/dark-controls.png");
  auto at = [&](int32_t id, int x, int y) {
    QWidget* view = LGetDlgItem(dialog.GetHandle(), id);
    // Widget positions are in logical pixels and the picture is in device pixels: at a ratio of 2,
    // (10, 12) is read at (20, 24).
    return shot.pixel(view->mapTo(native, QPoint(x, y)) * shot.devicePixelRatio());
  };
  // Faces and fields are dark.
  QWidget* push = LGetDlgItem(dialog.GetHandle(), 5);
  // Four pixels in from the edge at half height is the button's face, clear of its centred label.
  EXPECT_LT(Brightness(at(5, 4, push->height() / 2)), 128);
  QWidget* field = LGetDlgItem(dialog.GetHandle(), 12);
  EXPECT_EQ(at(12, field->width() - 4, field->height() / 2), qRgb(48, 48, 48));
  // The selected tab's label shows against its face: light text on a
  // darker tab.
  auto* tabs = LGetDlgItem(dialog.GetHandle(), 20)->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  const QRect selected = tabs->tabRect(tabs->currentIndex());
  int light = 0, dark = 0;
  for (int y = selected.top() + 2; y < selected.bottom() - 1; ++y) {
    for (int x = selected.left() + 2; x < selected.right() - 1; ++x) {
      const int b = Brightness(shot.pixel(tabs->mapTo(native, QPoint(x, y))));
      // Each comparison adds 0 or 1. Values from 128 to 200, such as the blended edges of letters,
      // count as neither.
      light += b > 200;
      dark += b < 128;
    }
  }
  EXPECT_GT(light, 10);
  // The label covers less of the tab than its face does, so dark pixels must outnumber light ones.
  EXPECT_GT(dark, light);
  dialog.Destroy();
}

}  // namespace
