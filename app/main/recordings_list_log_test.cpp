/*
 * Drives a recordings panel over a log file on disk and a temporary folder of videos, and checks
 * what renaming and deleting a recording do to both. Each panel test writes its video files and
 * log entries first, then calls Open, acts through the panel, and reads the log back. The last
 * test needs no panel: it passes log text from one function to the next in memory.
 */
#include "app/main/recordings_list_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "app/options/output_naming.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

namespace {

using movra_testing::ReadCommand;
using movra_testing::WriteFile;

// Tells the panel that nothing is being captured and hands it the file-backed log store, so that
// its changes reach the disk. The store is a member, so the host has to outlive the panel.
class LogHost : public MovraRecordingsHost {
 public:
  bool IsCapturing() override { return false; }
  void StartRecordingFromList() override {}
  void ShowToolButton(int, bool) override {}
  std::string GetToolName(int) override { return "Tool"; }
  MovraRecordingsLogStore* GetRecordingsLog() override { return &log; }
  MovraRecordingsLogFile log;
};

class RecordingsListLogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { movra_testing::MakeFreshHome("movra-recordings-list-log"); }
  void SetUp() override {
    LTestApp();
    videos = movra_testing::MakeTempFolder("movra-list-log");
    SettingsSetDefaultRecordFolder(videos.c_str());
    SettingsSetSnapshotFolder((videos + "/none").c_str());
    char path[260] = {};
    LRecordingsLogGetPath(path);
    logPath = path;
    ASSERT_FALSE(logPath.empty());
    // With -p the command also succeeds when the folder is already there, as an earlier test may
    // have left it.
    ASSERT_EQ(system(("mkdir -p \"$(dirname '" + logPath + "')\"").c_str()), 0);
    ASSERT_TRUE(root.CreateDialogWindow(800, 400));
    // Message boxes that pass through the hook are answered with 1, so no test waits for a user.
    LMessageBoxSetTestHook([](LMessageBoxInfo&) { return 1; });
  }
  void TearDown() override {
    LMessageBoxSetTestHook({});
    // The panel goes first, while the window it was created in and the host it points to still
    // exist.
    panel.reset();
    root.Destroy();
    // The home folder is made once for the whole suite, so a log left behind could reach the next
    // test.
    unlink(logPath.c_str());
    movra_testing::RemoveTree(videos);
  }
  void Open() {
    panel = std::make_unique<MovraRecordingsPanel>(&host);
    panel->CreateInMainWindow(&root);
  }
  // The file names of the log, read by xmllint with the entries wrapped in
  // a root element: one a line, as XML text.
  std::string LoggedNames() {
    const std::string wrapped = logPath + ".wrapped.xml";
    WriteFile(wrapped, "<Log>" + movra_testing::ReadFile(logPath) + "</Log>");
    int status = 0;
    // Error output is merged into the names, so a failed check below prints what xmllint said.
    std::string names = ReadCommand("xmllint --xpath '//Recording/FileName/text()' '" + wrapped + "' 2>&1", &status);
    unlink(wrapped.c_str());
    EXPECT_EQ(status, 0) << names;
    return names;
  }

  std::string videos, logPath;
  LWindow root;
  LogHost host;
  std::unique_ptr<MovraRecordingsPanel> panel;
};

// The new name holds an ampersand and angle brackets: the file on disk carries them as they are,
// while the log's raw text must have them escaped.
TEST_F(RecordingsListLogTest, RenameMovesTheEntryAndKeepsTheOthers) {
  const std::string clip = videos + "/Clip.mp4", other = videos + "/Other.mp4";
  WriteFile(clip, "data");
  WriteFile(other, "data");
  // The other recording is logged first, so the renamed one must still be second afterwards, at
  // index 1.
  ASSERT_TRUE(LRecordingsLogAppend(logPath.c_str(), {other, "", "Webcam", "00:00:02.000"}, 1000));
  ASSERT_TRUE(LRecordingsLogAppend(logPath.c_str(), {clip, "", "Screen", "00:00:01.000"}, 1000));
  Open();
  ASSERT_TRUE(panel->RenameRecording(clip.c_str(), "Renamed & <new>"));
  const std::string renamed = videos + "/Renamed & <new>.mp4";
  EXPECT_TRUE(LFileExists(renamed.c_str()));
  EXPECT_EQ(LoggedNames(), other + "\n" + videos + "/Renamed &amp; &lt;new&gt;.mp4\n");
  std::vector<LRecordingsLogEntry> entries;
  ASSERT_TRUE(LRecordingsLogRead(logPath.c_str(), entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].device, "Screen");
  EXPECT_EQ(entries[1].duration, "00:00:01.000");
  // The entry was logged with an empty time, so the rename has to have filled one in.
  EXPECT_FALSE(entries[1].fileTime.empty());
}

TEST_F(RecordingsListLogTest, AFailedRenameKeepsTheOldEntry) {
  const std::string clip = videos + "/Clip.mp4";
  WriteFile(clip, "data");
  ASSERT_TRUE(LRecordingsLogAppend(logPath.c_str(), {clip, "", "Screen", "00:00:01.000"}, 1000));
  Open();
  const std::string before = movra_testing::ReadFile(logPath);
  // The file goes away behind the list's back: the move fails.
  ASSERT_EQ(unlink(clip.c_str()), 0);
  EXPECT_FALSE(panel->RenameRecording(clip.c_str(), "Renamed"));
  EXPECT_FALSE(LFileExists((videos + "/Renamed.mp4").c_str()));
  // Comparing the whole text also catches a rewrite that keeps the entry but changes anything
  // around it.
  EXPECT_EQ(movra_testing::ReadFile(logPath), before);
  EXPECT_EQ(LoggedNames(), clip + "\n");
}

TEST_F(RecordingsListLogTest, DeleteRemovesOnlyTheDeletedFilesEntry) {
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Qyox"));
  const std::string a = videos + "/a.mp4", b = videos + "/b.mp4";
  WriteFile(a, "data");
  WriteFile(b, "data");
  ASSERT_TRUE(LRecordingsLogAppend(logPath.c_str(), {a, "", "Screen", ""}, 1000));
  ASSERT_TRUE(LRecordingsLogAppend(logPath.c_str(), {b, "", "Screen", ""}, 1000));
  Open();
  char text[260];
  // The row is found by its text, the name without its extension, so the test does not depend on
  // how the list is sorted.
  for (int row = 0; row < panel->GetListViewRowCount(MovraRecordingsPanel::kListId); row++)
    if (std::string(panel->GetListViewItemText(MovraRecordingsPanel::kListId, row, 0, text)) == "a")
      panel->SelectListViewRow(MovraRecordingsPanel::kListId, row);
  panel->DeleteSelected();
  EXPECT_FALSE(LFileExists(a.c_str()));
  EXPECT_EQ(LoggedNames(), b + "\n");
}

TEST(RecordingsLogRemove, TextKeepsEverythingButTheFirstEntry) {
  std::string text, once, again;
  ASSERT_TRUE(LRecordingsLogChangeText("", {"/v/a.mp4", "t", "d", "x"}, text));
  ASSERT_TRUE(LRecordingsLogChangeText(text.c_str(), {"/v/b.mp4", "t", "d", "x"}, once));
  bool removed = false;
  ASSERT_TRUE(LRecordingsLogRemoveText(once.c_str(), "/v/a.mp4", again, &removed));
  EXPECT_TRUE(removed);
  std::vector<LRecordingsLogEntry> entries;
  LRecordingsLogParse(again.c_str(), entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].fileName, "/v/b.mp4");
  // Removing a name that is not logged still succeeds. Both outputs hold old values here, true and
  // the earlier one-entry text, so the call must overwrite them with false and an unchanged copy.
  ASSERT_TRUE(LRecordingsLogRemoveText(again.c_str(), "/v/none.mp4", text, &removed));
  EXPECT_FALSE(removed);
  EXPECT_EQ(text, again);
}

}  // namespace
