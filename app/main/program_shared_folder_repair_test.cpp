// A recording made in a folder that every user may write into (sticky, mode
// 1777, given with -videodir), where another user took the name of its
// recovery journal before it started: a named pipe with a reader at its
// other end, one without, a symbolic link to a file of the user's, or a
// file of that other user's. The program is killed mid-way (SIGKILL); its
// next start repairs the recording within the time a loaded machine
// needs, keeps all but about its last second, and leaves what was planted
// as it was. A recording whose journal's names are all taken keeps its
// journal in the user's private folder instead, says nothing of it, and is
// recovered from there after a kill; so is one with a free name.
//
// test-labels: x11 pulse ffmpeg realtime
// test-shards: 4
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"
#include "media/encode/durable_output.h"

using namespace movra_main_testing;

namespace {

using movra_testing::PlantedKind;

// A test home and a folder every user may write into.
template <class Param>
class SharedFolderTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-shared-repair");
    // A message box nobody answers ends the program with its text.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
    shared = movra_testing::MakeRunFolder("movra-shared-folder");
    ASSERT_FALSE(shared.empty());
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  }
  void TearDown() override { KillProgram(program); }

  std::string home, shared;
  pid_t program = -1;
};

using SharedFolderRepairTest = SharedFolderTest<std::tuple<const char*, PlantedKind>>;

TEST_P(SharedFolderRepairTest, TheNextStartRepairsTheKilledRecording) {
  const std::string format = std::get<0>(GetParam());
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", format.c_str()));
  const std::string file = shared + "/Untitled 1" + format;
  const std::string journal = shared + "/.Untitled 1" + format + ".recovering";
  movra_testing::PlantedObject planted(std::get<1>(GetParam()), journal, home + "/victim.txt");
  if (!planted.IsPlanted()) GTEST_SKIP() << "only root can give a file to another user";

  const double launched = Now();
  program = StartProgram({"-videodir", shared, "-record"});
  ASSERT_TRUE(WaitFor(60, [&] { return access(file.c_str(), F_OK) == 0; })) << "the recording did not start";
  ASSERT_TRUE(WaitFor(30, [&] { return Setting("RecordingStarted") == "1"; }));
  const double started = Now();
  RecordFor(3.5);
  const double killedAt = Now();
  ASSERT_EQ(kill(program, SIGKILL), 0);
  ASSERT_EQ(WaitProgramExit(program, 60), 128 + SIGKILL);
  EXPECT_EQ(Setting("LatestRecording"), file);
  // The next start would first ask whether the program crashed: its run
  // lock goes, so that it goes straight to the repair.
  char user[256];
  LGetLoginName(user, sizeof user);
  ::unlink((home + "/.cache/_movra_rl_" + user).c_str());

  // It repairs the file and says so in a box, which ends it here; a repair
  // that waits on the pipe never ends, and the bound ends the program.
  int status = -1;
  const std::string said = ReadCommand("timeout -k 10 120 '" + ProgramPath() + "' 2>&1", &status);
  ASSERT_EQ(status, 70) << said;
  EXPECT_NE(said.find("The recording was recovered up to 0:0"), std::string::npos) << said;
  EXPECT_NE(said.find(file), std::string::npos) << said;
  EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=codec_type -of csv=p=0", file).substr(0, 5), "video");
  EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
  // All but about the last second (a loaded machine's start takes a few
  // tenths more), and no more than the program ran.
  const double duration = atof(Probe("-show_entries format=duration -of csv=p=0", file).c_str());
  EXPECT_GE(duration, killedAt - started - 1.5);
  EXPECT_LE(duration, killedAt - launched + 0.5);
  planted.ExpectUntouched();
  // The journal the recording kept elsewhere went with the repair.
  for (int i = 1; i < 8; i++) {
    const std::string other = journal + "." + std::to_string(i);
    EXPECT_NE(access(other.c_str(), F_OK), 0) << other << " outlived the repair";
  }
}

INSTANTIATE_TEST_SUITE_P(FormatsAndPlanted, SharedFolderRepairTest,
                         ::testing::Combine(::testing::Values(".mp4", ".m2ts"),
                                            ::testing::Values(movra_testing::kPlantedPipeWithReader,
                                                              movra_testing::kPlantedPipe, movra_testing::kPlantedLink,
                                                              movra_testing::kPlantedOtherUsersFile)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, PlantedKind>>& info) {
                           return std::string(std::get<0>(info.param) + 1) +
                                  movra_testing::PlantedKindName(std::get<1>(info.param));
                         });

// The main window's info bar shows what it shows on the program's standard
// error as well, under a test (MOVRA_MESSAGE_BOXES).
struct JournalNoticeCase {
  const char* name;
  const char* format;
  bool namesTaken;
};

void PrintTo(const JournalNoticeCase& c, std::ostream* out) { *out << c.name; }

using JournalNoticeTest = SharedFolderTest<JournalNoticeCase>;

// With every one of the journal's names beside it taken, the recording
// keeps its journal in the user's private folder: no notice that it has
// none, and a kill (SIGKILL) loses only about its last second, which the
// next start recovers. With a free name it keeps its journal there, and
// ends normally.
TEST_P(JournalNoticeTest, TakenJournalNamesLeaveTheJournalInThePrivateFolder) {
  const JournalNoticeCase& c = GetParam();
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", c.format));
  const std::string file = shared + "/Untitled 1" + c.format;
  const std::string journal = shared + "/.Untitled 1" + c.format + ".recovering";
  const std::string log = home + "/stderr.txt";
  const std::string notice = "This recording has no recovery journal";
  // Every one of the journal's names held: links to a file of the user's
  // and pipes nobody reads.
  std::vector<std::unique_ptr<movra_testing::PlantedObject>> planted;
  for (int i = 0; c.namesTaken && i < 8; i++)
    planted.push_back(std::make_unique<movra_testing::PlantedObject>(
        i % 2 ? movra_testing::kPlantedPipe : movra_testing::kPlantedLink,
        i ? journal + "." + std::to_string(i) : journal, home + "/victim.txt"));
  for (const auto& p : planted)
    if (!p->IsPlanted()) GTEST_SKIP() << "only root can give a name to another user";
  // (The program's own data folder, as the test's environment names it.)
  const std::string privateJournal = LPrivateRecoveryJournalPathFor(file);
  ASSERT_EQ(privateJournal.rfind(home + "/", 0), 0u) << privateJournal;

  const double launched = Now();
  program = StartProgram({"-videodir", shared, "-record"}, log);
  ASSERT_TRUE(WaitFor(60, [&] { return access(file.c_str(), F_OK) == 0; })) << "the recording did not start";
  ASSERT_TRUE(WaitFor(30, [&] { return Setting("RecordingStarted") == "1"; }));
  const double started = Now();
  // The writer kept its journal at its first name, or in the private folder
  // when every name was taken, and a few of the window's recording ticks
  // passed.
  const std::string kept = c.namesTaken ? privateJournal : journal;
  ASSERT_TRUE(WaitFor(30, [&] { return access(kept.c_str(), F_OK) == 0; })) << kept;
  RecordFor(3.5);
  if (c.namesTaken) {
    const double killedAt = Now();
    ASSERT_EQ(kill(program, SIGKILL), 0);
    ASSERT_EQ(WaitProgramExit(program, 60), 128 + SIGKILL);
    EXPECT_EQ(movra_testing::ReadFile(log).find(notice), std::string::npos) << movra_testing::ReadFile(log);
    // The next start goes straight to the repair (no run lock left).
    char user[256];
    LGetLoginName(user, sizeof user);
    ::unlink((home + "/.cache/_movra_rl_" + user).c_str());
    int status = -1;
    const std::string said = ReadCommand("timeout -k 10 120 '" + ProgramPath() + "' 2>&1", &status);
    ASSERT_EQ(status, 70) << said;
    EXPECT_NE(said.find("The recording was recovered up to 0:0"), std::string::npos) << said;
    const double duration = atof(Probe("-show_entries format=duration -of csv=p=0", file).c_str());
    EXPECT_GE(duration, killedAt - started - 1.5);
    EXPECT_LE(duration, killedAt - launched + 0.5);
    EXPECT_NE(access(privateJournal.c_str(), F_OK), 0) << "the journal outlived the repair";
  } else {
    RecordFor(1.0);
    EXPECT_EQ(RunLaterStart("-stop"), 0);
    EXPECT_EQ(RunLaterStart("-exit"), 0);
    EXPECT_EQ(WaitProgramExit(program, 60), 0) << movra_testing::ReadFile(log);
    const std::string said = movra_testing::ReadFile(log);
    EXPECT_EQ(said.find(notice), std::string::npos) << said;
    // No box stopped the recording: it is whole.
    EXPECT_EQ(said.find("unanswered message box"), std::string::npos) << said;
    EXPECT_GE(atof(Probe("-show_entries format=duration -of csv=p=0", file).c_str()), 1.5);
  }
  EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
  for (const auto& p : planted) p->ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Names, JournalNoticeTest,
                         ::testing::Values(JournalNoticeCase{"mp4Taken", ".mp4", true},
                                           JournalNoticeCase{"m2tsTaken", ".m2ts", true},
                                           JournalNoticeCase{"mp4Free", ".mp4", false}),
                         [](const ::testing::TestParamInfo<JournalNoticeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
