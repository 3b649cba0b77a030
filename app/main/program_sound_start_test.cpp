// The sound of a recording begins with its pictures, in every output format:
// the program records the test X server's screen with the sound server's
// microphone "movra_test_sine" (a steady 440 Hz tone played in real time
// into a null sink), started by its first start ("-record") and by a start
// sent to the running program. ffprobe gives each stream's start and ffmpeg
// decodes the sound; the time from the first picture to the tone's first
// sample (the sound stream starting late, and any silence it begins with)
// is at most one picture's time, beyond the time the program says its input
// delivered nothing: a first start opens the input beside its first
// picture, and the sound server hands a new stream its first block only
// after a while (the running program's input is open before the command).
// test-labels: x11 pulse ffmpeg
// test-shards: 4
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// One picture's time at the recordings' 30 a second.
constexpr double kFrameSeconds = 1.0 / 30;

struct Format {
  const char* name;
  const char* extension;
  // 3GP takes one of H.263's picture sizes, which the rectangle is made.
  bool h263Size;
};

const Format kFormats[] = {
    {"MP4", ".mp4", false},  {"MOV", ".mov", false}, {"AVI", ".avi", false},   {"MKV", ".mkv", false},
    {"WebM", ".webm", false}, {"FLV", ".flv", false}, {"WMV", ".wmv", false},   {"ASF", ".asf", false},
    {"MPG", ".mpg", false},  {"OGV", ".ogv", false}, {"M2TS", ".m2ts", false}, {"3GP", ".3gp", true},
};

struct Case {
  Format format;
  bool sentToRunning;  // the recording started by a later start's "-record"
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.format.name) + (info.param.sentToRunning ? "_SentToTheRunningProgram" : "_FirstStart");
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Format& format : kFormats)
    for (const bool sent : {false, true}) cases.push_back({format, sent});
  return cases;
}

// An entry ("start_time", "duration") of the first stream of a type
// ("video", "audio") in seconds; NAN when there is none.
double StreamEntry(const std::string& file, const char* type, const char* entry) {
  std::istringstream lines(ReadCommand("ffprobe -v error -show_entries stream=codec_type," + std::string(entry) +
                                       " -of csv=p=0 '" + file + "'"));
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    if (comma != std::string::npos && line.compare(0, comma, type) == 0 && line.size() > comma + 1 &&
        line.compare(comma + 1, std::string::npos, "N/A") != 0)
      return atof(line.c_str() + comma + 1);
  }
  return NAN;
}

class ProgramSoundStartTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Format& format = GetParam().format;
    home = PrepareTestHome("movra-sound-start");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    if (format.h263Size) {
      StoreRecordingPresets({{"ScreenCaptureRight", "376"}, {"ScreenCaptureBottom", "344"}});
      ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "3GP_Width", "176"));
      ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "3GP_Height", "144"));
    } else {
      StoreRecordingPresets();
    }
    ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", format.extension));
    file = home + "/Videos/Movra/Untitled 1" + format.extension;
  }

  void TearDown() override { KillProgram(pid); }
  // Starts the program with its error output to log.
  void Start(const std::vector<std::string>& args) {
    log = home + "/program.log";
    std::string path = ProgramPath();
    std::vector<char*> argv{path.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      if (FILE* f = freopen(log.c_str(), "w", stderr)) (void)f;
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  // The silence the program said it wrote before its input's first block.
  double SaidSilence() {
    const std::string text = ReadFile(log);
    const char* mark = "delivered nothing for its first ";
    const size_t at = text.find(mark);
    return at == std::string::npos ? 0 : atof(text.c_str() + at + strlen(mark)) / 1000;
  }

  std::string home, file, log;
  pid_t pid = -1;
};

TEST_P(ProgramSoundStartTest, TheToneBeginsWithTheFirstPicture) {
  if (GetParam().sentToRunning) {
    Start({});
    int x = 0, y = 0;
    ASSERT_NE(WaitForProgramWindow(pid, 60, &x, &y), 0u) << "the program showed no window";
    // Waiting ready as a user finds it: the microphone's record stream open
    // and delivering. A new stream's first bytes come a few tenths of a
    // second after it opens on a loaded machine (its window may show first).
    ASSERT_TRUE(WaitFor(30, [&] { return ListRecordStreamsOf(pid).size() == 1; }))
        << "waiting ready, the program has " << ListRecordStreamsOf(pid).size() << " record streams, not 1";
    usleep(1000000);
    ASSERT_EQ(RunLaterStart("-record"), 0);
  } else {
    Start({"-record"});
  }
  struct stat st;
  ASSERT_TRUE(WaitFor(60, [&] { return stat(file.c_str(), &st) == 0; })) << "the recording did not start";
  RecordFor(2.0);
  EXPECT_EQ(RunLaterStart("-stop"), 0);
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  ASSERT_EQ(WaitProgramExit(pid, 60), 0) << "the program did not end well";
  ASSERT_TRUE(IsRecordingLogged(home, file)) << "the recording was not completed";

  const double video = StreamEntry(file, "video", "start_time"), audio = StreamEntry(file, "audio", "start_time");
  ASSERT_FALSE(std::isnan(video)) << "no pictures";
  ASSERT_FALSE(std::isnan(audio)) << "no sound";
  const std::string pcm = ReadCommand("ffmpeg -v error -i '" + file + "' -map 0:a:0 -ac 1 -ar 48000 -f s16le -");
  const size_t samples = pcm.size() / 2;
  ASSERT_GE(samples, size_t(48000)) << "less than a second of sound";
  const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
  // The tone all along (its strongest frequency in the middle second).
  EXPECT_NEAR(PeakFrequency(s, samples / 2 - 24000, 48000), 440, 2);
  // The tone's level: the peak of the middle second.
  int level = 0;
  for (size_t i = samples / 2 - 24000; i < samples / 2 + 24000; ++i) level = std::max(level, std::abs(int(s[i])));
  ASSERT_GT(level, 3000) << "the tone is too faint to be found";
  // Its first millisecond with a tenth of that level; what comes before is
  // silence (the microphone's tone has no quiet start of its own).
  size_t first = 0;
  for (;; first += 48) {
    ASSERT_LT(first + 48, samples) << "the tone never came";
    int peak = 0;
    for (size_t i = first; i < first + 48; ++i) peak = std::max(peak, std::abs(int(s[i])));
    if (peak * 10 >= level) break;
  }
  const double quiet = audio + double(first) / 48000 - video;
  const double said = SaidSilence();
  printf("%s: pictures from %.3f s, sound from %.3f s, the tone %.3f s into it: %.3f s without it (%.3f s said)\n",
         GetParam().format.name, video, audio, double(first) / 48000, quiet, said);
  // The running program's input delivers before the command: no silence.
  if (GetParam().sentToRunning) {
    EXPECT_EQ(said, 0) << "the running program's sound began with silence";
  }
  EXPECT_LE(quiet, said + kFrameSeconds) << "the pictures ran " << quiet << " s without the tone";

}

INSTANTIATE_TEST_SUITE_P(Formats, ProgramSoundStartTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
