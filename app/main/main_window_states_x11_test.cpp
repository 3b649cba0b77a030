// The main window's states on the test X server with its window manager
// and no system tray, worked as a user works them (keys and menu items
// clicked with xdotool, the window brought back from its icon by the
// window manager) and read back from the X server: minimised, hidden,
// shown again after choosing a region, closed. A screenshot of the screen
// at each step looked at is kept under the build folder.
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/effects/text_overlay.h"
#include "app/main/live_preview.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/panels/area_selection_overlay.h"
#include "app/panels/preview_messages_panel.h"
#include "app/panels/recording_area_panel.h"
#include "app/panels/recording_controls.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class MainWindowStatesTest : public MainWindowTestBase {
 protected:
  void SetUp() override {
    SetUpMainWindowTest("movra-main-states", {{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}});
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

// Nothing shows the preview while the window is on its icon or hidden (a
// later start's "-hide", as the tray's Close Window hides it) and nothing
// records: the capture stops, so no frame is grabbed and the caption draws
// nothing; shown again, the preview runs with its caption.
TEST_F(MainWindowStatesTest, OnItsIconOrHiddenTheIdleWindowTakesNoFramesForItsCaptionedPreview) {
  Open();
  ASSERT_TRUE(LTestRunUntil([&] { return ShownWithPreview(); }, 30000)) << XState();
  // The caption's text as a later start gives it, drawn large in magenta.
  char reply[kLCommandLineApiReplySize];
  const char* text[] = {"-text", "CAPTION %SS%"};
  ASSERT_EQ(window->OnCommandLine(2, text, reply), 0);
  window->GetLiveEffects().GetCaption()->ChangeSettings([](LTextOverlaySourceSettings& s) {
    s.textColor = LGuiColor::FromBytes(255, 0, 255);
    s.heightPercent = 25;
    s.weight = 700;
  });
  const LLivePreviewLink& link = window->GetPreviewControl()->GetLink();
  // The caption's magenta in the preview as the user sees it.
  const auto captionShown = [&] {
    window->GetPreviewControl()->Invalidate();
    LRunLoopPumpEvents();
    const QImage shot = window->GetPreviewControl()->GetView()->grab().toImage();
    int magenta = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb c = shot.pixel(x, y);
        magenta += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) > 200;
      }
    return magenta > 100;
  };
  ASSERT_TRUE(LTestRunUntil(captionShown, 30000)) << "no caption in the preview";
  KeepScreenshot("main-window-captioned-preview");
  // Frames the preview's sink was given over a second and a half.
  const auto framesTaken = [&] {
    const uint64_t before = link.frames.load();
    LTestRunUntil([] { return false; }, 1500);
    return link.frames.load() - before;
  };
  const struct {
    const char* name;
    std::function<void()> away, back;
    std::function<bool()> isAway;
  } ways[] = {{"icon", [&] { LTestXdotool("windowminimize " + Id()); }, [&] { RestoreFromIcon(); },
               [&] { return XState() == "Iconic"; }},
              {"hidden",
               [&] {
                 const char* args[] = {"-hide"};
                 EXPECT_EQ(window->OnCommandLine(1, args, reply), 0);
               },
               [&] {
                 const char* args[] = {"-show"};
                 EXPECT_EQ(window->OnCommandLine(1, args, reply), 0);
               },
               [&] { return !window->GetNativeWindow()->isVisible() && !Viewable(); }}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    way.away();
    ASSERT_TRUE(LTestRunUntil(way.isAway, 20000)) << "the window is " << XState();
    ASSERT_TRUE(LTestRunUntil([&] { return !window->GetRecorder().IsRunning(); }, 20000)) << "the capture still runs";
    EXPECT_EQ(framesTaken(), 0u);
    way.back();
    ASSERT_TRUE(LTestRunUntil([&] { return ShownWithPreview(); }, 30000)) << XState();
    EXPECT_GT(framesTaken(), 0u);
    ASSERT_TRUE(LTestRunUntil(captionShown, 30000)) << "no caption in the preview";
    KeepScreenshot(std::string("main-window-captioned-preview-after-") + way.name);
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
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxB4ml"));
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

// A recording of the whole screen leaves the floating controls no place
// off the recorded area: with "hide the window when it covers the
// selection" on, they go to the icon and stay out of the recording through
// a pause and a resume by hot key; bringing the window back is the quick
// stop, and the window comes back whole. With the option off they stay.
TEST_F(MainWindowStatesTest, FloatingControlsOverTheWholeScreenGoToTheIcon) {
  for (const SettingPreset& p : {SettingPreset{"ShowFloatingControl", "1"}, SettingPreset{"MinimizeOnScreenCapture", "1"},
                                 SettingPreset{"WarnMinimizingMovra", "0"}, SettingPreset{"ScreenCaptureLeft", "0"},
                                 SettingPreset{"ScreenCaptureTop", "0"}, SettingPreset{"ScreenCaptureRight", "1920"},
                                 SettingPreset{"ScreenCaptureBottom", "1080"}, SettingPreset{"ScreenCaptureFPS", "5"}})
    ASSERT_TRUE(LUserSettingSetString("Settings", p.key, p.value)) << p.key;
  Open();
  QWidget* native = window->GetNativeWindow();
  const QSize normal = native->size();
  TypeKeys(*window, "F5");
  ASSERT_TRUE(WaitRecording(*window, true));
  ASSERT_TRUE(LTestRunUntil([&] { return XState() == "Iconic" && !Viewable(); }, 20000)) << XState();
  EXPECT_TRUE(window->IsCompactControlsShown());
  // Pause and resume through the program's commands (as the hot keys send
  // them): the window stays on its icon.
  window->PostCommand(kCmdPause);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsPaused(); }, 20000));
  window->PostCommand(kCmdRecord);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsRecording(); }, 20000));
  const bool back = LTestRunUntil([&] { return XState() != "Iconic" || Viewable(); }, 2000);
  ASSERT_FALSE(back) << "the floating controls came back: " << XState();
  // The user brings the window back: the recording stops and the window
  // is the main window again, at its size.
  RestoreFromIcon();
  ASSERT_TRUE(WaitRecording(*window, false));
  ASSERT_TRUE(LTestRunUntil([&] { return XState() == "Normal" && Viewable() && !window->IsCompactControlsShown(); },
                            20000))
      << XState();
  EXPECT_TRUE(LTestRunUntil([&] { return native->width() >= normal.width(); })) << native->width();
  KeepScreenshot("floating-controls-after-quick-stop");
  const std::string file = window->GetOutputPath();
  EXPECT_EQ(ReadCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                        file + "'"),
            "1920,1080\n");
  window->Shutdown();
  window.reset();

  // Not to be hidden: the controls stay on screen, over the recording.
  ASSERT_TRUE(LUserSettingSetString("Settings", "MinimizeOnScreenCapture", "0"));
  Open();
  TypeKeys(*window, "F5");
  ASSERT_TRUE(WaitRecording(*window, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsCompactControlsShown(); }, 20000));
  const bool gone = LTestRunUntil([&] { return XState() != "Normal" || !Viewable(); }, 2000);
  EXPECT_FALSE(gone) << "the floating controls went: " << XState();
  TypeKeys(*window, "F7");
  ASSERT_TRUE(WaitRecording(*window, false));
}

// A fresh installation whose feature variant starts it on the webcam, on
// a computer without a camera, opens on the screen without a word about
// the camera; the box stays for a webcam the user chose.
TEST_F(MainWindowStatesTest, WithoutACameraAFreshInstallationStartsOnTheScreen) {
  ASSERT_TRUE(LUserSettingDeleteItem("Settings", "CaptureMode"));
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxPSei"));
  // The toolkit's own boxes are kept as well.
  LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
    boxes.push_back(std::string(info.messageText) + ": " + info.informativeText.GetText());
    return 1;
  });
  struct ClearHook {
    ~ClearHook() { LMessageBoxSetTestHook({}); }
  } clearHook;
  Open();
  KeepScreenshot("main-window-fresh-without-camera");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(Setting("CaptureMode"), "0");
  EXPECT_TRUE(window->IsScreenCapture());
  window->Shutdown();
  window.reset();

  ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", "2"));
  boxes.clear();
  Open();
  ASSERT_EQ(boxes.size(), 1u) << "no word about the chosen webcam";
  EXPECT_NE(boxes[0].find("No valid webcam was found."), std::string::npos) << boxes[0];
}

}  // namespace
