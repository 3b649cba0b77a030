// The program's commands while its countdown runs, and a termination signal
// while a box stands inside a command, end to end: a first start with
// -record counts down, later starts hand -pause and -stop over its command
// socket during the count, and what the program then did is read from its
// file (ffprobe), "recordings.log", its settings and its exit.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// The countdown's length: long enough that two later starts (a sanitized
// program each, on a loaded machine) hand their commands over within it
// (11 s at load 20 on two cores, under a second on an idle machine).
constexpr int kCountdownSeconds = 20;
constexpr char kCountdownSetting[] = "20";

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

class ProgramCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-commands");
    StoreRecordingPresets({{"DisplayCountdownTimer", "1"}, {"CountdownDuration", kCountdownSetting}});
    file = home + "/Videos/Movra/Untitled 1.mp4";
  }
  void TearDown() override { KillProgram(first); }

  // Starts the first instance with -record and waits until its countdown
  // runs: the recording is marked started once the count has begun (the
  // start's settings are written when the start-up is over). The time then.
  double StartCountdown() {
    first = StartProgram({"-record"});
    const bool counting = WaitFor(90, [] { return Setting("RecordingStarted") == "1"; });
    EXPECT_TRUE(counting) << "no countdown";
    return Now();
  }
  // Hands option over to the first instance, as a later start does.
  void Later(const char* option) { EXPECT_EQ(RunLaterStart(option), 0) << option; }
  // The later starts' commands reached the program while it still counted:
  // the count began before it was seen.
  void ExpectWithinTheCount(double counting) {
    ASSERT_LT(Now() - counting, kCountdownSeconds - 0.5) << "the later starts took longer than the countdown";
  }
  // The recording is over and logged (its file complete).
  bool WaitStoppedAndLogged() {
    return WaitFor(90, [&] { return Setting("RecordingStarted") == "0" && IsRecordingLogged(home, file); });
  }
  int Frames() {
    return atoi(Trim(ReadCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=nb_read_frames -of default=nw=1:nk=1 '" +
                                 file + "' 2>&1"))
                    .c_str());
  }
  double Seconds() {
    return atof(Trim(ReadCommand("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + file +
                                 "' 2>&1"))
                    .c_str());
  }

  std::string home, file;
  pid_t first = -1;
};

// The walk: "-pause" and then "-stop" during the count. Both run
// once the count is over and the recording has its first picture: the
// recording ends with a file, and "-exit" ends the program without asking
// about a recording in progress (an unanswered box would end it with status
// 70 and its text).
TEST_F(ProgramCommandsTest, PauseAndStopDuringTheCountdownEndTheRecording) {
  setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
  const double counting = StartCountdown();
  Later("-pause");
  Later("-stop");
  ExpectWithinTheCount(counting);
  ASSERT_TRUE(WaitStoppedAndLogged()) << ReadCommand("find '" + home + "/Videos' -type f");
  EXPECT_TRUE(Exists(file));
  EXPECT_GE(Frames(), 1);
  EXPECT_EQ(Setting("LatestRecording"), file);
  Later("-exit");
  EXPECT_EQ(WaitProgramExit(first, 60), 0);
}

// "-pause" alone during the count pauses the recording the count starts:
// recorded on for 6 s after its first picture, the file holds that picture
// and what was taken before the pause took hold (0.2 s on an idle machine,
// 1.5 s at load 20 on two cores), far from the 6 s.
TEST_F(ProgramCommandsTest, APauseDuringTheCountdownPausesTheRecordingItStarts) {
  setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
  const double counting = StartCountdown();
  Later("-pause");
  ExpectWithinTheCount(counting);
  ASSERT_TRUE(WaitFor(90, [&] { return Exists(file); })) << "the recording did not start";
  RecordFor(6.0);
  Later("-stop");
  ASSERT_TRUE(WaitStoppedAndLogged());
  EXPECT_GE(Frames(), 1);
  EXPECT_LT(Seconds(), 4.0) << "the pause was lost";
  Later("-exit");
  EXPECT_EQ(WaitProgramExit(first, 60), 0);
}

// "-stop" alone half a second into the count: what the recording captured
// is kept, and nothing names a file that is not there ("LatestRecording",
// which "Play Recording" and the list follow, and "recordings.log").
TEST_F(ProgramCommandsTest, AStopDuringTheCountdownNamesNoMissingFile) {
  setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
  const double counting = StartCountdown();
  RecordFor(0.5);
  Later("-stop");
  ExpectWithinTheCount(counting);
  ASSERT_TRUE(WaitFor(90, [] { return Setting("RecordingStarted") == "0"; }));
  // Nothing more to come: the program answers a later start again.
  Later("-exit");
  EXPECT_EQ(WaitProgramExit(first, 60), 0);
  const std::string latest = Setting("LatestRecording");
  EXPECT_TRUE(latest.empty() || Exists(latest)) << latest << " is named but missing";
  std::istringstream log(ReadFile(RecordingsLogPath(home)));
  for (std::string line; std::getline(log, line);) {
    const size_t at = line.find("<FileName>");
    if (at == std::string::npos) continue;
    const std::string named = line.substr(at + 10, line.find("</FileName>") - at - 10);
    EXPECT_TRUE(Exists(named)) << named << " is logged but missing";
  }
  // Kept: the recording that started with the count's end has its picture.
  ASSERT_TRUE(Exists(file));
  EXPECT_GE(Frames(), 1);
}

// The dialogs a process shows on the screen, by id: its visible windows
// of the dialog type but the stop's progress box, which comes and goes by
// itself before the warning (its pop-ups and tips are of other types, and
// the window manager's frame parts, which carry the pid of their window,
// have no name).
std::vector<std::string> ShownDialogs(pid_t pid) {
  std::vector<std::string> found;
  std::istringstream ids(
      ReadCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '.+' 2>/dev/null"));
  for (std::string id; std::getline(ids, id);) {
    if (id.empty()) continue;
    const std::string name = Trim(ReadCommand("xdotool getwindowname " + id + " 2>/dev/null"));
    if (name.empty() || name.rfind("Stopping", 0) == 0) continue;
    if (ReadCommand("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null").find("_NET_WM_WINDOW_TYPE_DIALOG") !=
        std::string::npos)
      found.push_back(id);
  }
  return found;
}

// A stop within the recording's first second shows the short-recording
// warning from inside the stop command. SIGTERM while that box stands ends
// the program promptly, as any signal does: the box gives way, the file is
// whole and logged, and the settings are saved.
TEST_F(ProgramCommandsTest, ATerminationSignalEndsTheProgramWhileABoxStandsInsideACommand) {
  // The box is to show: no test answers here.
  unsetenv("MOVRA_MESSAGE_BOXES");
  unsetenv("MOVRA_TEST_ANSWERS");
  ASSERT_TRUE(LUserSettingSetString("Settings", "WarnShortMovie", "0"));
  const double counting = StartCountdown();
  // The stop runs from the countdown's queue at the recording's first
  // picture: the recording is then far shorter than a second.
  Later("-stop");
  ExpectWithinTheCount(counting);
  // The stop has finished and logged the file when it asks.
  ASSERT_TRUE(WaitStoppedAndLogged()) << "no stop";
  std::vector<std::string> boxes;
  ASSERT_TRUE(WaitFor(90, [&] { return !(boxes = ShownDialogs(first)).empty(); })) << "no box";
  KeepScreenshot("program-box-before-sigterm");
  const std::string name = Trim(ReadCommand("xdotool getwindowname " + boxes.front()));
  ASSERT_EQ(kill(first, SIGTERM), 0);
  EXPECT_EQ(WaitProgramExit(first, 30), 0) << "the program stayed in the box \"" << name << "\"";
  EXPECT_GE(Frames(), 1);
  EXPECT_NE(Probe("-show_entries format=format_name -of default=nw=1:nk=1", file).find("mp4"), std::string::npos);
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  // The window's place is written on the way out.
  EXPECT_NE(Setting("Maximized", "MainWindow"), "");
}

}  // namespace
