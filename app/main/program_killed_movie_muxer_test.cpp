// The movie formats the program records through FFmpeg's muxers (3GP; MP4
// and MOV with H.264 and AC-3 sound, and with MPEG-4 Part 2 video), killed
// (SIGKILL) a few seconds in, one of them after a pause and a resume: the
// next start repairs the file, which keeps all but its last second, decodes
// without an error and is an ordinary movie file (no fragments). A normal
// stop afterwards gives the ordinary file with its movie box where the
// muxer puts it (at the front for MP4's fast start).
// test-labels: x11 pulse ffmpeg
// test-shards: 3
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "media/encode/recording_test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

struct Case {
  const char* name;
  const char* format;
  std::vector<std::pair<const char*, const char*>> settings;  // ScreenVideoSettings
  const char* video;                                          // ffprobe's codec names
  const char* sound;
  bool pause;          // paused 3 s after 1 s, then resumed
  const char* boxes;   // the finished file's moov and mdat, in order
};

const Case kCases[] = {
    {"3gp", ".3gp", {{"3GP_Width", "176"}, {"3GP_Height", "144"}}, "h263", "amr_nb", false, "mdat moov"},
    {"mp4_h264_ac3", ".mp4", {{"AUDIO_CODEC_MP4", "86019"}}, "h264", "ac3", false, "moov mdat"},
    {"mov_h264_ac3", ".mov", {{"AUDIO_CODEC_MOV", "86019"}}, "h264", "ac3", false, "mdat moov"},
    {"mp4_mpeg4", ".mp4", {{"VIDEO_CODEC_MP4", "13"}}, "mpeg4", "aac", false, "moov mdat"},
    {"mov_mpeg4_ac3", ".mov", {{"VIDEO_CODEC_MOV", "13"}, {"AUDIO_CODEC_MOV", "86019"}}, "mpeg4", "ac3", false,
     "mdat moov"},
    {"mp4_h264_ac3_paused", ".mp4", {{"AUDIO_CODEC_MP4", "86019"}}, "h264", "ac3", true, "moov mdat"},
};

std::string FirstLine(std::string s) { return s.substr(0, s.find_first_of("\r\n,")); }

class KilledMovieMuxerTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-killed-muxer");
    // A message box nobody answers ends the program with its text.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    // A rectangle of one of H.263's picture sizes, the 3GP encoder's size.
    StoreRecordingPresets({{"ScreenCaptureRight", "376"}, {"ScreenCaptureBottom", "344"}});
    const Case& c = GetParam();
    ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", c.format));
    for (const auto& [key, value] : c.settings) ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", key, value));
  }
  void TearDown() override { KillProgram(program); }

  // The streams, a clean decode and no fragment.
  void ExpectOrdinaryMovie(const std::string& path) {
    const Case& c = GetParam();
    EXPECT_EQ(FirstLine(Probe("-select_streams v:0 -show_entries stream=codec_name -of csv=p=0", path)), c.video);
    EXPECT_EQ(FirstLine(Probe("-select_streams a:0 -show_entries stream=codec_name -of csv=p=0", path)), c.sound);
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "") << path;
    EXPECT_EQ(TopLevelMovieBoxes(path), c.boxes) << path;
  }
  static double Duration(const std::string& path) {
    return atof(Probe("-show_entries format=duration -of csv=p=0", path).c_str());
  }

  std::string home;
  pid_t program = -1;
};

TEST_P(KilledMovieMuxerTest, KeepsAllButItsLastSecondAndEndsOrdinary) {
  const Case& c = GetParam();
  const std::string file = home + "/Videos/Movra/Untitled 1" + c.format;
  program = StartProgram({"-record"});
  ASSERT_TRUE(WaitFor(60, [&] { return access(file.c_str(), F_OK) == 0; })) << "the recording did not start";
  // The file's time starts between its file's creation and the start the
  // program reports (a busy machine puts seconds between the two): the
  // first bounds what it may hold, the second what it must.
  const double created = Now();
  ASSERT_TRUE(WaitFor(30, [] { return Setting("RecordingStarted") == "1"; }));
  const double started = Now();
  double paused = 0;  // seconds spent paused
  if (c.pause) {
    RecordFor(1.0);
    const double pausing = Now();
    ASSERT_EQ(RunLaterStart("-pause"), 0);
    RecordFor(6.0);
    ASSERT_EQ(RunLaterStart("-resume"), 0);
    // (The pause began at most when its command returned and ended at the
    // latest when the resume's did.)
    paused = Now() - pausing;
  }
  RecordFor(3.0 + paused - (Now() - started));
  const double recorded = Now() - started - paused;
  const double recordedAtMost = Now() - created - paused;
  ASSERT_EQ(kill(program, SIGKILL), 0);
  ASSERT_EQ(WaitProgramExit(program, 60), 128 + SIGKILL);
  // The killed program's run lock would have the next start ask whether it
  // crashed: the repair is what is looked at here.
  char user[256];
  LGetLoginName(user, sizeof user);
  ::unlink((home + "/.cache/_movra_rl_" + user).c_str());

  int status = -1;
  const std::string said = ReadCommand("timeout 120 '" + ProgramPath() + "' 2>&1", &status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("The recording was recovered up to 0:0"), std::string::npos) << said;
  EXPECT_NE(said.find(file), std::string::npos) << said;
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  const double duration = Duration(file);
  printf("%s: %.2f s recorded (%.2f s paused), %.2f s recovered\n", c.name, recorded, paused, duration);
  EXPECT_GE(duration, recorded - 1.0);
  // A pause takes no time of the file. The file's time may start well
  // before its file was made (the capture is started ahead of it, by
  // seconds on a busy machine), and a kill costs it at most a second at its
  // end: a file that counted the pause would run past what was recorded
  // since then by the pause less that second.
  if (c.pause) {
    EXPECT_LT(duration, recordedAtMost + paused - 1.0);
  }
  ExpectOrdinaryMovie(file);

  // A normal stop: the ordinary file.
  program = StartProgram({"-record"});
  ASSERT_TRUE(WaitFor(60, [&] {
    return Setting("RecordingStarted") == "1" && Setting("LatestRecording") != "" &&
           access(Setting("LatestRecording").c_str(), F_OK) == 0;
  })) << "the second recording did not start";
  const std::string second = Setting("LatestRecording");
  EXPECT_NE(second, file);
  RecordFor(2.0);
  EXPECT_EQ(RunLaterStart("-stop"), 0);
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  ASSERT_EQ(WaitProgramExit(program, 60), 0) << "the program did not end well";
  ASSERT_TRUE(IsRecordingLogged(home, second)) << "the recording was not completed";
  EXPECT_GE(Duration(second), 1.0);
  ExpectOrdinaryMovie(second);
  // Nothing is left beside the recordings.
  EXPECT_EQ(ReadCommand("ls -A '" + home + "/Videos/Movra' | grep -c '^\\.'"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledMovieMuxerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
