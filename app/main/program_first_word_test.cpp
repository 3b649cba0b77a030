// The start of a recording as a user gives it: the program's sound inputs
// stay open while it waits ready (and through a pause), so the recording has
// the sound from the command on; with sound capture or the microphone off no input is opened at
// all; and a termination signal right after "movra -record" leaves a
// playable file. Against the test sound server's microphone
// "movra_test_sine" (a steady 440 Hz tone played in real time into a null
// sink) and the test X server; ffprobe and ffmpeg read the files, pactl
// lists the program's record streams.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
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

// The record streams the sound server has for a process.
int RecordStreamsOf(pid_t pid) { return int(ListRecordStreamsOf(pid).size()); }

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

// An entry ("start_time", "codec_name") of the first stream of a type
// ("video", "audio"); empty when there is none.
std::string StreamEntry(const std::string& file, const char* type, const char* entry) {
  std::istringstream lines(ReadCommand("ffprobe -v error -show_entries stream=codec_type," + std::string(entry) +
                                       " -of csv=p=0 '" + file + "'"));
  // ffprobe writes the two in its own order.
  for (std::string line; std::getline(lines, line);) {
    line = Trim(line);
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    if (line.compare(0, comma, type) == 0) return line.substr(comma + 1);
    if (line.compare(comma + 1, std::string::npos, type) == 0) return line.substr(0, comma);
  }
  return "";
}

// The first sound track as 48 kHz mono samples.
std::vector<int16_t> Samples(const std::string& file) {
  const std::string pcm = ReadCommand("ffmpeg -v error -i '" + file + "' -map 0:a:0 -ac 1 -ar 48000 -f s16le -");
  std::vector<int16_t> s(pcm.size() / 2);
  if (!s.empty()) memcpy(s.data(), pcm.data(), s.size() * 2);
  return s;
}

class ProgramFirstWordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-first-word");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
    file = home + "/Videos/Movra/Untitled 1.mp4";
  }
  // Records seconds from a "-record" given to the running program, then
  // stops and ends it; *streams gets the program's record streams during
  // the recording.
  void RecordFromTheRunningProgram(double seconds, int* streams) {
    struct stat st;
    ASSERT_EQ(RunLaterStart("-record"), 0);
    ASSERT_TRUE(WaitFor(60, [&] { return stat(file.c_str(), &st) == 0; })) << "the recording did not start";
    RecordFor(seconds / 2);
    *streams = RecordStreamsOf(program.GetPid());
    RecordFor(seconds / 2);
    EXPECT_EQ(RunLaterStart("-stop"), 0);
    EXPECT_EQ(RunLaterStart("-exit"), 0);
    ASSERT_EQ(program.WaitExit(60), 0) << "the program did not end well";
    ASSERT_TRUE(IsRecordingLogged(home, file)) << "the recording was not completed";
  }

  std::string home, file;
  ProgramInstance program;
};

// Waiting ready, the program holds the microphone's record stream open; a
// Record given to it then has the tone from the file's first tenth of a
// second on, through the same stream (no second one opened at the command).
TEST_F(ProgramFirstWordTest, TheInputIsOpenWhileReadyAndTheRecordingHasTheSoundFromTheCommandOn) {
  program.Start({});
  int x = 0, y = 0;
  ASSERT_NE(WaitForProgramWindow(program.GetPid(), 60, &x, &y), 0u) << "the program showed no window";
  EXPECT_TRUE(WaitFor(30, [&] { return RecordStreamsOf(program.GetPid()) == 1; }))
      << "waiting ready, the program has " << RecordStreamsOf(program.GetPid()) << " record streams, not 1";
  int streams = -1;
  RecordFromTheRunningProgram(2.0, &streams);
  EXPECT_EQ(streams, 1) << "record streams while recording";

  const double video = atof(StreamEntry(file, "video", "start_time").c_str());
  const double audio = atof(StreamEntry(file, "audio", "start_time").c_str());
  const std::vector<int16_t> s = Samples(file);
  ASSERT_GE(s.size(), size_t(48000)) << "less than a second of sound";
  EXPECT_NEAR(PeakFrequency(s.data(), s.size() / 2 - 24000, 48000), 440, 2);
  int level = 0;
  for (size_t i = s.size() / 2 - 24000; i < s.size() / 2 + 24000; ++i) level = std::max(level, std::abs(int(s[i])));
  ASSERT_GT(level, 3000) << "the tone is too faint to be found";
  // The tone's first millisecond with a tenth of its level.
  size_t first = 0;
  for (;; first += 48) {
    ASSERT_LT(first + 48, s.size()) << "the tone never came";
    int peak = 0;
    for (size_t i = first; i < first + 48; ++i) peak = std::max(peak, std::abs(int(s[i])));
    if (peak * 10 >= level) break;
  }
  const double tone = audio + double(first) / 48000;
  printf("pictures from %.3f s, the tone from %.3f s of the file\n", video, tone);
  EXPECT_LE(video, 0.1);
  EXPECT_LE(tone, 0.1) << "the file's first " << tone << " s are without the tone";
}

// Paused, the program keeps the microphone's record stream open (as while
// it waits ready); the resume goes on through it, and the file's sound is
// the tone throughout, without a hole at the resume.
TEST_F(ProgramFirstWordTest, ThePauseKeepsTheInputOpenAndTheResumeGoesOnWithTheSound) {
  program.Start({});
  int x = 0, y = 0;
  ASSERT_NE(WaitForProgramWindow(program.GetPid(), 60, &x, &y), 0u) << "the program showed no window";
  struct stat st;
  ASSERT_EQ(RunLaterStart("-record"), 0);
  ASSERT_TRUE(WaitFor(60, [&] { return stat(file.c_str(), &st) == 0; })) << "the recording did not start";
  RecordFor(1.0);
  ASSERT_EQ(RunLaterStart("-pause"), 0);
  RecordFor(1.0);
  EXPECT_TRUE(WaitFor(10, [&] { return RecordStreamsOf(program.GetPid()) == 1; }))
      << "paused, the program has " << RecordStreamsOf(program.GetPid()) << " record streams, not 1";
  const std::vector<std::string> paused = ListRecordStreamsOf(program.GetPid());
  ASSERT_EQ(RunLaterStart("-record"), 0);
  RecordFor(0.5);
  // The resume opened no stream of its own: it took the one kept open.
  EXPECT_EQ(ListRecordStreamsOf(program.GetPid()), paused);
  RecordFor(0.5);
  EXPECT_EQ(RunLaterStart("-stop"), 0);
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  ASSERT_EQ(program.WaitExit(60), 0) << "the program did not end well";
  ASSERT_TRUE(IsRecordingLogged(home, file)) << "the recording was not completed";

  const std::vector<int16_t> s = Samples(file);
  ASSERT_GE(s.size(), size_t(48000 * 3 / 2)) << "less than 1.5 s of sound";
  int level = 0;
  for (int16_t v : s) level = std::max(level, std::abs(int(v)));
  ASSERT_GT(level, 3000) << "the tone is too faint to be found";
  // The longest run of milliseconds without a tenth of the tone's level,
  // after the file's first tenth of a second and before its last.
  size_t longest = 0, run = 0;
  for (size_t at = 4800; at + 48 <= s.size() - 4800; at += 48) {
    int peak = 0;
    for (size_t i = at; i < at + 48; ++i) peak = std::max(peak, std::abs(int(s[i])));
    run = peak * 10 >= level ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 30u) << "the sound has a hole of " << longest << " ms";
}

struct SoundOff {
  const char* name;
  const char* key;      // set to "0" in section "Settings"
  bool silentTrack;     // the file has a silent sound track (else none)
};

class ProgramSoundOffTest : public ProgramFirstWordTest, public ::testing::WithParamInterface<SoundOff> {};

// With sound capture or the microphone off the program opens no input,
// neither while ready nor for the recording; sound capture off records a
// silent track, the microphone off none.
TEST_P(ProgramSoundOffTest, OpensNoInput) {
  ASSERT_TRUE(LUserSettingSetString("Settings", GetParam().key, "0"));
  program.Start({});
  int x = 0, y = 0;
  ASSERT_NE(WaitForProgramWindow(program.GetPid(), 60, &x, &y), 0u) << "the program showed no window";
  RecordFor(1.5);
  EXPECT_EQ(RecordStreamsOf(program.GetPid()), 0) << "record streams while ready";
  int streams = -1;
  RecordFromTheRunningProgram(2.0, &streams);
  EXPECT_EQ(streams, 0) << "record streams while recording";
  EXPECT_EQ(StreamEntry(file, "video", "codec_name"), "h264");
  const std::string sound = StreamEntry(file, "audio", "codec_name");
  if (!GetParam().silentTrack) {
    EXPECT_EQ(sound, "") << "a sound track without sound capture";
    return;
  }
  EXPECT_EQ(sound, "aac");
  const std::vector<int16_t> s = Samples(file);
  EXPECT_GE(s.size(), size_t(48000 * 3 / 2)) << "the silent track is short";
  int peak = 0;
  for (const int16_t v : s) peak = std::max(peak, std::abs(int(v)));
  EXPECT_EQ(peak, 0) << "the silent track holds sound";
}

INSTANTIATE_TEST_SUITE_P(Settings, ProgramSoundOffTest,
                         ::testing::Values(SoundOff{"SoundCaptureOff", "CaptureSound", true},
                                           SoundOff{"MicrophoneOff", "CaptureSoundFromMic", false}),
                         [](const ::testing::TestParamInfo<SoundOff>& info) { return std::string(info.param.name); });

// Whether a process handles SIGTERM itself (its caught signals in /proc).
bool HandlesTermination(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (strtoull(line.c_str() + 7, nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

// The scheduling policy of a process's main thread (field 41 of its stat
// line); -1 when it cannot be read.
int SchedulingPolicy(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  // The fields after the name start at the third.
  for (int index = 3; fields >> field; ++index)
    if (index == 41) return atoi(field.c_str());
  return -1;
}

// "movra -record" loads and starts its capture at the real-time policy
// where it may (root here, see LUnixAppRaiseStartupPriority); the program's
// main thread is back at the normal policy once the capture is under way.
TEST_F(ProgramFirstWordTest, TheStartsPriorityEndsWithTheStart) {
  home = PrepareTestHome("movra-first-word");
  StoreRecordingPresets();
  program.Start({"-record"});
  // The program's own code runs (the launcher raised the policy before it).
  ASSERT_TRUE(WaitFor(60, [&] { return HandlesTermination(program.GetPid()); })) << "the program did not start";
  EXPECT_TRUE(WaitFor(60, [&] { return SchedulingPolicy(program.GetPid()) == SCHED_OTHER; }))
      << "the program kept the policy " << SchedulingPolicy(program.GetPid());
  ASSERT_EQ(kill(program.GetPid(), SIGTERM), 0);
  EXPECT_EQ(program.WaitExit(60), 0);
}

// A termination signal shortly after "movra -record": the program ends well
// and leaves a file ffprobe reads with the pictures captured up to the
// signal, whenever the signal comes. (Before the process has run its first
// own instruction, while its libraries load, the signal ends it as any
// process; that is before any picture. The signal therefore comes from the
// moment the process handles it, 0 to 0.2 s later.)
TEST_F(ProgramFirstWordTest, ATerminationSignalRightAfterTheStartLeavesAPlayableFile) {
  for (const double delay : {0.0, 0.02, 0.05, 0.2}) {
    SCOPED_TRACE("SIGTERM " + std::to_string(delay) + " s after the program handled it");
    // A home of its own: each run is a first start.
    home = PrepareTestHome("movra-first-word");
    StoreRecordingPresets();
    const std::string path = home + "/Videos/Movra/Untitled 1.mp4";
    program.Start({"-record"});
    ASSERT_TRUE(WaitFor(60, [&] { return HandlesTermination(program.GetPid()); })) << "the program did not start";
    const double at = Now() + delay;
    while (Now() < at) usleep(200);
    ASSERT_EQ(kill(program.GetPid(), SIGTERM), 0);
    ASSERT_EQ(program.WaitExit(60), 0) << "the program did not end well";
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << "no file";
    EXPECT_EQ(Trim(ReadCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                               path + "'")),
              "h264");
    EXPECT_GE(atoi(ReadCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                               "stream=nb_read_frames -of csv=p=0 '" + path + "'")
                       .c_str()),
              1);
    EXPECT_TRUE(IsRecordingLogged(home, path)) << "not in recordings.log";
  }
}

}  // namespace
