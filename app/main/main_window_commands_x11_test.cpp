// Every command of the main window's menu bar, toolbar (all tabs, the
// drop-downs they open), the preview's context menu and the status-bar
// menu, walked through the window on the test X server: the menus and the
// toolbar are read as the window built them, each item is chosen as a user
// chooses it (the menu's own action, a click on the toolbar button), and
// the walk fails on any enabled item that does nothing. "Does something"
// is what a user could see or find afterwards: a window, dialog, menu or
// tip opened; a setting or a file written; the recording, the view, the
// tab, the effect section, the window's state or the info bar changed; a
// page handed to the browser. Besides, no item may end in the window's
// fallback for commands it has no handler for.
//
// Then the behaviours behind some of those items, one by one: the area
// presets, the filters (stored and recorded), the convert menu, the Help
// tab's pages with and without an address, the ongoing-recording tip, the
// hints and the tutorial banner, and the recording area panel's effects.
// test-labels: x11 pulse ffmpeg
// test-shards: 13
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCursor>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/effects_ui/effect_panel.h"
#include "app/library/recordings_panel.h"
#include "app/main/after_stop_shown.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/main/tutorial_panel.h"
#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "app/panels/output_option_panel.h"
#include "app/panels/recording_area_panel.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/info_bar.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/window/file_panels.h"
#include "gui/window/menu.h"
#include "gui/window/message_box.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

using WalkedWindow = CommandLoggingWindow;

// An item of a menu as it was shown.
struct MenuItem {
  int32_t command = 0;
  std::string title;
  bool enabled = false;
  bool checked = false;
  std::string tooltip;
  QAction* action = nullptr;
  // The window the menu sends its commands to.
  LWindow* owner = nullptr;
};

void ReadLeaves(QMenu* menu, const std::string& path, std::vector<MenuItem>& out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const std::string title = a->text().section('\t', 0, 0).toStdString();
    if (QMenu* sub = a->menu()) {
      ReadLeaves(sub, path + title + " > ", out);
      continue;
    }
    out.push_back({a->data().toInt(), path + title, a->isEnabled() && menu->isEnabled(), a->isChecked(),
                   a->toolTip() != a->text() ? a->toolTip().toStdString() : std::string(), a,
                   LCocoaMenuImpl::windowOfMenu(menu)});
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The names and sizes of a folder's files (recursively, one level).
std::string ListFolder(const std::string& folder) {
  std::string out;
  if (DIR* dir = opendir(folder.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      struct stat st {};
      stat((folder + "/" + n).c_str(), &st);
      out += n + ":" + std::to_string(S_ISDIR(st.st_mode) ? -1 : int64_t(st.st_size)) + "\n";
    }
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// What a user can see of the program or find on disk.
struct Observed {
  std::map<std::string, std::string> fields;
  std::string Differs(const Observed& other) const {
    for (const auto& [key, value] : fields) {
      auto it = other.fields.find(key);
      if (it == other.fields.end() || it->second != value) return key;
    }
    return {};
  }
};

class CommandWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-command-walk");
    StoreRecordingPresets({{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}, {"FirstRun", "1"}});
    // The area presets' menu (the larger menu table) in the menu bar.
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxB4ml"));
    // Every host of the maker a page or a check may use: a closed port
    // here, so nothing leaves the machine and nothing waits long.
    for (const char* key : {"UpdateHost", "ComponentHost", "MainWebHost", "CompanyWebHost", "SecureWebHost",
                            "ReportHost", "HelpHost", "BugReportHost", "ForumHost"})
      ASSERT_TRUE(LUserSettingSetString("Services", key, "127.0.0.1:9"));
    // The browser: a script that logs what it was given.
    const std::string bin = home + "/bin";
    mkdir(bin.c_str(), 0700);
    opened = home + "/opened.txt";
    {
      std::ofstream script(bin + "/xdg-open");
      script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened << "'\n";
    }
    chmod((bin + "/xdg-open").c_str(), 0700);
    // The desktop's sound settings: a program that says it was started.
    {
      std::ofstream script(bin + "/pavucontrol");
      script << "#!/bin/sh\nprintf 'pavucontrol %s\\n' \"$*\" >> '" << opened << "'\n";
    }
    chmod((bin + "/pavucontrol").c_str(), 0700);
    path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return answer;
    });
    // The toolkit's own boxes and panels (outside the main window's).
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      boxes.push_back(std::string("box: ") + info.messageText);
      return answer;
    });
    LFileDialogSetTestHook([this](QFileDialog& dialog) {
      boxes.push_back("file panel: " + dialog.windowTitle().toStdString());
      if (!saveAs.empty()) dialog.selectFile(QString::fromStdString(saveAs));
      return acceptFileDialogs;
    });
    LCommandLinkDialog::testHook = [this](LCommandLinkDialog&) {
      boxes.push_back("choice");
      return -1;
    };
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [this] { Watch(); });
  }
  void TearDown() override {
    watcher.stop();
    ShutDownMainWindow(window);
    helper.reset();
    LSetMessageBoxHook(nullptr);
    LMessageBoxSetTestHook(nullptr);
    LFileDialogSetTestHook(nullptr);
    LCommandLinkDialog::testHook = nullptr;
    setenv("PATH", path.c_str(), 1);
  }

  void Open(int width = 1800, int height = 950) {
    const double began = Now();
    OpenMainWindow(window);
    fprintf(stderr, "opened in %.1f s\n", Now() - began);
    LTestXdotool("windowsize --sync " + WindowId(*window) + " " + std::to_string(width) + " " +
                 std::to_string(height));
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          int w = 0, h = 0;
          window->GetSize(&w, &h);
          return w == width;
        },
        10000));
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible()) {
        known.push_back(top);
        shown.push_back(top);
      }
    watcher.start();
  }

  // The watcher: what opens is noted and closed (a chosen popup item is
  // triggered instead), as a user would close it after seeing it.
  void Watch() {
    if (!watching) return;
    if (QWidget* popup = QApplication::activePopupWidget()) {
      auto* menu = qobject_cast<QMenu*>(popup);
      if (!menu) {
        seen.push_back("popup");
        popup->close();
        return;
      }
      std::vector<MenuItem> items;
      ReadLeaves(menu, "", items);
      if (pendingItem) {
        const int32_t wanted = pendingItem;
        pendingItem = 0;
        QAction* chosen = nullptr;
        for (const MenuItem& item : items)
          if (item.command == wanted) chosen = item.action;
        menu->hide();
        if (chosen) {
          chosen->trigger();
        } else {
          seen.push_back("the item " + std::to_string(wanted) + " was not in the menu");
        }
        return;
      }
      popupItems = items;
      seen.push_back("menu");
      fprintf(stderr, "  menu of %zu items\n", items.size());
      menu->close();
      return;
    }
    // What opens is noted at once; it is closed when it stays (a progress
    // window ends by itself), with Escape when a close does not take it,
    // and hidden last.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || top == window->GetNativeWindow() || top == helper.get()) continue;
      const std::string kind = top->metaObject()->className();
      const bool tip = kind.find("Tip") != std::string::npos || kind.find("Tutorial") != std::string::npos;
      if (!IsKnown(top) || !WasVisible(top)) {
        if (!IsKnown(top)) known.push_back(top);
        seen.push_back("window " + kind + " " + top->windowTitle().toStdString());
        fprintf(stderr, "  opened: %s \"%s\"%s\n", kind.c_str(), top->windowTitle().toUtf8().constData(),
                top->isModal() || top == QApplication::activeModalWidget() ? " (modal)" : "");
        if (!tip) opening.push_back({top, Now()});
        continue;
      }
    }
    shown.clear();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible()) shown.push_back(top);
    // One action at a time: each may run a loop of its own.
    opening.erase(std::remove_if(opening.begin(), opening.end(),
                                 [](const Opened& o) { return !o.window || !o.window->isVisible(); }),
                  opening.end());
    for (Opened& o : opening) {
      QPointer<QWidget> top = o.window;
      const double age = Now() - o.since;
      if (auto* files = qobject_cast<QFileDialog*>(top.data()); files && acceptFileDialogs && age > 0.5 && !o.closed) {
        o.closed = true;
        QMetaObject::invokeMethod(files, "accept");
        return;
      }
      if (age > 5) {
        top->hide();
        return;
      }
      if (age > 3 && !o.escaped) {
        o.escaped = true;
        LTestXdotool("key --window " + std::to_string(top->winId()) + " Escape");
        return;
      }
      if (age > 1.5 && !o.closed) {
        o.closed = true;
        top->close();
        return;
      }
    }
  }
  bool WasVisible(QWidget* top) {
    for (const QPointer<QWidget>& w : shown)
      if (w == top) return true;
    return false;
  }
  bool IsKnown(QWidget* top) {
    known.erase(std::remove_if(known.begin(), known.end(), [](const QPointer<QWidget>& k) { return !k; }),
                known.end());
    for (const QPointer<QWidget>& k : known)
      if (k == top) return true;
    return false;
  }
  // Nothing opened by the program stays up.
  bool Quiet() {
    for (const Opened& o : opening)
      if (o.window && o.window->isVisible()) return false;
    return !QApplication::activePopupWidget() && !QApplication::activeModalWidget();
  }

  Observed Observe(bool withActivation) {
    Observed o;
    QWidget* native = window->GetNativeWindow();
    std::string settings;
    for (const std::string& file : SplitLines(ListFolder(home + "/.config/movra")))
      settings += ReadAll(home + "/.config/movra/" + file.substr(0, file.rfind(':')));
    o.fields["settings"] = settings;
    char videos[260] = {}, snapshots[260] = {};
    SettingsGetDefaultRecordFolder(videos);
    SettingsGetSnapshotFolder(snapshots);
    o.fields["videos"] = ListFolder(videos);
    o.fields["snapshots"] = ListFolder(snapshots);
    o.fields["state"] = std::to_string(window->GetRecordingState()) + (window->IsCountdownBusy() ? "c" : "");
    o.fields["view"] = window->IsRecordingsViewShown() ? "recordings" : "recording";
    o.fields["tab"] = std::to_string(window->GetToolBar().GetSelectedTab());
    o.fields["effect"] = std::to_string(window->GetEffectPanel() ? window->GetEffectPanel()->GetOpenSection() : -1);
    o.fields["window"] = std::string(native && native->isVisible() ? "shown" : "hidden") +
                         (native && native->isMinimized() ? " minimised" : "") +
                         (native && native->isMaximized() ? " maximised" : "") +
                         (window->IsFullScreen() ? " full screen" : "") +
                         (window->IsCompactControlsShown() ? " compact" : "");
    if (withActivation) o.fields["active"] = QApplication::activeWindow() == native ? "main" : "other";
    LInfoBar* bar = window->GetInfoBar();
    o.fields["info"] = bar && bar->IsShown() ? bar->GetMessage() : "";
    o.fields["tip"] = QToolTip::isVisible() ? QToolTip::text().toStdString() : "";
    o.fields["tutorial"] = window->GetTutorialInvite() && window->GetTutorialInvite()->IsOpen() ? "open" : "";
    o.fields["browser"] = ReadAll(opened);
    o.fields["boxes"] = std::to_string(boxes.size());
    o.fields["seen"] = std::to_string(seen.size());
    return o;
  }

  // Back to the recording arrangement, idle, nothing open.
  void Restore() {
    pendingItem = 0;
    watching = true;
    if (!LTestRunUntil([&] { return Quiet(); }, 15000)) {
      QWidget* modal = QApplication::activeModalWidget();
      QWidget* popup = QApplication::activePopupWidget();
      fprintf(stderr, "  restore: not quiet: modal %s, popup %s\n", modal ? modal->metaObject()->className() : "-",
              popup ? popup->metaObject()->className() : "-");
      for (const Opened& o : opening)
        if (o.window && o.window->isVisible())
          fprintf(stderr, "  still open: %s \"%s\"\n", o.window->metaObject()->className(),
                  o.window->windowTitle().toUtf8().constData());
    }
    watching = false;
    if (window->IsRecording() || window->IsPaused() || window->IsCountdownBusy()) {
      // A short recording's warning is answered "stop anyway".
      answer = 1;
      window->OnCommand(kCmdStop, 0);
      EXPECT_TRUE(LTestRunUntil([&] { return !window->IsRecording() && !window->IsPaused(); }, 60000));
      LTestRunUntil([&] { return !window->GetRecorder().IsRecording(); }, 30000);
      answer = 2;
    }
    if (window->IsFullScreen() || window->IsFullScreenRecordingShown()) window->OnCommand(kCmdLeaveFullScreen, 0);
    QWidget* native = window->GetNativeWindow();
    if (!native->isVisible()) window->Show(true);
    if (native->isMinimized() || native->isMaximized()) native->showNormal();
    if (LInfoBar* bar = window->GetInfoBar(); bar && bar->IsShown()) bar->Hide();
    // No effect section open (its close box, as a user closes it).
    if (window->GetEffectPanel() && window->GetEffectPanel()->GetOpenSection() != EffectPanel::kNone)
      window->ApplyOutputEffectCommand(kOutputCmdCloseSection);
    if (window->IsRecordingsViewShown() || window->GetToolBar().GetSelectedTab() != 1) {
      window->GetToolBar().SelectTab(1);
      window->ShowRecordingsView(false);
    }
    QToolTip::hideText();
    LTestRunUntil([] { return false; }, 150);
  }

  // A window of the program in front of the main window, which is then not
  // the active one: a command that brings the main window forward shows.
  void PutHelperInFront() {
    if (!helper) {
      helper = std::make_unique<QWidget>();
      helper->setWindowTitle("walk helper");
      helper->resize(200, 120);
    }
    helper->showNormal();
    helper->raise();
    helper->activateWindow();
    if (!LTestRunUntil([&] { return QApplication::activeWindow() == helper.get(); }, 3000))
      LTestXdotool("windowactivate --sync " + std::to_string(helper->winId()));
    LTestRunUntil([&] { return QApplication::activeWindow() == helper.get(); }, 3000);
  }

  struct Step {
    std::string where;
    int32_t command = 0;
    std::function<void()> trigger;
    bool checked = false;      // a radio item already chosen: nothing has to change
    bool viaClick = false;     // a click activates the window by itself
    bool whileRecording = false;
    // Run after the window was brought back to its base state (the tab of
    // a toolbar button), before what is seen is noted.
    std::function<void()> prepare = nullptr;
    // A button of the info bar: the bar closes at every press, so what
    // counts is what the button does besides (a new message among it).
    bool offer = false;
  };

  // Runs one step; "" when the item did something, else what went wrong.
  std::string Run(const Step& step, std::vector<MenuItem>* opened = nullptr) {
    fprintf(stderr, "step: %s\n", step.where.c_str());
    const double began = Now();
    Restore();
    if (step.whileRecording) {
      window->OnCommand(kCmdRecord, 0);
      if (!WaitRecording(*window, true)) return "no recording to try it on";
    }
    const double restored = Now();
    if (step.prepare) step.prepare();
    if (!step.viaClick) PutHelperInFront();
    fprintf(stderr, "  restored in %.1f s, prepared in %.1f s\n", restored - began, Now() - restored);
    const size_t unhandled = window->GetUnhandledCommands().size();
    popupItems.clear();
    Observed before = Observe(!step.viaClick);
    // An offer's own message, still up or gone, is no change.
    const std::string offered = step.offer ? before.fields["info"] : std::string();
    if (step.offer) before.fields["info"] = "";
    const auto observeNow = [&] {
      Observed now = Observe(!step.viaClick);
      if (step.offer && now.fields["info"] == offered) now.fields["info"] = "";
      return now;
    };
    const double started = Now();
    watching = true;
    QTimer::singleShot(0, [trigger = step.trigger] { trigger(); });
    std::string changed;
    LTestRunUntil(
        [&] {
          changed = before.Differs(observeNow());
          return !changed.empty();
        },
        4000);
    // What it opened closes before the next step (late windows too).
    LTestRunUntil([] { return false; }, 300);
    if (!LTestRunUntil([&] { return Quiet(); }, 4000)) {
      QWidget* modal = QApplication::activeModalWidget();
      QWidget* popup = QApplication::activePopupWidget();
      fprintf(stderr, "  not quiet: modal %s \"%s\", popup %s, %zu open\n", modal ? modal->metaObject()->className() : "-",
              modal ? modal->windowTitle().toUtf8().constData() : "", popup ? popup->metaObject()->className() : "-",
              opening.size());
    }
    watching = false;
    fprintf(stderr, "  (%.1f s, %.1f s with the preparation)\n", Now() - started, Now() - began);
    if (opened) *opened = popupItems;
    const std::vector<uint32_t>& fallen = window->GetUnhandledCommands();
    for (size_t i = unhandled; i < fallen.size(); ++i)
      if (int32_t(fallen[i]) == step.command) return "reached no handler";
    fprintf(stderr, "  -> %s\n", changed.empty() ? "nothing" : changed.c_str());
    if (changed.empty() && !step.checked) return "did nothing";
    return {};
  }

  // A red window at place, above every window.
  static void ShowRed(QWidget& red, const QRect& place) {
    red.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    red.setStyleSheet("background-color: rgb(255, 0, 0);");
    red.setGeometry(place);
    red.show();
    ASSERT_TRUE(LTestRunUntil([&] { return red.windowHandle() && red.windowHandle()->isExposed(); }, 5000));
    LTestXdotool("windowmove --sync " + std::to_string(red.winId()) + " " + std::to_string(place.x()) + " " +
                 std::to_string(place.y()));
  }
  std::string Boxes() const {
    std::string all;
    for (const std::string& b : boxes) all += b + "\n";
    return all;
  }
  void ClickToolBar(int x, int y) {
    QWidget* view = window->GetToolBar().GetPrivate()->GetView();
    const double scale = window->GetBackingScale() > 0 ? window->GetBackingScale() : 1;
    ClickAt(view->mapToGlobal(QPoint(int(x / scale), int(y / scale))), 1);
  }
  // A click at a point of the screen. xdotool's synchronous move waits for
  // the pointer to move, which it does not when it is there already (the
  // wait then ends only at xdotool's own time-out, 15 s).
  // Button 0: only the move.
  static void ClickAt(const QPoint& at, int button) {
    const std::string point = std::to_string(at.x()) + " " + std::to_string(at.y());
    LTestXdotool((QCursor::pos() == at ? "mousemove " : "mousemove --sync ") + point +
                 (button ? " click " + std::to_string(button) : std::string()));
  }
  void SelectTab(int index) {
    LTabbedToolBarPrivate& p = *window->GetToolBar().GetPrivate();
    p.LayoutTabs();
    const LTabbedToolBarTab& tab = p.tabs[size_t(index)];
    ClickToolBar(tab.x + tab.width / 2, (p.topInset + p.tabRow) / 2);
    LTestRunUntil([&] { return window->GetToolBar().GetSelectedTab() == index; }, 5000);
  }

  std::string home, opened, path;
  std::vector<std::string> boxes;
  int answer = 2;
  std::unique_ptr<WalkedWindow> window;
  std::unique_ptr<QWidget> helper;
  QTimer watcher;
  struct Opened {
    QPointer<QWidget> window;
    double since = 0;
    bool closed = false, escaped = false;
  };
  std::vector<QPointer<QWidget>> known, shown;
  std::vector<Opened> opening;
  bool watching = false;
  std::vector<std::string> seen;
  std::vector<MenuItem> popupItems;
  int32_t pendingItem = 0;
  bool acceptFileDialogs = false;
  std::string saveAs;  // the file a file panel answers with (empty: its own)
};

// How the walk of the info bar's offers brings up the message that offers
// a button: each as the program shows it.
enum class OfferShown {
  kAfterRecording,       // "Recording successful."
  kAfterRecordingShare,  // the same in the variant that offers sharing
  kFloatingNotice,       // the floating controls' notice after a recording
  kConverterOffer,       // the maker's video converter
  kEditorOffer,          // the maker's video editor
  kNameHint,             // the default file name
  kNoCameraSound,        // a camera without sound (command 2614)
  kGifSaved,             // the recordings list saved a GIF
  kAudioSaved,           // the recordings list saved the sound
  kConverterSuggestion,  // the recordings list suggests the converter
};

// Every offer the walk presses, by command.
const struct WalkedOffer {
  int32_t command;
  OfferShown shown;
} kWalkedOffers[] = {
    {2606, OfferShown::kAfterRecording}, {1004, OfferShown::kAfterRecording}, {2368, OfferShown::kAfterRecordingShare},
    {2043, OfferShown::kFloatingNotice}, {2602, OfferShown::kConverterOffer}, {2600, OfferShown::kConverterOffer},
    {2603, OfferShown::kEditorOffer},    {2042, OfferShown::kNameHint},       {2374, OfferShown::kNoCameraSound},
    {2375, OfferShown::kNoCameraSound},  {2612, OfferShown::kGifSaved},       {2613, OfferShown::kGifSaved},
    {2610, OfferShown::kAudioSaved},     {2611, OfferShown::kAudioSaved},     {1030, OfferShown::kConverterSuggestion},
};

bool IsQuitTitle(const std::string& title) {
  const size_t last = title.rfind("> ");
  const std::string own = last == std::string::npos ? title : title.substr(last + 2);
  return own.rfind("Quit", 0) == 0;
}

// The walk in parts, each a test of its own, so that the parts run side
// by side: the menu bar's menus, the toolbar's tabs, the help button with
// the preview's menu, and the status-bar menu.
class CommandWalk : public CommandWalkTest {
 protected:
  void TearDown() override {
    printf("walked %zu items; disabled where they were walked:\n", walked.size());
    for (const std::string& s : skipped) printf("  %s\n", s.c_str());
    EXPECT_FALSE(walked.empty());
    if (window)
      for (const std::string& offer : window->GetUnlistedInfoBarOffers())
        failures.push_back("the info bar offered " + offer + ", which is not among the window's offers");
    EXPECT_TRUE(failures.empty()) << [&] {
      std::string all;
      for (const std::string& f : failures) all += "\n  " + f;
      return all;
    }();
    CommandWalkTest::TearDown();
  }

  void Check(const Step& step, std::vector<MenuItem>* openedItems = nullptr) {
    const std::string result = Run(step, openedItems);
    walked.push_back(step.where);
    if (!result.empty()) failures.push_back(step.where + " (" + std::to_string(step.command) + "): " + result);
    if (window->IsShutDown()) {
      // Closing the idle window without a tray quits: a new one for the
      // items after it.
      fprintf(stderr, "  the window quit: opened again\n");
      watcher.stop();
      window.reset();
      known.clear();
      shown.clear();
      opening.clear();
      Open();
    }
  }
  // A popup's items: each one's command as the menu delivers it once closed
  // (choosing it inside the open menu would run its handler inside the
  // watcher).
  void WalkPopup(const std::string& where, const std::vector<MenuItem>& items, bool viaClick,
                 const std::function<void()>& prepare = nullptr) {
    for (const MenuItem& item : items) {
      if (!item.enabled) {
        skipped.push_back(where + " > " + item.title);
        continue;
      }
      // To the window the menu sends it to (a list's menu to the list).
      LWindow* owner = item.owner ? item.owner : window.get();
      Check({where + " > " + item.title, item.command,
             [owner, command = item.command] { owner->PostCommand(uint32_t(command)); }, item.checked, viaClick,
             IsQuitTitle(item.title), prepare});
    }
  }

  // The menu bar's items under one of its menus ("File > "), as built,
  // chosen with their own action; those under `except` are left out.
  void WalkMenuBar(const std::string& under, const std::string& except = "") {
    Open();
    std::vector<MenuItem> bar;
    ReadLeaves(LMenuGetMainMenu().menu, "", bar);
    size_t count = 0;
    for (const MenuItem& item : bar) {
      if (item.title.rfind(under, 0) != 0 || (!except.empty() && item.title.rfind(except, 0) == 0)) continue;
      ++count;
      if (!item.enabled) {
        skipped.push_back(item.title + (item.tooltip.empty() ? "" : " [" + item.tooltip + "]"));
        continue;
      }
      // The action of the menu bar as it is now (a rebuild replaces them).
      std::vector<MenuItem> now;
      ReadLeaves(LMenuGetMainMenu().menu, "", now);
      QAction* action = nullptr;
      for (const MenuItem& m : now)
        if (m.title == item.title && m.command == item.command) action = m.action;
      ASSERT_NE(action, nullptr) << item.title;
      if (!action->isEnabled()) {
        // An item before it changed the state it needs (the whole desktop
        // chosen: nothing to centre on the pointer).
        skipped.push_back(item.title + " [disabled when its turn came]");
        continue;
      }
      QPointer<QAction> guarded(action);
      Check({item.title, item.command,
             [guarded] {
               if (guarded) guarded->trigger();
             },
             item.checked, false, IsQuitTitle(item.title)});
    }
    EXPECT_GT(count, 0u) << under;
  }

  // Every button shown on a toolbar tab (and the drop-down part of a split
  // button), clicked; the menus they open, item by item.
  void WalkToolBarTab(const std::string& name) {
    Open();
    LTabbedToolBarPrivate& p = *window->GetToolBar().GetPrivate();
    int index = -1;
    for (size_t t = 0; t < p.tabs.size(); ++t)
      if (p.tabs[t].name == name && !(p.tabs[t].flags & 0x02)) index = int(t);
    ASSERT_GE(index, 0) << name;
    const std::string tabName = "toolbar " + p.tabs[size_t(index)].name;
    // Every step starts on the Home tab (index 1): choosing it again
    // changes nothing.
    Check({tabName + " tab", p.tabs[size_t(index)].command,
           [this, &p, index] {
             const LTabbedToolBarTab& tab = p.tabs[size_t(index)];
             ClickToolBar(tab.x + tab.width / 2, (p.topInset + p.tabRow) / 2);
           },
           index == 1, true, false});
    for (size_t b = 0; b < p.tabs[size_t(index)].buttons.size(); ++b) {
      SelectTab(index);
      p.LayoutButtons();
      const LTabbedToolBarButton button = p.tabs[size_t(index)].buttons[b];
      if (button.flags & (kLTBSeparator | kLTBSpacer) || button.hidden || button.overflow) continue;
      const std::string where = tabName + " > " + button.label;
      ASSERT_TRUE(button.inRow) << where << ": the window is wide enough for every button";
      if (button.disabled) {
        skipped.push_back(where + " [" + button.tooltip + "]");
        continue;
      }
      const bool split = (button.flags & kLTBSplit) && !(button.flags & kLTBMenu);
      const int y = button.y + button.height / 2;
      auto click = [this, x = split ? button.x + button.width / 4 : button.x + button.width / 2, y] {
        ClickToolBar(x, y);
      };
      auto onTab = [this, index] { SelectTab(index); };
      std::vector<MenuItem> items;
      Check({where, button.command, click, (button.flags & kLTBRadio) && button.checked, true, false, onTab}, &items);
      if (!items.empty()) WalkPopup(where, items, true, onTab);
      if (split && button.dropDownCommand > 0) {
        // The drop-down part: the right of the button, past its middle.
        auto dropDown = [this, x = std::min(button.x + button.width / 2 + 22, button.x + button.width - 2), y] {
          ClickToolBar(x, y);
        };
        std::vector<MenuItem> listed;
        Check({where + " (drop-down)", button.dropDownCommand, dropDown, false, true, false, onTab}, &listed);
        EXPECT_FALSE(listed.empty()) << where << ": its drop-down opens a menu";
        WalkPopup(where + " (drop-down)", listed, true, onTab);
      }
    }
  }

  // A finished recording of the walk's window (its output file stays).
  void MakeRecording() {
    if (window->GetOutputPath()[0] && LFileExists(window->GetOutputPath())) return;
    window->OnCommand(kCmdRecord, 0);
    ASSERT_TRUE(WaitRecording(*window, true));
    LTestRunUntil([] { return false; }, 1500);
    window->OnCommand(kCmdStop, 0);
    ASSERT_FALSE(WaitRecordingFinished(*window, home).empty());
  }
  // The recordings list with the walk's clip selected, a conversion of it
  // by command (its file panel answered with `to`), and the offer after it.
  void ConvertClip(int32_t command, const std::string& to) {
    char folder[260] = {};
    SettingsGetDefaultRecordFolder(folder);
    const std::string clip = std::string(folder) + "/clip.mp4";
    if (!LFileExists(clip.c_str())) {
      ASSERT_EQ(MakeRedToneClip(clip), "");
    }
    mkdir((home + "/Out").c_str(), 0700);
    unlink(to.c_str());
    window->ShowRecordingsView(true);
    MovraRecordingsPanel* list = nullptr;
    int row = -1;
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          list = window->GetRecordingsListPanel();
          if (!list) return false;
          for (int r = 0; r < list->GetListViewRowCount(MovraRecordingsPanel::kListId); ++r) {
            char name[260] = {};
            list->GetListViewItemText(MovraRecordingsPanel::kListId, r, 0, name);
            if (strstr(name, "clip")) row = r;
          }
          return row >= 0;
        },
        30000));
    list->DeselectAllListViewRows(MovraRecordingsPanel::kListId);
    list->SelectListViewRow(MovraRecordingsPanel::kListId, row);
    acceptFileDialogs = true;
    saveAs = to;
    window->OnCommand(uint32_t(command), 0);
    acceptFileDialogs = false;
    saveAs.clear();
    ASSERT_TRUE(LFileExists(to.c_str())) << to;
  }
  // A file of 10 MiB selected in the recordings list, and the list's
  // suggestion of the video converter for it.
  void SuggestConverter() {
    char folder[260] = {};
    SettingsGetDefaultRecordFolder(folder);
    const std::string large = std::string(folder) + "/large.mp4";
    if (!LFileExists(large.c_str())) {
      WriteFile(large, "");
      ASSERT_EQ(truncate(large.c_str(), 10485760), 0);
    }
    ASSERT_TRUE(LUserSettingSetString("Settings", "ConverterSuggestionTime", "0"));
    window->ShowRecordingsView(true);
    MovraRecordingsPanel* list = nullptr;
    int row = -1;
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          list = window->GetRecordingsListPanel();
          if (!list) return false;
          for (int r = 0; r < list->GetListViewRowCount(MovraRecordingsPanel::kListId); ++r) {
            char name[260] = {};
            list->GetListViewItemText(MovraRecordingsPanel::kListId, r, 0, name);
            if (strcmp(name, "large") == 0) row = r;
          }
          return row >= 0;
        },
        30000));
    list->DeselectAllListViewRows(MovraRecordingsPanel::kListId);
    list->SelectListViewRow(MovraRecordingsPanel::kListId, row);
    list->SuggestVideoConverter();
  }
  void ShowOffer(OfferShown shown) {
    switch (shown) {
      case OfferShown::kAfterRecording:
      case OfferShown::kAfterRecordingShare:
        MakeRecording();
        ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "0"));
        ASSERT_TRUE(LUserSettingSetString(
            "Software", "SVar", shown == OfferShown::kAfterRecording ? "DdcxB4mlYt0aEniq" : "DdcxB4mlYt0aEnie"));
        window->ShowRecordingNotification();
        break;
      case OfferShown::kFloatingNotice:
        MakeRecording();
        ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "1"));
        ASSERT_TRUE(LUserSettingSetString("InfoBar", "FloatingControlInfobarCount", "0"));
        window->ShowRecordingNotification();
        break;
      case OfferShown::kConverterOffer:
      case OfferShown::kEditorOffer: {
        const bool converter = shown == OfferShown::kConverterOffer;
        ASSERT_TRUE(LUserSettingSetString("Settings", "Runs", converter ? "2" : "7"));
        ASSERT_TRUE(LUserSettingSetString("InfoBar", "ShowZelvorAd", converter ? "1" : "0"));
        ASSERT_TRUE(LUserSettingSetString("InfoBar", "RunsNextShow", "7"));
        window->ShowRelatedProgramOffer();
        break;
      }
      case OfferShown::kNameHint:
        ASSERT_TRUE(LUserSettingSetString("InfoBar", "ChangeDefaultNameShown", "0"));
        window->ShowDefaultNameHint();
        break;
      case OfferShown::kNoCameraSound:
        window->OnCommand(2614, 0);
        break;
      case OfferShown::kGifSaved:
        ConvertClip(2717, home + "/Out/clip.gif");
        break;
      case OfferShown::kAudioSaved:
        ConvertClip(2714, home + "/Out/clip_audio.mp3");
        break;
      case OfferShown::kConverterSuggestion:
        SuggestConverter();
        break;
    }
  }
  // The button of the info bar that sends command, once shown and laid
  // out; -1 when none does.
  int OfferedButton(int32_t command) {
    LInfoBar* bar = window->GetInfoBar();
    QWidget* view = window->GetControlView(kCtlInfoBar);
    int found = -1;
    LTestRunUntil(
        [&] {
          found = -1;
          if (!bar || !view || !view->isVisible() || !bar->IsShown()) return false;
          for (int i = 0; i < 3; ++i)
            if (!bar->GetButton(i).text.empty() && bar->GetButton(i).command == command &&
                !bar->GetButton(i).area.IsEmpty())
              found = i;
          return found >= 0;
        },
        10000);
    return found;
  }

  // Every button the info bar offers, its message shown as the program
  // shows it and the button clicked as a user clicks it.
  void WalkInfoBarOffers() {
    Open();
    for (const WalkedOffer& offer : kWalkedOffers) {
      std::string title;
      auto prepare = [this, &offer, &title] {
        ShowOffer(offer.shown);
        const int button = OfferedButton(offer.command);
        title = button >= 0 ? window->GetInfoBar()->GetButton(button).text : std::string();
      };
      auto click = [this, command = offer.command] {
        const int button = OfferedButton(command);
        if (button < 0) return;
        const LRectangle area = window->GetInfoBar()->GetButton(button).area;
        QWidget* view = window->GetControlView(kCtlInfoBar);
        ClickAt(view->mapToGlobal(QPoint((area.left + area.right) / 2, (area.top + area.bottom) / 2)), 1);
      };
      const std::string where = "info bar offer " + std::to_string(offer.command);
      // "No Thanks" closes the bar, and that is all it does.
      Check({where, offer.command, click, offer.command == 2600, true, false, prepare, true});
      if (title.empty()) failures.push_back(where + ": the program did not offer it");
      walked.back() += " \"" + title + "\"";
    }
  }

  std::vector<std::string> failures, walked, skipped;
};

}  // namespace

// The menu bar, menu by menu (the presets' menu, the 68-row table, with
// the screen capture menu; the 58-row table's "Select Area" is walked by
// the preset test).
TEST_F(CommandWalk, TheApplicationMenu) { WalkMenuBar("Movra > "); }
TEST_F(CommandWalk, TheFileMenu) { WalkMenuBar("File > "); }
TEST_F(CommandWalk, TheEffectsMenu) { WalkMenuBar("Effects > "); }
TEST_F(CommandWalk, TheScreenCaptureMenusAreaSizes) { WalkMenuBar("Screen Capture > Select Area > "); }
TEST_F(CommandWalk, TheScreenCaptureMenu) { WalkMenuBar("Screen Capture > ", "Screen Capture > Select Area > "); }
TEST_F(CommandWalk, TheViewMenu) { WalkMenuBar("View > "); }
TEST_F(CommandWalk, TheToolsMenu) { WalkMenuBar("Tools > "); }
TEST_F(CommandWalk, TheHelpMenu) { WalkMenuBar("Help > "); }
TEST_F(CommandWalk, TheWindowMenu) { WalkMenuBar("Window > "); }

// The toolbar, tab by tab.
TEST_F(CommandWalk, TheToolBarsHomeTab) { WalkToolBarTab("Home"); }
TEST_F(CommandWalk, TheToolBarsEffectsTab) { WalkToolBarTab("Effects"); }
TEST_F(CommandWalk, TheToolBarsRecordingsTab) { WalkToolBarTab("Recordings"); }
TEST_F(CommandWalk, TheToolBarsSettingsTab) { WalkToolBarTab("Settings"); }
TEST_F(CommandWalk, TheToolBarsHelpTab) { WalkToolBarTab("Help"); }
TEST_F(CommandWalk, TheToolBarsSuiteTab) { WalkToolBarTab("Suite"); }

// The toolbar's help button and the preview's context menu (a right click
// on the preview).
TEST_F(CommandWalk, TheHelpButtonAndThePreviewsMenu) {
  Open();
  LTabbedToolBarPrivate& p = *window->GetToolBar().GetPrivate();
  Check({"toolbar help button", 0,
         [this, &p] { ClickToolBar(p.helpX + p.helpSize / 2, p.helpY + p.helpSize / 2); }, false, true, false});
  SelectTab(1);
  auto rightClick = [this] {
    QWidget* preview = window->GetControlView(kCtlLivePreview);
    ClickAt(preview->mapToGlobal(preview->rect().center()), 3);
  };
  std::vector<MenuItem> context;
  Check({"preview context menu", 0, rightClick, false, true, false}, &context);
  EXPECT_FALSE(context.empty());
  WalkPopup("preview context menu", context, true);
}

// The info bar's offers, each button pressed.
TEST_F(CommandWalk, TheInfoBarsOffers) { WalkInfoBarOffers(); }

// The status-bar menu, its items as the tray's menu posts them.
TEST_F(CommandWalk, TheStatusMenu) {
  Open();
  for (const LStatusMenuItem& item : window->GetStatusItemMenu()) {
    if (!item.command) continue;
    const bool quit = IsQuitTitle(item.title);
    // Its enable states follow the recording: read them in the state the
    // item is tried in.
    Restore();
    if (quit) {
      window->OnCommand(kCmdRecord, 0);
      ASSERT_TRUE(WaitRecording(*window, true));
    }
    bool enabled = false;
    for (const LStatusMenuItem& now : window->GetStatusItemMenu())
      if (now.command == item.command) enabled = now.enabled;
    if (!enabled) {
      skipped.push_back("status menu > " + item.title);
      continue;
    }
    Check({"status menu > " + item.title, item.command,
           [this, command = item.command] { window->PostCommand(uint32_t(command)); }, false, false, quit});
  }
  Restore();
}

// The parts above cover every menu of the menu bar and every tab.
TEST_F(CommandWalkTest, TheWalkCoversEveryMenuAndTab) {
  Open();
  std::set<std::string> menus;
  for (QAction* a : LMenuGetMainMenu().menu->actions())
    if (a->menu() && a->isVisible()) menus.insert(a->text().toStdString());
  EXPECT_EQ(menus, (std::set<std::string>{"Movra", "File", "Effects", "Screen Capture", "View", "Tools", "Help",
                                           "Window"}));
  std::vector<std::string> tabs;
  for (const LTabbedToolBarTab& tab : window->GetToolBar().GetPrivate()->tabs)
    if (!(tab.flags & 0x02)) tabs.push_back(tab.name);
  EXPECT_EQ(tabs, (std::vector<std::string>{"Home", "Effects", "Recordings", "Settings", "Help", "Suite"}));
  // Every button an info bar of the window offers is pressed by the walk
  // of the offers.
  std::set<int32_t> offered, pressed;
  for (const LInfoBarOffer& offer : LMainWindowInfoBarOffers()) offered.insert(offer.command);
  for (const WalkedOffer& offer : kWalkedOffers) pressed.insert(offer.command);
  EXPECT_EQ(offered, pressed);
}

namespace {

// The action of the menu bar for a command (the first one).
QAction* MenuAction(int32_t command) { return LCocoaMenuImpl::findFirstItem(LMenuGetMainMenu().menu, command); }

LRectangle StoredArea() {
  LRectangle rect;
  SettingsGetScreenCaptureRect(&rect);
  return rect;
}

}  // namespace

// The size presets draw from their size: the overlay opens with it, and
// closed without a change it leaves that size as the capture area. The
// Screen drop-down offers the same presets.
TEST_F(CommandWalkTest, AreaPresetsStartTheDrawingFromTheirSize) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "FirstRunDrawRecordingArea", "0"));
  // A previous choice: no first-run tip over the panel meanwhile.
  ASSERT_TRUE(LUserSettingSetString("Selections", "Count", "1"));
  ASSERT_TRUE(LUserSettingSetString("Selections", "Item 1", "Selected Area: 200,200; 320 x 240"));
  Open();
  watching = true;
  // The start-up's own windows come and go first.
  LTestRunUntil([&] { return false; }, 2000);
  LTestRunUntil([&] { return Quiet(); }, 10000);
  QAction* preset = MenuAction(5018);
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->text().toStdString(), "640x480 (4:3)");
  preset->trigger();
  ASSERT_TRUE(LTestRunUntil([&] { return StoredArea().GetWidth() == 640 && StoredArea().GetHeight() == 480; }, 60000))
      << StoredArea().GetWidth() << " x " << StoredArea().GetHeight() << ", commands: " << [&] {
           std::string all;
           for (uint32_t c : window->commands) all += std::to_string(c) + " ";
           return all;
         }();
  LTestRunUntil([&] { return Quiet() && window->GetNativeWindow()->isVisible(); }, 10000);
  // From the Screen drop-down: its "Select Area" submenu.
  pendingItem = 5021;
  window->OnCommand(2350, 0);
  ASSERT_TRUE(LTestRunUntil([&] { return StoredArea().GetWidth() == 1280 && StoredArea().GetHeight() == 720; }, 60000))
      << StoredArea().GetWidth() << " x " << StoredArea().GetHeight();
  LTestRunUntil([&] { return Quiet() && window->GetNativeWindow()->isVisible(); }, 10000);
  for (uint32_t command : window->GetUnhandledCommands())
    EXPECT_TRUE(command != 5018 && command != 2350 && command != 5021) << command;
}

// A filter chosen from the Effects tab's menu opens the colour section and
// is stored with the effects at once.
TEST_F(CommandWalkTest, FiltersOpenTheColourSectionAndAreStored) {
  Open();
  for (const auto& [command, stored] : std::vector<std::pair<uint32_t, int>>{{2360, 2}, {2359, 1}, {2358, 3}, {2366, 0}}) {
    SCOPED_TRACE(command);
    watching = true;
    pendingItem = int32_t(command);
    window->OnCommand(2363, 0);  // the Filters drop-down, its item chosen
    const int wanted = stored;
    ASSERT_TRUE(LTestRunUntil([&] { return LUserSettingGetInt("VideoEffects", "ColorEffect", -1) == wanted; }, 10000));
    EXPECT_EQ(window->GetEffectPanel()->GetOpenSection(), int(EffectPanel::kColor));
    EXPECT_EQ(window->GetEffectPanel()->GetColorPage().GetPullDownListSelection(MovraColorEffectPage::kFilter), wanted);
  }
}

// A filter chosen from the Effects tab's menu opens the colour section,
// is stored with the effects, and colours what is recorded: red recorded
// through "Negative" is cyan, through "Black and White" grey.
// What is recorded through a filter is coloured by it: red through
// "Negative" is cyan, through "Black and White" grey, through "Sepia" brown.
TEST_F(CommandWalkTest, FiltersColourTheRecording) {
  Open();
  // Red over the captured area (200,200 - 520,440), above every window.
  QWidget red;
  ASSERT_NO_FATAL_FAILURE(ShowRed(red, QRect(150, 150, 420, 340)));
  const struct {
    uint32_t command;
    int stored;
    std::function<bool(int r, int g, int b)> colour;
  } filters[] = {{2360, 2, [](int r, int g, int b) { return r < 70 && g > 185 && b > 185; }},
                 {2359, 1, [](int r, int g, int b) { return std::abs(r - g) < 20 && std::abs(g - b) < 20 && r < 200; }},
                 {2358, 3, [](int r, int g, int b) { return r > g + 10 && g >= b && r < 200; }}};
  for (const auto& f : filters) {
    SCOPED_TRACE(f.command);
    watching = true;
    pendingItem = int32_t(f.command);
    window->OnCommand(2363, 0);  // the Filters drop-down, its item chosen
    ASSERT_TRUE(LTestRunUntil([&] { return LUserSettingGetInt("VideoEffects", "ColorEffect", -1) == f.stored; }, 10000));
    EXPECT_EQ(window->GetEffectPanel()->GetOpenSection(), int(EffectPanel::kColor));
    watching = false;
    red.raise();
    window->OnCommand(kCmdRecord, 0);
    ASSERT_TRUE(WaitRecording(*window, true));
    // Two seconds of the recording's own clock.
    ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 2000; }, 60000));
    answer = 1;  // stopped although short
    window->OnCommand(kCmdStop, 0);
    const std::string file = WaitRecordingFinished(*window, home);
    answer = 2;
    ASSERT_FALSE(file.empty()) << Boxes() << window->GetOutputPath();
    const std::string png = home + "/frame.png";
    ReadCommand("ffmpeg -v error -y -ss 1 -i '" + file + "' -frames:v 1 '" + png + "' 2>&1");
    QImage frame(QString::fromStdString(png));
    ASSERT_FALSE(frame.isNull()) << file;
    if (const char* keep = getenv("MOVRA_KEEP_FRAME")) frame.save(QString(keep) + QString::number(f.command) + ".png");
    const QColor c = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    EXPECT_TRUE(f.colour(c.red(), c.green(), c.blue())) << c.red() << "," << c.green() << "," << c.blue();
  }
}

// "Save As" lists the recording's own extension and every other video
// target, and the audio ones; a target chosen converts the recording.
TEST_F(CommandWalkTest, TheConvertMenuListsTheTargetsAndConverts) {
  Open();
  window->OnCommand(kCmdRecord, 0);
  ASSERT_TRUE(WaitRecording(*window, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1500; }, 60000));
  answer = 1;  // stopped although short
  window->OnCommand(kCmdStop, 0);
  const std::string file = WaitRecordingFinished(*window, home);
  answer = 2;
  ASSERT_FALSE(file.empty()) << Boxes() << window->GetOutputPath();
  window->OnCommand(kCmdRecordingsTab, 0);
  MovraRecordingsPanel* panel = nullptr;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        panel = window->GetRecordingsListPanel();
        return panel && panel->GetListViewRowCount(MovraRecordingsPanel::kListId) > 0;
      },
      20000));
  panel->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  watching = true;
  popupItems.clear();
  window->OnCommand(2712, 0);
  ASSERT_TRUE(LTestRunUntil([&] { return !popupItems.empty(); }, 10000));
  std::vector<std::string> titles;
  for (const MenuItem& item : popupItems) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Video > .mp4", "Video > .avi", "Video > .flv", "Video > .gif",
                                              "Video > .mpg", "Video > .mov", "Video > .webm", "Video > .wmv",
                                              "Audio > .flac", "Audio > .mp3", "Audio > .wav"}));
  for (const MenuItem& item : popupItems) EXPECT_TRUE(item.enabled) << item.title;
  // ".flv": a converted copy beside the recording, as FFmpeg reads it.
  acceptFileDialogs = true;
  watching = false;
  LTestRunUntil([&] { return Quiet(); }, 5000);
  const std::string stem = file.substr(0, file.rfind('.'));
  pendingItem = 2719;
  watching = true;
  // Progress windows run to their end here.
  window->OnCommand(2712, 0);
  std::string converted;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        for (const std::string& line : SplitLines(ListFolder(file.substr(0, file.rfind('/'))))) {
          const std::string name = line.substr(0, line.rfind(':'));
          if (name.size() > 4 && name.compare(name.size() - 4, 4, ".flv") == 0 &&
              line.substr(line.rfind(':') + 1) != "0")
            converted = file.substr(0, file.rfind('/') + 1) + name;
        }
        return !converted.empty() && !QApplication::activeModalWidget();
      },
      120000));
  EXPECT_EQ(Probe("-show_entries format=format_name -of default=nw=1:nk=1", converted), "flv");
}

// The Help tab's pages: without an address their buttons are disabled and
// say why, and the command opens nothing; with one they open it.
TEST_F(CommandWalkTest, HelpPagesNeedTheirAddress) {
  for (const char* key : {"MainWebHost", "CompanyWebHost", "BugReportHost"})
    ASSERT_TRUE(LUserSettingSetString("Services", key, ""));
  Open();
  window->OnCommand(2342, 0);
  for (int32_t command : {2355, 2362, 2607}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(window->GetToolBar().IsButtonEnabled(command));
    for (const LTabbedToolBarTab& tab : window->GetToolBar().GetPrivate()->tabs)
      for (const LTabbedToolBarButton& b : tab.buttons)
        if (b.command == command) {
          EXPECT_NE(b.tooltip.find("not available"), std::string::npos) << b.tooltip;
        }
    window->OnCommand(uint32_t(command), 0);
    EXPECT_EQ(ReadAll(opened), "");
    EXPECT_NE(window->GetInfoBar()->GetMessage().find("no address is set"), std::string::npos);
  }
  ASSERT_TRUE(LUserSettingSetString("Services", "MainWebHost", "127.0.0.1:9"));
  window->OnCommand(2342, 0);
  EXPECT_TRUE(window->GetToolBar().IsButtonEnabled(2607));
  window->OnCommand(2607, 0);
  EXPECT_TRUE(LTestRunUntil([&] { return !ReadAll(opened).empty(); }, 10000));
  EXPECT_EQ(ReadAll(opened), "https://127.0.0.1:9/capture/tutorial.html\n");
}

// "Play Recording" after a recording plays it in the player, over the
// window, and the preview runs again after it; without its file the
// recordings list shows instead.
TEST_F(CommandWalkTest, PlayRecordingPlaysTheLastRecording) {
  Open();
  window->OnCommand(kCmdRecord, 0);
  ASSERT_TRUE(WaitRecording(*window, true));
  LTestRunUntil([] { return false; }, 1500);
  window->OnCommand(kCmdStop, 0);
  const std::string recording = WaitRecordingFinished(*window, home);
  ASSERT_FALSE(recording.empty());
  // The player: a window titled with the file; closed once seen.
  bool played = false;
  double seen = 0;
  QTimer closer;
  closer.setInterval(50);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || top->windowTitle().toStdString() != recording) continue;
      if (!played) {
        played = true;
        seen = Now();
        top->close();
      } else if (Now() - seen > 3) {
        top->hide();
      }
    }
  });
  closer.start();
  window->OnCommand(2606, 0);
  closer.stop();
  EXPECT_TRUE(played) << "no player showed " << recording;
  EXPECT_FALSE(window->IsRecordingsViewShown());
  EXPECT_TRUE(LTestRunUntil([&] { return window->GetRecorder().IsRunning(); }, 10000)) << "the preview did not run again";
  // The file gone: the recordings list.
  ASSERT_EQ(unlink(recording.c_str()), 0);
  window->OnCommand(2606, 0);
  EXPECT_TRUE(window->IsRecordingsViewShown());
}

// "Manage Recordings" while a recording is paused asks first; Cancel keeps
// the recording arrangement, Proceed shows the list, and the recording
// stays paused either way. Without a paused recording nothing is asked.
TEST_F(CommandWalkTest, ManageRecordingsWhilePausedAsksFirst) {
  Open();
  // A paused recording (the one before, or a new one).
  auto pause = [&] {
    if (!window->IsRecording() && !window->IsPaused()) {
      window->OnCommand(kCmdRecord, 0);
      ASSERT_TRUE(WaitRecording(*window, true));
    }
    if (!window->IsPaused()) window->OnCommand(kCmdPause, 0);
    ASSERT_TRUE(LTestRunUntil([&] { return window->IsPaused(); }, 10000));
  };
  const std::string question =
      "Warning Recording Paused: You have a paused recording in progress. If you don't like to be prompted by this, "
      "please finish the recording by pressing the 'Stop' button. Do you wish to proceed viewing the recordings list?";
  for (const int32_t command : {int32_t(kCmdShowRecordings), int32_t(kCmdShowRecordings2), int32_t(2373)}) {
    SCOPED_TRACE(command);
    for (const int given : {2, 1}) {  // "Cancel", then "Proceed"
      pause();
      boxes.clear();
      answer = given;
      window->OnCommand(uint32_t(command), 0);
      EXPECT_EQ(Boxes(), question + "\n");
      EXPECT_EQ(window->IsRecordingsViewShown(), given == 1);
      EXPECT_TRUE(window->IsPaused());
    }
    // Leaving the list goes back to the paused recording, not to a preview
    // that would end it.
    window->ShowRecordingsView(false);
    EXPECT_TRUE(window->IsPaused()) << "leaving the list ended the paused recording";
  }
  answer = 1;
  const std::string path = window->GetOutputPath();
  window->OnCommand(kCmdStop, 0);
  ASSERT_TRUE(LTestRunUntil([&] { return !window->IsRecording() && !window->IsPaused(); }, 60000));
  // The one recording, paused and resumed through every question, is whole.
  EXPECT_TRUE(LTestRunUntil([&] { return IsRecordingLogged(home, path); }, 20000)) << path;
  struct stat st {};
  EXPECT_TRUE(stat(path.c_str(), &st) == 0 && st.st_size > 0) << path;
  boxes.clear();
  window->OnCommand(kCmdShowRecordings, 0);
  EXPECT_TRUE(window->IsRecordingsViewShown());
  EXPECT_EQ(Boxes(), "");
}

// A camera without sound: the info bar offers the desktop's sound settings
// and the help page, each clicked; without a sound settings program or a
// help address, each says so.
TEST_F(CommandWalkTest, NoCameraSoundOffersTheSoundSettingsAndTheHelpPage) {
  Open();
  LInfoBar* bar = window->GetInfoBar();
  QWidget* view = window->GetControlView(kCtlInfoBar);
  auto click = [&](int button) {
    ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible() && !bar->GetButton(button).area.IsEmpty(); }, 10000));
    const LRectangle area = bar->GetButton(button).area;
    ClickAt(view->mapToGlobal(QPoint((area.left + area.right) / 2, (area.top + area.bottom) / 2)), 1);
  };
  window->OnCommand(2614, 0);
  EXPECT_EQ(bar->GetMessage(),
            "There is no sound detected on your external device. Please check your system sound to confirm your device "
            "is properly connected and recognized by the system.");
  EXPECT_EQ(bar->GetButton(0).text, "Open System Sound");
  EXPECT_EQ(bar->GetButton(1).text, "Open Help");
  click(0);
  EXPECT_TRUE(LTestRunUntil([&] { return ReadAll(opened).find("pavucontrol") != std::string::npos; }, 10000))
      << ReadAll(opened);
  window->OnCommand(2614, 0);
  click(1);
  EXPECT_TRUE(LTestRunUntil([&] { return ReadAll(opened).find("cameradevicesettings") != std::string::npos; }, 10000))
      << ReadAll(opened);
  EXPECT_NE(ReadAll(opened).find("https://127.0.0.1:9/"), std::string::npos) << ReadAll(opened);
  // Neither a sound settings program nor a help host.
  const std::string empty = home + "/empty-bin";
  mkdir(empty.c_str(), 0700);
  setenv("PATH", empty.c_str(), 1);
  ASSERT_TRUE(LUserSettingSetString("Services", "HelpHost", ""));
  const std::string before = ReadAll(opened);
  window->OnCommand(2374, 0);
  EXPECT_TRUE(bar->IsShown());
  EXPECT_EQ(bar->GetMessage(), LSoundPreferencesMissingText());
  window->OnCommand(2375, 0);
  EXPECT_EQ(bar->GetMessage(), "This page is not available: no address is set (\"Services\"/\"HelpHost\").");
  LTestRunUntil([] { return false; }, 500);
  EXPECT_EQ(ReadAll(opened), before);
}

// The video options wait for the end of a recording, and the button says
// so instead of opening nothing.
TEST_F(CommandWalkTest, VideoOptionsWhileRecordingSayWhy) {
  // The window stays whole while it records (no floating controls).
  ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "0"));
  Open();
  window->OnCommand(kCmdRecord, 0);
  ASSERT_TRUE(WaitRecording(*window, true));
  SelectTab(4);
  window->OnCommand(2352, 0);
  EXPECT_TRUE(LTestRunUntil(
      [&] { return QToolTip::isVisible() && QToolTip::text().contains("Recording is still ongoing."); }, 5000))
      << QToolTip::text().toStdString() << " / info bar: " << window->GetInfoBar()->GetMessage()
      << " / tab " << window->GetToolBar().GetSelectedTab();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  window->OnCommand(kCmdStop, 0);
  EXPECT_TRUE(WaitRecording(*window, false));
}

// The preview's start counts the webcam hint while a webcam is stored;
// from the second start on the tutorial banner shows once.
TEST_F(CommandWalkTest, TheWebcamHintAndTheTutorialBanner) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "Webcam", "Test Camera"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "Runs", "2"));
  Open();
  EXPECT_GE(LUserSettingGetInt("Settings", "WebcamBubbleCount", 0), 1);
  ASSERT_TRUE(LTestRunUntil(
      [&] { return window->GetTutorialInvite() && window->GetTutorialInvite()->IsOpen(); }, 10000));
  EXPECT_EQ(LUserSettingGetInt("Settings", "TutorialInviteShown", 0), 1);
}

// The recording area panel's effect buttons open their sections (on an
// installation that keeps them in the output panel, and draws no preview
// picture left of them).
TEST_F(CommandWalkTest, TheAreaPanelsEffectButtonsOpenTheirSections) {
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxB4mlCgcuDenp"));
  Open();
  RecordingAreaSelectPanel* area = window->GetRecordingAreaPanel();
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return area->IsEffectsRowShown(); }, 10000));
  QWidget* button = area->GetControlView(kAreaCmdColorEffects);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  const QPoint at = button->mapToGlobal(button->rect().center());
  LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  EXPECT_TRUE(LTestRunUntil([&] { return window->GetEffectPanel()->GetOpenSection() == EffectPanel::kColor; }, 5000));
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->GetNativeWindow()->winId()).toImage();
  shot.save(QString::fromStdString(home + "/area-effects.png"));
}

namespace {

// The first file of a folder whose name ends with the extension and which
// is not empty ("" for none).
std::string FindFile(const std::string& folder, const std::string& extension) {
  for (const std::string& line : SplitLines(ListFolder(folder))) {
    const std::string name = line.substr(0, line.rfind(':'));
    const std::string size = line.substr(line.rfind(':') + 1);
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0 && size != "0" &&
        size != "-1")
      return folder + "/" + name;
  }
  return "";
}

}  // namespace

// "Capture Snapshot" with the idle preview: the picture of the capture
// area is saved as a PNG where snapshots go, and the user is told (no
// notification service on the test server: the info bar), also while
// another window of the program is the active one.
TEST_F(CommandWalkTest, CaptureSnapshotSavesThePictureAndSaysSo) {
  Open();
  // Another window of the program in front (as the floating controls or
  // the recordings list would be) does not stop it.
  PutHelperInFront();
  watching = true;
  QAction* item = MenuAction(2010);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  char videos[260] = {}, snapshots[260] = {};
  SettingsGetDefaultRecordFolder(videos);
  SettingsGetSnapshotFolder(snapshots);
  std::string file;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        file = FindFile(snapshots, ".png");
        if (file.empty()) file = FindFile(videos, ".png");
        return !file.empty();
      },
      30000))
      << ListFolder(snapshots) << " / " << window->GetInfoBar()->GetMessage();
  EXPECT_TRUE(LTestRunUntil(
      [&] {
        return window->GetInfoBar()->IsShown() &&
               window->GetInfoBar()->GetMessage().find("Snapshot Taken") != std::string::npos;
      },
      10000))
      << window->GetInfoBar()->GetMessage();
  // As an outside reader sees it: a PNG picture of the 320 x 240 area.
  EXPECT_EQ(Probe("-show_entries stream=codec_name,width,height -of csv=p=0", file), "png,320,240") << file;
}

// "Center Recording on Cursor" turns following the pointer on and off: the
// item's check mark and the stored setting change with each choice, and
// while it is on the capture follows the pointer (red under the pointer,
// far from the stored area, comes into the middle of the picture); turned
// off, the area stays where the pointer took it.
TEST_F(CommandWalkTest, CenterRecordingOnCursorTogglesAndFollows) {
  Open();
  QWidget red;
  ASSERT_NO_FATAL_FAILURE(ShowRed(red, QRect(1000, 600, 500, 400)));
  ClickAt(QPoint(1250, 800), 0);
  auto middleIsRed = [&](bool wanted) {
    LVideoFrame frame;
    return LTestRunUntil(
        [&] {
          if (!window->CopyNewestFrame(frame)) return false;
          const LImageBuffer& image = frame.GetImage();
          if (image.GetWidth() < 2 || image.GetHeight() < 2) return false;
          const uint8_t* p = image.GetData() + (image.GetHeight() / 2) * image.GetStride() + (image.GetWidth() / 2) * 4;
          return (p[2] > 200 && p[1] < 60 && p[0] < 60) == wanted;
        },
        20000);
  };
  EXPECT_TRUE(middleIsRed(false)) << "the stored area without following";
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    QAction* item = MenuAction(2019);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(LTestRunUntil(
        [&] {
          QAction* now = MenuAction(2019);
          return Setting("FollowCursor") == (on ? "1" : "0") && now && now->isChecked() == on;
        },
        5000))
        << Setting("FollowCursor");
    if (on) {
      EXPECT_TRUE(middleIsRed(true));
      continue;
    }
    // Off: the area stays where the pointer took it (it is stored) and no
    // longer follows; the pointer goes away from the red, the picture of
    // a second later shows red all the same.
    EXPECT_GE(LUserSettingGetInt("Settings", "ScreenCaptureRight", 0), 1000);
    ClickAt(QPoint(150, 900), 0);
    // The preview is handed only pictures that differ: a second on, the
    // newest one shows what the area shows then.
    LTestRunUntil([] { return false; }, 1000);
    LVideoFrame frame;
    ASSERT_TRUE(LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 10000));
    const LImageBuffer& image = frame.GetImage();
    const uint8_t* p = image.GetData() + (image.GetHeight() / 2) * image.GetStride() + (image.GetWidth() / 2) * 4;
    EXPECT_TRUE(p[2] > 200 && p[1] < 60 && p[0] < 60) << int(p[2]) << "," << int(p[1]) << "," << int(p[0]);
  }
}

// The toolbar's help icon opens the help page, or says why there is none.
TEST_F(CommandWalkTest, TheToolBarsHelpIconOpensTheHelpPage) {
  Open();
  LTabbedToolBarPrivate& p = *window->GetToolBar().GetPrivate();
  ClickToolBar(p.helpX + p.helpSize / 2, p.helpY + p.helpSize / 2);
  EXPECT_TRUE(LTestRunUntil([&] { return !ReadAll(opened).empty(); }, 10000));
  EXPECT_NE(ReadAll(opened).find("https://127.0.0.1:9/"), std::string::npos) << ReadAll(opened);
  EXPECT_NE(ReadAll(opened).find("help/index"), std::string::npos) << ReadAll(opened);
  // Without the address: nothing opened, and the info bar says why.
  ASSERT_TRUE(LUserSettingSetString("Services", "CompanyWebHost", ""));
  ASSERT_TRUE(LUserSettingSetString("Services", "MainWebHost", ""));
  const std::string before = ReadAll(opened);
  ClickToolBar(p.helpX + p.helpSize / 2, p.helpY + p.helpSize / 2);
  EXPECT_TRUE(LTestRunUntil(
      [&] { return window->GetInfoBar()->GetMessage().find("no address is set") != std::string::npos; }, 10000))
      << window->GetInfoBar()->GetMessage();
  EXPECT_EQ(ReadAll(opened), before);
}

// A right click on the preview opens its menu, with the items for the
// idle screen capture.
TEST_F(CommandWalkTest, ARightClickOnThePreviewOpensItsMenu) {
  Open();
  watching = true;
  QWidget* preview = window->GetControlView(kCtlLivePreview);
  ASSERT_NE(preview, nullptr);
  ClickAt(preview->mapToGlobal(preview->rect().center()), 3);
  ASSERT_TRUE(LTestRunUntil([&] { return !popupItems.empty(); }, 10000));
  std::map<std::string, bool> enabled;
  for (const MenuItem& item : popupItems) enabled[item.title] = item.enabled;
  EXPECT_EQ(enabled.size(), 12u);
  EXPECT_TRUE(enabled["&Record"]);
  EXPECT_FALSE(enabled["&Pause"]);
  EXPECT_FALSE(enabled["&Stop"]);
  EXPECT_TRUE(enabled["&Capture a snapshot"]);
  EXPECT_TRUE(enabled["Select an application window to capture..."]);
  for (const MenuItem& item : popupItems)
    if (item.command == 2007) {
      EXPECT_TRUE(item.checked) << "the screen is the source";
    }
}

// Webcam and Device on a machine without cameras or capture devices: the
// user is told so, and the source stays the screen.
TEST_F(CommandWalkTest, WebcamAndDeviceWithoutOneSaySo) {
  Open();
  SelectTab(1);
  LTabbedToolBarPrivate& p = *window->GetToolBar().GetPrivate();
  p.LayoutButtons();
  for (const auto& [command, said] : std::vector<std::pair<int32_t, std::string>>{
           {2004, "No valid webcam was found."}, {2005, "No valid capture device could be found."}}) {
    SCOPED_TRACE(command);
    const std::string text = said;
    const LTabbedToolBarButton* button = nullptr;
    for (const LTabbedToolBarButton& b : p.tabs[1].buttons)
      if (b.command == command) button = &b;
    ASSERT_NE(button, nullptr);
    boxes.clear();
    ClickToolBar(button->x + button->width / 2, button->y + button->height / 2);
    EXPECT_TRUE(LTestRunUntil(
        [&] {
          for (const std::string& b : boxes)
            if (b.find(text) != std::string::npos) return true;
          return false;
        },
        10000))
        << Boxes();
    EXPECT_EQ(Setting("CaptureMode"), "0");
    EXPECT_EQ(window->GetToolBar().GetSelectedTab(), 1);
  }
}
