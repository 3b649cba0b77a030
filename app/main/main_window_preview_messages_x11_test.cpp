// The preview messages panel of the main window over a camera of the test's
// own: a camera that is busy when its capture starts leaves the red error
// with Retry and the help link over the preview area; Retry, clicked with
// the mouse once the camera is free, starts the capture again and the
// camera's picture appears. Without any camera the window says so and
// falls back to the screen, whose preview comes up with the panel gone; a
// preview that cannot be drawn says so for two seconds.
// test-labels: x11 pulse realtime
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/effects/webcam_test_support.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/panels/preview_messages_panel.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// A stream whose start fails while its camera is busy (another program
// holds it), as a device answers then.
class BusyStream : public LCameraStream {
 public:
  BusyStream(std::unique_ptr<LCameraStream> inner, std::atomic<bool>& busy) : m_inner(std::move(inner)), m_busy(busy) {}
  bool Start(std::string* error) override {
    if (m_busy) {
      if (error) *error = "Device or resource busy";
      return false;
    }
    return m_inner->Start(error);
  }
  int Read(LCameraPacket* packet, int waitMs) override { return m_inner->Read(packet, waitMs); }
  void Stop() override { m_inner->Stop(); }

 private:
  std::unique_ptr<LCameraStream> m_inner;
  std::atomic<bool>& m_busy;
};

class BusyCamera : public webcam_test::FakeCameraBackend {
 public:
  std::unique_ptr<LCameraStream> Open(const LCameraDeviceInfo& device, const LCameraFrameSize& size,
                                      std::string* error) override {
    auto inner = FakeCameraBackend::Open(device, size, error);
    if (!inner) return nullptr;
    return std::make_unique<BusyStream>(std::move(inner), busy);
  }
  std::atomic<bool> busy{false};
};

std::string CentreOf(QWidget* view) {
  const QPoint at = view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2));
  return std::to_string(at.x()) + " " + std::to_string(at.y());
}

class MainWindowPreviewMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-preview-messages");
    StoreRecordingPresets({{"CaptureSound", "0"}});
    LSetCameraBackend(&camera);
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.text);
      return 1;
    });
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    LSetMessageBoxHook(nullptr);
    LSetCameraBackend(nullptr);
  }
  PreviewMessagesPanel& Panel() { return *window->GetPreviewMessagesPanel(); }
  bool PanelShown() {
    QWidget* view = Panel().GetOuterView();
    return view && view->isVisible();
  }
  bool Visible(int id) {
    QWidget* view = Panel().GetControlView(id);
    return view && view->isVisible();
  }
  std::string Text() {
    char text[260] = {};
    Panel().GetControlTextLong(kPreviewMsgCtlText, text);
    return text;
  }
  // The panel lies over the live preview, covering it.
  void ExpectOverThePreview() {
    QWidget* panel = Panel().GetOuterView();
    QWidget* preview = window->GetControlView(kCtlLivePreview);
    ASSERT_TRUE(panel && preview);
    const QRect area = panel->geometry();
    EXPECT_TRUE(area.contains(preview->geometry())) << "the panel covers the preview";
    EXPECT_GT(area.width(), 100);
    EXPECT_GT(area.height(), 100);
  }
  void Screenshot(const char* name) {
    if (const char* folder = getenv("MOVRA_SCREENSHOT_DIR"))
      window->GetNativeWindow()->grab().save(QString(folder) + "/" + name);
  }

  std::string home;
  std::vector<std::string> boxes;
  std::unique_ptr<MainDialog> window;
  BusyCamera camera;
};

TEST_F(MainWindowPreviewMessages, ABusyCameraShowsTheErrorAndRetryBringsThePictureBack) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", "2"));
  camera.busy = true;
  OpenMainWindow(window, false);
  ASSERT_TRUE(LTestRunUntil([&] { return Panel().GetState() == 2 && PanelShown(); }, 60000)) << Panel().GetState();
  EXPECT_EQ(Text(), "Failed to connect to the device.");
  EXPECT_TRUE(Visible(kPreviewMsgCmdRetry));
  EXPECT_TRUE(Visible(kPreviewMsgCtlHelpText)) << "cameras get the help link";
  EXPECT_TRUE(Visible(kPreviewMsgCmdHelpLink));
  EXPECT_FALSE(Visible(kPreviewMsgCtlPicture));
  ExpectOverThePreview();
  EXPECT_EQ(Setting("CaptureMode"), "2") << "a busy camera keeps its mode";
  EXPECT_EQ(Setting("LastFailedReason", "UsageStats"), "");
  EXPECT_EQ(camera.state.delivered.load(), 0);
  Screenshot("preview-messages-error.png");

  // The recordings view hides the panel; back from it, the capture starts
  // again and, the camera still busy, the error comes back.
  window->ShowRecordingsView(true);
  EXPECT_FALSE(PanelShown());
  window->ShowRecordingsView(false);
  ASSERT_TRUE(LTestRunUntil([&] { return Panel().GetState() == 2 && PanelShown(); }, 60000)) << Panel().GetState();

  // The camera is free now: Retry, clicked, starts the capture again.
  camera.busy = false;
  QWidget* retry = Panel().GetControlView(kPreviewMsgCmdRetry);
  ASSERT_NE(retry, nullptr);
  LTestXdotool("mousemove --sync " + CentreOf(retry) + " click 1");
  LVideoFrame frame;
  ASSERT_TRUE(LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 60000)) << "no picture after Retry";
  EXPECT_GT(camera.state.delivered.load(), 0);
  ASSERT_TRUE(LTestRunUntil([&] { return Panel().GetState() == 1 && !PanelShown(); }, 30000)) << Panel().GetState();
  EXPECT_TRUE(window->GetControlView(kCtlLivePreview)->isVisible());
  EXPECT_EQ(Setting("CaptureMode"), "2");
  Screenshot("preview-messages-retried.png");
}

TEST_F(MainWindowPreviewMessages, WithoutACameraTheScreenIsPreviewedAndAnUndrawablePreviewSaysSo) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", "2"));
  camera.state.unplugged = true;  // no device at all
  OpenMainWindow(window, true);
  EXPECT_EQ(Setting("CaptureMode"), "0") << "the screen takes the camera's place";
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "No valid webcam was found."), boxes.end());
  ASSERT_TRUE(LTestRunUntil([&] { return Panel().GetState() == 1 && !PanelShown(); }, 30000)) << Panel().GetState();

  // The preview cannot draw its picture: a plain message for two seconds.
  window->OnMessage(14, 0, 0, nullptr);
  EXPECT_EQ(Panel().GetState(), 3);
  EXPECT_TRUE(PanelShown());
  EXPECT_EQ(Text().rfind("Can't render preview", 0), 0u) << Text();
  EXPECT_FALSE(Visible(kPreviewMsgCmdRetry));
  EXPECT_EQ(Setting("displayerror", "UsageStats"), "1");
  ASSERT_TRUE(LTestRunUntil([&] { return Panel().GetState() == 1 && !PanelShown(); }, 30000));

  // An error while the screen is previewed has the screen's text.
  window->ShowPreviewConnectionError("");
  EXPECT_EQ(Text(), "Error starting screen capture");
  EXPECT_TRUE(Visible(kPreviewMsgCmdRetry));
  EXPECT_FALSE(Visible(kPreviewMsgCmdHelpLink)) << "no help link for the screen";
}

}  // namespace
