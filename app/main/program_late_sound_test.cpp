// A recording through FFmpeg's movie muxer (MP4 with H.264 and AC-3 sound,
// and with MPEG-4 Part 2 video) whose sound input delivers nothing for its
// first seconds: the program records with a sound server of its own here,
// whose microphone (the monitor of a null sink a 440 Hz sine is played
// into) is held suspended until the test lets it go. Sound that begins more
// than ten seconds after the pictures is left out of the file, and the
// program says so after the stop; sound two seconds late is in the file,
// and nothing is said.
// test-labels: x11 pulse ffmpeg
// test-shards: 3
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

const char kNotice[] = "The last recording has no sound: its sound began more than 10 seconds after its pictures";

// A sound server of its own whose default source, "late_sine", hears a sine
// played in real time into the null sink "late_tone"; it starts suspended.
class LateSoundServer {
 public:
  LateSoundServer() {
    m_folder = MakeTempFolder("movra-late-pulse");
    const std::string config = m_folder + "/default.pa";
    WriteFile(config,
              "load-module module-native-protocol-unix\n"
              "load-module module-null-sink sink_name=late_tone rate=48000 channels=1 channel_map=mono\n"
              "load-module module-remap-source source_name=late_sine master=late_tone.monitor rate=48000 "
              "channels=1 channel_map=mono master_channel_map=mono\n"
              "set-default-source late_sine\n");
    // The daemon must not take the test server for its own running copy,
    // nor claim the session bus name of the test server.
    m_env = "env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS HOME=" + m_folder + " PULSE_RUNTIME_PATH=" + m_folder +
            "/run ";
    ReadCommand(m_env + "pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit --use-pid-file=yes -n -F " +
                config + " --log-target=file:" + m_folder + "/pulse.log >/dev/null 2>&1");
    m_server = "unix:" + m_folder + "/run/native";
    for (int i = 0; i < 300 && !Ready(); ++i) usleep(100000);  // up to 30 s on a busy machine
    // The tone in real time, and a reader of the sink's monitor that keeps
    // its rounds short (as the test services play theirs).
    ReadCommand("(sox -q -n -t raw -r 48000 -e signed -b 16 -c 1 - synth 3600 sine 440 vol 0.5 | " + Pulse() +
                "pacat --playback -d late_tone --rate=48000 --channels=1 --format=s16le --latency-msec=2000) "
                ">/dev/null 2>&1 &");
    ReadCommand(Pulse() + "parec -d late_tone.monitor --rate=48000 --channels=1 --format=s16le --latency-msec=20 "
                          ">/dev/null 2>&1 &");
    Suspend(true);
  }
  ~LateSoundServer() {
    // Its players end with it.
    ReadCommand(m_env + "pulseaudio --kill >/dev/null 2>&1");
    RemoveTree(m_folder);
  }
  bool Ready() {
    int status = -1;
    ReadCommand(Pulse() + "pactl info >/dev/null 2>&1", &status);
    return status == 0;
  }
  bool Suspend(bool on) {
    int status = -1;
    ReadCommand(Pulse() + "pactl suspend-source late_sine " + (on ? "1" : "0") + " 2>&1", &status);
    return status == 0;
  }
  const std::string& GetServer() const { return m_server; }

 private:
  std::string Pulse() const { return "PULSE_SERVER=" + m_server + " "; }
  std::string m_folder, m_env, m_server;
};

struct Case {
  const char* name;
  std::vector<std::pair<const char*, const char*>> settings;  // ScreenVideoSettings of the MP4
  const char* video;                                          // ffprobe's codec names
  const char* sound;                                          // in the file, "" when left out
  double late;                                                // seconds the input stays suspended
};

const Case kCases[] = {
    {"h264_ac3_13s_late", {{"AUDIO_CODEC_MP4", "86019"}}, "h264", "", 13.0},
    {"mpeg4_13s_late", {{"VIDEO_CODEC_MP4", "13"}}, "mpeg4", "", 13.0},
    {"h264_ac3_2s_late", {{"AUDIO_CODEC_MP4", "86019"}}, "h264", "ac3", 2.0},
};

std::string FirstLine(std::string s) { return s.substr(0, s.find_first_of("\r\n,")); }

class ProgramLateSoundTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-late-sound");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
    ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".mp4"));
    for (const auto& [key, value] : GetParam().settings)
      ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", key, value));
    if (const char* shared = getenv("PULSE_SERVER")) sharedServer = shared;
  }
  void TearDown() override {
    KillProgram(program);
    if (!sharedServer.empty()) setenv("PULSE_SERVER", sharedServer.c_str(), 1);
  }

  std::string home, sharedServer;
  pid_t program = -1;
};

TEST_P(ProgramLateSoundTest, SoundTooLateForTheFileIsSaidAfterTheStop) {
  const Case& c = GetParam();
  LateSoundServer server;
  ASSERT_TRUE(server.Ready()) << "the sound server of the test did not start";
  setenv("PULSE_SERVER", server.GetServer().c_str(), 1);
  const std::string file = home + "/Videos/Movra/Untitled 1.mp4";
  const std::string log = home + "/program.log";
  program = StartProgram({"-record"}, log);
  ASSERT_TRUE(WaitFor(60, [] { return Setting("RecordingStarted") == "1"; })) << ReadFile(log);
  RecordFor(c.late);
  ASSERT_TRUE(server.Suspend(false));
  RecordFor(3.0);
  EXPECT_EQ(RunLaterStart("-stop"), 0);
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  ASSERT_EQ(WaitProgramExit(program, 60), 0) << ReadFile(log);
  ASSERT_TRUE(IsRecordingLogged(home, file)) << "the recording was not completed: " << ReadFile(log);

  const std::string said = ReadFile(log);
  const bool leftOut = c.sound[0] == 0;
  EXPECT_EQ(said.find(kNotice) != std::string::npos, leftOut) << said;
  EXPECT_EQ(FirstLine(Probe("-select_streams v:0 -show_entries stream=codec_name -of csv=p=0", file)), c.video);
  EXPECT_EQ(FirstLine(Probe("-select_streams a:0 -show_entries stream=codec_name -of csv=p=0", file)), c.sound);
  EXPECT_GE(atof(Probe("-show_entries format=duration -of csv=p=0", file).c_str()), c.late + 2.0);
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramLateSoundTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
