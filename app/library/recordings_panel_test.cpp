#include "app/library/recordings_panel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/options/output_naming.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

namespace {

using movra_testing::WriteFile;

// The main window's side: a log kept in memory, the toolbar's buttons.
class TestHost : public MovraRecordingsHost, public MovraRecordingsLogStore {
 public:
  bool IsCapturing() override { return capturing; }
  void StartRecordingFromList() override { startedRecording++; }
  void ShowToolButton(int command, bool available) override { buttons[command] = available; }
  std::string GetToolName(int command) override { return command == 2726 ? "Trim" : "Tool"; }
  // The host is its own log store, so the entries a test pushes are the ones the panel loads and
  // changes.
  MovraRecordingsLogStore* GetRecordingsLog() override { return this; }
  bool Load(std::vector<MovraLogEntry>& out) override {
    out = entries;
    return true;
  }
  bool Remove(const char* path, bool* removed) override {
    *removed = false;
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->fileName == path) {
        // Erasing invalidates the iterator, so the loop has to end here; a second entry of the
        // same path would stay.
        entries.erase(it);
        *removed = true;
        break;
      }
    return true;
  }
  // The new entry goes to the end, even when oldPath had none, so the log's order is not kept.
  bool Replace(const char* oldPath, const MovraLogEntry& entry) override {
    bool removed = false;
    (void)Remove(oldPath, &removed);
    entries.push_back(entry);
    return true;
  }
  bool capturing = false;
  int startedRecording = 0;
  std::map<int, bool> buttons;
  std::vector<MovraLogEntry> entries;
};

class RecordingsPanelTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, not per test. Settings are therefore written again by SetUp or
  // by the test that depends on them.
  static void SetUpTestSuite() { movra_testing::MakeFreshHome("movra-recordings-panel"); }
  void SetUp() override {
    LTestApp();
    base = movra_testing::MakeTempFolder("movra-recordings");
    videos = base + "/Videos";
    snaps = base + "/Snaps";
    mkdir(videos.c_str(), 0755);
    mkdir(snaps.c_str(), 0755);
    // Both folders must be set before Open, because the panel lists them while it is being
    // created.
    SettingsSetDefaultRecordFolder(videos.c_str());
    SettingsSetSnapshotFolder(snaps.c_str());
    ASSERT_TRUE(LUserSettingSetString("FindPlay", "LVColumn", "0"));
    ASSERT_TRUE(root.CreateDialogWindow(900, 500));
    // The hook reads answer at the moment a box appears, so a test can change it between two
    // calls. Each box is kept as "message|informative text"; a null informative text becomes an
    // empty one, as a null pointer cannot be appended to a string.
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      asked.push_back(std::string(info.messageText) + "|" +
                      (info.informativeText.data ? info.informativeText.data : ""));
      return answer;
    });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture and must go before the fixture does. The panel is
    // then destroyed ahead of the window it was created in.
    LMessageBoxSetTestHook({});
    panel.reset();
    root.Destroy();
    movra_testing::RemoveTree(base);
  }
  // Files written before this call are listed without a refresh; later ones need one. The panel
  // keeps a plain pointer to host, which therefore has to outlive it.
  void Open() {
    panel = std::make_unique<MovraRecordingsPanel>(&host);
    panel->CreateInMainWindow(&root);
    panel->SetPanelRect(0, 0, 900, 500);
  }
  // The names in the order the list shows them. Column 1 includes the dot, so "clip" and ".mp4"
  // join to "clip.mp4".
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    char text[260];
    for (int row = 0; row < panel->GetListViewRowCount(MovraRecordingsPanel::kListId); row++) {
      // The first text is copied into a string because the next call reuses the same buffer.
      std::string name = panel->GetListViewItemText(MovraRecordingsPanel::kListId, row, 0, text);
      names.push_back(name + panel->GetListViewItemText(MovraRecordingsPanel::kListId, row, 1, text));
    }
    return names;
  }
  // Searches every box since the test began, not just the latest.
  bool AskedContains(const std::string& text) {
    for (const std::string& a : asked)
      if (a.find(text) != std::string::npos) return true;
    return false;
  }
  // Writes one byte and lets truncate extend the file to size, so large files need no real data.
  // The fatal assertion requires a void function and leaves only this helper.
  static void WriteSized(const std::string& path, off_t size) {
    WriteFile(path, "x");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
  }

  std::string base, videos, snaps;
  LWindow root;
  TestHost host;
  std::unique_ptr<MovraRecordingsPanel> panel;
  std::vector<std::string> asked;
  // The button number returned to each box. 2 is the declining one, so a test must choose 1 to let
  // an action go ahead.
  int answer = 2;
};

// The PNG signature and four filler bytes: enough for a check of the first bytes, though no image
// could be decoded from it. The array also holds a terminating zero, which its user subtracts.
const char kPng[] = "\x89PNG\r\n\x1a\n0000";

TEST_F(RecordingsPanelTest, RowsAreTheVisibleNonEmptyFilesOfBothFolders) {
  WriteFile(videos + "/clip.mp4", "data");
  WriteFile(videos + "/empty.mp4", "");
  WriteFile(videos + "/.hidden.mp4", "data");
  WriteFile(videos + "/__MACOSXclip.mp4", "data");
  mkdir((videos + "/__MACOSX").c_str(), 0755);
  WriteFile(videos + "/__MACOSX/inner.mp4", "data");
  // A folder with a video's extension: the name alone would pass, but only plain files are listed.
  mkdir((videos + "/folder.mp4").c_str(), 0755);
  WriteFile(videos + "/notes.txt", "text");
  WriteFile(snaps + "/shot.png", std::string(kPng, sizeof kPng - 1));
  // The extension fits but the content does not, so snapshots are evidently judged by their bytes.
  WriteFile(snaps + "/fake.png", "not an image");
  host.entries.push_back({videos + "/clip.mp4", "", "Screen", "00:00:01.000"});
  Open();
  std::vector<std::string> names = Names();
  // Sorted because this test makes no claim about the order of the rows.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"clip.mp4", "shot.png"}));
}

TEST_F(RecordingsPanelTest, EmptyFoldersShowTheEmptyTextAndToolsAskForARecording) {
  Open();
  LCocoaListViewImpl* list = panel->GetListView(MovraRecordingsPanel::kListId);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(panel->GetListViewRowCount(MovraRecordingsPanel::kListId), 0);
  EXPECT_EQ(list->defaultText(), "You don't have any recordings yet.");
  answer = 1;  // "Start Recording"
  EXPECT_FALSE(panel->CheckToolSelection(2726));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(AskedContains("Please make a recording first to use this feature"));
  EXPECT_EQ(host.startedRecording, 1);
  EXPECT_FALSE(host.buttons[2701]);
  // Every tool goes through the same question.
  answer = 2;
  for (int command : {1002, 1003, 1046, 1051, 1032}) panel->OnCommand(uint32_t(command), 0);
  panel->DeleteSelected();
  // One box from CheckToolSelection, five from the commands and one from DeleteSelected make
  // seven. Answer 2 declines, so the recording count stays at 1.
  EXPECT_EQ(asked.size(), 7u);
  EXPECT_EQ(host.startedRecording, 1);
}

// The sizes are 2097152, 921600 and 900 bytes. Compared as plain text, "2 MB" would come before
// "900 KB"; the expected order needs the units.
TEST_F(RecordingsPanelTest, SortingBySizeReadsTheUnits) {
  WriteSized(videos + "/big.mp4", 2 << 20);
  WriteSized(videos + "/small.mp4", 900 << 10);
  WriteSized(videos + "/tiny.mp4", 900);
  Open();
  panel->SortByColumn(3, true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"tiny.mp4", "small.mp4", "big.mp4"}));
  panel->SortByColumn(3, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"big.mp4", "small.mp4", "tiny.mp4"}));

  // Units step by 1024: "2 MB" equals "2048 KB", and "1 GB" is 1024 MB, one more than "1023 MB". A
  // text without a number or a unit makes the comparison fail.
  const struct {
    const char *a, *b;
    bool read;
    int result;
  } cases[] = {{"900 KB", "2 MB", true, -1},  {"2 MB", "2048 KB", true, 0}, {"1 GB", "1023 MB", true, 1},
               {"5 Bytes", "1 KB", true, -1}, {"", "1 KB", false, 0},       {"big", "1 KB", false, 0}};
  for (const auto& c : cases) {
    int result = 0;
    EXPECT_EQ(MovraCompareSizeTexts(c.a, c.b, &result), c.read) << c.a << " " << c.b;
    // The result means something only when both texts could be read.
    if (c.read) {
      EXPECT_EQ(result, c.result) << c.a << " " << c.b;
    }
  }
}

TEST_F(RecordingsPanelTest, TheFileBeingRecordedAppearsAfterTheStop) {
  WriteFile(videos + "/old.mp4", "data");
  const std::string recording = videos + "/new.mp4";
  // Not empty, so only the skipped recording path can keep this file out of the list.
  WriteFile(recording, "partial");
  host.capturing = true;
  // Built by hand instead of with Open, because the recording path has to be known before the
  // first listing.
  panel = std::make_unique<MovraRecordingsPanel>(&host);
  panel->SetRecordingFile(recording.c_str());
  panel->CreateInMainWindow(&root);
  panel->OnCommand(1011, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"old.mp4"}));
  // The stop: the path is cleared and the list refreshed, although no
  // folder changed its size since.
  host.capturing = false;
  panel->SetRecordingFile("");
  panel->OnCommand(1011, 0);
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new.mp4", "old.mp4"}));
}

TEST_F(RecordingsPanelTest, RefreshFollowsTheFolderSizeStamps) {
  WriteFile(videos + "/a.mp4", "data");
  Open();
  EXPECT_EQ(Names().size(), 1u);
  // A rename keeps the total size: only a forced refresh sees it.
  ASSERT_EQ(rename((videos + "/a.mp4").c_str(), (videos + "/b.mp4").c_str()), 0);
  panel->Refresh(false, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp4"}));
  panel->Refresh(true, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.mp4"}));
  // Four more bytes take the folder's total from 4 to 8, so the stamp differs and an unforced
  // refresh rebuilds the rows.
  WriteFile(videos + "/c.mp4", "more");
  panel->Refresh(false, false);
  EXPECT_EQ(Names().size(), 2u);
}

TEST(RecordingsRename, NewPathsAndRefusals) {
  // 256 bytes with both slashes. With ".mp4" that makes 260, over the 259 a path may have, so no
  // name fits. Cut to 252 and given a slash, it leaves 259 - 253 - 4 = 2 bytes, hence "ee".
  const std::string deep = "/" + std::string(254, 'd') + "/";
  const std::string accents(200, 'e');
  std::string multibyte;
  for (int i = 0; i < 130; i++) multibyte += "\xc3\xa9";  // 260 bytes of 2-byte characters
  // A file name holds 255 bytes, and ".mp4" leaves 251. The two-byte characters fill 250 of them,
  // since a 126th would be split. Names differing only in case count as the same, and "/" and ":"
  // are dropped.
  const struct {
    std::string oldPath, answer;
    int result;
    std::string newPath;
  } cases[] = {
      {"/v/Clip.mp4", "clip", kMovraRenameSameName, ""},
      {"/v/Clip.mp4", "CLIP", kMovraRenameSameName, ""},
      {"/v/Clip.mp4", ":", kMovraRenameNoText, ""},
      {"/v/Clip.mp4", ":::", kMovraRenameNoText, ""},
      {"/v/Clip.mp4", "", kMovraRenameNoText, ""},
      {"/v/Clip.mp4", "..", kMovraRenameNoText, ""},
      {"/v/Clip.mp4", "a/b:c", kMovraRenameOk, "/v/abc.mp4"},
      {"/v/Clip.mp4", "Other", kMovraRenameOk, "/v/Other.mp4"},
      // A name that does not fit is cut at a character's start.
      {"/v/Clip.mp4", multibyte, kMovraRenameOk, "/v/" + multibyte.substr(0, 250) + ".mp4"},
      {deep + "Clip.mp4", "Other", kMovraRenameTooLong, ""},
      {deep.substr(0, 252) + "/Clip.mp4", accents, kMovraRenameOk, deep.substr(0, 252) + "/ee.mp4"},
  };
  for (const auto& c : cases) {
    // Room for the longest path, 259 bytes, and its terminating zero.
    char newPath[260] = "unchanged";
    EXPECT_EQ(MovraMakeRenamePath(c.oldPath.c_str(), c.answer.c_str(), newPath), c.result) << c.answer;
    if (c.result == kMovraRenameOk) {
      EXPECT_EQ(std::string(newPath), c.newPath) << c.answer;
      EXPECT_LE(strlen(newPath), 259u);
    }
  }
}

TEST_F(RecordingsPanelTest, RenameRefusalsLeaveFileAndLogAlone) {
  const std::string clip = videos + "/Clip.mp4";
  WriteFile(clip, "data");
  host.entries.push_back({clip, "", "Screen", "00:00:01.000"});
  Open();
  answer = 1;
  EXPECT_FALSE(panel->RenameRecording(clip.c_str(), "clip"));
  EXPECT_TRUE(AskedContains("Please use a different filename."));
  EXPECT_FALSE(panel->RenameRecording(clip.c_str(), ":"));
  EXPECT_TRUE(AskedContains("The name must contain text."));
  EXPECT_TRUE(LFileExists(clip.c_str()));
  ASSERT_EQ(host.entries.size(), 1u);
  EXPECT_EQ(host.entries[0].fileName, clip);

  EXPECT_TRUE(panel->RenameRecording(clip.c_str(), "Renamed"));
  EXPECT_FALSE(LFileExists(clip.c_str()));
  EXPECT_TRUE(LFileExists((videos + "/Renamed.mp4").c_str()));
  // Still one entry: the old path's was replaced, and device and duration were carried over to the
  // new path.
  ASSERT_EQ(host.entries.size(), 1u);
  EXPECT_EQ(host.entries[0].fileName, videos + "/Renamed.mp4");
  EXPECT_EQ(host.entries[0].device, "Screen");
  EXPECT_EQ(host.entries[0].duration, "00:00:01.000");
  // The test calls no refresh here; RenameRecording itself brings the rows up to date.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Renamed.mp4"}));
}

TEST_F(RecordingsPanelTest, DeleteInTrashModeMovesTheFileToTheTrash) {
  // The delete mode follows this setting: with this value the question speaks of the Trash, with
  // the next test's value of permanent deletion.
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Qyol"));
  const std::string data = getenv("XDG_DATA_HOME");
  ASSERT_EQ(system(("mkdir -p '" + data + "'").c_str()), 0);
  const std::string clip = videos + "/gone.mp4";
  WriteFile(clip, "data");
  host.entries.push_back({clip, "", "Screen", ""});
  Open();
  panel->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  answer = 1;  // "Delete"
  panel->DeleteSelected();
  EXPECT_TRUE(AskedContains("Are you sure you want to move the file(s) to the Trash?"));
  EXPECT_FALSE(LFileExists(clip.c_str()));
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
  // The desktop's trash layout keeps the file under "files" and a record of the same name plus
  // ".trashinfo" under "info"; both must exist.
  EXPECT_TRUE(LFileExists((trash + "/files/gone.mp4").c_str()));
  EXPECT_TRUE(LFileExists((trash + "/info/gone.mp4.trashinfo").c_str()));
  EXPECT_TRUE(host.entries.empty());
  EXPECT_TRUE(Names().empty());
}

TEST_F(RecordingsPanelTest, DeleteWithoutTrashModeUnlinksAndCancelKeeps) {
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Qyox"));
  const std::string clip = videos + "/erased.mp4";
  WriteFile(clip, "data");
  Open();
  panel->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  answer = 2;  // "Cancel"
  panel->DeleteSelected();
  EXPECT_TRUE(LFileExists(clip.c_str()));
  // The row is still selected after the cancelled attempt, so the second call acts on the same
  // file.
  answer = 1;
  panel->DeleteSelected();
  EXPECT_TRUE(AskedContains("Are you sure you want to delete the file(s) permanently?"));
  EXPECT_FALSE(LFileExists(clip.c_str()));
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash/files/erased.mp4";
  EXPECT_FALSE(LFileExists(trash.c_str()));
}

}  // namespace
