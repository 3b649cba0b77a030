// The preview messages panel in a plain window on the offscreen platform:
// which controls each state shows, the state-0 message that only an error
// or arming replaces, Retry, and the picture's place.
#include "app/panels/preview_messages_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/window/window_test_app.h"

namespace {

class HostWindow : public LDialog {};

// The panel's actions are wired to members of the fixture, so a test sees each request to the main
// window as a count or a list entry.
class PreviewMessagesPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("offscreen");
    ASSERT_TRUE(host.CreateResizableWindow(800, 500));
    host.Show(true);
    PreviewMessagesPanelActions actions;
    actions.sendMessage = [this](uint32_t message) { messages.push_back(message); };
    actions.showPreviewControls = [this] { previewControls++; };
    // The mode is read through the reference at each call, so assigning the member is enough to
    // switch the panel's mode.
    actions.captureMode = [this] { return mode; };
    actions.recordFailure = [this](const char*) { failures++; };
    panel.CreateInParent(&host, actions);
    panel.SetPanelRect(0, 0, 640, 360);
  }
  void TearDown() override {
    panel.DestroyPanel();
    host.Destroy();
  }
  // Reads the control's own flag: a control inside a hidden panel can still count as visible here,
  // so the tests check the outer view separately.
  bool Visible(int id) {
    QWidget* view = panel.GetControlView(id);
    return view && !view->isHidden();
  }
  // Reads the text from the control rather than from GetMessage, which proves that SetState really
  // put it on screen.
  std::string Shown() {
    char text[260] = {};
    panel.GetControlTextLong(kPreviewMsgCtlText, text);
    return text;
  }

  HostWindow host;
  PreviewMessagesPanel panel;
  std::vector<uint32_t> messages;
  int previewControls = 0, failures = 0, mode = 0;
};

TEST_F(PreviewMessagesPanelTest, AnErrorShowsTheModesTextWithRetry) {
  // Mode 3 stands for a mode without wording of its own. The help row belongs to modes 2 and 4; it
  // must appear for them and go again for the final case.
  const struct {
    int mode;
    const char* text;
    bool help;
  } cases[] = {{0, "Error starting screen capture", false},
               {1, "Error connecting to IP camera", false},
               {2, "Failed to connect to the device.", true},
               {4, "Failed to connect to the device.", true},
               {3, "No device of this type is present", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    mode = c.mode;
    panel.ShowConnectionError("");
    EXPECT_EQ(panel.GetState(), 2);
    EXPECT_EQ(Shown(), c.text);
    EXPECT_TRUE(Visible(kPreviewMsgCtlText));
    EXPECT_TRUE(Visible(kPreviewMsgCmdRetry));
    EXPECT_EQ(Visible(kPreviewMsgCtlHelpText), c.help);
    EXPECT_EQ(Visible(kPreviewMsgCmdHelpLink), c.help);
    EXPECT_FALSE(Visible(kPreviewMsgCtlPicture));
  }
  // One failure is recorded per error, five cases so far; the error below would add a sixth.
  EXPECT_EQ(failures, 5);
  // A text of its own is shown as it is; Retry asks the main window.
  panel.ShowConnectionError("Device busy");
  EXPECT_EQ(Shown(), "Device busy");
  // A picture of the panel is saved only when the environment names a folder for it.
  if (const char* folder = getenv("MOVRA_SCREENSHOT_DIR"))
    panel.GetHandle()->grab().save(QString(folder) + "/preview-messages-error.png");
  auto* retry = qobject_cast<QAbstractButton*>(panel.GetControlView(kPreviewMsgCmdRetry));
  ASSERT_NE(retry, nullptr);
  // A real click takes the whole way through OnCommand to the action, which must send message 1
  // once.
  retry->click();
  EXPECT_EQ(messages, std::vector<uint32_t>{1});
}

TEST_F(PreviewMessagesPanelTest, AStateZeroMessageStaysUntilAnErrorOrArming) {
  panel.ShowMessage("Your scheduled recording has now started", 0);
  EXPECT_EQ(panel.GetState(), 0);
  EXPECT_FALSE(panel.GetOuterView()->isHidden());
  panel.ShowMessage("Connecting to display(s)", 3);
  // Hiding is refused just like the message before it, which is why the preview's controls have
  // not been asked back.
  panel.ShowConnecting(false);
  EXPECT_EQ(panel.GetState(), 0);
  EXPECT_EQ(previewControls, 0);
  // Arming changes the state to 3 but not what is displayed, so the next message is accepted.
  panel.Arm();
  EXPECT_TRUE(panel.IsShowing()) << "arming leaves the display";
  panel.ShowMessage("Connecting to display(s)", 3);
  EXPECT_EQ(panel.GetState(), 3);
  EXPECT_EQ(Shown(), "Connecting to display(s)");
  EXPECT_FALSE(Visible(kPreviewMsgCmdRetry));

  // Puts up a new state-0 message, this time to be replaced by an error without arming.
  panel.ShowMessage("Kept", 0);
  panel.ShowConnectionError("Lost the device");
  EXPECT_EQ(panel.GetState(), 2);
  EXPECT_EQ(Shown(), "Lost the device");
  // Hidden: the panel goes and the preview's controls come back.
  panel.ShowConnecting(false);
  EXPECT_EQ(panel.GetState(), 1);
  EXPECT_FALSE(panel.IsShowing());
  panel.Arm();
  EXPECT_FALSE(panel.IsShowing()) << "arming a hidden panel shows nothing";
  EXPECT_TRUE(panel.GetOuterView()->isHidden());
  // Of the two attempts to hide, only the one after the error got through.
  EXPECT_EQ(previewControls, 1);
}

TEST_F(PreviewMessagesPanelTest, PicturesTakeTheLargestCentredPlaceAndHideTheMessage) {
  // Starts from an error so that the message and Retry are visible and the picture has something
  // to hide.
  panel.ShowConnectionError("An error first");
  panel.ShowNotice("The preview is disabled.", "To enable this, change the setting.", true);
  EXPECT_EQ(panel.GetState(), 4);
  EXPECT_TRUE(Visible(kPreviewMsgCtlPicture));
  EXPECT_FALSE(Visible(kPreviewMsgCtlText));
  EXPECT_FALSE(Visible(kPreviewMsgCmdRetry));
  EXPECT_EQ(panel.GetPictureControl().GetTitle(), "The preview is disabled.");
  int x = 0, y = 0, w = 0, h = 0;
  panel.GetControlRect(kPreviewMsgCtlPicture, &x, &y, &w, &h);
  // 640 x 360: 360 high, 32:27 wide, centred.
  EXPECT_EQ(h, 360);
  // 360 * 32 / 27 is 426.67, rounded to 427; the left edge is then 213 / 2 = 106 in whole pixels.
  EXPECT_EQ(w, 427);
  EXPECT_EQ(x, (640 - 427) / 2);
  EXPECT_EQ(y, 0);
  panel.ShowConnecting(true);
  EXPECT_EQ(panel.GetState(), 4);
  // The connecting picture has no texts, so the notice's title must not linger over it.
  EXPECT_EQ(panel.GetPictureControl().GetTitle(), "");
  EXPECT_TRUE(panel.GetPictureControl().HasPicture());
  // A message in its place, or the panel hidden, holds no picture.
  panel.ShowMessage("Connecting to display(s)", 3);
  EXPECT_FALSE(panel.GetPictureControl().HasPicture());
  panel.ShowNotice("The preview is disabled.", "To enable this, change the setting.", true);
  EXPECT_TRUE(panel.GetPictureControl().HasPicture());
  panel.ShowConnecting(false);
  EXPECT_EQ(panel.GetState(), 1);
  EXPECT_FALSE(panel.GetPictureControl().HasPicture());
}

// Without CreateInParent there is no main window, and both calls return before they copy a text or
// change the state: it stays 1, hidden, with an empty message.
TEST(PreviewMessagesPanelAlone, WithoutAMainWindowNothingChanges) {
  LTestApp("offscreen");
  PreviewMessagesPanel panel;
  panel.ShowMessage("text", 3);
  panel.ShowConnectionError("");
  EXPECT_EQ(panel.GetState(), 1);
  EXPECT_STREQ(panel.GetMessage(), "");
}

}  // namespace
