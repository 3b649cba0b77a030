// The main window's menus, keys, toolbar and info bar on the test X server
// with its window manager, used as a user uses them: keys typed and clicks
// made with xdotool, the window resized, the info bar read back from the
// screen.
// test-labels: x11 pulse
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/info_bar.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/window/menu.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// Keeps the commands that reach the window.
class CommandLog : public MainDialog {
 public:
  void OnCommand(uint32_t command, uint32_t detail) override {
    commands.push_back(command);
    MainDialog::OnCommand(command, detail);
  }
  int Count(uint32_t command) const { return int(std::count(commands.begin(), commands.end(), command)); }
  std::vector<uint32_t> commands;
};

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-menus");
    StoreRecordingPresets({{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}});
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return answer;
    });
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    LSetMessageBoxHook(nullptr);
  }
  void Open() {
    OpenMainWindow(window);
    // Seen by the window manager's tools as a user would see it.
    LTestXdotool("search --onlyvisible --name Movra");
  }
  std::string WindowId() { return movra_main_testing::WindowId(*window); }
  void Type(const char* keys) { TypeKeys(*window, keys); }
  // Clicks at a pixel of a view (the test server's scale is 1).
  void Click(QWidget* view, int x, int y) {
    const QPoint at = view->mapToGlobal(QPoint(x, y));
    LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  }
  // The window as the X server shows it.
  QImage Grab() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(window->GetNativeWindow()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }
  QWidget* ToolBarView() { return window->GetToolBar().GetPrivate()->GetView(); }
  static std::vector<std::string> Titles(QMenu* menu) {
    std::vector<std::string> out;
    // Titles without the key shown after a tab.
    for (QAction* a : menu->actions())
      out.push_back(a->isSeparator() ? "-" : a->text().section('\t', 0, 0).toStdString());
    return out;
  }

  std::string home;
  std::vector<std::string> boxes;
  int answer = 1;
  std::unique_ptr<CommandLog> window;
};

}  // namespace

TEST_F(MenusTest, MenuBarKeyboardTableAndTheLatch) {
  Open();
  QMenu* main = LMenuGetMainMenu().menu;
  ASSERT_NE(main, nullptr);
  std::vector<std::string> tops;
  for (QAction* a : main->actions()) tops.push_back(a->text().toStdString());
  EXPECT_EQ(tops, (std::vector<std::string>{"Movra", "File", "Effects", "Screen Capture", "View", "Tools", "Window",
                                            "Help"}));
  // The program's own menu has neither services nor "Hide Others".
  const std::vector<std::string> own = Titles(main->actions()[0]->menu());
  EXPECT_EQ(own, (std::vector<std::string>{"About Movra", "-", "Settings...", "-", "Hide Movra", "Show All", "-",
                                           "Quit Movra"}));
  EXPECT_EQ(Titles(main->actions()[1]->menu()),
            (std::vector<std::string>{"&Record", "&Pause", "&Stop", "-", "Capture Snapshot", "-",
                                      "Schedule Recording...", "Manage Recordings...", "-", "Close Window"}));
  // The Window and Help menus, the help links last.
  EXPECT_EQ(Titles(main->actions()[6]->menu()), (std::vector<std::string>{"Maximize", "Minimize", "Minimize All", "-",
                                                                          "Bring All to Front", "Arrange in Front"}));
  const std::vector<std::string> help = {"Movra Video Capture Software Help",
                                         "-",
                                         "Movra Home Page",
                                         "Technical Support Page",
                                         "Send Improvement Suggestion or Feedback",
                                         "Send Bug Report",
                                         "Sign up to Newsletter",
                                         "-",
                                         "Like KOV Software on Facebook",
                                         "Follow KOV Software on Twitter",
                                         "Install Related Tools...",
                                         "-",
                                         "KOV Software Home Page",
                                         "-",
                                         "Check for New Version",
                                         "-",
                                         "See Recommended Hardware",
                                         "Video Tutorials"};
  EXPECT_EQ(Titles(main->actions()[7]->menu()), help);
  EXPECT_EQ(LCocoaMenuImpl::findFirstItem(main, 9021)->text().toStdString(), "See Recommended Hardware");
  EXPECT_EQ(LCocoaMenuImpl::findFirstItem(main, 9022)->text().toStdString(), "Video Tutorials");
  ASSERT_EQ(window->GetHelpLinks().count, 2u);
  EXPECT_STREQ(window->GetHelpLinks().entries[1].page, "+capture/tutorial");
  EXPECT_FALSE(window->OnHelpLinkCommand(9023));
  EXPECT_FALSE(window->OnHelpLinkCommand(9020));
  char ctrlM[260], ctrlW[260];
  LKey(kLKeyCommand | 'M', false).GetText(ctrlM);
  LKey(kLKeyCommand | 'W', false).GetText(ctrlW);
  EXPECT_EQ(LCocoaMenuImpl::findFirstItem(main, int32_t(LFourCharCode("mini")))->text().toStdString(),
            std::string("Minimize\t") + ctrlM);
  EXPECT_EQ(LCocoaMenuImpl::findFirstItem(main, int32_t(LFourCharCode("clos")))->text().toStdString(),
            std::string("Close Window\t") + ctrlW);
  // Items show the keyboard table's key (the first row of a command) and
  // carry no shortcut of their own: every key goes through the table.
  char ctrlL[260];
  LKey(kLKeyCommand | 'L', false).GetText(ctrlL);
  QAction* manage = LCocoaMenuImpl::findFirstItem(main, kCmdShowRecordings);
  ASSERT_NE(manage, nullptr);
  EXPECT_EQ(manage->text().toStdString(), std::string("Manage Recordings...\t") + ctrlL);
  EXPECT_TRUE(manage->shortcut().isEmpty());
  EXPECT_EQ(LCocoaMenuImpl::findFirstItem(main, kCmdPause)->text().toStdString(), "&Pause\tF6");
  EXPECT_EQ(LCocoaMenuImpl::findFirstItem(main, kCmdShowRecordings2)->text().toStdString(), "Recordings\tCtrl+L");
  EXPECT_TRUE(LCocoaMenuImpl::isItemChecked(main, 2334)) << "zoom 100%";
  EXPECT_EQ(window->GetMenuBar()->actions().size(), main->actions().size());
  // The keyboard table: the first row of a key wins.
  const struct {
    uint32_t code;
    int32_t command;
  } keys[] = {{kLKeyCommand | 'L', 1004},
              {kLKeyCommand | 'l', 1004},
              {kLKeyCommand | ',', int32_t(LFourCharCode("pref"))},
              {kLKeyOption | (0x24u << 24), 2020},
              {0x35u << 24, 2021},
              {kLKeyCommand | kLKeyShift | (0x24u << 24), 2381},
              {kLKeyCommand | (0x33u << 24), 2703},
              {0x60u << 24, 1001},
              {0x64u << 24, 2010},
              {0x76u << 24, 2054},
              {kLKeyCommand | 'Z', 0}};
  for (const auto& k : keys) EXPECT_EQ(window->FindKeyCommand(LKey(k.code, false)), k.command) << std::hex << k.code;
  ASSERT_TRUE(LUserSettingSetString("Settings", "RemoveHKPresets", "1"));
  window->BuildKeyToCommandMap();
  EXPECT_EQ(window->GetKeyToCommandMap().size(), 17u);
  for (uint32_t f : {0x76u, 0x60u, 0x61u, 0x62u, 0x64u}) EXPECT_EQ(window->FindKeyCommand(LKey(f << 24, false)), 0);
  ASSERT_TRUE(LUserSettingSetString("Settings", "RemoveHKPresets", "0"));
  window->BuildKeyToCommandMap();
  EXPECT_EQ(window->GetKeyToCommandMap().size(), 22u);
  // The rebuild latch: a marker left at 1 stops every later rebuild.
  LMenuRemoveMainMenuItem(kCmdSnapshot);
  ASSERT_TRUE(LUserSettingSetString("Settings", "MenuRedrawCrash", "1"));
  window->RebuildMenusGuarded();
  EXPECT_EQ(LCocoaMenuImpl::findFirstItem(main, kCmdSnapshot), nullptr);
  ASSERT_TRUE(LUserSettingSetString("Settings", "MenuRedrawCrash", "0"));
  window->RebuildMenusGuarded();
  EXPECT_NE(LCocoaMenuImpl::findFirstItem(LMenuGetMainMenu().menu, kCmdSnapshot), nullptr);
  EXPECT_EQ(Setting("MenuRedrawCrash"), "0");
  EXPECT_EQ(Titles(LMenuGetMainMenu().menu->actions()[0]->menu()).size(), 8u) << "the program's menu stays";
  EXPECT_EQ(LMenuGetMainMenu().menu->actions().size(), 8);
  // The rebuilt Help menu keeps its links once.
  EXPECT_EQ(Titles(LMenuGetMainMenu().menu->actions()[7]->menu()), help);
}

// Screen Capture > Previous Selections names a chosen window as the Home
// tab's list does ("owner - title"), never by its stored identity text.
TEST_F(MenusTest, PreviousSelectionsNameWindowsByOwnerAndTitle) {
  ASSERT_TRUE(LUserSettingSetString("Selections", "Item 1",
                                    "kCGWindowNumber=16777226,kCGWindowOwnerName=XClock,kCGWindowName=xclock"));
  ASSERT_TRUE(LUserSettingSetString("Selections", "Item 2", "Selected Area: 10,20; 300 x 200"));
  ASSERT_TRUE(LUserSettingSetString("Selections", "Count", "2"));
  Open();
  QAction* first = LCocoaMenuImpl::findFirstItem(LMenuGetMainMenu().menu, 8100);
  QAction* second = LCocoaMenuImpl::findFirstItem(LMenuGetMainMenu().menu, 8101);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->text().toStdString(), "XClock - xclock");
  EXPECT_EQ(second->text().toStdString(), "Selected Area: 10,20; 300 x 200");
}

TEST_F(MenusTest, CtrlLOpensTheRecordingsAndHomeComesBack) {
  Open();
  auto* view = window->GetHandle()->findChild<QLabel*>("movraRecordingsView");
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->isVisible());
  Type("ctrl+l");
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsRecordingsViewShown() && view->isVisible(); }, 10000));
  EXPECT_EQ(window->GetToolBar().GetSelectedTab(), 3);
  EXPECT_FALSE(window->GetControlView(kCtlLivePreview)->isVisible());
  EXPECT_FALSE(window->GetControlView(kCmdRecordButton)->isVisible());
  // A click on the Home tab: the recording arrangement again.
  const LTabbedToolBarTab& homeTab = window->GetToolBar().GetPrivate()->tabs[1];
  Click(ToolBarView(), homeTab.x + homeTab.width / 2, 12);
  ASSERT_TRUE(LTestRunUntil([&] { return !window->IsRecordingsViewShown(); }, 10000));
  EXPECT_EQ(window->GetToolBar().GetSelectedTab(), 1);
  EXPECT_FALSE(view->isVisible());
  EXPECT_TRUE(window->GetControlView(kCtlLivePreview)->isVisible());
  EXPECT_TRUE(window->GetControlView(kCmdRecordButton)->isVisible());
}

TEST_F(MenusTest, KeysOutsideTheMenusReachTheTableOncePerPress) {
  // Shift+O opens the snapshots folder: a file manager that logs what it
  // was given stands in for the desktop's, whatever this machine has (none
  // would answer with a box, late, in a later test).
  const std::string bin = home + "/bin", opened = home + "/opened.txt";
  mkdir(bin.c_str(), 0700);
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened << "'\n";
  }
  chmod((bin + "/xdg-open").c_str(), 0700);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  auto opens = [&] {
    std::ifstream in(opened);
    return int(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  };
  Open();
  window->commands.clear();
  Type("shift+o shift+o ctrl+shift+Return");
  EXPECT_TRUE(LTestRunUntil([&] { return window->Count(2705) == 2 && window->Count(2381) == 1; }, 10000))
      << window->Count(2705) << " " << window->Count(2381);
  // A key the table does not have sends nothing.
  window->commands.clear();
  Type("ctrl+y");
  Type("shift+o");
  ASSERT_TRUE(LTestRunUntil([&] { return window->Count(2705) == 1; }, 10000));
  EXPECT_EQ(window->commands, std::vector<uint32_t>{2705});
  // Each press opened the folder once.
  EXPECT_TRUE(LTestRunUntil([&] { return opens() == 3; }, 10000)) << opens();
  EXPECT_EQ(boxes, std::vector<std::string>{});
  setenv("PATH", path.c_str(), 1);
}

TEST_F(MenusTest, TabMovesTheFocusAndTypingReachesNoCommand) {
  Open();
  window->SetFocusControl(kCmdRecordButton);
  ASSERT_TRUE(LTestRunUntil([&] { return QApplication::focusWidget() == window->GetControlView(kCmdRecordButton); }));
  Type("Tab");
  EXPECT_TRUE(LTestRunUntil(
      [&] {
        return QApplication::focusWidget() && QApplication::focusWidget() != window->GetControlView(kCmdRecordButton);
      },
      5000));
  EXPECT_FALSE(window->IsRecording());
  EXPECT_FALSE(window->IsRecordingsViewShown());
}

TEST_F(MenusTest, InfoBarShowsItsMessageAndItsButtonsWork) {
  Open();
  LInfoBar* bar = window->GetInfoBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->IsShown());
  window->ShowInfoMessage("Recording successful.", "Open Recordings Folder", kCmdShowRecordings, nullptr, -1, nullptr,
                          -1, 1);
  QWidget* view = window->GetControlView(kCtlInfoBar);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible(); }));
  EXPECT_EQ(bar->GetMessage(), "Recording successful.");
  EXPECT_EQ(view->toolTip().toStdString(), "Recording successful.");
  // On screen: the success green along the window's bottom, white text in it.
  int w = 0, h = 0;
  window->GetSize(&w, &h);
  EXPECT_EQ(view->geometry().bottom() + 1, window->GetHandle()->height());
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        const QImage shot = Grab();
        return !shot.isNull() && QColor(shot.pixel(4, shot.height() - 4)) == QColor(73, 162, 69);
      },
      10000));
  const QImage shot = Grab();
  int white = 0;
  for (int x = 0; x < shot.width(); ++x)
    for (int y = shot.height() - bar->GetBarHeight() + 2; y < shot.height(); ++y)
      if (QColor(shot.pixel(x, y)) == QColor(255, 255, 255)) ++white;
  EXPECT_GT(white, 20) << "the message's text";
  // The button: light inside its frame.
  LTestRunUntil([&] { return !bar->GetButton(0).area.IsEmpty(); }, 3000);
  const LRectangle button = bar->GetButton(0).area;
  const QPoint inside = view->mapTo(window->GetNativeWindow(), QPoint(button.left + 3, button.top + 3));
  EXPECT_EQ(QColor(shot.pixel(inside)), QColor(245, 245, 245));
  // The button sends its command: the recordings view opens, the bar goes.
  const LRectangle area = bar->GetButton(0).area;
  ASSERT_FALSE(area.IsEmpty());
  Click(view, (area.left + area.right) / 2, (area.top + area.bottom) / 2);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsRecordingsViewShown(); }, 10000));
  EXPECT_FALSE(bar->IsShown());
  EXPECT_FALSE(view->isVisible());
  // A message alone: its close box hides it and sends nothing.
  window->ShowRecordingsView(false);
  window->ShowInfoMessage("Change default output file name.", 0);
  ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible(); }));
  EXPECT_EQ(bar->GetStyle(), 0);
  LTestRunUntil([&] { return !bar->GetCloseArea().IsEmpty(); }, 3000);
  const LRectangle close = bar->GetCloseArea();
  Click(view, (close.left + close.right) / 2, (close.top + close.bottom) / 2);
  ASSERT_TRUE(LTestRunUntil([&] { return !bar->IsShown(); }, 10000));
  EXPECT_FALSE(window->IsRecordingsViewShown());
}

TEST_F(MenusTest, ResizingLaysTheToolbarOutAndTheOverflowListsTheRest) {
  Open();
  LTabbedToolBar& toolbar = window->GetToolBar();
  // The Recordings tab has the most buttons.
  toolbar.SelectTab(3);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsRecordingsViewShown(); }));
  int minWidth = 0, minHeight = 0;
  window->GetMinSize(&minWidth, &minHeight);
  const struct {
    int width;
    bool overflow;
  } sizes[] = {{1800, false}, {minWidth, true}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.width);
    LTestXdotool("windowsize --sync " + WindowId() + " " + std::to_string(size.width) + " 800");
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          int x = 0, y = 0, w = 0, h = 0;
          window->GetControlRect(kCtlToolBar, &x, &y, &w, &h);
          int width = 0, height = 0;
          window->GetSize(&width, &height);
          return w == width && width == size.width;
        },
        10000));
    LTabbedToolBarPrivate& p = *toolbar.GetPrivate();
    p.LayoutButtons();
    const std::vector<LTabbedToolBarMenuItem> items = p.GetOverflowMenuItems();
    EXPECT_EQ(!items.empty(), size.overflow);
    std::vector<std::string> listed, hidden;
    for (const auto& item : items) listed.push_back(item.text.empty() ? "-" : item.text);
    for (const LTabbedToolBarButton& b : p.tabs[3].buttons)
      if (!b.overflow && !b.hidden && !b.inRow && !(b.flags & (kLTBSeparator | kLTBSpacer)))
        hidden.push_back(b.flags & (kLTBSplit | kLTBMenu) ? b.label + "..." : b.label);
    std::vector<std::string> named;
    for (const std::string& text : listed)
      if (text != "-") named.push_back(text);
    EXPECT_EQ(named, hidden);
    if (!listed.empty()) {
      EXPECT_NE(listed.front(), "-");
      EXPECT_NE(listed.back(), "-");
    }
    if (!size.overflow) continue;
    // A click on the overflow button opens the menu with those items. The
    // menu runs its own loop until it closes: a timer reads and closes it.
    const LTabbedToolBarButton& more = p.tabs[3].buttons.back();
    ASSERT_FALSE(more.hidden);
    std::vector<std::string> shown;
    bool seen = false;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || seen) return;
      seen = true;
      for (QAction* a : menu->actions()) {
        std::string text = a->isSeparator() ? "-" : a->text().toStdString();
        const size_t tab = text.find('\t');
        if (tab != std::string::npos) text.resize(tab);
        shown.push_back(text);
      }
      menu->close();
    });
    reader.start(50);
    Click(ToolBarView(), more.x + more.width / 2, more.y + more.height / 2);
    ASSERT_TRUE(LTestRunUntil([&] { return seen && QApplication::activePopupWidget() == nullptr; }, 10000));
    EXPECT_EQ(shown, listed);
  }
}

TEST_F(MenusTest, CancelOnTheQuitQuestionKeepsRecording) {
  Open();
  Type("F5");
  ASSERT_TRUE(WaitRecording(*window, true));
  answer = 2;
  window->QuitRequest();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Recording In Progress: A recording is currently in progress.\n\nStop recording and exit Movra?");
  EXPECT_TRUE(window->IsRecording());
  EXPECT_FALSE(window->IsShutDown());
  EXPECT_FALSE(IsQuitSignalled());
  Type("F7");
  EXPECT_TRUE(WaitRecording(*window, false));
}

// Command 98 opens the related programs on the "Video" tab over the window
// (without the program's own tile); "Install Related Tools..." (9002) opens
// the optional programs' wizard. Escape closes the first; the wizard's
// "Skip All" ends the second.
TEST_F(MenusTest, TheRelatedProgramsAndTheOptionalProgramsOpenFromTheirCommands) {
  Open();
  auto top = [](const char* title) -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
  };
  bool related = false;
  LTestScript([&] { return top("KOV Software Suite") != nullptr; }, {[&] {
                related = true;
                LTestWaitUntilSteady(top("KOV Software Suite"));
                LTestXdotool("key Escape");
              }});
  window->SendCommand(98);
  EXPECT_TRUE(related);
  EXPECT_EQ(top("KOV Software Suite"), nullptr);
  EXPECT_EQ(LUserSettingGetInt("SuiteUsage", "oi", 0), 1);
  char tab[260];
  _LUserSettingGetString("Settings", "SelectedTab", "", tab);
  EXPECT_STREQ(tab, "Video");

  // The programs' hosts set (nothing is fetched before a choice): without
  // them the command says that the programs are not available.
  ASSERT_TRUE(LUserSettingSetString("Services", "UpdateHost", "localhost:1"));
  ASSERT_TRUE(LUserSettingSetString("Services", "CompanyWebHost", "localhost:1"));
  bool wizard = false;
  LTestScript(
      [&] { return top("Optional Programs and Extras") != nullptr; }, {[&] {
        wizard = true;
        QWidget* shown = top("Optional Programs and Extras");
        LTestWaitUntilSteady(shown);
        for (QAbstractButton* button : shown->findChildren<QAbstractButton*>())
          if (button->isVisible() && button->text() == "Skip All") {
            const QPoint at = button->mapToGlobal(button->rect().center());
            LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
            break;
          }
      }});
  window->SendCommand(9002);
  EXPECT_TRUE(wizard);
  EXPECT_EQ(top("Optional Programs and Extras"), nullptr);
}
