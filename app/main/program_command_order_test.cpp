// The order of the commands later starts hand to the program, end to end:
// the program runs with its window shown, and "-record" and "-stop" come
// from later starts in quick turns, so that a "-stop" reaches the program
// while the start of the recording before it is still under way. Each
// command is carried out in turn: a "-stop" ends the recording of the
// "-record" before it. With the countdown on, the commands given during a
// count wait for it and are then carried out in the order given, none
// dropped. What the program did is read from its settings,
// "recordings.log", its files (ffprobe) and its exit.
// test-labels: x11 pulse ffmpeg
// test-shards: 2
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The files of a folder (none when it cannot be read).
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
    closedir(dir);
  }
  return files;
}

// A case: the time from the second "-record" to the "-stop" after it, and
// whether the program is held meanwhile (stopped, as a busy machine may
// leave it without a turn): it then takes the "-record" up only once the
// "-stop" has come too, and the "-stop" reaches it during that start.
struct StopCase {
  double seconds;
  bool held;
};

void PrintTo(const StopCase& stop, std::ostream* out) {
  *out << stop.seconds << " s" << (stop.held ? ", held" : "");
}

class ProgramCommandOrderTest : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-command-order");
    // A box nobody answers ends the program with its text and status 70:
    // a quit while a recording still runs asks about it.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
    // The recording area a fresh installation has, the whole screen: the
    // floating controls find no room beside it and go to the icon with the
    // window.
    for (const char* key : {"ScreenCaptureLeft", "ScreenCaptureTop", "ScreenCaptureRight", "ScreenCaptureBottom"})
      LUserSettingDeleteItem("Settings", key);
    folder = home + "/Videos/Movra";
  }
  void Later(const char* option) { EXPECT_EQ(RunLaterStart(option), 0) << option; }
  std::string State() {
    return "RecordingStarted \"" + Setting("RecordingStarted") + "\", LatestRecording \"" +
           Setting("LatestRecording") + "\", log:\n" + ReadFile(RecordingsLogPath(home));
  }

  std::string home, folder;
  ProgramInstance first;
};

// The program records the screen with its window shown; the window goes
// to its icon while it records. "-record", "-stop" a second later, at once
// "-record" again and "-stop" after the time of the case: the last stop
// ends the second recording as the first stop ended the first. The first
// stop brings the window back, and the second start then waits in its
// progress window ("Stopping playback") while the preview it restarted
// ends: a "-stop" that came meanwhile was handled inside that wait, found
// nothing recording yet, and was lost; the recording went on behind the
// window's icon.
TEST_P(ProgramCommandOrderTest, AStopEndsTheRecordingOfTheRecordBeforeIt) {
  const StopCase stop = GetParam();
  first.Start({});
  int x = 0, y = 0;
  ASSERT_NE(WaitForProgramWindow(first.GetPid(), 90, &x, &y), 0u) << "no window";
  Later("-record");
  // The first recording runs: it has its file.
  ASSERT_TRUE(WaitFor(90, [] { return Setting("RecordingStarted") == "1" && Exists(Setting("LatestRecording")); }))
      << State();
  const std::string firstFile = Setting("LatestRecording");
  RecordFor(1.0);
  Later("-stop");
  Later("-record");
  // The later start hands its command over without waiting for the
  // program: the socket keeps it while the program is held.
  if (stop.held) {
    ASSERT_EQ(kill(first.GetPid(), SIGSTOP), 0);
  }
  RecordFor(stop.seconds);
  Later("-stop");
  if (stop.held) {
    ASSERT_EQ(kill(first.GetPid(), SIGCONT), 0);
  }
  // Both recordings are over once the second one's stop ran: the program
  // records nothing, and the last recording it named is not the first
  // (the second one's file, finished and logged, or none when it was
  // stopped before its first picture). Generous: the later starts and the
  // stops of a sanitized program on a loaded machine.
  const bool ended = WaitFor(90, [&] {
    const std::string latest = Setting("LatestRecording");
    return Setting("RecordingStarted") == "0" && latest != firstFile &&
           (latest.empty() || IsRecordingLogged(home, latest));
  });
  ASSERT_TRUE(ended) << "the second recording did not end at its stop; " << State();
  // Nothing asks about a recording that still runs: the program ends.
  Later("-exit");
  ASSERT_EQ(first.WaitExit(60), 0);
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  // The first recording's second is in its file; every file is finished,
  // logged and read whole.
  ASSERT_TRUE(IsRecordingLogged(home, firstFile)) << State();
  EXPECT_GE(atof(Probe("-show_entries format=duration -of default=nw=1:nk=1", firstFile).c_str()), 0.5);
  const std::vector<std::string> files = FilesIn(folder);
  EXPECT_LE(files.size(), 2u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(IsRecordingLogged(home, file)) << State();
    const std::string duration = Probe("-show_entries format=duration -of default=nw=1:nk=1", file);
    EXPECT_GT(atof(duration.c_str()), 0.0) << duration;
  }
}

INSTANTIATE_TEST_SUITE_P(StopAfter, ProgramCommandOrderTest,
                         ::testing::Values(StopCase{0.1, false}, StopCase{0.35, false}, StopCase{0.7, false},
                                           StopCase{0.35, true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::to_string(int(info.param.seconds * 1000 + 0.5)) + "ms" +
                                  (info.param.held ? "Held" : "");
                         });

// The countdown of the tests below: long enough that the later starts (a
// sanitized program each, on a loaded machine) hand their commands over
// within it.
constexpr double kCountdownSeconds = 20;
constexpr char kCountdownSetting[] = "20";

// Where the last "-stop" comes: within the first count, with the "-stop"
// and the "-record" before it, or within the count of the recording that
// "-record" starts.
struct CountCase {
  const char* name;
  bool inSecondCount;
};

void PrintTo(const CountCase& count, std::ostream* out) { *out << count.name; }

class ProgramCountdownOrderTest : public ::testing::TestWithParam<CountCase> {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-countdown-order");
    // A box nobody answers ends the program with its text and status 70:
    // a quit while a recording still runs asks about it.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets({{"DisplayCountdownTimer", "1"}, {"CountdownDuration", kCountdownSetting}});
    folder = home + "/Videos/Movra";
  }
  void Later(const char* option) { EXPECT_EQ(RunLaterStart(option), 0) << option; }
  // The recording named last is marked started: its count runs (the start's
  // settings are written as the count begins) or it records.
  bool WaitStarted(const std::string& other) {
    return WaitFor(90, [&] {
      const std::string latest = Setting("LatestRecording");
      return Setting("RecordingStarted") == "1" && !latest.empty() && latest != other;
    });
  }
  std::string State() {
    return "RecordingStarted \"" + Setting("RecordingStarted") + "\", LatestRecording \"" +
           Setting("LatestRecording") + "\", files: " + ReadCommand("ls '" + folder + "' 2>&1") +
           "log:\n" + ReadFile(RecordingsLogPath(home));
  }

  std::string home, folder;
  ProgramInstance first;
};

// "-record", then "-stop", "-record" and "-stop" from later starts while the
// count runs. Each is carried out in turn: the first stop ends the recording
// the count started at its first picture, the second "-record" starts a
// recording after a count of its own, and the last "-stop" ends that one,
// whether it came during the first count (where it waited behind an equal
// "-stop") or during the second. Nothing records afterwards: "-exit" ends
// the program without asking about a recording in progress.
TEST_P(ProgramCountdownOrderTest, EveryStopGivenDuringTheCountdownEndsItsRecording) {
  const CountCase count = GetParam();
  first.Start({"-record"});
  ASSERT_TRUE(WaitStarted("")) << "no countdown; " << State();
  double counting = Now();
  const std::string firstFile = Setting("LatestRecording");
  Later("-stop");
  Later("-record");
  if (count.inSecondCount) {
    ASSERT_LT(Now() - counting, kCountdownSeconds - 0.5) << "the later starts took longer than the countdown";
    // The first recording ended and the second one's count began.
    ASSERT_TRUE(WaitFor(kCountdownSeconds + 90, [&] { return IsRecordingLogged(home, firstFile); })) << State();
    ASSERT_TRUE(WaitStarted(firstFile)) << "the second -record started nothing; " << State();
    counting = Now();
  }
  Later("-stop");
  ASSERT_LT(Now() - counting, kCountdownSeconds - 0.5) << "the later starts took longer than the countdown";
  // Both counts run out and each recording ends at its first picture.
  std::string secondFile;
  const bool ended = WaitFor(2 * kCountdownSeconds + 90, [&] {
    secondFile = Setting("LatestRecording");
    return Setting("RecordingStarted") == "0" && secondFile != firstFile && IsRecordingLogged(home, firstFile) &&
           IsRecordingLogged(home, secondFile);
  });
  ASSERT_TRUE(ended) << "the recording of the second -record was not stopped; " << State();
  Later("-exit");
  ASSERT_EQ(first.WaitExit(60), 0) << State();
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  // Two files, each finished, logged and read whole, each far shorter than
  // the count that would have passed had its stop been lost.
  std::vector<std::string> files = FilesIn(folder);
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected{firstFile, secondFile};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected) << State();
  for (const std::string& file : expected) {
    SCOPED_TRACE(file);
    const int frames = atoi(
        Probe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of default=nw=1:nk=1", file)
            .c_str());
    EXPECT_GE(frames, 1);
    const double seconds = atof(Probe("-show_entries format=duration -of default=nw=1:nk=1", file).c_str());
    EXPECT_GT(seconds, 0.0);
    EXPECT_LT(seconds, 4.0) << "the stop did not end the recording at its first picture";
  }
}

INSTANTIATE_TEST_SUITE_P(LastStop, ProgramCountdownOrderTest,
                         ::testing::Values(CountCase{"InTheFirstCount", false}, CountCase{"InTheSecondCount", true}),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

}  // namespace
