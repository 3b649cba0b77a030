// The program itself records: a first start with -record, later starts
// that hand -pause, -record, -stop and -exit over the command socket, and
// the file it writes, read back with ffprobe and ffmpeg. The screen of the
// test X server is recorded in a small rectangle (a full 1920 x 1080 screen
// is more than two sanitized cores encode at 30 frames per second) with the
// sound server's 440 Hz sine input.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

std::string Program() { return std::string(getenv("MOVRA_BINARY_DIR")) + "/app/main/movra"; }

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Sleep(double seconds) {
  const double end = Now() + seconds;
  while (Now() < end) usleep(5000);
}

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

class ProgramRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = MakeFreshHome("movra-program");
    setenv("XDG_RUNTIME_DIR", MakeRunFolder("movra-program-run").c_str(), 1);
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    // A message box nobody answers ends the program with its text.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    const struct {
      const char* key;
      const char* value;
    } presets[] = {{"WarnGameCapture", "0"},      {"WarnMinimizingMovra", "0"},   {"WarnShortMovie", "1"},
                   {"CaptureMode", "0"},          {"DisplayCountdownTimer", "0"}, {"ScreenCaptureFPS", "30"},
                   {"ScreenCaptureLeft", "200"},  {"ScreenCaptureTop", "200"},    {"ScreenCaptureRight", "520"},
                   {"ScreenCaptureBottom", "440"}};
    for (const auto& p : presets) ASSERT_TRUE(LUserSettingSetString("Settings", p.key, p.value));
    // Feature variant "Ddcl" off: recordings are named "Untitled %autonumber%".
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
    file = home + "/Videos/Movra/Untitled 1.mp4";
  }
  void TearDown() override {
    if (first > 0) {
      kill(first, SIGKILL);
      waitpid(first, nullptr, 0);
    }
  }

  // Starts the first instance with args.
  void StartFirst(const std::vector<std::string>& args) {
    std::string program = Program();
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    first = fork();
    if (first == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  // A later start: its status, and how long it took.
  int Later(const char* option, double* seconds = nullptr) {
    const double start = Now();
    const int status = RunProgram({Program(), option});
    if (seconds) *seconds = Now() - start;
    return status;
  }
  // The first instance's exit status once it ended (-1 when it did not
  // end within the limit).
  int WaitFirst(double limit) {
    const double end = Now() + limit;
    while (Now() < end) {
      int status = 0;
      if (waitpid(first, &status, WNOHANG) == first) {
        first = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20000);
    }
    return -1;
  }
  bool WaitForFile(double limit, const std::string& path = "") {
    const double end = Now() + limit;
    struct stat st;
    while (Now() < end) {
      if (stat((path.empty() ? file : path).c_str(), &st) == 0) return true;
      usleep(5000);
    }
    return false;
  }
  bool WaitForSetting(const char* key, const char* value, double limit) {
    const double end = Now() + limit;
    while (Now() < end) {
      if (Setting(key) == value) return true;
      usleep(20000);
    }
    return false;
  }
  std::string Probe(const char* stream, const char* entries, const std::string& path = "") {
    return Trim(ReadCommand(std::string("ffprobe -v error -count_frames -select_streams ") + stream +
                            " -show_entries " + entries + " -of default=noprint_wrappers=1:nokey=1 '" +
                            (path.empty() ? file : path) + "'"));
  }
  // The strongest frequency (50 to 2000 Hz, 1 Hz steps) of the sound
  // track's middle second, or of its last second.
  double SoundPeakFrequency(bool lastSecond = false) {
    const std::string pcm = ReadCommand("ffmpeg -v error -i '" + file + "' -vn -ac 1 -ar 48000 -f s16le -");
    const size_t samples = pcm.size() / 2;
    if (samples < 48000 * 2) return 0;
    const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
    const size_t from = lastSecond ? samples - 48000 : samples / 2 - 24000;
    double best = 0, bestPower = -1;
    for (int f = 50; f <= 2000; ++f) {
      // Goertzel over one second: bins of exactly 1 Hz.
      const double k = 2 * std::cos(2 * M_PI * f / 48000.0);
      double a = 0, b = 0;
      for (size_t i = from; i < from + 48000; ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
      }
      const double power = a * a + b * b - k * a * b;
      if (power > bestPower) {
        bestPower = power;
        best = f;
      }
    }
    return best;
  }
  static std::string Setting(const char* key) {
    char text[260];
    _LUserSettingGetString("Settings", key, "", text);
    return text;
  }

  std::string home, file;
  pid_t first = -1;
};

TEST_F(ProgramRecordingTest, RecordThenStopFromALaterStart) {
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start";
  Sleep(3.0);
  double seconds = 0;
  EXPECT_EQ(Later("-stop", &seconds), 0);
  // The later start hands its command line over and ends (generous bound).
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);

  EXPECT_EQ(Probe("v:0", "stream=codec_name"), "h264");
  EXPECT_EQ(Probe("a:0", "stream=codec_name"), "aac");
  // 3 s of pictures, and those of the time the later start took to hand
  // "-stop" over (a loaded machine starts processes slowly).
  const int frames = atoi(Probe("v:0", "stream=nb_read_frames").c_str());
  EXPECT_GE(frames, 90 - 3);
  EXPECT_LE(frames, 90 + 3 + int(30 * seconds));
  const double video = atof(Probe("v:0", "stream=duration").c_str());
  const double sound = atof(Probe("a:0", "stream=duration").c_str());
  // Sound lasts what the pictures last, within one picture (and one sound
  // frame of 1024 samples).
  EXPECT_NEAR(sound, video, 1.0 / 30 + 1024.0 / 48000);
  EXPECT_NEAR(SoundPeakFrequency(), 440.0, 2.0);
  // The tone goes on to the end of the recording.
  EXPECT_NEAR(SoundPeakFrequency(true), 440.0, 2.0);
  EXPECT_EQ(Setting("AutoNumber"), "2");
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  // The file is not writable by others.
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u);
}

TEST_F(ProgramRecordingTest, PauseLeavesItsTimeOutOfTheRecording) {
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start: "
                               << ReadCommand("find " + home + " -type f; cat " + home + "/.config/movra/*.xml");
  Sleep(2.0);
  double pausing = 0, stopping = 0;
  EXPECT_EQ(Later("-pause", &pausing), 0);
  Sleep(2.0);
  EXPECT_EQ(Later("-record"), 0);
  Sleep(2.0);
  EXPECT_EQ(Later("-stop", &stopping), 0);
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  // 4 s, and at most the time the later starts took to hand "-pause" and
  // "-stop" over, during which the recording went on.
  const double video = atof(Probe("v:0", "stream=duration").c_str());
  EXPECT_GE(video, 4.0 - 0.2);
  EXPECT_LE(video, 4.0 + 0.2 + pausing + stopping);
}

TEST_F(ProgramRecordingTest, MaximumRecordingTimeStopsOrStartsTheNextFile) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "MaxTimeMilliSeconds", "2000"));
  const std::string second = home + "/Videos/Movra/Untitled 2.mp4";
  // "StopReachMaxTime" 0: the file ends and the next one starts at once.
  ASSERT_TRUE(LUserSettingSetString("Settings", "StopReachMaxTime", "0"));
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60, second)) << "no second file";
  EXPECT_EQ(Later("-stop"), 0);
  // Any other value: the recording stops by itself.
  ASSERT_TRUE(LUserSettingSetString("Settings", "StopReachMaxTime", "1"));
  EXPECT_EQ(Later("-record"), 0);
  ASSERT_TRUE(WaitForFile(60, home + "/Videos/Movra/Untitled 3.mp4")) << "no third file";
  EXPECT_TRUE(WaitForSetting("RecordingStarted", "0", 60));
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  // Each time-limited file ends just after 2 s.
  for (const std::string& path : {file, home + "/Videos/Movra/Untitled 3.mp4"}) {
    SCOPED_TRACE(path);
    EXPECT_NEAR(atof(Probe("v:0", "stream=duration", path).c_str()), 2.0, 0.2);
  }
  EXPECT_EQ(Probe("v:0", "stream=codec_name", second), "h264");
  EXPECT_EQ(Setting("AutoNumber"), "4");
}

}  // namespace
