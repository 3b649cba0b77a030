/*
 * Exercises control tooltips, bubble and plain tips, message-box shortcuts, the command link
 * button and mouse capture on a real dialog window. The fixture creates the window hidden, and
 * tests that need it on screen call Show first. The window records the commands it receives, so
 * tests count them by id. Message boxes are caught by a hook, and mouse events are passed straight
 * to the button.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/controls/command_link.h"
#include "gui/controls/controls.h"
#include "gui/paint/mouse_handler.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

namespace {

class TipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    // A failed ASSERT in SetUp keeps the test body from running without a window.
    ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  }
  void TearDown() override { window.Destroy(); }
  void Show() {
    window.ShowModeless(nullptr, 2, true);
    // Showing is finished only when the ready command arrives, so this waits up to two seconds.
    // The list is then cleared so that tests count only their own commands.
    LTestRunUntil([&] { return window.Count(kLCommandReady) > 0; }, 2000);
    window.commands.clear();
  }
  LTestCommandRecorder<LWindow> window;
};

TEST_F(TipsTest, ControlToolTipsNameTheShortcutOfTheirCommand) {
  window.CreateButton(10, "Save");
  LKeyToCommandMap keys[2];
  keys[0].key.code = 'a' | kLKeyCommand;
  keys[0].command = 10;
  // A second key for the same command shows that the first entry wins.
  keys[1].key.code = 'b' | kLKeyCommand;
  keys[1].command = 10;
  char keyText[260];
  // The expected text is built with the same GetText, so the test does not depend on how a
  // shortcut is spelled.
  keys[0].key.GetText(keyText);
  window.SetControlToolTip(10, "Save the file", keys, 2);
  EXPECT_EQ(window.GetControlView(10)->toolTip().toStdString(), std::string("Save the file (") + keyText + ")");
  window.SetControlToolTip(10, "Plain", keys, 0);
  EXPECT_EQ(window.GetControlView(10)->toolTip().toStdString(), "Plain");
}

TEST_F(TipsTest, BubbleTipsShowOnlyInAVisibleWindow) {
  window.CreateEdit(20, LTextInputFlags());
  BubbleTip tip;
  // The tooltip object is created even though the window is hidden; it is just not shown.
  window.ShowBubbleTip(tip, 20, "Hidden window");
  ASSERT_NE(tip.tooltip, nullptr);
  EXPECT_FALSE(tip.tooltip->isVisible());
  EXPECT_EQ(tip.control, nullptr);  // hiding forgets the control

  Show();
  window.ShowBubbleTip(tip, 20, "Visible");
  EXPECT_TRUE(tip.tooltip->isVisible());
  EXPECT_EQ(tip.tooltip->view->text.toStdString(), "Visible");
  // An unknown id must also take down the tip that is still showing from the call before.
  window.ShowBubbleTip(tip, 99, "Unknown id");
  EXPECT_FALSE(tip.tooltip->isVisible());

  window.ShowBubbleTipAt(tip, window.GetControlView(20), "Text", 50, 50, 0, "Title");
  EXPECT_EQ(tip.tooltip->view->text.toStdString(), "Title\r\nText");
  EXPECT_TRUE(tip.tooltip->isVisible());
  window.ShowBubbleTipAt(tip, window.GetControlView(20), "Text", 50, 50, 0, "");
  EXPECT_EQ(tip.tooltip->view->text.toStdString(), "Text");
  window.HideBubbleTip(tip);
  EXPECT_FALSE(tip.tooltip->isVisible());

  LToolTip plain;
  window.ShowToolTip(plain, 0, "Floating", 30, 30);
  ASSERT_NE(plain.cocoaTipImpl, nullptr);
  EXPECT_TRUE(plain.cocoaTipImpl->isVisible());
  EXPECT_FALSE(plain.cocoaTipImpl->view->bubble);
  window.HideToolTip(plain);
  EXPECT_FALSE(plain.cocoaTipImpl->isVisible());
}

TEST_F(TipsTest, MessageBoxShortcuts) {
  struct Seen {
    std::string message, text;
    int64_t style;
  };
  std::vector<Seen> seen;
  // The hook answers in place of the box and returns 1 as the button. It holds a reference to the
  // local list, so it must not outlive this test.
  LMessageBoxTestHook previous = LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    seen.push_back({info.messageText, info.informativeText.GetText(), info.alertStyle});
    return 1;
  });
  window.MessageBoxWarningApp("Disk almost full");
  window.MessageBoxCritical("Cannot write", "Recording");
  window.MessageBoxInfo("Done", "Export");
  // The earlier hook goes back before the assertions, because a failing ASSERT_EQ leaves the
  // function at once.
  LMessageBoxSetTestHook(previous);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].message, "Movra");
  EXPECT_EQ(seen[0].text, "Disk almost full");
  EXPECT_EQ(seen[0].style, kLAlertWarning);
  EXPECT_EQ(seen[1].message, "Recording");
  EXPECT_EQ(seen[1].style, kLAlertCritical);
  EXPECT_EQ(seen[2].style, kLAlertInformational);
}

TEST_F(TipsTest, CommandLinkButtonPostsItsIdOnRelease) {
  Show();
  // A fixed character width of 8 makes the wrap limit below a known number.
  window.SetCharacterMetrics(8, 17, 8, 17);
  window.CreateCommandLinkButton(30, "&Record the screen", "Records the whole screen with the sound.");
  int width = 0, height = 0;
  window.GetCommandLinkButtonSize(30, &width, &height);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  window.MoveControl(30, 10, 10, width, height);
  QWidget* view = window.GetControlView(30);
  auto* host = static_cast<LCocoaPaintControlImpl*>(view);
  auto* button = static_cast<LCommandLinkButton*>(host->paintControl());
  ASSERT_NE(button, nullptr);
  // The ampersand of the label is not part of the title.
  EXPECT_STREQ(button->GetTitle(), "Record the screen");

  // Hovering must not change the size, or a layout made from the first measurement would no longer
  // fit.
  button->OnMouseEnter();
  int hoverWidth = 0, hoverHeight = 0;
  window.GetCommandLinkButtonSize(30, &hoverWidth, &hoverHeight);
  EXPECT_EQ(hoverWidth, width);
  EXPECT_EQ(hoverHeight, height);
  button->OnLButtonDown(5, 5);
  button->OnLButtonUp(5, 5);
  EXPECT_TRUE(window.commands.empty());  // queued, after the current event
  EXPECT_TRUE(LTestRunUntil([&] { return window.Count(30) == 1; }, 2000));

  // Leaving the button cancels the press.
  button->OnLButtonDown(5, 5);
  button->OnMouseLeave();
  button->OnLButtonUp(5, 5);
  // Pending events run here, so a command queued by mistake would raise the count above the 1 left
  // from the first click.
  QTest::qWait(0);
  EXPECT_EQ(window.Count(30), 1);
  EXPECT_FALSE(button->IsPressed());

  // A long note is wrapped within 62 character widths.
  window.CreateCommandLinkButton(31, "Title", std::string(300, 'x').c_str());
  window.GetCommandLinkButtonSize(31, &width, &height);
  // The limit is 62 * 8 = 496 for the note plus 2 * 22 = 44 around it, 540 in all.
  EXPECT_LE(width, 496 + 2 * (10 + 2 + 10));
  // Starting from 1 proves that an unknown id writes zeros instead of leaving the values alone.
  int missingWidth = 1, missingHeight = 1;
  window.GetCommandLinkButtonSize(99, &missingWidth, &missingHeight);
  EXPECT_EQ(missingWidth, 0);
  EXPECT_EQ(missingHeight, 0);
}

}  // namespace

namespace {

TEST_F(TipsTest, WindowTakesTheSharedMouseCaptureForItsHandler) {
  LMouseHandler handler;
  // Without a handler there is nothing to capture for.
  window.SetCapture();
  EXPECT_FALSE(window.HasCapture());
  EXPECT_EQ(LGetMouseCapture(), nullptr);

  LMouseHandler::Attach(&handler, &window);
  window.SetCapture();
  EXPECT_TRUE(window.HasCapture());
  EXPECT_EQ(LGetMouseCapture(), &handler);
  // Another holder takes it; the window takes it back.
  LWindow other;
  ASSERT_TRUE(other.CreateDialogWindow(100, 100));
  LMouseHandler otherHandler;
  LMouseHandler::Attach(&otherHandler, &other);
  other.SetCapture();
  EXPECT_FALSE(window.HasCapture());
  EXPECT_TRUE(other.HasCapture());
  window.SetCapture();
  EXPECT_TRUE(window.HasCapture());
  EXPECT_FALSE(other.HasCapture());
  // The release names no window: it drops the shared capture, whoever holds it.
  LReleaseMouseCapture();
  EXPECT_FALSE(window.HasCapture());
  // The handlers are locals and the fixture's window outlives them, so they are detached before
  // they go out of scope.
  LMouseHandler::Detach(&otherHandler);
  LMouseHandler::Detach(&handler);
  other.Destroy();
}

}  // namespace
