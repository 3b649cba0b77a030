// test-labels: x11
// The drawn multi-line editor in a drawn dialog on the X server, in the dark
// and the light theme: real keys (xdotool) type lines into it past its
// bottom, it scrolls to keep the caret in view with its drawn bar, and the
// screen shows its background in the theme's colour. A screenshot of each
// theme goes to the folder MOVRA_TEST_SCREENSHOTS names, when it names one.
#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <string>

#include "core/testing/test_support.h"
#include "gui/editor/drawn_multi_line_edit.h"
#include "gui/paint/drawn/drawn_button.h"
#include "gui/paint/drawn/drawn_edit.h"
#include "gui/paint/drawn/drawn_host.h"
#include "gui/paint/drawn/drawn_label.h"
#include "gui/theme/theme_colours.h"
#include "gui/window/window_test_app.h"

namespace {

// A small form around the editor. The controls are created with empty rectangles and get their
// places in Layout, so the ids used in the two methods must agree.
class MessageDialog : public LDrawnDialog {
 public:
  void CreateControls() override {
    LDrawnLabel::Create(this, 10, {})->HandleMessage(LControlPropertyMessage(kLMsgSetText, "Subject:"));
    LDrawnEdit::Create(this, 11, {});
    // The pointer is kept so that the test can read the editor's text, caret and scroll state
    // while the dialog runs.
    body = LDrawnMultiLineEdit::Create(this, 1100, {});
    LDrawnDialogAddDefaultButton(this, "Send");
    LDrawnStoreText(LDrawnPushButton::Create(this, kLDrawnCancel, {})->text, "Cancel");
  }
  void Layout() override {
    // Measures are in character units. With w at 50 * cw the editor is 46 cw wide; it spans 3 ch
    // to 9 ch, which leaves 0.6 ch above the buttons at 9.6 ch.
    const float cw = static_cast<float>(CharsToPixelsX(1)), ch = static_cast<float>(CharsToPixelsY(1));
    const float w = rect.Width();
    MoveControl(10, int(2 * cw), int(ch), int(10 * cw), int(1.4f * ch));
    MoveControl(11, int(13 * cw), int(ch), int(w - 15 * cw), int(1.4f * ch));
    MoveControl(1100, int(2 * cw), int(3 * ch), int(w - 4 * cw), int(6 * ch));
    const int bw = int(12 * cw), bh = int(1.4f * ch), by = int(9.6f * ch);
    // Counted from the right edge: a margin of 2 cw, two buttons of 12 cw and a gap of 1.25 cw, so
    // Cancel starts 27.25 cw from the edge and OK 14 cw.
    MoveControl(kLDrawnCancel, int(w - 2 * cw - 2 * bw - 1.25f * cw), by, bw, bh);
    MoveControl(kLDrawnOK, int(w - 2 * cw - bw), by, bw, bh);
  }
  LDrawnMultiLineEdit* body = nullptr;
};

}  // namespace

TEST(DrawnMultiLineEditX11, TypedLinesScrollTheEditorInBothThemes) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
  LTestApp("xcb");
  const char* shots = getenv("MOVRA_TEST_SCREENSHOTS");
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    LSetDarkThemeEnabled(dark);
    MessageDialog dialog;
    // Queued before DoModal because the checks need the dialog's loop running; they end that loop
    // themselves with EndDialog.
    QTimer::singleShot(0, [&] {
      const bool ready = LTestRunUntil(
          [&] { return dialog.dialogWindow && dialog.dialogWindow->IsVisible() && dialog.paintControl.GetView(); },
          5000);
      // An EXPECT, since an ASSERT would return from the lambda before EndDialog and leave the
      // modal loop running.
      EXPECT_TRUE(ready);
      if (ready) {
        // The title comes with the first turn of the dialog's loop.
        EXPECT_TRUE(LTestRunUntil(
            [] { return !movra_testing::ReadCommand("xdotool search --name '^Drawn editor$' 2>/dev/null").empty(); },
            5000));
        LTestXdotool("windowactivate --sync $(xdotool search --name '^Drawn editor$' | head -1)");
        dialog.SetFocus(dialog.body->handle, true);
        LTestXdotool("type --delay 15 'Dear reader,'");
        for (int i = 0; i < 6; ++i) LTestXdotool("key --delay 15 Return type --delay 15 'another line'");
        // "another line" is 12 bytes and its Return one more, so the text must reach 12 + 6 * 13 =
        // 90 bytes. The wait is needed because the keys arrive as events.
        EXPECT_TRUE(LTestRunUntil(
            [&] { return dialog.body->Editor().GetText().size() == std::string("Dear reader,").size() + 6 * 13; },
            5000))
            << dialog.body->Editor().GetText();
        EXPECT_TRUE(dialog.body->verticalShown);
        EXPECT_LT(dialog.body->yOffset, 0);
        const LEditRect caret = dialog.body->Editor().GetCaretRect();
        // The caret is in content coordinates; adding the negative offset brings it into the
        // editor's visible band.
        EXPECT_LE(caret.y1 + float(dialog.body->yOffset), dialog.body->Editor().GetClientRect().y1);
        dialog.paintControl.UpdateNow();
        QCoreApplication::processEvents();
        const QImage shown = dialog.paintControl.GetView()->grab().toImage();
        const QColor background = dark ? QColor(48, 48, 48) : QColor(255, 255, 255);
        const double s = shown.devicePixelRatio();
        const QPoint inside(int((dialog.body->rect.right - dialog.body->Thickness() - 4) / s),
                            int((dialog.body->rect.top + 3) / s));
        EXPECT_EQ(QColor(shown.pixel(inside)), background);
        if (shots) {
          int status = -1;
          movra_testing::ReadCommand(std::string("import -window root '") + shots + "/drawn_editor_" +
                                         (dark ? "dark" : "light") + ".png' 2>&1",
                                     &status);
        }
      }
      dialog.EndDialog(kLDrawnCancel);
    });
    // Runs while the first callback waits; the window search by name above depends on this title.
    QTimer::singleShot(0, [&] { dialog.SetTitle("Drawn editor"); });
    dialog.DoModal(nullptr, 50, 12);
  }
  // The loop ends in the light theme, so the dark one is put back for later tests in the process.
  LSetDarkThemeEnabled(true);
}
