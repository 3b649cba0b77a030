// What the dialogs store is what the program records: H.264 at 2000 kbit/s
// with a key frame at least every 60 pictures set in the MP4 dialog, and a
// time-lapse of one picture a second set in the screen output options; the
// program records the test X server's screen for 10 s and the files are read
// back with ffprobe.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/options/app_settings.h"
#include "app/options/encoder_dialog_test_support.h"
#include "app/options/encoder_dialogs.h"
#include "app/options/video_output_options_dialog.h"
#include "app/services/installed_test_support.h"

namespace {

using namespace encoder_dialog_test;
using movra_testing::ReadCommand;
using movra_testing::RunProgram;

std::string Program() { return movra_testing::MovraProgramPath(); }
double Now() { return movra_testing::SteadySeconds(); }

class EncoderRecordingTest : public EncoderDialogTest {
 protected:
  void SetUp() override {
    EncoderDialogTest::SetUp();
    home = getenv("HOME");
    setenv("XDG_RUNTIME_DIR", movra_testing::MakeRunFolder("movra-encrec-run").c_str(), 1);
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    const struct {
      const char* key;
      const char* value;
    } presets[] = {{"WarnGameCapture", "0"},      {"WarnMinimizingMovra", "0"},   {"WarnShortMovie", "1"},
                   {"CaptureMode", "0"},          {"DisplayCountdownTimer", "0"}, {"ScreenCaptureFPS", "30"},
                   {"ScreenCaptureLeft", "200"},  {"ScreenCaptureTop", "200"},    {"ScreenCaptureRight", "520"},
                   {"ScreenCaptureBottom", "440"}};
    for (const auto& p : presets) ASSERT_TRUE(LUserSettingSetString("Settings", p.key, p.value));
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
    ASSERT_TRUE(movra_services_testing::MarkHomeInstalled());
    SettingsSetOutputFormat(".mp4");
    file = home + "/Videos/Movra/Untitled 1.mp4";
  }
  void TearDown() override {
    if (first > 0) {
      kill(first, SIGKILL);
      waitpid(first, nullptr, 0);
    }
    EncoderDialogTest::TearDown();
  }

  // Starts the program recording, lets it record for the given time after
  // the file appeared, stops it and waits for its end.
  void Record(double seconds) {
    std::string program = Program();
    std::string option = "-record";
    // The first picture may be taken before the file shows in the folder (a
    // loaded machine creates it late), never before the program starts.
    const double launched = Now();
    first = fork();
    if (first == 0) {
      char* argv[] = {program.data(), option.data(), nullptr};
      execv(argv[0], argv);
      _exit(127);
    }
    struct stat st;
    double end = Now() + 60;
    while (Now() < end && stat(file.c_str(), &st) != 0) usleep(5000);
    ASSERT_EQ(stat(file.c_str(), &st), 0) << "the recording did not start";
    const double started = Now();
    // The recording runs for its length: real time is what is measured.
    end = started + seconds;
    while (Now() < end) usleep(5000);
    EXPECT_EQ(RunProgram({Program(), "-stop"}), 0);
    // The stop finishes the file on its own time: an exit that arrives
    // while it still records is a question to the user. The MP4 reads only
    // once it is finished.
    end = Now() + 60;
    while (Now() < end &&
           ReadCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>/dev/null").empty())
      usleep(100000);
    EXPECT_EQ(RunProgram({Program(), "-exit"}), 0);
    end = Now() + 60;
    int status = -1;
    while (Now() < end) {
      if (waitpid(first, &status, WNOHANG) == first) {
        first = -1;
        break;
      }
      usleep(20000);
    }
    ASSERT_EQ(first, -1) << "the program did not end";
    // The longest the recording can have run: from the program's start to
    // its end, as on a busy machine the stop reaches it a while after it
    // was sent.
    longest = Now() - launched;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string Probe(const std::string& args) {
    return ReadCommand("ffprobe -v error -select_streams v:0 " + args + " -of default=noprint_wrappers=1:nokey=1 '" +
                       file + "'");
  }

  std::string home, file;
  pid_t first = -1;
  double longest = 0;
};

TEST_F(EncoderRecordingTest, TheMP4DialogsBitrateAndKeyFrameIntervalReachTheFile) {
  char section[260];
  SettingsGetCaptureModeSection(section);
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatMP4, section);
  ASSERT_TRUE(Run(s, [](EncoderSettingsDialog& d) {
    using C = ContainerEncodingSettingsDialog;
    d.SelectPullDownListItem(C::kVideoCompressor, 0);
    d.SetComboBoxText(C::kVideoQuality, "2000");
    d.OnCommand(C::kCmdVideoQualityLeft, 0);
    d.SetCheck(C::kKeyFrameCheck, true);
    d.OnCommand(C::kKeyFrameCheck, 0);
    d.SetEditText(C::kKeyFrameText, "60");
    PressOK(d);
  }));
  ASSERT_EQ(Setting(section, "VIDEO_BITRATE"), "2000");
  ASSERT_EQ(Setting(section, "VIDEO_KEYFRAME_INTERVAL"), "60");
  Record(10.0);
  EXPECT_EQ(Probe("-show_entries stream=codec_name"), "h264\n");
  // The encoder's option text in the stream.
  const std::string bytes = movra_testing::ReadFile(file);
  const size_t options = bytes.find("options: ");
  ASSERT_NE(options, std::string::npos);
  const std::string text = bytes.substr(options, bytes.find('\0', options) - options);
  // The encoder asks for 1.1 times the rate in units of 1024 bit/s: 2000
  // gives 2252800 bit/s, which the option text shows in kbit/s.
  const std::string bitrate = " bitrate=" + std::to_string(int64_t(2000 * 1024 * 1.1) / 1000) + " ";
  EXPECT_NE(text.find(bitrate), std::string::npos) << text;
  EXPECT_NE(text.find(" rc=abr "), std::string::npos) << text;
  EXPECT_NE(text.find(" keyint=60 "), std::string::npos) << text;
  // No two key frames more than 60 pictures apart.
  const std::string keys = Probe("-show_entries frame=key_frame");
  int frames = 0, sinceKey = 0, longest = 0;
  for (char c : keys) {
    if (c != '0' && c != '1') continue;
    ++frames;
    sinceKey = c == '1' ? 0 : sinceKey + 1;
    longest = std::max(longest, sinceKey + 1);
  }
  EXPECT_GT(frames, 150);
  EXPECT_LE(longest, 60);
}

TEST_F(EncoderRecordingTest, ATimeLapseOfOnePictureASecondRecordsTenIn10s) {
  LVideoFormat source(LImageFormat(1, 320, 240), 30.0);
  answerBox = [](LMessageBoxInfo&) { return 1; };
  VideoOutputOptionsScreenDialog dialog(&source, true, true);
  WhenShown(dialog, [&]() {
    dialog.SetCheck(VideoOutputOptionsDialog::kTimeLapse, true);
    dialog.SelectPullDownListItem(VideoOutputOptionsDialog::kUnit, 0);
    dialog.SetEditText(VideoOutputOptionsDialog::kIntervalText, "1");
    PressOK(dialog);
  });
  ASSERT_TRUE(dialog.ShowModal(nullptr));
  ASSERT_EQ(Setting("OutputSettingsScreenCapture", "ExposureRate"), "1.000000");
  Record(10.0);
  const int frames = atoi(Probe("-count_frames -show_entries stream=nb_read_frames").c_str());
  EXPECT_GE(frames, 9);
  EXPECT_LE(frames, int(longest) + 1);
}

}  // namespace
