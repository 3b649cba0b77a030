// Recordings left to a later start stay pending until their files read or
// the user gives them up (pending_repairs.h): a repair cut short (the
// program killed during it) or cancelled in its progress window is tried
// again at the next start, and after repairs that never ended the user is
// asked before the next; a recording whose folder is absent at a start is
// kept, said, and repaired at the start that finds the folder back.
//
// The cases run in shards (app/main/CMakeLists.txt), so that none runs long
// on a loaded machine.
// test-labels: x11 pulse ffmpeg
// test-shards: 3
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "app/main/small_disk_test_support.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "media/encode/recording_test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class ProgramPendingRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-pending");
    // A message box nobody answers ends the program with its text.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
    folder = home + "/Videos/Movra";
  }
  void TearDown() override { KillProgram(program); }

  // Runs the program to its end: what it printed, and its exit status.
  std::string RunToEnd(int* status) { return ReadCommand("timeout 180 '" + ProgramPath() + "' 2>&1", status); }
  // What the program's start after a kill would ask first (whether it
  // crashed) is not the matter here: its run lock goes.
  void ForgetTheKill() {
    char user[256];
    LGetLoginName(user, sizeof user);
    ::unlink((home + "/.cache/_movra_rl_" + user).c_str());
  }
  // A recording of the program, killed seconds after its data began.
  std::string RecordAndKill(double seconds) {
    const std::string file = folder + "/Untitled 1.mp4";
    program = StartProgram({"-record"});
    struct stat st;
    EXPECT_TRUE(WaitFor(120, [&] { return stat(file.c_str(), &st) == 0 && st.st_size > 4096; }))
        << "the recording did not start";
    RecordFor(seconds);
    EXPECT_EQ(kill(program, SIGKILL), 0);
    EXPECT_EQ(WaitProgramExit(program, 60), 128 + SIGKILL);
    ForgetTheKill();
    return file;
  }
  // A movie written in fragments (what FFmpeg's movie muxer leaves of a
  // recording it did not finish) at path: seconds of size pictures with
  // sound. The repair rewrites it as an ordinary movie.
  static bool MakeFragmentedMovie(const std::string& path, int seconds, const char* size) {
    int status = -1;
    ReadCommand("mkdir -p \"$(dirname '" + path + "')\" && ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                    ":rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
                    " -c:v mpeg4 -q:v 2 -c:a aac -movflags frag_keyframe+empty_moov '" + path + "' 2>&1",
                &status);
    return status == 0;
  }
  // What a recording's start leaves for the next start (the mark of a
  // recording being written).
  static void LeaveToTheNextStart(const std::string& path) {
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingStarted", "1"));
    ASSERT_TRUE(LUserSettingSetString("Settings", "LatestRecording", path.c_str()));
  }
  // The recording's record for a later start ("" when there is none).
  static std::string PendingPath() { return Setting("Path", "RecordingRepairs/1"); }
  static std::string Tries() { return Setting("Tries", "RecordingRepairs/1"); }
  // Starts the program and kills it as soon as it has counted the repair
  // it begins (on disk before the repair runs). False when it ended
  // before.
  bool KillDuringTheRepair(int tries) {
    program = StartProgram({});
    const std::string counted = std::to_string(tries);
    const double end = Now() + 180;
    while (Now() < end && Tries() != counted) {
      int status = 0;
      if (waitpid(program, &status, WNOHANG) == program) {
        program = -1;
        return false;
      }
      usleep(500);
    }
    if (Tries() != counted) return false;
    kill(program, SIGKILL);
    EXPECT_EQ(WaitProgramExit(program, 60), 128 + SIGKILL);
    ForgetTheKill();
    return true;
  }
  static std::string DecodeErrors(const std::string& path) {
    return ReadCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
  }

  std::string home, folder;
  pid_t program = -1;
};

// A killed MP4 recording whose repair at the next start is killed too: the
// repair is tried again at the start after; after two repairs that never
// ended the start asks before a third (the question ends the run here,
// unanswered, and the recording stays as it was); Try Again repairs it.
TEST_F(ProgramPendingRepairTest, ARepairCutShortIsTriedAgainAndAskedAboutAfterTwo) {
  const std::string file = RecordAndKill(4.0);
  ASSERT_TRUE(KillDuringTheRepair(1)) << "the repair was not counted before it ran";
  EXPECT_EQ(PendingPath(), file);
  ASSERT_TRUE(KillDuringTheRepair(2)) << "the repair cut short was not tried again";
  EXPECT_EQ(PendingPath(), file);
  const std::string before = ReadFile(file);
  int status = -1;
  const std::string asked = RunToEnd(&status);
  EXPECT_EQ(status, 70) << asked;
  EXPECT_NE(asked.find("\"Repair Not Finished\""), std::string::npos) << asked;
  EXPECT_NE(asked.find("Movra was closed during a recording. Its repair was begun 2 times and never ended"),
            std::string::npos)
      << asked;
  EXPECT_TRUE(ReadFile(file) == before) << "the question changed the file";
  EXPECT_EQ(PendingPath(), file);
  // Try Again (the first button), as a user answers; the box that says it
  // was recovered, answered too.
  unsetenv("MOVRA_MESSAGE_BOXES");
  program = StartProgram({});
  // (A box's window is titled "Movra"; its title heads its text.)
  ASSERT_TRUE(AnswerActiveWindow(program, "Movra", "Return", 120)) << "no question";
  const bool repaired = WaitFor(120, [] { return PendingPath().empty(); });
  if (!repaired) KeepScreenshot("pending-repair-tried-again");
  ASSERT_TRUE(repaired) << "the record outlived the repair";
  ASSERT_TRUE(AnswerActiveWindow(program, "Movra", "Return", 120)) << "no box said it was recovered";
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  EXPECT_EQ(WaitProgramExit(program, 60), 0);
  EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=codec_name -of csv=p=0", file), "h264");
  EXPECT_EQ(DecodeErrors(file), "");
  EXPECT_EQ(HiddenNamesIn(folder), "") << "a journal or a repair's copy outlived the repair";
}

// The repair cancelled in its progress window (its Cancel clicked): the
// box says so and that it is tried again; the file is as it was, and the
// next start repairs it.
TEST_F(ProgramPendingRepairTest, ACancelledRepairIsTriedAgainAtTheNextStart) {
  const std::string file = folder + "/Long.mp4";
  // Long enough for the repair's rewrite to last while it is cancelled.
  ASSERT_TRUE(MakeFragmentedMovie(file, 90, "1280x720"));
  LeaveToTheNextStart(file);
  const std::string before = ReadCommand("md5sum < '" + file + "'");
  const std::string log = home + "/program.log";
  program = StartProgram({}, log);
  // Cancel, clicked as soon as the progress window shows: the button at
  // its bottom right.
  int clicked = -1;
  ReadCommand("timeout 120 sh -c 'until id=$(xdotool search --all --onlyvisible --pid " + std::to_string(program) +
                  " --name \"^Repairing the recording$\" 2>/dev/null); do :; done; "
                  "eval \"$(xdotool getwindowgeometry --shell $id)\"; "
                  "xdotool mousemove --window $id $((WIDTH - 62)) $((HEIGHT - 29)) click 1' 2>&1",
              &clicked);
  ASSERT_EQ(clicked, 0) << "no progress window";
  EXPECT_EQ(WaitProgramExit(program, 120), 70) << ReadFile(log);
  const std::string said = ReadFile(log);
  EXPECT_NE(said.find("Its repair was cancelled. The file was kept as it is"), std::string::npos) << said;
  EXPECT_NE(said.find("Movra tries again at its next start."), std::string::npos) << said;
  EXPECT_EQ(said.find("Trash"), std::string::npos) << said;
  EXPECT_EQ(ReadCommand("md5sum < '" + file + "'"), before) << "the file was changed";
  EXPECT_EQ(PendingPath(), file);
  int status = -1;
  const std::string next = RunToEnd(&status);
  EXPECT_EQ(status, 70) << next;
  EXPECT_NE(next.find("The recording was recovered up to 1:3"), std::string::npos) << next;
  EXPECT_EQ(TopLevelMovieBoxes(file).find("moof"), std::string::npos) << "still in fragments";
  EXPECT_EQ(PendingPath(), "");
  EXPECT_EQ(HiddenNamesIn(folder), "") << "a repair's copy outlived the repair";
}

// A recording whose folder is not there at a start (its disk not mounted,
// the folder renamed away) is kept and said in a box; at the start that
// finds the folder back it is repaired.
TEST_F(ProgramPendingRepairTest, AFolderAbsentAtOneStartIsRepairedWhenItIsBack) {
  const std::string away = folder + "/On another disk";
  const std::string file = away + "/Untitled 1.mp4";
  ASSERT_TRUE(MakeFragmentedMovie(file, 3, "320x240"));
  LeaveToTheNextStart(file);
  ASSERT_EQ(rename(away.c_str(), (away + " (unmounted)").c_str()), 0);
  int status = -1;
  const std::string said = RunToEnd(&status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("\"Recording Not Repaired Yet\""), std::string::npos) << said;
  EXPECT_NE(said.find("in a folder that is not there now:\n\n" + file), std::string::npos) << said;
  EXPECT_EQ(said.find("no longer exists"), std::string::npos) << said;
  EXPECT_EQ(PendingPath(), file);
  ASSERT_EQ(rename((away + " (unmounted)").c_str(), away.c_str()), 0);
  const std::string next = RunToEnd(&status);
  EXPECT_EQ(status, 70) << next;
  EXPECT_NE(next.find("The recording was recovered up to 0:0"), std::string::npos) << next;
  EXPECT_NE(next.find(file), std::string::npos) << next;
  EXPECT_EQ(TopLevelMovieBoxes(file).find("moof"), std::string::npos) << "still in fragments";
  EXPECT_EQ(PendingPath(), "");
}

}  // namespace
