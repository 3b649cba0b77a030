// The recordings list's hand-over of files to the desktop's programs, from
// the main window on the test X server: Burn (Ctrl+B, the toolbar button and
// the list's context menu) starts the disc-writing program that a desktop
// entry of the test's XDG_DATA_DIRS names (its Exec is a script that records
// its arguments), and without one a box names what to install; Edit (Ctrl+E,
// the context menu) opens each file in the desktop's program (a stand-in
// xdg-open); Convert (Ctrl+C) opens the list's convert menu. What the desktop
// cannot open (the Video Folder button with an opener that finds no
// program) is told in a box, and Video To Text on a recording without
// speech says so and writes no text file.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/library/library_test_support.h"
#include "app/library/recordings_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/options/output_naming.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// One entry of a pop-up menu as the user sees it.
struct SeenItem {
  std::string text;
  bool enabled;
};

class FileActions : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-file-actions");
    StoreRecordingPresets({{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}});
    char folder[260] = {};
    SettingsGetDefaultRecordFolder(folder);
    videos = folder;
    (void)LFile::CreateFolderTree(videos.c_str());  // false when it is there already
    ASSERT_TRUE(LFolderExists(videos.c_str()));
    for (const char* name : {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS", "DBUS_SESSION_BUS_ADDRESS"}) {
      const char* value = getenv(name);
      saved.emplace_back(name, value ? value : "");
    }
    // The desktop's programs: the test's own folders only.
    bin = home + "/bin";
    share = home + "/share";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_TRUE(LFile::CreateFolderTree((share + "/applications").c_str()));
    ASSERT_TRUE(LFile::CreateFolderTree((home + "/data/applications").c_str()));
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", share.c_str(), 1);
    setenv("PATH", (bin + ":" + saved[0].second).c_str(), 1);
    // Every box of the toolkit and of the main window, answered.
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      boxes.push_back(std::string(info.messageText) + ": " + info.informativeText.GetText());
      return 1;
    });
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    LMessageBoxSetTestHook({});
    LSetMessageBoxHook(nullptr);
    for (const auto& [name, value] : saved)
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    movra_testing::RemoveSpeechRecognizerStandIn();
  }

  // A script in bin that writes its arguments, one a line, to record and
  // exits with status after writing extra lines to its standard error.
  void AddRecorder(const std::string& name, const std::string& record, int status = 0, int errorLines = 0) {
    WriteFile(bin + "/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp' && mv '" + record + ".tmp' '" +
                                    record + "'\ni=0; while [ $i -lt " + std::to_string(errorLines) +
                                    " ]; do echo \"" + name + ": no program $i\" >&2; i=$((i+1)); done\nexit " +
                                    std::to_string(status) + "\n");
    ASSERT_EQ(chmod((bin + "/" + name).c_str(), 0755), 0);
  }
  // The lines a recorder wrote, once it has; the record is taken away.
  std::vector<std::string> WaitForRecord(const std::string& record) {
    std::vector<std::string> lines;
    if (!LTestRunUntil([&] { return LFileExists(record.c_str()); }, 30000)) return lines;
    const std::string text = ReadFile(record);
    unlink(record.c_str());
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  void AddDiscWriter(const std::string& folder, const std::string& name, const std::string& record) {
    AddRecorder("test-disc-writer", record);
    WriteFile(folder + "/applications/" + name,
              "[Desktop Entry]\nType=Application\nName=Test Disc Writer\nExec=test-disc-writer --burn %F\n"
              "Categories=AudioVideo;DiscBurning;\n");
  }
  // The main window on the recordings view with its two recordings, both
  // selected.
  MovraRecordingsPanel* OpenWithRecordings() {
    OpenMainWindow(window);
    window->ShowRecordingsView(true);
    MovraRecordingsPanel* list = nullptr;
    EXPECT_TRUE(LTestRunUntil(
        [&] {
          list = window->GetRecordingsListPanel();
          return list && list->GetListViewRowCount(MovraRecordingsPanel::kListId) == int(clips.size());
        },
        30000));
    if (list) list->OnCommand(1004, 0);  // Select All
    return list;
  }
  // Opens a pop-up menu with open() and answers it: what it showed, and the
  // entry whose text begins with choose triggered (none: closed).
  std::vector<SeenItem> AnswerMenu(const std::function<void()>& open, const std::string& choose = "") {
    std::vector<SeenItem> seen;
    bool done = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (done || !menu || !menu->isVisible()) return;
      done = true;
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        const std::string text = action->text().section('\t', 0, 0).toStdString();
        seen.push_back({text, action->isEnabled()});
        if (!choose.empty() && text.rfind(choose, 0) == 0) chosen = action;
      }
      menu->close();
      if (chosen) chosen->trigger();
    });
    watch.start();
    open();
    LTestRunUntil([&] { return done; }, 10000);
    watch.stop();
    return seen;
  }
  static bool Enabled(const std::vector<SeenItem>& items, const std::string& text) {
    for (const SeenItem& item : items)
      if (item.text == text) return item.enabled;
    ADD_FAILURE() << "no menu entry \"" << text << "\"";
    return false;
  }
  void MakeClips() {
    for (const char* name : {"first.mp4", "second.webm"}) {
      clips.push_back(videos + "/" + name);
      WriteFile(clips.back(), "recorded pictures");
    }
    std::sort(clips.begin(), clips.end());
  }

  std::string home, videos, bin, share;
  std::vector<std::pair<std::string, std::string>> saved;
  std::vector<std::string> clips, boxes;
  std::unique_ptr<MainDialog> window;
};

}  // namespace

TEST_F(FileActions, BurnStartsTheDesktopsDiscWriterWithTheSelectedFiles) {
  MakeClips();
  const std::string record = home + "/burned";
  AddDiscWriter(share, "test-disc-writer.desktop", record);
  std::vector<std::string> expected{"--burn"};
  expected.insert(expected.end(), clips.begin(), clips.end());
  std::sort(expected.begin(), expected.end());
  MovraRecordingsPanel* list = OpenWithRecordings();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(window->GetToolBar().IsButtonEnabled(2706));

  // The key.
  TypeKeys(*window, "ctrl+b");
  EXPECT_EQ(WaitForRecord(record), expected);
  // The toolbar's button.
  window->OnCommand(2706, 0);
  EXPECT_EQ(WaitForRecord(record), expected);
  // The list's context menu: "Burn to CD..." among Convert and Edit.
  const std::vector<SeenItem> items = AnswerMenu([&] { list->OnCommand(1016, 0); }, "Burn to CD...");
  EXPECT_TRUE(Enabled(items, "Convert..."));
  EXPECT_TRUE(Enabled(items, "Burn to CD..."));
  EXPECT_TRUE(Enabled(items, "Edit..."));
  EXPECT_EQ(WaitForRecord(record), expected);

  // Without a disc-writing program: a box says what to install, and
  // nothing is started. An entry of the user's own folder that hides the
  // system's one counts as none.
  WriteFile(home + "/data/applications/test-disc-writer.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
  boxes.clear();
  TypeKeys(*window, "ctrl+b");
  ASSERT_TRUE(LTestRunUntil([&] { return !boxes.empty(); }, 10000)) << "nothing said";
  EXPECT_EQ(boxes[0].rfind("Burn: No disc-writing program is installed. Install one", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("\"brasero\""), std::string::npos) << boxes[0];
  LRunLoopPumpEvents();
  EXPECT_FALSE(LFileExists(record.c_str()));

  // Nothing selected: the button is not available, nor the menu's entries.
  list->DeselectAllListViewRows(MovraRecordingsPanel::kListId);
  list->OnCommand(1017, 0);
  for (int command : {2706, 2707, 2708}) EXPECT_FALSE(window->GetToolBar().IsButtonEnabled(command)) << command;
  const std::vector<SeenItem> none = AnswerMenu([&] { list->OnCommand(1016, 0); });
  for (const char* text : {"Convert...", "Burn to CD...", "Edit..."}) EXPECT_FALSE(Enabled(none, text)) << text;
}

TEST_F(FileActions, EditOpensEachFileAndConvertOpensTheConvertMenu) {
  MakeClips();
  const std::string record = home + "/opened";
  AddRecorder("xdg-open", record);
  MovraRecordingsPanel* list = OpenWithRecordings();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(window->GetToolBar().IsButtonEnabled(2708));
  // Ctrl+E: each file in the desktop's program for it, one opener a file.
  list->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  const std::string first = list->GetSelectedPaths().at(0);
  TypeKeys(*window, "ctrl+e");
  EXPECT_EQ(WaitForRecord(record), (std::vector<std::string>{"file://" + first}));
  // The context menu's "Edit...".
  (void)AnswerMenu([&] { list->OnCommand(1016, 0); }, "Edit...");
  EXPECT_EQ(WaitForRecord(record), (std::vector<std::string>{"file://" + first}));

  // Ctrl+C: the list's convert menu, its video and audio conversions.
  const std::vector<SeenItem> items = AnswerMenu([&] { TypeKeys(*window, "ctrl+c"); });
  EXPECT_TRUE(Enabled(items, "Video"));
  EXPECT_TRUE(Enabled(items, "Audio"));
  // The main window's convert menu (the Save As drop-down), not another.
  std::vector<std::string> titles;
  for (const LStatusMenuItem& item : window->GetLastPopupMenu()) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Video >", "Audio >"}));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The Video Folder button on a desktop whose opener finds no program: a
// box says what could not be opened and what to install.
TEST_F(FileActions, AFolderNothingOpensIsToldInABox) {
  MakeClips();
  const std::string record = home + "/opened";
  AddRecorder("xdg-open", record, 3, 18);
  // No file manager on the session bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
  MovraRecordingsPanel* list = OpenWithRecordings();
  ASSERT_NE(list, nullptr);
  window->OnCommand(2704, 0);
  ASSERT_TRUE(LTestRunUntil([&] { return !boxes.empty(); }, 30000)) << "nothing said";
  EXPECT_EQ(boxes[0].rfind("Cannot Open Folder: The folder \"" + videos + "\" could not be opened", 0), 0u)
      << boxes[0];
  EXPECT_NE(boxes[0].find("Install a file manager"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("xdg-open: no program 17"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes.size(), 1u);
}

// Video To Text on a recording without a word: no empty "<name>.txt"
// beside it, and a box says that no speech was found.
TEST_F(FileActions, VideoToTextWithoutSpeechSaysSoAndWritesNothing) {
  ASSERT_TRUE(movra_testing::InstallSpeechRecognizerStandIn(home));
  setenv("MOVRA_FAKE_SPEECH", "", 1);
  const std::string clip = videos + "/tone.mp4";
  ASSERT_EQ(MakeRedToneClip(clip), "");
  clips = {clip};
  MovraRecordingsPanel* list = OpenWithRecordings();
  ASSERT_NE(list, nullptr);
  window->OnCommand(2729, 0);
  ASSERT_TRUE(LTestRunUntil([&] { return !boxes.empty(); }, 60000)) << "nothing said";
  EXPECT_EQ(boxes[0], "Video To Text: No speech was found in \"tone.mp4\", so no text file was written.");
  EXPECT_FALSE(LFileExists((videos + "/tone.txt").c_str()));
}
