// The main window's steps after a recording taken one by one: the mirror
// copy and its question, the log entry's duration rules, the order of files
// by creation time and the clean-up of the recording folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main/after_stop_shown.h"
#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/main/recordings_log.h"
#include "core/files/file_times.h"
#include "app/options/app_settings.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

namespace {

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as they are, so copies can be compared exactly. A file that cannot
  // be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Gives each test a fresh home folder with an empty recording folder and data folder, so logs,
// settings and the Trash do not carry over. Message boxes are answered by a hook and collected in
// boxes, so no test waits for a click.
class AfterStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    home = MakeFreshHome("movra-after-stop-unit");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    // Capture mode 0 is set explicitly because the options that AppendRecordingsLog reads are kept
    // per mode.
    ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", "0"));
    ASSERT_TRUE(LUserSettingSetString("FindPlay", "DefaultRecordFolder", (home + "/rec").c_str()));
    ASSERT_EQ(system(("mkdir -p '" + home + "/rec' '" + home + "/.local/share/Movra'").c_str()), 0);
    // The hook reads answer when a box is shown, so a test can change the reply between two calls.
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return answer;
    });
    LRecordingsLogGetPath(log);
  }
  // The hook holds a pointer to this fixture and must be gone before the fixture is destroyed.
  void TearDown() override { LSetMessageBoxHook(nullptr); }
  static std::string Setting(const char* key) {
    char text[260];
    _LUserSettingGetString("Settings", key, "", text);
    return text;
  }
  // Writes entries straight to the log, in the order given, without going through the window's own
  // duration rules.
  void Log(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
      ASSERT_TRUE(LRecordingsLogAppend(log, {path, "", "Screen", "00:00:01.000"}, 1000));
  }

  std::string home;
  char log[260] = {};
  std::vector<std::string> boxes;
  // 2 is the second button, "No" in the mirror question, so by default a test changes no setting
  // through a box.
  int answer = 2;
};

TEST_F(AfterStopTest, TheMirrorCopyKeepsTheFileAndItsTime) {
  MainDialog window;
  const std::string source = home + "/rec/take 1.mp4";
  WriteFile(source, std::string(100000, 'v'));
  // The source gets a time far in the past. A copy that did not carry the time over would show the
  // present and fail the check below.
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  ASSERT_EQ(mkdir((home + "/mirror").c_str(), 0700), 0);
  ASSERT_TRUE(LUserSettingSetString("Settings", "SendFolderDir", (home + "/mirror/").c_str()));
  EXPECT_TRUE(window.CopyToMirrorFolder(source.c_str()));
  EXPECT_EQ(ReadFile(home + "/mirror/take 1.mp4"), ReadFile(source));
  struct stat copied;
  ASSERT_EQ(stat((home + "/mirror/take 1.mp4").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1600000000);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AfterStopTest, AMirrorFolderThatCannotTakeTheCopyAsksToTurnTheFeatureOff) {
  MainDialog window;
  const std::string source = home + "/rec/take.mp4";
  WriteFile(source, "v");
  // CopyToMirrorFolder does not read this switch; it is set so that the tests below can see
  // whether the answer changes it.
  ASSERT_TRUE(LUserSettingSetString("Settings", "SendFolder", "1"));
  // No folder: the question comes at once; "No" keeps the feature.
  answer = 2;
  EXPECT_FALSE(window.CopyToMirrorFolder(source.c_str()));
  ASSERT_EQ(boxes.size(), 1u);
  // The folder setting is empty here, so the line breaks before and after its place stand directly
  // together.
  EXPECT_EQ(boxes[0],
            "Mirror Recording Error: Failed to copy the recording to the folder:\r\n\r\n\r\n\r\nWould you "
            "like to disable this feature?");
  EXPECT_EQ(Setting("SendFolder"), "1");
  // A folder that does not exist: the first button turns mirroring off.
  ASSERT_TRUE(LUserSettingSetString("Settings", "SendFolderDir", (home + "/gone").c_str()));
  answer = 1;
  EXPECT_FALSE(window.CopyToMirrorFolder(source.c_str()));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].find(home + "/gone"), std::string::npos);
  EXPECT_EQ(Setting("SendFolder"), "0");
}

TEST_F(AfterStopTest, TheLogTakesTheLengthOfTheResultingVideo) {
  MainDialog window;
  const std::string file = home + "/rec/a.mp4";
  WriteFile(file, "v");
  EXPECT_FALSE(window.AppendRecordingsLog(file.c_str(), 0, "Screen"));
  // A duration of 0 is refused before anything is written, so the log file does not even exist
  // yet.
  EXPECT_FALSE(Exists(log));
  EXPECT_TRUE(window.AppendRecordingsLog(file.c_str(), 3723004, "Screen"));
  std::vector<LRecordingsLogEntry> entries;
  ASSERT_TRUE(LRecordingsLogRead(log, entries));
  ASSERT_EQ(entries.size(), 1u);
  // 3723004 ms are 3600000 + 120000 + 3000 + 4: one hour, two minutes, three seconds and four
  // milliseconds.
  EXPECT_EQ(entries[0].duration, "01:02:03.004");
  EXPECT_EQ(entries[0].device, "Screen");
  // Only the length is checked, as the time itself depends on when the test runs.
  EXPECT_EQ(entries[0].fileTime.size(), 19u);
  // Time-lapse at exposure rate 1.0 and 30 frames per second: ten minutes
  // of recording make 20 seconds of video.
  EditOutputSettings options;
  // The options are read, changed and stored back, so the others keep their values. The frame rate
  // is not set here: the expected result rests on the 30 the new window starts with.
  SettingsGetVideoOutputOptions(&options, 0);
  options.timeLapse = true;
  options.exposureRate = 1.0;
  SettingsSetVideoOutputOptions(0, &options);
  EXPECT_TRUE(window.AppendRecordingsLog(file.c_str(), 600000, "Screen"));
  ASSERT_TRUE(LRecordingsLogRead(log, entries));
  // The second append for the same path replaces the first entry instead of adding one.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].duration, "00:00:20.000");
}

TEST_F(AfterStopTest, FilesCompareByCreationTime) {
  const std::string a = home + "/rec/a.mp4", b = home + "/rec/b.mp4";
  WriteFile(a, "a");
  LFileTime made;
  ASSERT_TRUE(LGetFileCreationTime(a.c_str(), &made));
  // A file made in a later second.
  while (time(nullptr) <= made.seconds) usleep(20000);
  WriteFile(b, "b");
  // The exact values are checked, not just the sign.
  EXPECT_EQ(CompareFilesByCreationTime(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(CompareFilesByCreationTime(b.c_str(), a.c_str()), 1);
  EXPECT_EQ(CompareFilesByCreationTime(a.c_str(), a.c_str()), 0);
  EXPECT_EQ(CompareFilesByCreationTime(nullptr, a.c_str()), 0);
  // A missing file compares as older than any real one, since its time stays at the default.
  EXPECT_EQ(CompareFilesByCreationTime((home + "/missing").c_str(), a.c_str()), -1);
}

TEST_F(AfterStopTest, ShortOfSpaceTheOldestLoggedRecordingGoesToTheTrash) {
  MainDialog window;
  const std::string older = home + "/rec/older.mp4", newer = home + "/rec/newer.mp4",
                    unlogged = home + "/rec/unlogged.mp4", hidden = home + "/rec/.hidden.mp4";
  // The unlogged and the hidden file are made first, so a choice by age alone would take one of
  // them.
  WriteFile(unlogged, "u");
  WriteFile(hidden, "h");
  WriteFile(older, "o");
  LFileTime made;
  ASSERT_TRUE(LGetFileCreationTime(older.c_str(), &made));
  while (time(nullptr) <= made.seconds) usleep(20000);
  WriteFile(newer, "n");
  // The older recording is logged last, so taking the first entry of the log would fail the test.
  Log({newer, hidden, older});
  ASSERT_TRUE(LUserSettingSetString("Settings", "AutoDelete", "1"));
  // Enough space: nothing moves.
  ASSERT_TRUE(LUserSettingSetString("Settings", "WarnSpaceBelow", "0"));
  // With a limit of 0 MB, any whole megabyte of free space is enough to end the clean-up.
  window.CleanUpRecordingFolder();
  EXPECT_TRUE(Exists(older));
  // Short of space: the oldest of the logged recordings, not the unlogged
  // one made before it.
  ASSERT_TRUE(LUserSettingSetString("Settings", "WarnSpaceBelow", "2000000000"));
  // The limit of 2000000000 MB is about two petabytes, so an ordinary test disk counts as short of
  // space. One call moves one file, which is why the newer recording must survive.
  window.CleanUpRecordingFolder();
  EXPECT_FALSE(Exists(older));
  EXPECT_TRUE(Exists(newer));
  EXPECT_TRUE(Exists(unlogged));
  EXPECT_TRUE(Exists(hidden));
  // The content shows that the right file was moved, and the .trashinfo file that it went through
  // the Trash and can be restored from there.
  EXPECT_EQ(ReadFile(home + "/.local/share/Trash/files/older.mp4"), "o");
  EXPECT_TRUE(Exists(home + "/.local/share/Trash/info/older.mp4.trashinfo"));
}

TEST_F(AfterStopTest, AgeUsesSixtyFourBitTimesAndKeepsYoungRecordings) {
  MainDialog window;
  const std::string file = home + "/rec/young.mp4";
  WriteFile(file, "y");
  Log({file});
  ASSERT_TRUE(LUserSettingSetString("Settings", "AutoDeleteEnabled", "1"));
  // 30 days (the default) and a duration whose seconds pass 32 bits: the
  // recording stays.
  window.CleanUpRecordingFolder();
  EXPECT_TRUE(Exists(file));
  // Multiplied by 86400 this is 172800000000000 seconds. Cut to 32 bits it could give a limit that
  // makes the young file look old.
  ASSERT_TRUE(LUserSettingSetString("Settings", "AutoDeleteDuration", "2000000000"));
  window.CleanUpRecordingFolder();
  EXPECT_TRUE(Exists(file));
}

TEST_F(AfterStopTest, TheRelatedProgramOffersComeAfterSevenFourteenAndTwentyEightRuns) {
  MainDialog window;
  LAfterStopShown& shown = LGetAfterStopShown();
  // The record of shown messages outlives each test, so a message left open by an earlier one has
  // to be closed first.
  LCloseInfoBar(&window);
  const auto offerAt = [&](int runs) {
    const int before = shown.infoBarMessages;
    EXPECT_TRUE(LUserSettingSetInt("Settings", "Runs", runs));
    window.ShowRelatedProgramOffer();
    const bool offered = shown.infoBarMessages > before;
    // An open message would block the next offer, so each try ends with a free info bar.
    LCloseInfoBar(&window);
    return offered;
  };
  EXPECT_FALSE(offerAt(1));
  // 6 runs pass the minimum of 2 but not the first threshold of 7.
  EXPECT_FALSE(offerAt(6));
  EXPECT_TRUE(offerAt(7));
  EXPECT_EQ(shown.infoBarText, "For HD video editing made easy");
  ASSERT_EQ(shown.infoBarButtons.size(), 2u);
  EXPECT_EQ(shown.infoBarButtons[0].command, 2603);
  EXPECT_EQ(shown.infoBarButtons[1].command, 2600);
  // The offer at 7 moved the threshold to 14, so 13 runs are one too few.
  EXPECT_FALSE(offerAt(13));
  EXPECT_TRUE(offerAt(14));
  EXPECT_FALSE(offerAt(27));
  EXPECT_TRUE(offerAt(28));
  EXPECT_EQ(LUserSettingGetInt("InfoBar", "RunsNextShow", 0), 56);
  // The converter offer, once, whatever the count of runs.
  ASSERT_TRUE(LUserSettingSetString("InfoBar", "ShowZelvorAd", "1"));
  EXPECT_TRUE(offerAt(2));
  EXPECT_EQ(shown.infoBarText, "For a universal video file converter");
  EXPECT_EQ(shown.infoBarButtons[0].command, 2602);
  // The converter offer has switched itself off, and 3 runs are far below the editor's threshold
  // of 56.
  EXPECT_FALSE(offerAt(3));
  // A busy info bar gets no offer.
  LShowInfoBarMessage(&window, "busy", 0, {});
  const int before = shown.infoBarMessages;
  // 100 runs are past the threshold of 56, so only the busy info bar can hold the offer back.
  EXPECT_TRUE(LUserSettingSetInt("Settings", "Runs", 100));
  window.ShowRelatedProgramOffer();
  EXPECT_EQ(shown.infoBarMessages, before);
}

}  // namespace
