// Recordings left to a later start stay pending until their files read or
// the user gives them up (pending_repairs.h): a repair cut short (the
// program killed during it) or cancelled in its progress window is tried
// again at the next start, and after repairs that never ended the user is
// asked before the next; a recording whose folder is absent, whose disk is
// away (its mount point an empty folder) or read-only at a start is kept,
// said, and repaired at the start that finds it back; one the user renamed
// is found in its folder and completed. One box a start says what came of
// them all, with Give Up beside Later; a command given at the start comes
// first, and once the program is leaving no further repair starts.
//
// The cases run in shards (app/main/CMakeLists.txt), so that none runs long
// on a loaded machine.
// test-labels: x11 pulse ffmpeg
// test-shards: 6
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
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
  // A recording of the program (into another folder when one is given:
  // the one MP4 file there), killed seconds after its data began.
  std::string RecordAndKill(double seconds, const std::string& into = "") {
    std::string file = folder + "/Untitled 1.mp4";
    program = into.empty() ? StartProgram({"-record"}) : StartProgram({"-videodir", into, "-record"});
    struct stat st;
    EXPECT_TRUE(WaitFor(120, [&] {
      if (!into.empty()) file = FindRecordingIn(into, ".mp4");
      return !file.empty() && stat(file.c_str(), &st) == 0 && st.st_size > 4096;
    })) << "the recording did not start";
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
  static std::string Digest(const std::string& path) { return ReadCommand("md5sum < '" + path + "'"); }
  // A record of a recording left to a later start, as a stop leaves it.
  static void AddRecord(int id, const std::string& path, int cause) {
    const std::string section = "RecordingRepairs/" + std::to_string(id);
    ASSERT_TRUE(LUserSettingSetString(section.c_str(), "Cause", std::to_string(cause).c_str()));
    ASSERT_TRUE(LUserSettingSetString(section.c_str(), "Tries", "0"));
    ASSERT_TRUE(LUserSettingSetString(section.c_str(), "Path", path.c_str()));
  }
  static std::string RecordPath(int id) { return Setting("Path", ("RecordingRepairs/" + std::to_string(id)).c_str()); }
  // What stands in for a journal beside a recording written at path.
  static void PutJournalBeside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string journal = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".recovering";
    FILE* f = fopen(journal.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a journal", f);
    fclose(f);
  }
  // Waits until a box of the started program is its active window (left
  // unanswered).
  bool WaitForBox(double limit) {
    const auto trim = [](std::string s) {
      s.erase(s.find_last_not_of("\n ") + 1);
      return s;
    };
    return WaitFor(limit, [&] {
      const std::string id = trim(ReadCommand("xdotool getactivewindow 2>/dev/null"));
      return !id.empty() && trim(ReadCommand("xdotool getwindowname " + id + " 2>/dev/null")) == "Movra" &&
             trim(ReadCommand("xdotool getwindowpid " + id + " 2>/dev/null")) == std::to_string(program) &&
             ReadCommand("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null").find("_NET_WM_WINDOW_TYPE_DIALOG") !=
                 std::string::npos;
    });
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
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

// A recording into the top folder of a disk mounted on an empty folder,
// killed; at the next start its disk is not mounted (its mount point an
// empty folder) or is mounted read-only (as after an error): the start
// keeps the record and the journal, says so with a way to give it up, and
// offers no Trash; the start that finds the disk back completes it.
TEST_F(ProgramPendingRepairTest, ARecordingOnADiskAwayOrReadOnlyIsKeptAndCompletedOnceItIsBack) {
  struct Case {
    const char* name;
    bool away;         // not mounted (else read-only)
    const char* said;  // what the start says of it
  };
  for (const Case& c : {Case{"away", true, "Its file is not in its folder now, under its name or another"},
                        Case{"read-only", false,
                             "Its file cannot be repaired now (The recording cannot be written "
                             "now: Read-only file system)"}}) {
    SCOPED_TRACE(c.name);
    const std::string mount = home + "/disk-" + c.name;
    SmallDisk disk(mount, "64m", "ext2");
    if (!disk.IsMounted()) GTEST_SKIP() << "no ext2 image can be mounted here (mounting needs root and loop devices)";
    const std::string file = RecordAndKill(3.0, mount);
    ASSERT_NE(HiddenNamesIn(mount).find(".recovering"), std::string::npos) << "no journal";
    ASSERT_TRUE(c.away ? disk.Unmount() : disk.SetReadOnly(true));
    int status = -1;
    const std::string said = RunToEnd(&status);
    EXPECT_EQ(status, 70) << said;
    EXPECT_NE(said.find("\"Recording Not Repaired Yet\""), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find(file), std::string::npos) << said;
    EXPECT_NE(said.find("Give Up forgets this recording"), std::string::npos) << said;
    EXPECT_EQ(said.find("no longer exists"), std::string::npos) << said;
    EXPECT_EQ(said.find("Trash"), std::string::npos) << said;
    EXPECT_EQ(PendingPath(), file) << "the record went";
    ASSERT_TRUE(c.away ? disk.Mount() : disk.SetReadOnly(false));
    ASSERT_NE(HiddenNamesIn(mount).find(".recovering"), std::string::npos) << "the journal went";
    const std::string next = RunToEnd(&status);
    EXPECT_EQ(status, 70) << next;
    EXPECT_NE(next.find("Movra was closed during a recording. The recording was recovered up to 0:0"),
              std::string::npos)
        << next;
    EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=codec_name -of csv=p=0", file), "h264");
    EXPECT_EQ(DecodeErrors(file), "");
    EXPECT_EQ(PendingPath(), "");
    EXPECT_EQ(HiddenNamesIn(mount), "") << "a journal outlived the repair";
  }
}

// A killed recording the user renamed in its folder before the next start:
// the start finds it by its identity and completes it under its new name,
// and its journal (named after the old one) goes.
TEST_F(ProgramPendingRepairTest, ARecordingRenamedAfterAKillIsFoundAndCompleted) {
  const std::string file = RecordAndKill(3.0);
  const std::string renamed = folder + "/kept-by-the-user.mp4";
  ASSERT_EQ(rename(file.c_str(), renamed.c_str()), 0);
  ASSERT_NE(HiddenNamesIn(folder).find(".Untitled 1.mp4.recovering"), std::string::npos) << "no journal";
  int status = -1;
  const std::string said = RunToEnd(&status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("The recording was recovered up to 0:0"), std::string::npos) << said;
  EXPECT_NE(said.find(renamed), std::string::npos) << said;
  EXPECT_EQ(said.find("no longer exists"), std::string::npos) << said;
  EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=codec_name -of csv=p=0", renamed), "h264");
  EXPECT_EQ(DecodeErrors(renamed), "");
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "something was written at the old name";
  EXPECT_EQ(HiddenNamesIn(folder), "") << "the journal outlived the repair";
  EXPECT_EQ(PendingPath(), "");
}

// Several recordings that cannot be repaired at a start (two on a full
// disk, one in a folder that is away) are listed in one box, each with
// what it needs. Later keeps them all; Give Up drops their records and
// journals and leaves their files as they are, and the next start is
// quiet.
TEST_F(ProgramPendingRepairTest, OneBoxListsThePendingRecordingsWithGiveUpAndLater) {
  const std::string mount = home + "/full-disk";
  const SmallDisk disk(mount, "8m");
  if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string a = mount + "/A.mp4", b = mount + "/B.mp4", c = home + "/Away/C.mp4";
  ASSERT_TRUE(MakeFragmentedMovie(a, 3, "320x240"));
  ASSERT_TRUE(MakeFragmentedMovie(b, 3, "320x240"));
  PutJournalBeside(a);
  PutJournalBeside(b);
  FillWith(mount + "/other-program.bin");
  AddRecord(1, a, 1);
  AddRecord(2, b, 1);
  AddRecord(3, c, 0);
  const std::string digestA = Digest(a), digestB = Digest(b);
  int status = -1;
  const std::string said = RunToEnd(&status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("\"Recordings Not Repaired Yet\""), std::string::npos) << said;
  EXPECT_EQ(Count(said, "A recording stopped because the disk was full. Its file cannot be repaired now: it needs "),
            2u)
      << said;
  EXPECT_TRUE(std::regex_search(said, std::regex("it needs [0-9.]+ [KM]B more free space on its disk"))) << said;
  EXPECT_NE(said.find("Its file is in a folder that is not there now:\n\n" + c), std::string::npos) << said;
  for (const std::string& path : {a, b}) EXPECT_EQ(Count(said, path + "\n"), 1u) << path << said;
  EXPECT_NE(said.find("Give Up forgets these 3 recordings"), std::string::npos) << said;
  // Later, as a user answers it (the default button).
  unsetenv("MOVRA_MESSAGE_BOXES");
  program = StartProgram({});
  ASSERT_TRUE(WaitForBox(120)) << "no box";
  KeepScreenshot("pending-repairs-box");
  ASSERT_TRUE(AnswerActiveWindow(program, "Movra", "Return", 60));
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  EXPECT_EQ(WaitProgramExit(program, 60), 0);
  EXPECT_EQ(RecordPath(1), a);
  EXPECT_EQ(RecordPath(2), b);
  EXPECT_EQ(RecordPath(3), c);
  EXPECT_NE(HiddenNamesIn(mount).find(".A.mp4.recovering"), std::string::npos);
  // Give Up (the other button).
  program = StartProgram({});
  ASSERT_TRUE(AnswerActiveWindow(program, "Movra", "Tab space", 120)) << "no box";
  EXPECT_TRUE(WaitFor(30, [] { return RecordPath(1).empty() && RecordPath(2).empty() && RecordPath(3).empty(); }))
      << "the records stayed";
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  EXPECT_EQ(WaitProgramExit(program, 60), 0);
  EXPECT_EQ(HiddenNamesIn(mount), "") << "a journal outlived Give Up";
  EXPECT_EQ(Digest(a), digestA);
  EXPECT_EQ(Digest(b), digestB);
  // Nothing is left to a later start: no box.
  setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
  program = StartProgram({});
  int x = 0, y = 0;
  EXPECT_NE(WaitForProgramWindow(program, 60, &x, &y), 0u) << "no window (a box?)";
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  EXPECT_EQ(WaitProgramExit(program, 60), 0);
}

// "-record" at a start with a recording to repair: the recording starts
// at the command, the pending file untouched while it runs; its repair and
// its box come once the recording stopped.
TEST_F(ProgramPendingRepairTest, ACommandAtAStartWithPendingRepairsIsCarriedOutFirst) {
  const std::string pending = folder + "/Long.mp4";
  ASSERT_TRUE(MakeFragmentedMovie(pending, 20, "640x360"));
  LeaveToTheNextStart(pending);
  const std::string before = Digest(pending);
  const std::string log = home + "/program.log";
  program = StartProgram({"-record"}, log);
  const std::string recording = folder + "/Untitled 1.mp4";
  struct stat st;
  ASSERT_TRUE(WaitFor(60, [&] { return stat(recording.c_str(), &st) == 0 && st.st_size > 0; }))
      << "no recording at the command: " << ReadFile(log);
  RecordFor(2.0);
  EXPECT_EQ(Digest(pending), before) << "the pending recording was repaired during the recording";
  EXPECT_EQ(PendingPath(), pending);
  ASSERT_EQ(RunLaterStart("-stop"), 0);
  // The box after the stop ends the program here.
  EXPECT_EQ(WaitProgramExit(program, 180), 70) << ReadFile(log);
  const std::string said = ReadFile(log);
  EXPECT_NE(said.find("The recording was recovered up to 0:"), std::string::npos) << said;
  EXPECT_NE(said.find(pending), std::string::npos) << said;
  EXPECT_EQ(said.find(recording), std::string::npos) << "the new recording was taken for a pending one: " << said;
  EXPECT_EQ(TopLevelMovieBoxes(pending).find("moof"), std::string::npos) << "still in fragments";
  EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=codec_name -of csv=p=0", recording), "h264");
  EXPECT_EQ(PendingPath(), "");
}

// Two recordings a full disk left, the room back: the start completes
// both and says each once, in one box.
TEST_F(ProgramPendingRepairTest, TwoCompletedRecordingsAreEachSaidOnce) {
  const std::string mount = home + "/disk";
  const SmallDisk disk(mount, "32m");
  if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string a = mount + "/Untitled 1.mp4", b = mount + "/Untitled 2.mp4";
  ASSERT_TRUE(MakeFragmentedMovie(a, 3, "320x240"));
  ASSERT_TRUE(MakeFragmentedMovie(b, 4, "320x240"));
  AddRecord(1, a, 1);
  AddRecord(2, b, 1);
  int status = -1;
  const std::string said = RunToEnd(&status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("\"Recordings Recovered\""), std::string::npos) << said;
  EXPECT_EQ(Count(said, "A recording stopped because the disk was full. The recording was recovered up to 0:0"), 2u)
      << said;
  EXPECT_EQ(Count(said, a + "\n"), 1u) << said;
  EXPECT_EQ(Count(said, b + "\n"), 1u) << said;
  for (const std::string& path : {a, b}) EXPECT_EQ(TopLevelMovieBoxes(path).find("moof"), std::string::npos) << path;
  EXPECT_EQ(RecordPath(1), "");
  EXPECT_EQ(RecordPath(2), "");
}

// "-exit" while a box of the start waits (the question about a file that
// cannot be repaired): the program ends, and the next pending recording is
// not repaired (it stays as it was, pending).
TEST_F(ProgramPendingRepairTest, AnExitDuringABoxStartsNoFurtherRepair) {
  const std::string damaged = folder + "/Damaged.mp4", next = folder + "/Next.mp4";
  ASSERT_EQ(system(("mkdir -p '" + folder + "' && head -c 200000 /dev/urandom > '" + damaged + "'").c_str()), 0);
  ASSERT_TRUE(MakeFragmentedMovie(next, 3, "320x240"));
  AddRecord(1, damaged, 0);
  AddRecord(2, next, 0);
  const std::string before = Digest(next);
  unsetenv("MOVRA_MESSAGE_BOXES");
  program = StartProgram({});
  ASSERT_TRUE(WaitForBox(120)) << "no box about the damaged file";
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  EXPECT_EQ(WaitProgramExit(program, 60), 0);
  EXPECT_EQ(Digest(next), before) << "the next recording was repaired on the way out";
  EXPECT_EQ(RecordPath(2), next);
  EXPECT_EQ(access(damaged.c_str(), F_OK), 0) << "the damaged file went";
}

// A recording completed before a box the program leaves during (the
// question about a damaged file): its record stays until it is said, and
// the next start says it.
TEST_F(ProgramPendingRepairTest, ARecordingCompletedBeforeTheProgramLeftIsSaidAtTheNextStart) {
  const std::string completed = folder + "/Completed.mp4", damaged = folder + "/Damaged.mp4";
  ASSERT_TRUE(MakeFragmentedMovie(completed, 3, "320x240"));
  ASSERT_EQ(system(("head -c 200000 /dev/urandom > '" + damaged + "'").c_str()), 0);
  AddRecord(1, completed, 0);
  AddRecord(2, damaged, 0);
  unsetenv("MOVRA_MESSAGE_BOXES");
  program = StartProgram({});
  // (The damaged file's record goes before its question is shown.)
  ASSERT_TRUE(WaitFor(120, [] { return RecordPath(2).empty(); })) << "the damaged file was not repaired";
  ASSERT_TRUE(WaitForBox(60)) << "no box about the damaged file";
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  EXPECT_EQ(WaitProgramExit(program, 60), 0);
  program = -1;
  EXPECT_EQ(TopLevelMovieBoxes(completed).find("moof"), std::string::npos) << "it was not completed";
  ASSERT_EQ(RecordPath(1), completed) << "the completed recording was forgotten before it was said";
  setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
  int status = -1;
  const std::string said = RunToEnd(&status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_EQ(Count(said, "The recording was recovered up to 0:0"), 1u) << said;
  EXPECT_EQ(Count(said, completed + "\n"), 1u) << said;
  EXPECT_EQ(RecordPath(1), "");
}

}  // namespace
