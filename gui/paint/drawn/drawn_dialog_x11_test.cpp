// test-labels: x11
// A drawn dialog on the X server, driven by real keys (xdotool): typing, Tab
// around the fields and back to the first, Ctrl+C into the clipboard (read
// back with xclip), Ctrl+V through the typing filter, Return and Escape.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <map>
#include <string>

#include "core/testing/test_support.h"
#include "gui/paint/drawn/drawn_edit.h"
#include "gui/paint/drawn/drawn_host.h"
#include "gui/paint/drawn/drawn_button.h"
#include "gui/paint/drawn/drawn_label.h"
#include "gui/paint/drawn/drawn_scroll.h"
#include "gui/paint/drawn/drawn_list.h"
#include "gui/window/clipboard.h"
#include "gui/window/window_test_app.h"

namespace {

// Gives each test two edits with known ids, 11 and 13, behind labels 10 and 12. The tests use the
// pointers subject and copies only while the dialog runs, because the controls go away with its
// window.
class FieldsDialog : public LDrawnDialog {
 public:
  void CreateControls() override {
    CreateTooltip();
    LDrawnLabel::Create(this, 10, {})->HandleMessage(LControlPropertyMessage(kLMsgSetText, "Subject:"));
    subject = LDrawnEdit::Create(this, 11, {});
    subject->HandleMessage(LControlPropertyMessage(kLMsgSetTooltipText, "What the message is about"));
    LDrawnLabel::Create(this, 12, {})->HandleMessage(LControlPropertyMessage(kLMsgSetText, "Copies:"));
    copies = LDrawnEdit::Create(this, 13, {});
    // Turns on the digit filter that the paste and typing checks rely on; subject stays unfiltered
    // for comparison.
    copies->HandleMessage(LControlPropertyMessage(kLMsgSetDigitsOnly, 1));
    copies->HandleMessage(LControlPropertyMessage(kLMsgSetPlaceholder, "digits only"));
  }
  void Layout() override {
    // Positions are multiples of one character cell, so the layout follows the font. A field
    // starts at 13 cells and is w - 15 cells wide, which leaves 2 cells free on the right: in a
    // dialog 50 cells wide it covers 13 to 48.
    const float cw = static_cast<float>(CharsToPixelsX(1)), ch = static_cast<float>(CharsToPixelsY(1));
    const float w = rect.Width();
    MoveControl(10, int(2 * cw), int(ch), int(10 * cw), int(1.4f * ch));
    MoveControl(11, int(13 * cw), int(ch), int(w - 15 * cw), int(1.4f * ch));
    MoveControl(12, int(2 * cw), int(3 * ch), int(10 * cw), int(1.4f * ch));
    MoveControl(13, int(13 * cw), int(3 * ch), int(w - 15 * cw), int(1.4f * ch));
  }
  // Reads the text through the message interface, as other code would, instead of through the
  // member. The buffer starts zeroed, so a message that writes nothing yields an empty string. The
  // combo box can be passed too, since it is an LDrawnEdit.
  std::string Text(LDrawnEdit* edit) {
    char out[260] = {};
    edit->HandleMessage(LControlPropertyMessage(kLMsgGetText, out));
    return out;
  }
  LDrawnEdit* subject = nullptr;
  LDrawnEdit* copies = nullptr;
};

// A dialog with a combo box, recording the commands of its controls.
class ComboDialog : public FieldsDialog {
 public:
  void CreateControls() override {
    FieldsDialog::CreateControls();
    combo = LDrawnComboBox::Create(this, 20, {});
    // The two empty strings in a row show up as a single separator row between alpha and beta; the
    // click position in the combo test counts on that.
    for (const char* choice : {"alpha", "", "", "beta", "gamma"})
      combo->HandleMessage(LControlPropertyMessage(kLMsgAddChoice, choice));
    const LGuiColor line = LGuiColor::FromBytes(48, 48, 48);
    LDrawnSeparator::Create(this, 3000, {})->HandleMessage(LControlPropertyMessage(kLMsgSetLineColour, &line));
    LDrawnStoreText(LDrawnPushButton::Create(this, 3001, {})->text, "Settings...");
    LDrawnDialogAddDefaultButton(this, "Send");
    LDrawnStoreText(LDrawnPushButton::Create(this, kLDrawnCancel, {})->text, "Cancel");
  }
  void Layout() override {
    FieldsDialog::Layout();
    // The lowest row starts at 8.3 cells and is 1.4 high, so it ends at 9.7; the combo test
    // therefore asks for a height of 10.5 instead of the default 7.
    const float cw = static_cast<float>(CharsToPixelsX(1)), ch = static_cast<float>(CharsToPixelsY(1));
    MoveControl(20, int(13 * cw), int(5 * ch), int(rect.Width() - 15 * cw), int(1.4f * ch));
    MoveControl(3000, 0, int(7 * ch), int(rect.Width()), int(ch));
    const int bw = int(12 * cw), bh = int(1.4f * ch), by = int(8.3f * ch);
    MoveControl(3001, int(2 * cw), by, bw, bh);
    // Counted from the right edge: OK takes 12 cells after a margin of 2, then comes a gap of
    // 1.25, then Cancel. With 50 cells, Cancel covers 22.75 to 34.75 and OK 36 to 48.
    MoveControl(kLDrawnCancel, int(rect.Width() - 2 * cw - 2 * bw - 1.25f * cw), by, bw, bh);
    MoveControl(kLDrawnOK, int(rect.Width() - 2 * cw - bw), by, bw, bh);
  }
  void OnCommand(int32_t command, int32_t detail) override {
    // Counts before forwarding, so a command is recorded even if the base class reacts by ending
    // the dialog. A missing key starts at 0.
    ++commands[command];
    FieldsDialog::OnCommand(command, detail);
  }
  LDrawnComboBox* combo = nullptr;
  std::map<int32_t, int> commands;
};

// Shows a dialog modally and drives it from inside its own event loop, which is why the script has
// to be queued before DoModal blocks.
class DrawnDialogInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves the function at once and keeps the test body from running, so no xcb
    // application is started without a display.
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
  }
  // Runs the dialog; script runs once it is on the screen and focused.
  bool Run(FieldsDialog& dialog, const std::function<void()>& script, float heightChars = 7) {
    // Queued first, but its polling lets the event loop go on, so the second timer below can still
    // set the title before the window search needs it.
    QTimer::singleShot(0, [&] {
      // All four conditions matter: the window and its view are created only once DoModal runs,
      // and keys sent before the view has the focus would go elsewhere.
      const bool ready = LTestRunUntil(
          [&] {
            return dialog.dialogWindow && dialog.dialogWindow->IsVisible() && dialog.paintControl.GetView() &&
                   dialog.paintControl.GetView()->hasFocus();
          },
          5000);
      EXPECT_TRUE(ready);
      if (ready) {
        // The keys of xdotool go to the active X window, so the dialog is found by its exact title
        // and activated; --sync waits until that has happened.
        LTestXdotool("windowactivate --sync $(xdotool search --name '^Drawn fields$' | head -1) ");
        script();
      }
      // An endCode of -1 means the dialog is still open. A failed ASSERT only leaves the script
      // lambda, so this line is what lets DoModal return after a failure or after a script that
      // never closes the dialog.
      if (dialog.endCode == -1) dialog.EndDialog(kLDrawnCancel);
    });
    QTimer::singleShot(0, [&] { dialog.SetTitle("Drawn fields"); });
    return dialog.DoModal(nullptr, 50, heightChars);
  }
};

TEST_F(DrawnDialogInput, TypingTabClipboardAndReturn) {
  FieldsDialog dialog;
  const bool ok = Run(dialog, [&] {
    // Checked before typing, since all following keys go to whichever control has the focus.
    ASSERT_EQ(dialog.focusHandle, dialog.subject->handle) << "the first focusable control starts with the focus";
    LTestXdotool("type --delay 20 'hello drawn'");
    // The key events arrive through the event loop some time after xdotool returns, so each result
    // is polled instead of read once.
    ASSERT_TRUE(LTestRunUntil([&] { return dialog.Text(dialog.subject) == "hello drawn"; }, 5000))
        << dialog.Text(dialog.subject);
    // Typing leaves no selection and Copy does nothing without one, so ctrl+a has to come first.
    LTestXdotool("key --delay 20 ctrl+a ctrl+c");
    // xclip asks this process for the selection, so it runs in the
    // background while the event loop answers it.
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          LStringLongTemplate<char> own;
          return LClipboardGetText(own) && std::string(own.GetText()) == "hello drawn";
        },
        5000));
    int status = -1;
    const std::string folder = movra_testing::MakeTempFolder("drawn-clip");
    const std::string file = folder + "/clip.txt";
    // The trailing & lets the call return while xclip still waits for its answer, and timeout ends
    // xclip after 10 seconds if none comes.
    movra_testing::ReadCommand("(timeout 10 xclip -o -selection clipboard > '" + file + "' 2>/dev/null &)", &status);
    std::string clip;
    LTestRunUntil(
        [&] {
          // The file may be missing or still empty on early rounds, so it is read again until the
          // whole text is there.
          clip = movra_testing::ReadCommand("cat '" + file + "' 2>/dev/null");
          return clip == "hello drawn";
        },
        5000);
    EXPECT_EQ(clip, "hello drawn");
    // The screenshot is only for looking at: its status is not checked and does not decide the
    // test.
    movra_testing::ReadCommand(
        "import -window root '" +
            std::string(getenv("MOVRA_SCREENSHOT_DIR") ? getenv("MOVRA_SCREENSHOT_DIR") : "/tmp") +
            "/drawn_dialog.png' 2>&1",
        &status);
    LTestXdotool("key Tab");
    ASSERT_TRUE(LTestRunUntil([&] { return dialog.focusHandle == dialog.copies->handle; }, 5000));
    // Pasted text passes the typing filter: no line break, only digits.
    LClipboardSetText("12\nab3");
    LTestXdotool("key ctrl+v");
    // Of the six characters, the line break is below 32 and a and b are no digits, which leaves 1,
    // 2 and 3.
    EXPECT_TRUE(LTestRunUntil([&] { return dialog.Text(dialog.copies) == "123"; }, 5000)) << dialog.Text(dialog.copies);
    // The paste left the caret behind the 3, so the refused x changes nothing and the 4 is
    // appended.
    LTestXdotool("type x4");
    EXPECT_TRUE(LTestRunUntil([&] { return dialog.Text(dialog.copies) == "1234"; }, 5000))
        << dialog.Text(dialog.copies);
    LTestXdotool("key Tab");  // the last focusable control: back to the first
    EXPECT_TRUE(LTestRunUntil([&] { return dialog.focusHandle == dialog.subject->handle; }, 5000));
    // The edit leaves Return unhandled, so it reaches the dialog, which ends with OK although it
    // has no button.
    LTestXdotool("key Return");
    LTestRunUntil([&] { return dialog.endCode != -1; }, 5000);
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(dialog.endCode, kLDrawnOK);
  // The controls are gone with the window; their values were read above.
  EXPECT_TRUE(LDrawnControlRegistry::Get().Lookup(dialog.handle)->IsNullOrRoot());
}

TEST_F(DrawnDialogInput, EscapeCancels) {
  FieldsDialog dialog;
  const bool ok = Run(dialog, [&] {
    LTestXdotool("type abc");
    // Waits until the letters have arrived, so Escape meets a field that already holds text.
    LTestRunUntil([&] { return dialog.Text(dialog.subject) == "abc"; }, 5000);
    LTestXdotool("key Escape");
    LTestRunUntil([&] { return dialog.endCode != -1; }, 5000);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(dialog.endCode, kLDrawnCancel);
}

TEST_F(DrawnDialogInput, ComboNearTheScreenBottomOpensUpwardAndPicks) {
  ComboDialog dialog;
  // The result is ignored because the script leaves the dialog open and Run closes it with Cancel.
  Run(
      dialog,
      [&] {
        int w = 0, h = 0;
        dialog.dialogWindow->GetWindowSize(&w, &h);
        // Puts the lower edge 10 pixels above the bottom of a screen 1080 pixels high: a window
        // 300 high goes to y = 770. That leaves too little room for a list below the combo box.
        dialog.dialogWindow->MoveWindow(200, 1080 - h - 10, w, h);
        LTestRunUntil([&] { return dialog.combo->GetScreenRect().bottom > 850; }, 3000);
        // Taken only after the move, because the later comparisons need the final screen position.
        const LDrawnRect combo = dialog.combo->GetScreenRect();
        ASSERT_GT(combo.bottom, 850) << "the dialog did not move down";
        LTestRunUntil([&] { return dialog.paintControl.HasPainted(); }, 3000);
        int shot = 0;
        movra_testing::ReadCommand(
            "import -window root '" +
                std::string(getenv("MOVRA_SCREENSHOT_DIR") ? getenv("MOVRA_SCREENSHOT_DIR") : "/tmp") +
                "/drawn_combo_dialog.png' 2>&1",
            &shot);
        dialog.combo->HandleMessage(LControlPropertyMessage(kLMsgOpenDropDown));
        LDrawnDropDownWindow* window = dialog.combo->dropDown.dropWindow;
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(dialog.combo->dropDown.opensAbove);
        // The bottoms agree because the drop-down covers the combo box itself and grows upward
        // from there.
        EXPECT_EQ(window->GetScreenRectangle().bottom, combo.bottom);
        EXPECT_TRUE(LDrawnAskBool(dialog.combo, kLMsgHasFilledList));
        // The drop-down's edit lies over the combo box, the list above it.
        LDrawnControl* edit = dialog.combo->dropDown.FindChild(110);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->GetScreenRect().bottom, combo.bottom);
        // Without a finished paint the screenshot could show an empty drop-down.
        ASSERT_TRUE(LTestRunUntil([&] { return dialog.combo->dropDown.paintControl.HasPainted(); }, 3000));
        int status = 0;
        movra_testing::ReadCommand(
            "import -window root '" +
                std::string(getenv("MOVRA_SCREENSHOT_DIR") ? getenv("MOVRA_SCREENSHOT_DIR") : "/tmp") +
                "/drawn_combo.png' 2>&1",
            &status);
        // beta: below alpha (31 pixels) and one separator row (7).
        const LDrawnRect drop = window->GetScreenRectangle();
        // The row of beta starts at 31 + 7 = 38, so 52 lands 14 pixels inside it.
        LTestXdotool("mousemove --sync " + std::to_string(int(drop.left) + 40) + " " + std::to_string(int(drop.top) + 52));
        LTestXdotool("click 1");
        // The pick closes the drop-down, which resets dropWindow to null; the text and the command
        // count are read only after that.
        EXPECT_TRUE(LTestRunUntil([&] { return dialog.combo->dropDown.dropWindow == nullptr; }, 5000));
        EXPECT_EQ(dialog.Text(dialog.combo), "beta");
        EXPECT_EQ(dialog.commands[20], 1) << "one command for the pick";
        // Opened again, a click outside closes it.
        dialog.combo->HandleMessage(LControlPropertyMessage(kLMsgOpenDropDown));
        // Has to stop the script on null, since the next wait dereferences the pointer.
        ASSERT_NE(dialog.combo->dropDown.dropWindow, nullptr);
        LTestRunUntil([&] { return dialog.combo->dropDown.dropWindow->IsVisible(); }, 3000);
        // On the dialog, left of the drop-down.
        LTestXdotool("mousemove --sync " + std::to_string(int(drop.left) - 40) + " " + std::to_string(int(drop.top) + 20));
        // The point was computed from drop, the rectangle of the first opening, which remains
        // valid as a copy after that window has gone.
        LTestXdotool("click 1");
        EXPECT_TRUE(LTestRunUntil([&] { return dialog.combo->dropDown.dropWindow == nullptr; }, 5000));
        // Closing from outside picks nothing, so the earlier choice stays.
        EXPECT_EQ(dialog.Text(dialog.combo), "beta");
      },
      10.5f);
}

}  // namespace
