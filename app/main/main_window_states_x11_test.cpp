// The main window's states on the test X server with its window manager
// and no system tray, worked as a user works them (keys and menu items
// clicked with xdotool, the window brought back from its icon by the
// window manager) and read back from the X server: minimised, hidden,
// shown again after choosing a region, closed. A screenshot of the screen
// at each step looked at is kept under the build folder.
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/panels/area_selection_overlay.h"
#include "app/panels/preview_messages_panel.h"
#include "app/panels/recording_area_panel.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class MainWindowStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-states");
    StoreRecordingPresets({{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}});
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
  }
  void TearDown() override {
    if (window) window->Shutdown();
    window.reset();
    LSetMessageBoxHook(nullptr);
  }
  void Open() {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the test server has a tray";
    OpenMainWindow(window);
  }
  std::string Id() { return WindowId(*window); }
  // The window's state as the window manager set it: "Normal", "Iconic",
  // or "" while it is no window of the window manager's (hidden).
  std::string XState() {
    const std::string said = ReadCommand("xprop -id " + Id() + " WM_STATE 2>/dev/null");
    for (const char* state : {"Normal", "Iconic", "Withdrawn"})
      if (said.find(std::string("window state: ") + state) != std::string::npos) return state;
    return "";
  }
  // Lets the program paint what it just showed before a screenshot (the
  // picture is for a person to look at; no check reads it).
  static void Settle() { LTestRunUntil([] { return false; }, 1000); }
  bool Viewable() { return ReadCommand("xwininfo -id " + Id()).find("IsViewable") != std::string::npos; }
  // On screen as the user left it, with its live preview running (no
  // "Please Wait" in its place).
  bool ShownWithPreview() {
    PreviewMessagesPanel* messages = window->GetPreviewMessagesPanel();
    return XState() == "Normal" && Viewable() && !window->GetNativeWindow()->isMinimized() &&
           window->GetRecorder().IsRunning() && messages && !messages->IsShowing();
  }
  void ClickAt(QPoint at) {
    LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  }
  // Clicks an item of a menu of the menu bar, as a user does.
  void ChooseMenuItem(const char* menuTitle, const char* itemTitle) {
    auto* bar = window->GetNativeWindow()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
      if (a->text() == menuTitle) top = a;
    ASSERT_NE(top, nullptr) << menuTitle;
    QMenu* menu = top->menu();
    ASSERT_NE(menu, nullptr);
    LTestXdotool("windowactivate --sync " + Id());
    ClickAt(bar->mapToGlobal(bar->actionGeometry(top).center()));
    ASSERT_TRUE(LTestRunUntil([&] { return menu->isVisible(); }, 20000)) << menuTitle << " did not open";
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().section('\t', 0, 0) == itemTitle) item = a;
    ASSERT_NE(item, nullptr) << itemTitle;
    ClickAt(menu->mapToGlobal(menu->actionGeometry(item).center()));
  }
  // Brings the window back from its icon as the window manager does when
  // the user picks it (its task list, a click on its icon).
  void RestoreFromIcon() { LTestXdotool("windowactivate " + Id()); }

  std::string home;
  std::vector<std::string> boxes;
  std::unique_ptr<MainDialog> window;
};

// Minimize (its key and the Window menu's items) and Hide Movra put the
// window on its icon; brought back, it shows its live preview again.
TEST_F(MainWindowStatesTest, MinimiseAndHideGoToTheIconAndComeBackWithThePreview) {
  Open();
  ASSERT_TRUE(LTestRunUntil([&] { return ShownWithPreview(); }, 30000)) << XState();
  const struct {
    const char* name;
    const char* key;  // or the menu and item below
    const char* menu;
    const char* item;
  } ways[] = {{"key", "ctrl+m", nullptr, nullptr},
              {"minimize", nullptr, "Window", "Minimize"},
              {"minimize-all", nullptr, "Window", "Minimize All"},
              {"hide", nullptr, "Movra", "Hide Movra"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    if (way.key)
      TypeKeys(*window, way.key);
    else
      ChooseMenuItem(way.menu, way.item);
    const bool iconic = LTestRunUntil([&] { return XState() == "Iconic" && !Viewable(); }, 20000);
    KeepScreenshot(std::string("main-window-") + way.name + "-iconic");
    ASSERT_TRUE(iconic) << "the window is " << XState();
    RestoreFromIcon();
    const bool back = LTestRunUntil([&] { return ShownWithPreview(); }, 30000);
    Settle();
    KeepScreenshot(std::string("main-window-") + way.name + "-restored");
    ASSERT_TRUE(back) << XState() << " "
                      << (window->GetPreviewMessagesPanel() ? window->GetPreviewMessagesPanel()->GetMessage() : "");
  }
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Drawing a region hides the window while the user draws; after Select it
// comes back as it was, also when it had been on its icon before.
TEST_F(MainWindowStatesTest, AfterARegionIsDrawnTheWindowComesBack) {
  Open();
  QWidget* native = window->GetNativeWindow();
  TypeKeys(*window, "ctrl+m");
  ASSERT_TRUE(LTestRunUntil([&] { return XState() == "Iconic"; }, 20000)) << XState();
  RestoreFromIcon();
  ASSERT_TRUE(LTestRunUntil([&] { return ShownWithPreview(); }, 30000)) << XState();
  const QRect before = native->frameGeometry();
  // The area drawn with its handles (the editing form of the overlay) is
  // taken with Return, as with its Select button.
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxMOVRAB4mlon"));
  static bool shown;
  shown = false;
  LSetAreaSelectionTestHooks({[](void*) {
                                shown = true;
                                KeepScreenshot("main-window-region-overlay");
                                LTestXdotool("key --clearmodifiers Return");
                              },
                              nullptr});
  struct ClearHooks {
    ~ClearHooks() { LSetAreaSelectionTestHooks({}); }
  } clearHooks;
  // The Region button's command.
  window->PostCommand(kAreaCmdDraw);
  ASSERT_TRUE(LTestRunUntil([&] { return shown; }, 30000)) << "no region overlay";
  const bool back = LTestRunUntil([&] { return XState() == "Normal" && Viewable() && !native->isMinimized(); }, 30000);
  KeepScreenshot("main-window-after-region");
  ASSERT_TRUE(back) << "the window is " << XState();
  EXPECT_EQ(native->frameGeometry(), before);
}

// Without a tray, Close Window never leaves an invisible program: idle it
// quits; recording, the window goes to its icon and the recording goes on.
TEST_F(MainWindowStatesTest, WithoutATrayCloseWindowMinimisesOrQuits) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "0"));
  Open();
  TypeKeys(*window, "F5");
  ASSERT_TRUE(WaitRecording(*window, true));
  ChooseMenuItem("File", "Close Window");
  const bool iconic = LTestRunUntil([&] { return XState() == "Iconic"; }, 20000);
  KeepScreenshot("main-window-close-while-recording");
  ASSERT_TRUE(iconic) << "the window is " << XState();
  EXPECT_TRUE(window->IsRecording());
  RestoreFromIcon();
  ASSERT_TRUE(LTestRunUntil([&] { return XState() == "Normal" && Viewable(); }, 20000)) << XState();
  TypeKeys(*window, "F7");
  ASSERT_TRUE(WaitRecording(*window, false));
  ChooseMenuItem("File", "Close Window");
  ASSERT_TRUE(LTestRunUntil([&] { return !window->IsWindow(); }, 30000)) << "the idle program did not quit";
  EXPECT_TRUE(IsQuitSignalled());
}

}  // namespace
