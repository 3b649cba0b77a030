// The recordings list's sharing tools on the test X server: the selected
// files reach the upload steps with the service of the command (the share
// menu's entries included) and arrive at the cloud stand-in on 127.0.0.1;
// e-mail refuses several files and recordings of 10 MiB or more before any
// dialog. The destination chooser is scripted, as the main window would
// supply it.
// test-labels: x11 ffmpeg net
#include "app/share/sharing_actions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/library/recordings_panel.h"
#include "app/options/output_naming.h"
#include "app/share/export_settings.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"
#include "net/cloud_test_support.h"

namespace {

using namespace movra_cloud_testing;
using movra_testing::ReadCommand;

// The list's host: the sharing tools behind its hook, the tool buttons'
// states kept.
class Host : public MovraRecordingsHost, public MovraRecordingsLogStore {
 public:
  bool IsCapturing() override { return false; }
  void StartRecordingFromList() override {}
  void ShowToolButton(int command, bool available) override { buttons[command] = available; }
  std::string GetToolName(int) override { return "Upload"; }
  // The host is its own log store, so the panel gets a valid store whose Load reports nothing and
  // the rows come from the folders alone.
  MovraRecordingsLogStore* GetRecordingsLog() override { return this; }
  bool Load(std::vector<MovraLogEntry>&) override { return false; }
  bool Remove(const char*, bool* removed) override {
    *removed = false;
    return true;
  }
  bool Replace(const char*, const MovraLogEntry&) override { return true; }
  // The null check matters because the panel exists before the sharing tools do: OpenList builds
  // the panel first and TearDown drops the tools first.
  bool OnShareCommand(int command) override { return sharing && sharing->OnCommand(command); }
  bool CanShare() override { return true; }

  // Holds a reference to the panel, so it has to be reset before the panel is.
  std::unique_ptr<MovraSharingActions> sharing;
  std::map<int, bool> buttons;
};

class SharingActionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LTestApp("xcb");
    ASSERT_EQ(chdir("../../net"), 0);
    s_services = new CloudStandIn;
    ASSERT_TRUE(s_services->Start("movra-sharing-actions"));
    s_clips = s_services->folder + "/clips";
    mkdir(s_clips.c_str(), 0700);
    // One second of test picture at 10 frames a second. With errors as the only output and stderr
    // joined to stdout, an empty result means that ffmpeg had nothing to complain about.
    ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=160x120:r=10:d=1 -c:v libx264 "
                          "-pix_fmt yuv420p '" +
                          s_clips + "/clip.mp4' 2>&1"),
              "");
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(s_services->Leaks(), "");
    delete s_services;
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    // Named after the running test, so the recordings of one test do not turn up in the list of
    // another.
    m_videos = s_services->folder + "/videos-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string snaps = m_videos + "-snaps";
    mkdir(m_videos.c_str(), 0700);
    mkdir(snaps.c_str(), 0700);
    SettingsSetDefaultRecordFolder(m_videos.c_str());
    SettingsSetSnapshotFolder(snaps.c_str());
    // A fixed sort order makes the first file of a run predictable; the Dropbox test expects a.mp4
    // to be the one the chooser is asked about.
    ASSERT_TRUE(LUserSettingSetString("FindPlay", "LVColumn", "0"));
    ASSERT_TRUE(LUserSettingSetString("FindPlay", "LVAscending", "1"));
    ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "sl.dropbox-test-token"));
    // Boxes are answered here without being shown. Each is kept as its message, a bar and its
    // further text, which is why a test can look for "Email video|Your video is too large".
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      boxes.push_back(std::string(info.messageText) + "|" +
                      (info.informativeText.data ? info.informativeText.data : ""));
      // "All files" for several files.
      return 2;
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it goes first. The sharing tools refer to the panel and
    // the window, and the panel lives in the window, hence the order of the rest.
    LMessageBoxSetTestHook({});
    m_host.sharing.reset();
    m_panel.reset();
    if (m_root.IsWindow()) m_root.Destroy();
  }

  // A recording of the list: the clip, grown to size bytes when given.
  void AddRecording(const char* name, long size = 0) {
    const std::string path = m_videos + "/" + name;
    std::string command = "cp '" + s_clips + "/clip.mp4' '" + path + "'";
    // Growing with truncate appends zero bytes, so the file reaches an exact size while its start
    // is still the playable clip.
    if (size) command += " && truncate -s " + std::to_string(size) + " '" + path + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  void OpenList() {
    ASSERT_TRUE(m_root.CreateResizableWindow(900, 500));
    ASSERT_TRUE(m_root.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestWaitUntilPlaced(m_root));
    m_panel = std::make_unique<MovraRecordingsPanel>(&m_host);
    // With a null toolbar there is no button to open under, so the share menu is placed at the
    // pointer.
    m_host.sharing = std::make_unique<MovraSharingActions>(*m_panel, &m_root, nullptr);
    m_host.sharing->SetChooser(
        [this](LWindowHandle, ExportDialogSettings& settings, const char* title) { return Choose(settings, title); });
    m_panel->CreateInMainWindow(&m_root);
    m_panel->SetPanelRect(0, 0, 900, 500);
    m_panel->Refresh(true, false);
  }
  // Selects the rows of the names (and no other).
  void Select(const std::vector<std::string>& names) {
    // Rows are found by path because their positions depend on the sort order. The count at the
    // end catches a name that is missing from the list, which would otherwise leave a smaller
    // selection unnoticed.
    m_panel->DeselectAllListViewRows(MovraRecordingsPanel::kListId);
    for (int row = 0; row < m_panel->GetListViewRowCount(MovraRecordingsPanel::kListId); ++row)
      for (const std::string& name : names)
        if (m_panel->GetRowPath(row) == m_videos + "/" + name)
          m_panel->SetListViewRowSelected(MovraRecordingsPanel::kListId, row, true);
    ASSERT_EQ(m_panel->GetSelectedPaths().size(), names.size());
  }
  // Stands in for the chooser window. The title, type and file are recorded before the answer is
  // decided, so a cancelled call leaves its trace too.
  bool Choose(ExportDialogSettings& settings, const char* title) {
    titles.push_back(title);
    types.push_back(settings.type);
    chosenFiles.push_back(settings.uploadFilePath);
    if (!accept) return false;
    // An accepted call ends at Dropbox whatever service came in, since that is the service whose
    // token SetUp stores.
    settings.type = kExportTypeDropbox;
    snprintf(settings.dropbox.fileName, 260, "%s", dropboxName.c_str());
    return true;
  }
  // Counts boxes, not occurrences: a box that holds the text twice adds one.
  int Boxes(const std::string& part) const {
    int n = 0;
    for (const std::string& box : boxes) n += box.find(part) != std::string::npos;
    return n;
  }
  std::string AllBoxes() const {
    std::string all;
    for (const std::string& box : boxes) all += box + "\n";
    return all;
  }

  static CloudStandIn* s_services;
  static std::string s_clips;
  std::string m_videos;
  Host m_host;
  LWindow m_root;
  std::unique_ptr<MovraRecordingsPanel> m_panel;
  std::vector<std::string> boxes, titles, chosenFiles;
  std::vector<int> types;
  bool accept = true;
  std::string dropboxName = "shared.mp4";
};
CloudStandIn* SharingActionsTest::s_services;
std::string SharingActionsTest::s_clips;

TEST_F(SharingActionsTest, DropboxUploadsTheSelectedRecordings) {
  AddRecording("a.mp4");
  AddRecording("b.mp4");
  AddRecording("c.mp4");
  OpenList();
  // The sharing tools are offered.
  EXPECT_TRUE(m_host.buttons[2709]);
  EXPECT_TRUE(m_host.buttons[2710]);
  Select({"a.mp4", "c.mp4"});
  dropboxName = "holiday-a.mp4";
  m_panel->OnCommand(kListCommandDropbox, 0);
  // One question, one chooser for both files, then the summary.
  EXPECT_EQ(Boxes("More than one file is selected for upload."), 1) << AllBoxes();
  // A single title for two files shows that the chooser ran once for the whole run, and it was
  // given the first path only.
  EXPECT_EQ(titles, std::vector<std::string>{"Multiple Files"});
  EXPECT_EQ(types, std::vector<int>{kExportTypeDropbox});
  EXPECT_EQ(chosenFiles, std::vector<std::string>{m_videos + "/a.mp4"});
  EXPECT_EQ(Boxes("Successfully uploaded 2 of 2 files"), 1) << AllBoxes();
  const std::string stored = s_services->folder + "/dropbox/";
  const std::string sha = ReadCommand("sha256sum '" + s_clips + "/clip.mp4' | cut -c1-64");
  // The name from the chooser goes to the first file; the second is stored under its own name,
  // c.mp4. Equal hashes show that both arrived whole.
  EXPECT_EQ(ReadCommand("sha256sum '" + stored + "holiday-a.mp4' | cut -c1-64"), sha);
  EXPECT_EQ(ReadCommand("sha256sum '" + stored + "c.mp4' | cut -c1-64"), sha);
  EXPECT_FALSE(LFileExists((stored + "b.mp4").c_str()));
  EXPECT_FALSE(m_host.sharing->busy);
  EXPECT_EQ(m_host.sharing->uploadService, 0);
}

TEST_F(SharingActionsTest, EveryShareMenuEntryUploadsToItsService) {
  AddRecording("clip.mp4");
  OpenList();
  Select({"clip.mp4"});
  accept = false;  // the chooser is cancelled: the run ends without a word
  std::vector<std::string> texts;
  int iconless = 0;
  for (size_t entry = 0; entry < ShareMenuEntries().size(); ++entry) {
    bool picked = false;
    QTimer pick;
    // The timer works from the event loop that runs while the menu is open. It picks entry number
    // "entry" once, and picked keeps a later tick from triggering a second action.
    QObject::connect(&pick, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || picked || !menu->isVisible()) return;
      picked = true;
      const QList<QAction*> actions = menu->actions();
      // Texts and pictures are the same on each round, so they are gathered in the first one only.
      if (entry == 0)
        for (QAction* action : actions) {
          texts.push_back(action->text().toStdString());
          iconless += action->icon().isNull();
        }
      if (entry < size_t(actions.size())) actions[qsizetype(entry)]->trigger();
      menu->close();
    });
    pick.start(20);
    // A menu closed by another window before it was seen opens again.
    for (int attempt = 0; attempt < 5 && !picked; ++attempt) m_panel->OnCommand(kListCommandShareMenu, 0);
    pick.stop();
    ASSERT_TRUE(picked);
    // The chooser may be reached only after the menu command has returned, so the round ends when
    // its own call has been recorded: one after entry 0, five after entry 4.
    ASSERT_TRUE(LTestRunUntil([&] { return types.size() == entry + 1; }, 30000)) << entry;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Share the selected recordings and snapshots on YouTube",
                                             "Share the selected recordings and snapshots on Flickr",
                                             "Share the selected recordings and snapshots on Vimeo",
                                             "Share the selected recordings and snapshots on Dropbox",
                                             "Share the selected recordings and snapshots on GoogleDrive"}));
  EXPECT_EQ(iconless, 0);
  // In menu order the commands 1021, 1023, 1027, 1026 and 1025 become the services 5, 9, 15, 12
  // and 13; this checks that each arrives at the chooser as the matching export type.
  EXPECT_EQ(types, (std::vector<int>{kExportTypeYouTube, kExportTypeFlickr, kExportTypeVimeo, kExportTypeDropbox,
                                     kExportTypeGoogleDrive}));
  for (const std::string& title : titles) EXPECT_EQ(title, "Upload  clip.mp4");
  for (const std::string& file : chosenFiles) EXPECT_EQ(file, m_videos + "/clip.mp4");
  EXPECT_TRUE(boxes.empty()) << AllBoxes();

  // The entry that is not cancelled uploads.
  accept = true;
  dropboxName = "from-menu.mp4";
  m_panel->OnCommand(kListCommandDropbox, 0);
  EXPECT_TRUE(LFileExists((s_services->folder + "/dropbox/from-menu.mp4").c_str()));
  EXPECT_EQ(Boxes("Successfully uploaded 1 of 1 files"), 1) << AllBoxes();
}

TEST_F(SharingActionsTest, WithoutAChooserUploadingIsNotAvailable) {
  AddRecording("clip.mp4");
  OpenList();
  Select({"clip.mp4"});
  // An empty function tests false, which is how UploadSelected tells that there is no chooser.
  m_host.sharing->SetChooser({});
  m_panel->OnCommand(kListCommandUpload, 0);
  EXPECT_EQ(Boxes("Uploading is not available"), 1) << AllBoxes();
  EXPECT_EQ(Boxes("Successfully"), 0) << AllBoxes();
  EXPECT_TRUE(titles.empty());
}

TEST_F(SharingActionsTest, EmailRefusesSeveralFilesAndTheLimitBeforeAnyDialog) {
  // The two sizes sit on either side of the limit: 10 * 1024 * 1024 is refused and one byte less
  // is accepted.
  AddRecording("large.mp4", 10485760);
  AddRecording("small.mp4", 10485759);
  OpenList();
  // Asks the X server for visible windows with exactly this title. The answer is one window id per
  // line, and an empty string when there is none.
  const auto dialogs = [] {
    return ReadCommand("xdotool search --onlyvisible --name '^Send Email$' 2>/dev/null");
  };
  Select({"large.mp4", "small.mp4"});
  m_panel->OnCommand(kListCommandEmail, 0);
  EXPECT_EQ(Boxes("You have selected multiple attachments.\r\nEmail can only have a single attachment."), 1)
      << AllBoxes();
  Select({"large.mp4"});
  m_panel->OnCommand(kListCommandEmail, 0);
  EXPECT_EQ(Boxes("Email video|Your video is too large (more than 10MB) for email."), 1) << AllBoxes();
  EXPECT_EQ(dialogs(), "");
  // One byte less: the "Send Email" dialog opens; Escape closes it unsent.
  Select({"small.mp4"});
  // The dialog holds up the OnCommand call below until it closes, so the timer has to be set up
  // before that call and act from inside it. The first tick that finds the window sends Escape;
  // later ticks count, and 600 of them at 100 ms make the minute.
  bool seen = false;
  int waited = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (seen) {
      // Keys another window took: the dialog is closed after a minute, so
      // that the test ends.
      if (++waited > 600)
        for (QWidget* top : QApplication::topLevelWidgets())
          if (top->isVisible() && top->windowTitle() == "Send Email") top->close();
      return;
    }
    const std::string found = dialogs();
    if (found.empty()) return;
    seen = true;
    // Several ids can be found; the keys go to the first line's window.
    LTestXdotool("windowactivate --sync " + found.substr(0, found.find('\n')) + " key --clearmodifiers Escape");
  });
  watch.start(100);
  m_panel->OnCommand(kListCommandEmail, 0);
  watch.stop();
  EXPECT_TRUE(seen);
  // Both boxes come from the two refusals above; the accepted file adds none.
  EXPECT_EQ(boxes.size(), 2u) << AllBoxes();
}

}  // namespace
