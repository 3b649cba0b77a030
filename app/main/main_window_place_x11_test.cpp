// The main window's place on the screen across whole-screen recordings, on
// the test X server with its window manager and a tray. Each recording
// shrinks the window into the floating controls, which go to the icon with
// it (the whole screen leaves them no room), and each stop brings the
// window back while the window manager animates it out of its icon. What
// is checked is what the X server has: the window's client area, its
// corner and its size.
// test-labels: x11 pulse
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/options/app_settings.h"
#include "core/ipc/pipe.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"
// Last: the X headers define None, Bool and Status as macros.
#include <X11/Xlib.h>

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// A window's client area as the X server has it.
struct ServerBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
  bool operator==(const ServerBox&) const = default;
};

ServerBox OnServer(const std::string& id) {
  const std::string info = ReadCommand("xwininfo -id " + id + " 2>&1");
  const auto value = [&](const char* key) {
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : atoi(info.c_str() + at + strlen(key));
  };
  return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"),
          info.find("IsViewable") != std::string::npos};
}

std::string Describe(const ServerBox& box) {
  return std::to_string(box.x) + "," + std::to_string(box.y) + " " + std::to_string(box.width) + "x" +
         std::to_string(box.height) + (box.viewable ? "" : " (not viewable)");
}

// The ways a user stops the recording with the window on its icon.
enum class StopFrom { kWindow, kTrayMenu, kHotKey, kCommandLine };

const char* Name(StopFrom from) {
  switch (from) {
    case StopFrom::kWindow:
      return "the window brought back";
    case StopFrom::kTrayMenu:
      return "the tray's menu";
    case StopFrom::kHotKey:
      return "the hot key";
    case StopFrom::kCommandLine:
      return "the command line";
  }
  return "";
}

// Holds the program up for a moment each time it has asked for its window
// back from the icon, before it goes on (to the window's size, among other
// things), as a busy machine may hold it there: by then the window manager
// has begun to bring the window out of its icon, and moves the frame on
// the way.
class RestoreHold : public QObject {
 public:
  explicit RestoreHold(QWidget* native) : m_native(native), m_display(XOpenDisplay(nullptr)) {
    native->installEventFilter(this);
  }
  ~RestoreHold() override {
    m_native->removeEventFilter(this);
    if (m_display) XCloseDisplay(m_display);
  }
  RestoreHold(const RestoreHold&) = delete;
  RestoreHold& operator=(const RestoreHold&) = delete;

  bool IsOpen() const { return m_display != nullptr; }
  // How long the program is held once the window shows again (0: not).
  useconds_t hold = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_native && event->type() == QEvent::WindowStateChange && hold > 0 &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) &&
        !m_native->isMinimized()) {
      // The request is on the server; the window manager shows the window.
      QGuiApplication::sync();
      for (int i = 0; i < 2500 && !IsOnScreen(); ++i) usleep(2000);
      usleep(hold);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool IsOnScreen() {
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_display, Window(m_native->winId()), &attributes) &&
           attributes.map_state == IsViewable;
  }

  QWidget* m_native;
  Display* m_display;
};

class MainWindowPlaceTest : public MainWindowTestBase {
 protected:
  void SetUp() override {
    SetUpMainWindowTest("movra-main-place", {{"ShowFloatingControl", "1"},
                                             {"MinimizeOnScreenCapture", "1"},
                                             {"FullScreenSelected", "1"},
                                             {"ScreenCaptureFPS", "5"},
                                             {"CaptureSound", "0"},
                                             // The notice after a stop would take a strip of its own
                                             // below the preview: the window grows by it.
                                             {"PlayVideoNotification", "0"}});
    LRectangle screen;
    LGetDisplayRect(1, screen);
    SettingsSetScreenCaptureRect(&screen);
    // Stop on Ctrl+Shift+F7, among the installation's hot keys.
    MainDialog::AddDefaultHotKeys();
  }

  std::string Id() { return WindowId(*window); }

  // The window's place once it stopped moving on the server: five reads
  // in a row the same, a tenth of a second apart, the program running
  // meanwhile.
  ServerBox SteadyPlace() {
    ServerBox last = OnServer(Id());
    for (int same = 0, round = 0; same < 5 && round < 300; ++round) {
      LTestRunUntil([] { return false; }, 100);
      const ServerBox now = OnServer(Id());
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return last;
  }

  // The window's state as the window manager set it.
  std::string XState() {
    const std::string said = ReadCommand("xprop -id " + Id() + " WM_STATE 2>/dev/null");
    for (const char* state : {"Normal", "Iconic"})
      if (said.find(std::string("window state: ") + state) != std::string::npos) return state;
    return "";
  }

  // Chooses Stop in the status icon's menu.
  void StopFromTrayMenu() {
    QMenu* menu = OpenStatusItemMenu(*window);
    ASSERT_NE(menu, nullptr) << "no menu";
    QAction* stop = FindMenuItem(menu, "&Stop");
    ASSERT_NE(stop, nullptr);
    ClickScreenPoint(menu->mapToGlobal(menu->actionGeometry(stop).center()));
  }

  void Stop(StopFrom from) {
    switch (from) {
      case StopFrom::kWindow:
        // Picked from the window manager's list: the quick stop.
        LTestXdotool("windowactivate " + Id());
        break;
      case StopFrom::kTrayMenu:
        StopFromTrayMenu();
        break;
      case StopFrom::kHotKey:
        LTestXdotool("key ctrl+shift+F7");
        break;
      case StopFrom::kCommandLine: {
        // As a later start's "movra -stop" reaches the running one.
        LPipeArgumentBlock block;
        const char* const arguments[] = {"movra", "-stop"};
        LPipeFillBlock(block, 2, arguments);
        window->OnRemoteCommandLine(block);
        break;
      }
    }
  }
};

// After every stop the window is back where it was before Record, at its
// size, whichever way it was stopped. The fault this catches (the fit to
// the screen took a place the window manager passed through on the way
// out of the icon for the window's own, and moved the window by it) came
// when the program went on with the window's size while that way was under
// way. Left to the machine's timing that came at one stop in seven on some
// machines and one in fifty on others: 28 such stops would miss it with a
// chance of (6/7)^28 (1 in 75) at best. Five of the seven rounds of the
// four ways here hold the program up, 25, 50 or 75 ms, once it has asked
// for the window back (the other two leave it to the machine): each stop
// held so meets the window manager on its way.
TEST_F(MainWindowPlaceTest, AfterEveryWholeScreenRecordingTheWindowIsBackWhereItWas) {
  LTestTray tray;
  ASSERT_TRUE(LTestRunUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000)) << "no tray";
  OpenMainWindow(window, false);
  ASSERT_TRUE(window->HasStatusItem());
  ASSERT_TRUE(window->AreHotKeysRegistered());
  RestoreHold held(window->GetNativeWindow());
  ASSERT_TRUE(held.IsOpen());
  const ServerBox before = SteadyPlace();
  ASSERT_TRUE(before.viewable) << Describe(before);
  const StopFrom ways[] = {StopFrom::kWindow, StopFrom::kTrayMenu, StopFrom::kHotKey, StopFrom::kCommandLine};
  constexpr int kStops = 28;
  for (int stop = 0; stop < kStops; ++stop) {
    const StopFrom from = ways[stop % 4];
    // 0, 25, 50 or 75 ms: one round of the four ways each.
    held.hold = useconds_t(stop / 4 % 4) * 25000;
    SCOPED_TRACE("stop " + std::to_string(stop + 1) + ", from " + Name(from) + ", held " +
                 std::to_string(held.hold / 1000) + " ms");
    window->SendCommand(kCmdRecordButton);
    ASSERT_TRUE(WaitRecording(*window, true));
    ASSERT_TRUE(LTestRunUntil([&] { return XState() == "Iconic" && !OnServer(Id()).viewable; }, 20000))
        << "the window did not go to its icon: " << XState();
    // A recording with pictures in it (one stopped before its first is
    // not kept).
    ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() > 0; }, 30000)) << "nothing was recorded";
    Stop(from);
    ASSERT_TRUE(WaitRecording(*window, false)) << "the stop did not stop";
    ASSERT_TRUE(LTestRunUntil([&] { return XState() == "Normal" && !window->IsCompactControlsShown(); }, 20000))
        << "the window did not come back: " << XState();
    const ServerBox after = SteadyPlace();
    if (!(after == before)) KeepScreenshot("window-place-after-stop");
    ASSERT_EQ(Describe(after), Describe(before));
  }
  EXPECT_NE(WaitRecordingFinished(*window, home), "") << "the last recording was not finished";
}

}  // namespace
