// The main window started with "-record" on its own command line, as
// "movra -record" starts it: the recording's capture is the first the window
// opens (no idle preview is started and stopped before it), and a start that
// does not come to record shows the idle preview as any start does.
// test-labels: x11 pulse
#include "app/main/main_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/os/startup.h"
#include "core/settings/settings.h"
#include "gui/window/window_test_app.h"

using namespace movra_main_testing;

namespace {

class MainWindowStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-window-start");
    StoreRecordingPresets();
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
    // The process's own command line as the window reads it.
    saved.assign(LUnixAppGetArguments(), LUnixAppGetArguments() + LUnixAppGetArgumentCount());
    char program[] = "movra";
    char record[] = "-record";
    char* arguments[] = {program, record, nullptr};
    LUnixAppCopyCommandLineArguments(2, arguments);
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    LSetMessageBoxHook(nullptr);
    std::vector<std::string> copies(saved.begin(), saved.end());
    std::vector<char*> arguments;
    for (std::string& argument : copies) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    LUnixAppCopyCommandLineArguments(int(copies.size()), arguments.data());
  }
  std::string Boxes() const {
    std::string text;
    for (const std::string& box : boxes) text += "[" + box + "] ";
    return text;
  }

  std::string home;
  std::vector<std::string> boxes;
  std::vector<std::string> saved;
  std::unique_ptr<MainDialog> window;
};

TEST_F(MainWindowStartTest, TheRecordingIsTheFirstCaptureOfTheWindow) {
  OpenMainWindow(window, false);
  ASSERT_TRUE(WaitRecording(*window, true)) << Boxes();
  // Sessions are numbered from 1 in the order the captures started.
  EXPECT_EQ(1u, window->GetSessionId());
  window->SendCommand(kCmdStopButton);
  const std::string path = WaitRecordingFinished(*window, home);
  ASSERT_FALSE(path.empty());
  EXPECT_NE(Probe("-show_entries stream=codec_type", path).find("video"), std::string::npos);
  // After the stop the idle preview runs as after any recording.
  LVideoFrame frame;
  EXPECT_TRUE(LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 60000)) << "no preview";
}

TEST_F(MainWindowStartTest, AStartThatDoesNotRecordShowsThePreview) {
  // An output format the program does not know: the start says so and does
  // not record.
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".nosuchformat"));
  OpenMainWindow(window, false);
  LVideoFrame frame;
  EXPECT_TRUE(LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 60000)) << "no preview";
  EXPECT_FALSE(window->IsRecording());
  ASSERT_EQ(1u, boxes.size()) << Boxes();
  EXPECT_NE(boxes[0].find("not an output format"), std::string::npos) << boxes[0];
}

}  // namespace
