// The main window's offers of the maker's other programs and its own
// pop-up on the test X server, used as a user uses them: the info bar's
// "Get the Video Converter" and "Get the Video Editor", the Suite tab's
// buttons and the recordings list's converter suggestion start the program
// they name (stand-ins on PATH that log their start); a click on the tray's
// own pop-up (no notification service on the session bus) opens what the
// desktop's notification would open.
// test-labels: x11 pulse
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/library/recordings_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/info_bar.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// One private session bus for the whole program, without a notification
// service: the toolkit connects to the session bus once and keeps it.
class PrivateBus {
 public:
  PrivateBus() {
    address = StartPrivateBus(&pid);
    if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~PrivateBus() {
    if (pid > 0) kill(pid, SIGTERM);
  }
  std::string address;
  pid_t pid = -1;
};

PrivateBus& Bus() {
  static PrivateBus bus;
  return bus;
}

constexpr const char* kConverter = "convra-video-converter";
constexpr const char* kEditor = "vidora-video-editor";

class RelatedProgramsTest : public MainWindowTestBase {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Bus().address.empty()) << "no private session bus";
    SetUpMainWindowTest("movra-main-related",
                        {{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}, {"ShowFloatingControl", "0"}});
    // The toolkit's own boxes (a related program that is not installed).
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      guiBoxes.push_back(std::string(info.messageText) + ": " +
                         (info.informativeText.data ? info.informativeText.data : ""));
      return 1;
    });
    bin = home + "/bin";
    log = home + "/started.log";
    mkdir(bin.c_str(), 0700);
    // The file opener: logs what it was asked to open.
    WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf 'open %s\\n' \"$@\" >> '" + log + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0700);
    oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override {
    MainWindowTestBase::TearDown();
    LMessageBoxSetTestHook(nullptr);
    setenv("PATH", oldPath.c_str(), 1);
  }
  // A stand-in for the maker's program name on PATH: it logs its start.
  void Install(const char* name) {
    const std::string path = bin + "/" + name;
    WriteFile(path, std::string("#!/bin/sh\necho 'started ") + name + "' >> '" + log + "'\n");
    chmod(path.c_str(), 0700);
  }
  void Open() { OpenMainWindow(window); }
  // The log's lines once it holds count of them (or after 15 s).
  std::string WaitLog(size_t count) {
    LTestRunUntil(
        [&] {
          const std::string text = ReadFile(log);
          return size_t(std::count(text.begin(), text.end(), '\n')) >= count;
        },
        15000);
    // A little longer: a second start that should not come shows too.
    LTestRunUntil([] { return false; }, 300);
    return ReadFile(log);
  }

  static void ClickAt(const QPoint& at) {
    const std::string point = std::to_string(at.x()) + " " + std::to_string(at.y());
    LTestXdotool((QCursor::pos() == at ? "mousemove " : "mousemove --sync ") + point + " click 1");
  }
  void ClickToolBar(int x, int y) {
    QWidget* view = window->GetToolBar().GetPrivate()->GetView();
    const double scale = window->GetBackingScale() > 0 ? window->GetBackingScale() : 1;
    ClickAt(view->mapToGlobal(QPoint(int(x / scale), int(y / scale))));
  }
  // Chooses the toolbar tab named tab and clicks its button labelled label.
  void ClickToolBarButton(const std::string& tab, const std::string& label) {
    LTabbedToolBarPrivate& p = *window->GetToolBar().GetPrivate();
    p.LayoutTabs();
    int index = -1;
    for (size_t t = 0; t < p.tabs.size(); ++t)
      if (p.tabs[t].name == tab && !(p.tabs[t].flags & 0x02)) index = int(t);
    ASSERT_GE(index, 0) << tab;
    if (window->GetToolBar().GetSelectedTab() != index) {
      const LTabbedToolBarTab& shown = p.tabs[size_t(index)];
      ClickToolBar(shown.x + shown.width / 2, (p.topInset + p.tabRow) / 2);
      ASSERT_TRUE(LTestRunUntil([&] { return window->GetToolBar().GetSelectedTab() == index; }, 5000)) << tab;
    }
    p.LayoutButtons();
    for (const LTabbedToolBarButton& button : p.tabs[size_t(index)].buttons) {
      if (button.label != label) continue;
      ASSERT_TRUE(button.inRow && !button.hidden && !button.disabled) << label;
      ClickToolBar(button.x + button.width / 2, button.y + button.height / 2);
      return;
    }
    FAIL() << "no button " << label << " on " << tab;
  }
  // The info bar's shown message ("" when it is hidden).
  std::string InfoBarMessage() {
    LInfoBar* bar = window->GetInfoBar();
    QWidget* view = window->GetControlView(kCtlInfoBar);
    return bar && view && view->isVisible() && bar->IsShown() ? bar->GetMessage() : std::string();
  }
  // Clicks the shown info bar's button titled title.
  void ClickInfoBarButton(const std::string& title) {
    LInfoBar* bar = window->GetInfoBar();
    QWidget* view = window->GetControlView(kCtlInfoBar);
    int found = -1;
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          found = -1;
          if (InfoBarMessage().empty()) return false;
          for (int i = 0; i < 3; ++i)
            if (bar->GetButton(i).text == title && !bar->GetButton(i).area.IsEmpty()) found = i;
          return found >= 0;
        },
        10000))
        << "no button " << title << " in the info bar";
    const LRectangle area = bar->GetButton(found).area;
    ClickAt(view->mapToGlobal(QPoint((area.left + area.right) / 2, (area.top + area.bottom) / 2)));
  }

  std::string bin, log, oldPath;
  std::vector<std::string> guiBoxes;
};

TEST_F(RelatedProgramsTest, EachOfferStartsTheProgramItNames) {
  Install(kConverter);
  Install(kEditor);
  Open();
  const struct {
    const char* how;
    std::function<void()> give;
    const char* started;
  } cases[] = {
      {"the info bar's \"Get the Video Converter\"",
       [&] {
         ASSERT_TRUE(LUserSettingSetString("Settings", "Runs", "2"));
         ASSERT_TRUE(LUserSettingSetString("InfoBar", "ShowZelvorAd", "1"));
         window->ShowRelatedProgramOffer();
         ClickInfoBarButton("Get the Video Converter");
       },
       kConverter},
      {"the info bar's \"Get the Video Editor\"",
       [&] {
         ASSERT_TRUE(LUserSettingSetString("Settings", "Runs", "7"));
         ASSERT_TRUE(LUserSettingSetString("InfoBar", "ShowZelvorAd", "0"));
         ASSERT_TRUE(LUserSettingSetString("InfoBar", "RunsNextShow", "7"));
         window->ShowRelatedProgramOffer();
         ClickInfoBarButton("Get the Video Editor");
       },
       kEditor},
      {"the Suite tab's \"Video Converter\"", [&] { ClickToolBarButton("Suite", "Video Converter"); }, kConverter},
      {"the Suite tab's \"Video Editor\"", [&] { ClickToolBarButton("Suite", "Video Editor"); }, kEditor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    unlink(log.c_str());
    c.give();
    EXPECT_EQ(WaitLog(1), std::string("started ") + c.started + "\n");
  }
  EXPECT_TRUE(guiBoxes.empty()) << guiBoxes[0];
}

// The recordings list suggests the video converter for a selected file of
// 10 MiB or more, at most once in 1201600 seconds and only while the
// converter is missing; its "Try it Now" reaches the same program as the
// Suite tab's "Video Converter" (which says the same while it is missing).
TEST_F(RelatedProgramsTest, TheConverterSuggestionOffersTheSameConverter) {
  char folder[260] = {};
  SettingsGetDefaultRecordFolder(folder);
  ReadCommand(std::string("mkdir -p '") + folder + "'");
  ASSERT_TRUE(LFolderExists(folder)) << folder;
  const std::string big = std::string(folder) + "/big.mp4", small = std::string(folder) + "/small.mp4";
  for (const auto& [path, size] : {std::pair<std::string, off_t>{big, 10485760}, {small, 10485759}}) {
    WriteFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
  }
  Open();
  window->ShowRecordingsView(true);
  MovraRecordingsPanel* list = nullptr;
  auto select = [&](const char* name) {
    int row = -1;
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          list = window->GetRecordingsListPanel();
          if (!list) return false;
          for (int r = 0; r < list->GetListViewRowCount(MovraRecordingsPanel::kListId); ++r) {
            char text[260] = {};
            list->GetListViewItemText(MovraRecordingsPanel::kListId, r, 0, text);
            if (std::string(text) == name) row = r;
          }
          return row >= 0;
        },
        30000))
        << name;
    list->DeselectAllListViewRows(MovraRecordingsPanel::kListId);
    list->SelectListViewRow(MovraRecordingsPanel::kListId, row);
    list->UpdateControls();
  };
  constexpr const char* kSuggestion = "Large video files? Convert them to smaller ones with the video converter.";
  const std::string now = std::to_string(int64_t(time(nullptr)));
  const std::string longAgo = std::to_string(int64_t(time(nullptr)) - 1201600);
  // Each row: the stamp stored before, the file selected, the tool, and
  // whether the suggestion shows.
  const struct {
    const char* stamp;
    const char* file;
    const char* tool;
    bool shown;
  } cases[] = {
      {"0", "small", "Video Folder", false},  {"0", "big", "Video Folder", true}, {now.c_str(), "big", "Edit", false},
      {longAgo.c_str(), "big", "Edit", true}, {"0", "big", "Edit", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " by " + c.tool + " after " + c.stamp);
    if (LInfoBar* bar = window->GetInfoBar()) bar->Hide();
    ASSERT_TRUE(LTestRunUntil([&] { return InfoBarMessage().empty(); }, 5000));
    ASSERT_TRUE(LUserSettingSetString("Settings", "ConverterSuggestionTime", c.stamp));
    select(c.file);
    ClickToolBarButton("Recordings", c.tool);
    // The tool's own step (the folder or the file opened) shows first.
    ASSERT_TRUE(LTestRunUntil([&] { return ReadFile(log).find("open ") != std::string::npos; }, 10000));
    unlink(log.c_str());
    LTestRunUntil([&] { return InfoBarMessage() == kSuggestion; }, c.shown ? 10000 : 1000);
    EXPECT_EQ(InfoBarMessage() == kSuggestion, c.shown) << InfoBarMessage();
    if (c.shown) {
      EXPECT_GE(LUserSettingGetInt("Settings", "ConverterSuggestionTime", 0), int(time(nullptr)) - 60);
    }
  }
  // "Maybe Later" closes the bar.
  ClickInfoBarButton("Maybe Later");
  EXPECT_TRUE(LTestRunUntil([&] { return InfoBarMessage().empty(); }, 10000));
  // "Try it Now" without the converter: the Suite tab's answer.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ConverterSuggestionTime", "0"));
  select("big");
  ClickToolBarButton("Recordings", "Video Folder");
  ClickInfoBarButton("Try it Now");
  ASSERT_TRUE(LTestRunUntil([&] { return guiBoxes.size() == 1; }, 10000));
  ClickToolBarButton("Suite", "Video Converter");
  ASSERT_TRUE(LTestRunUntil([&] { return guiBoxes.size() == 2; }, 10000));
  EXPECT_NE(guiBoxes[0].find("Convra Video Converter is not available."), std::string::npos) << guiBoxes[0];
  EXPECT_EQ(guiBoxes[0], guiBoxes[1]);
  // Shown while it was missing, then installed: "Try it Now" starts it.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ConverterSuggestionTime", "0"));
  ClickToolBarButton("Recordings", "Video Folder");
  ASSERT_TRUE(LTestRunUntil([&] { return InfoBarMessage() == kSuggestion; }, 10000));
  Install(kConverter);
  unlink(log.c_str());
  ClickInfoBarButton("Try it Now");
  EXPECT_EQ(WaitLog(1), std::string("started ") + kConverter + "\n");
  // Installed: no suggestion any more.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ConverterSuggestionTime", "0"));
  if (LInfoBar* bar = window->GetInfoBar()) bar->Hide();
  ClickToolBarButton("Recordings", "Video Folder");
  LTestRunUntil([&] { return !InfoBarMessage().empty(); }, 1000);
  EXPECT_EQ(InfoBarMessage(), "");
  EXPECT_EQ(guiBoxes.size(), 2u);
}

// Without a notification service the tray's own pop-up tells of a
// finished recording and of a snapshot; a click on it opens the file, as a
// click on the desktop's notification does.
TEST_F(RelatedProgramsTest, AClickOnTheTraysPopUpOpensTheRecordingOrTheSnapshot) {
  ASSERT_EQ(ReadCommand("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                        "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications"),
            "(false,)\n")
      << "a notification service runs on the test's bus";
  LTestTray tray;
  ASSERT_TRUE(LTestRunUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000)) << "no tray";
  // After a stop the steps tell of the recording by a notification (not
  // the info bar's "Recording successful.").
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxYt0m"));
  Open();
  ASSERT_TRUE(window->HasStatusItem());
  // The pop-up shown on the screen, once it is.
  auto popUp = [] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && strcmp(top->metaObject()->className(), "QBalloonTip") == 0) return top;
    return static_cast<QWidget*>(nullptr);
  };
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a recording",
       [&] {
         window->SendCommand(kCmdRecordButton);
         ASSERT_TRUE(WaitRecording(*window, true));
         ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1500; }, 20000));
         window->SendCommand(kCmdStopButton);
         ASSERT_FALSE(WaitRecordingFinished(*window, home).empty());
       }},
      {"a snapshot", [&] { window->SendCommand(kCmdSnapshot); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log.c_str());
    c.make();
    QWidget* shown = nullptr;
    ASSERT_TRUE(LTestRunUntil([&] { return (shown = popUp()) != nullptr; }, 20000)) << "no pop-up" << [&] {
      std::string all = " (shown: " + InfoBarMessage() + "; windows:";
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) all += std::string(" ") + top->metaObject()->className();
      return all + ")";
    }();
    LTestWaitUntilSteady(shown);
    const std::string target = window->GetNotificationTarget();
    ASSERT_FALSE(target.empty());
    ASSERT_TRUE(LFileExists(target.c_str())) << target;
    if (std::string(c.what) == "a recording") KeepScreenshot("tray-pop-up-after-a-recording");
    ClickAt(shown->mapToGlobal(shown->rect().center()));
    EXPECT_TRUE(LTestRunUntil([&] { return popUp() == nullptr; }, 10000)) << "the pop-up stayed";
    // The desktop's opener gets the file (the player or the viewer it
    // starts for that kind of file).
    EXPECT_EQ(WaitLog(1), "open " + target + "\n");
    // The click is used up.
    EXPECT_STREQ(window->GetNotificationTarget(), "");
  }
  // A click on the icon while the pop-up shows asks for the menu only; the
  // toolkit reports it as a click on the pop-up as well.
  unlink(log.c_str());
  window->SendCommand(kCmdSnapshot);
  ASSERT_TRUE(LTestRunUntil([&] { return popUp() != nullptr; }, 20000)) << "no pop-up";
  ClickAt(window->GetStatusItemGeometry().center());
  EXPECT_TRUE(LTestRunUntil(
      [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
      },
      10000))
      << "no menu";
  LTestXdotool("key Escape");
  LTestRunUntil([] { return false; }, 1500);
  EXPECT_EQ(ReadFile(log), "") << "the click on the icon opened the snapshot";
}

}  // namespace
