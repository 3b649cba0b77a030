// The main window with a webcam (a fake camera in this process): with the
// overlay on, its recording shows the camera's red in the corner the
// "WebcamOverlay" settings give; recorded apart, the webcam goes into a
// "-webcam" file beside the recording (ffprobe reads both), after a notice.
// test-labels: x11 pulse ffmpeg realtime
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/effects/webcam_test_support.h"
#include "app/effects_ui/effect_panel.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  return names;
}

class MainWindowWebcam : public MainWindowTestBase {
 protected:
  void SetUp() override {
    SetUpMainWindowTest("movra-main-webcam", {{"CaptureSound", "0"}});
    ASSERT_TRUE(LUserSettingSetString("WebcamOverlay", "Enable", "1"));
    LSetCameraBackend(&camera);
  }
  void TearDown() override {
    MainWindowTestBase::TearDown();
    LSetCameraBackend(nullptr);
  }
  // Records for two seconds of the window's clock (running during if
  // given); the finished file.
  std::string Record(const std::function<void()>& during = nullptr) {
    OpenMainWindow(window);
    const double start = Now();
    window->SendCommand(kCmdRecordButton);
    if (!WaitRecording(*window, true)) return "";
    if (!LTestRunUntil([&] { return window->GetElapsedMs() >= 1000; }, 30000)) return "";
    if (during) during();
    if (!LTestRunUntil([&] { return window->GetElapsedMs() >= 2000; }, 30000)) return "";
    window->SendCommand(kCmdStopButton);
    const std::string file = WaitRecordingFinished(*window, home);
    wallSeconds = Now() - start;
    return file;
  }
  // R,G,B of pixel (x, y) of the file's last picture.
  static std::vector<int> LastPixel(const std::string& path, int x, int y) {
    const std::string bytes =
        ReadCommand("ffmpeg -v error -sseof -0.5 -i '" + path + "' -vf 'format=rgb24,crop=1:1:" + std::to_string(x) +
                    ":" + std::to_string(y) + "' -f rawvideo -pix_fmt rgb24 - | tail -c 3");
    if (bytes.size() != 3) return {};
    return {uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2])};
  }
  static bool IsRed(const std::vector<int>& rgb) {
    return rgb.size() == 3 && rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60;
  }

  double wallSeconds = 0;  // from the record command to the finished file
  webcam_test::FakeCameraBackend camera;
};

TEST_F(MainWindowWebcam, OverlayInTheCornerOfTheRecording) {
  const std::string file = Record();
  ASSERT_FALSE(file.empty());
  // The 320 x 240 area with "Size" 20 and "Margin" 2: a 64 x 48 inset at
  // (320 - 64 - 6, 240 - 48 - 4) = (250, 188).
  EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=width,height -of csv=p=0", file), "320,240");
  for (const auto& p : std::vector<std::pair<int, int>>{{282, 212}, {253, 191}, {311, 233}})
    EXPECT_TRUE(IsRed(LastPixel(file, p.first, p.second))) << p.first << "," << p.second;
  for (const auto& p : std::vector<std::pair<int, int>>{{245, 212}, {282, 183}, {160, 120}})
    EXPECT_FALSE(IsRed(LastPixel(file, p.first, p.second))) << p.first << "," << p.second;
  EXPECT_FALSE(LFileExists((file.substr(0, file.rfind('.')) + "-webcam.mp4").c_str()));
}

TEST_F(MainWindowWebcam, SeparateFileBesideTheRecording) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "RecordWebcamSeparately", "1"));
  const std::string shots = home + "/shots";
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotSaveLocation", shots.c_str()));
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotTone", "0"));
  // A snapshot while recording saves the webcam's picture too, as
  // "<name>-webcam.png" beside the screen's.
  std::string webcamShot;
  const std::string file = Record([&] {
    window->CaptureSnapshot();
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          for (const std::string& name : ListFolder(shots))
            if (name.size() > 11 && name.compare(name.size() - 11, 11, "-webcam.png") == 0)
              webcamShot = shots + "/" + name;
          return !webcamShot.empty();
        },
        30000));
  });
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(
      ReadCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                  "p = im.convert('RGBA').getpixel((320, 240)); print(im.size, p[0] > 200, p[1] < 60, p[2] < 60)\" '" +
                  webcamShot + "'"),
      "(640, 480) True True True\n");
  const size_t dot = file.rfind('.');
  const std::string webcam = file.substr(0, dot) + "-webcam" + file.substr(dot);
  ASSERT_TRUE(LFileExists(webcam.c_str())) << webcam;
  EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0", webcam),
            "h264,640,480");
  // The webcam ran from the start of the recording to its stop: at least
  // as long as the screen's file (less a frame or two), never longer than
  // the whole start-to-finish.
  const double main = atof(Probe("-show_entries format=duration -of csv=p=0", file).c_str());
  const double second = atof(Probe("-show_entries format=duration -of csv=p=0", webcam).c_str());
  EXPECT_GT(main, 1.5);
  EXPECT_GE(second, main - 0.2);
  EXPECT_LE(second, wallSeconds + 0.2);
  // No inset in the screen's file.
  EXPECT_FALSE(IsRed(LastPixel(file, 282, 212)));
  size_t notices = 0;
  for (const std::string& box : boxes) notices += box.rfind("Recording webcam to separate file", 0) == 0;
  EXPECT_EQ(notices, 1u);
  EXPECT_EQ(Setting("InformSeparateRecording"), "1");
}

// The webcam file's notice comes while the recording's start sets up its
// capture (the preview stopped, the recording's devices chosen): no preview
// takes the recorder while it is up, and once answered the recording runs.
TEST_F(MainWindowWebcam, TheNoticeDuringTheStartLeavesTheRecorderToTheRecording) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "RecordWebcamSeparately", "1"));
  int notices = 0;
  bool capturing = true;
  LSetMessageBoxHook([&](LMessageBoxRequest& request) {
    boxes.push_back(request.title + ": " + request.text);
    if (request.title == "Recording webcam to separate file" && window) {
      ++notices;
      capturing = window->GetRecorder().IsRunning();
    }
    return 1;
  });
  OpenMainWindow(window);
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(*window, true)) << "the recorder never recorded";
  ASSERT_EQ(notices, 1);
  EXPECT_FALSE(capturing) << "a capture ran while the notice was up";
  // Stopped once it has recorded a while (a recording of no length is
  // never listed), it is finished and listed.
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 500; }, 30000));
  window->SendCommand(kCmdStopButton);
  EXPECT_FALSE(WaitRecordingFinished(*window, home).empty());
}

// The overlay button (command 106) turns the overlay on: the idle preview's
// chain is built again and shows the camera's red in its corner. Unplugged,
// the camera's inset goes; plugged in again, the device command (2103) takes
// it back (its error told once).
TEST_F(MainWindowWebcam, TheOverlayButtonAndACameraComingBack) {
  ASSERT_TRUE(LUserSettingSetString("WebcamOverlay", "Enable", "0"));
  OpenMainWindow(window);
  // Pixel (282, 212) of the newest preview frame lies in the inset.
  const auto inset = [&](bool red) {
    return LTestRunUntil(
        [&] {
          LVideoFrame frame;
          if (!window->CopyNewestFrame(frame)) return false;
          const LImageBuffer& image = frame.GetImage();
          if (image.GetWidth() != 320 || image.GetHeight() != 240) return false;
          const uint8_t* p = image.GetData() + 212 * image.GetStride() + 282 * 4;
          return (p[2] > 200 && p[1] < 60 && p[0] < 60) == red;
        },
        30000);
  };
  ASSERT_TRUE(inset(false));
  EXPECT_FALSE(window->GetWebcamPanel().HasOverlayNode());
  window->SendCommand(kCmdWebcamOverlayButton);
  char enabled[8] = {};
  _LUserSettingGetString("WebcamOverlay", "Enable", "", enabled);
  EXPECT_STREQ(enabled, "1");
  EXPECT_TRUE(window->GetWebcamPanel().HasOverlayNode());
  // The webcam page the button opens lists the cameras from the event loop,
  // and an enabling that finds none there turns the overlay off again: the
  // camera is unplugged only once that listing has run.
  ASSERT_NE(window->GetEffectPanel(), nullptr);
  WebcamOverlaySettingsPanel& page = window->GetEffectPanel()->GetWebcamPage();
  ASSERT_TRUE(LTestRunUntil([&] { return page.AreDevicesLoaded() && page.GetTimerCount() == 0; }, 30000));
  EXPECT_TRUE(page.IsEnabled());
  ASSERT_TRUE(inset(true)) << "the preview shows the camera";
  camera.state.unplugged = true;
  ASSERT_TRUE(inset(false)) << "the unplugged camera's inset goes";
  camera.state.unplugged = false;
  window->SendCommand(kCmdDevicesChanged);
  EXPECT_TRUE(inset(true)) << "the camera is taken again";
  // Its error is told once, when the failed camera is stopped for the new start.
  size_t errors = 0;
  for (const std::string& box : boxes) errors += box.rfind("Webcam Overlay Error", 0) == 0;
  EXPECT_EQ(errors, 1u) << testing::PrintToString(boxes);
  // A second press leaves the overlay on.
  window->SendCommand(kCmdWebcamOverlayButton);
  _LUserSettingGetString("WebcamOverlay", "Enable", "", enabled);
  EXPECT_STREQ(enabled, "1");
}

}  // namespace
