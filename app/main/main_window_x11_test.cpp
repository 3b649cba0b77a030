// The main window on the test X server with its window manager, used as a
// user uses it: keys pressed with xdotool, sizes changed, the window
// restored from its icon, the status-bar menu read as it would show. The
// screen is recorded in a small rectangle, which the full-display-sized
// window covers; no system tray runs on the test server.
// test-labels: x11 pulse
#include "app/main/main_dialog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/after_stop_shown.h"
#include "app/main/live_preview.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/panels/capture_monitor_panel.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/info_bar.h"
#include "gui/window/menu.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class MainWindowTest : public MainWindowTestBase {
 protected:
  void SetUp() override { SetUpMainWindowTest("movra-main-window"); }
  void Open() { OpenMainWindow(window); }
  std::string WindowId() { return movra_main_testing::WindowId(*window); }
  bool WaitRecording(bool on) { return movra_main_testing::WaitRecording(*window, on); }
  void Type(const char* keys) { TypeKeys(*window, keys); }

  // What the window and its recorder say (for a failed wait's message): the
  // window's recording state (0 idle, 2 recording), whether the recorder's
  // capture runs, is paused and records.
  std::string States() {
    const MovraVideoRecorder& recorder = window->GetRecorder();
    return "window " + std::to_string(window->GetRecordingState()) + ", capture running " +
           std::to_string(recorder.IsRunning()) + " paused " + std::to_string(recorder.IsPaused()) + " recording " +
           std::to_string(recorder.IsRecording());
  }

  // The window's state and place as the window manager and the X server
  // have them (for a failed wait's message).
  std::string ServerWindow() {
    std::string text = ReadCommand("xprop -id " + WindowId() + " _NET_WM_STATE 2>&1; xwininfo -id " + WindowId() +
                                   " 2>&1 | grep -E 'Absolute|Width|Height'");
    std::replace(text.begin(), text.end(), '\n', ';');
    return text + " toolkit state " + std::to_string(int(window->GetNativeWindow()->windowState()));
  }

  std::string Boxes() const {
    std::string all;
    for (const std::string& box : boxes) all += "[" + box + "] ";
    return all;
  }
};

TEST_F(MainWindowTest, ButtonsNameTheirKeys) {
  Open();
  const struct {
    int id;
    const char* tip;
  } cases[] = {{kCmdRecordButton, "Record (F5)"},
               {kCmdPauseButton, "Pause (F6)"},
               {kCmdStopButton, "Stop (F7)"},
               {kCmdSnapshotButton, "Capture a snapshot to a .jpg or .png file (F8)"}};
  for (const auto& c : cases) {
    QWidget* view = window->GetControlView(c.id);
    ASSERT_NE(view, nullptr) << c.id;
    EXPECT_EQ(view->toolTip().toStdString(), c.tip);
  }
}

TEST_F(MainWindowTest, EscapeLeavesFullScreenAndNeverQuits) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "MinimizeOnScreenCapture", "0"));
  Open();
  Type("Escape");
  LRunLoopPumpEvents();
  EXPECT_FALSE(IsQuitSignalled());
  EXPECT_FALSE(window->IsShutDown());
  // The window still takes keys: F5 records, F7 stops.
  Type("F5");
  ASSERT_TRUE(WaitRecording(true)) << "F5 did not record (" << States() << "); boxes: " << Boxes();
  Type("Escape");
  LRunLoopPumpEvents();
  EXPECT_TRUE(window->IsRecording());
  Type("F7");
  ASSERT_TRUE(WaitRecording(false)) << "F7 did not stop (" << States() << "); boxes: " << Boxes();
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  // Alt+Return enters full screen, Escape leaves it.
  Type("alt+Return");
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsFullScreen(); }, 10000));
  Type("Escape");
  EXPECT_TRUE(LTestRunUntil([&] { return !window->IsFullScreen(); }, 10000));
  EXPECT_TRUE(window->IsVisible());
  EXPECT_FALSE(IsQuitSignalled());
}

TEST_F(MainWindowTest, EverySizeChangeLaysTheWindowOut) {
  Open();
  // Where the buttons and the preview belong at a size (the window's
  // layout: the toolbar across the top, the buttons row along the bottom,
  // the preview between them less half-cell margins).
  auto laidOutFor = [&](int width, int height) {
    const int buttonHeight = int(window->GetCharHeightPixels() * 3.4 + 0.5);
    const int margin = int(window->GetCharWidthPixels() * 0.5 + 0.5);
    int x = 0, y = 0, w = 0, h = 0;
    window->GetControlRect(kCmdRecordButton, &x, &y, &w, &h);
    int px = 0, py = 0, pw = 0, ph = 0;
    window->GetControlRect(kCtlLivePreview, &px, &py, &pw, &ph);
    int tx = 0, ty = 0, tw = 0, th = 0;
    window->GetControlRect(kCtlToolBar, &tx, &ty, &tw, &th);
    return y == height - buttonHeight - 2 * margin && pw == width - 2 * margin && tw == width && py > ty + th;
  };
  // The window manager's state and the width of the window as the X server
  // has them.
  auto onServer = [&](bool* maximised, int* width) {
    const std::string text = ReadCommand("xprop -id " + WindowId() + " _NET_WM_STATE 2>&1; xwininfo -id " +
                                         WindowId() + " 2>&1 | grep Width:");
    *maximised = text.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
                 text.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
    const size_t at = text.find("Width:");
    *width = at == std::string::npos ? -1 : atoi(text.c_str() + at + 6);
  };
  const struct {
    const char* what;
    std::function<void()> change;
    bool maximised;
  } changes[] = {
      {"resized", [&] { LTestXdotool("windowsize --sync " + WindowId() + " 1400 860"); }, false},
      {"maximised", [&] { window->GetNativeWindow()->showMaximized(); }, true},
      {"restored", [&] { window->GetNativeWindow()->showNormal(); }, false},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    int before = 0, unused = 0;
    window->GetSize(&before, &unused);
    c.change();
    int width = 0, height = 0;
    // The size changes; then the layout follows it, without any command.
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          window->GetSize(&width, &height);
          return width != before;
        },
        10000))
        << "still " << width << " wide; " << ServerWindow();
    EXPECT_TRUE(LTestRunUntil(
        [&] {
          window->GetSize(&width, &height);
          return laidOutFor(width, height);
        },
        10000))
        << width << "x" << height;
    // The window manager has finished the change (its state set, the X
    // server's size the window's) before the next one is asked for.
    bool maximised = false;
    int serverWidth = 0;
    EXPECT_TRUE(LTestRunUntil(
        [&] {
          onServer(&maximised, &serverWidth);
          window->GetSize(&width, &height);
          return maximised == c.maximised && serverWidth == width;
        },
        10000))
        << ServerWindow() << "; the window " << width << " wide";
  }
}

TEST_F(MainWindowTest, TheIdlePreviewRunsFromTheStartAndTheClockStaysStill) {
  Open();
  // The screen's pictures arrive without any recording having run, and
  // keep arriving for more than two seconds (at the preview's sink: a still
  // screen's pictures are not handed on to be painted again).
  LVideoFrame frame;
  ASSERT_TRUE(LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 30000)) << "no preview";
  MovraLivePreviewControl* preview = window->GetPreviewControl();
  ASSERT_NE(preview, nullptr);
  const uint64_t before = preview->GetLink().frames.load();
  EXPECT_TRUE(LTestRunUntil([&] { return preview->GetLink().frames.load() >= before + 10; }, 30000))
      << "the preview stopped";
  LTestRunUntil([] { return false; }, 2500);
  EXPECT_GE(preview->GetLink().frames.load(), before + 20) << "the preview stopped";
  EXPECT_EQ(window->GetRecordingState(), 0);
  EXPECT_EQ(window->GetStatusText(), "Ready  0:00:00");
}

// While the program waits ready its meter reads the microphone: the test
// server's steady tone at half amplitude, -6 dB.
TEST_F(MainWindowTest, WhileReadyTheMeterReadsTheMicrophone) {
  Open();
  CaptureMonitorPanel* monitor = window->GetCaptureMonitorPanel();
  ASSERT_NE(monitor, nullptr);
  LDBDisplayHorizontal& meter = monitor->GetMeter();
  const auto level = [&] { return int(meter.painter.model.GetLevels().levels[0]); };
  EXPECT_TRUE(LTestRunUntil([&] { return meter.IsEnabled() && level() >= -8 && level() <= -5; }, 20000))
      << level() << " dB, enabled " << meter.IsEnabled();
  // It goes on reading it, and the bar is painted: coloured pixels (the
  // scale is grey and white).
  LTestRunUntil([] { return false; }, 1000);
  EXPECT_GE(level(), -8);
  const QImage bar = static_cast<QWidget*>(meter.GetView())->grab().toImage();
  int coloured = 0;
  for (int y = 0; y < bar.height(); ++y)
    for (int x = 0; x < bar.width(); ++x) {
      const QColor c = bar.pixelColor(x, y);
      coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80;
    }
  EXPECT_GT(coloured, bar.width() / 2) << "no bar painted in " << bar.width() << " x " << bar.height();
  EXPECT_EQ(window->GetRecordingState(), 0);
}

TEST_F(MainWindowTest, TheStatusMenuFollowsTheRecording) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "MinimizeOnScreenCapture", "0"));
  Open();
  // Each item as "title:enabled checked", separators as "-".
  auto menu = [&] {
    std::string text;
    for (const LStatusMenuItem& item : window->GetStatusItemMenu()) {
      if (!text.empty()) text += " | ";
      text += item.command ? item.title + ":" + (item.enabled ? "on" : "off") + (item.checked ? " checked" : "") : "-";
    }
    return text;
  };
  const std::string idle = "&Open Movra:on checked | - | &Record:on | &Pause:off | &Stop:off | - | Quit:on";
  EXPECT_EQ(menu(), idle);
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(true));
  EXPECT_EQ(menu(), "&Open Movra:on | - | &Record:off | &Pause:on | &Stop:on checked | - | Quit:on");
  // "QuickStopTray" 0: the check mark stays on Open.
  ASSERT_TRUE(LUserSettingSetString("Settings", "QuickStopTray", "0"));
  EXPECT_EQ(menu(), "&Open Movra:on checked | - | &Record:off | &Pause:on | &Stop:on | - | Quit:on");
  window->SendCommand(kCmdPauseButton);
  ASSERT_TRUE(window->IsPaused());
  EXPECT_EQ(menu(), "&Open Movra:on checked | - | &Record:on | &Pause:off | &Stop:on | - | Quit:on");
  window->SendCommand(kCmdStopButton);
  ASSERT_TRUE(WaitRecording(false));
  EXPECT_EQ(menu(), idle);
}

TEST_F(MainWindowTest, WithoutATrayTheWindowIsMinimisedNotHidden) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the test server has a tray";
  ASSERT_TRUE(LUserSettingSetString("Settings", "WarnMinimizingMovra", ""));
  // Floating controls would show the window as the bar instead.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "0"));
  Open();
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(true));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].find("status icon"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("Restore its window to stop the recording"), std::string::npos) << boxes[0];
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetNativeWindow()->isMinimized(); }, 10000));
  // Iconified, still one of the window manager's windows.
  const std::string clients = ReadCommand("xprop -root _NET_CLIENT_LIST");
  char hex[32];
  snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(window->GetNativeWindow()->winId()));
  EXPECT_NE(clients.find(hex), std::string::npos) << clients;
  EXPECT_NE(ReadCommand("xprop -id " + WindowId() + " WM_STATE").find("Iconic"), std::string::npos);
  window->SendCommand(kCmdStopButton);
  ASSERT_TRUE(WaitRecording(false));
  // The stop brings the window back as it was.
  EXPECT_TRUE(LTestRunUntil([&] { return !window->GetNativeWindow()->isMinimized() && window->IsVisible(); }, 10000));
}

// The stop chosen in the status-bar menu of a tray (a tray program on the
// test server for this test only): every time, the window comes back mapped,
// one of the window manager's windows, as it was before the recording.
TEST_F(MainWindowTest, StopsFromTheTrayBringTheWindowBack) {
  // Floating controls would show the window as the bar instead.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "0"));
  LTestTray tray;
  ASSERT_TRUE(LTestRunUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000)) << "no tray";
  Open();
  ASSERT_TRUE(window->HasStatusItem());
  char hex[32];
  snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(window->GetNativeWindow()->winId()));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    window->SendCommand(kCmdRecordButton);
    ASSERT_TRUE(WaitRecording(true));
    ASSERT_TRUE(LTestRunUntil([&] { return window->GetNativeWindow()->isMinimized(); }, 10000));
    // A click on the status icon shows the menu; Stop is chosen in it.
    QRect icon;
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          icon = window->GetStatusItemGeometry();
          return icon.isValid() && icon.width() > 0;
        },
        10000));
    // The previous round's "Recording Stopped" pop-up may still show: the
    // click asks for the menu, not for the recording.
    QMenu* menu = OpenStatusItemMenu(*window);
    ASSERT_NE(menu, nullptr) << "no menu";
    QAction* stop = FindMenuItem(menu, "&Stop");
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isEnabled());
    // Stop is what a click means while recording: the menu's default, in
    // bold; no check mark, which would read as a setting that is on.
    EXPECT_FALSE(stop->isChecked());
    EXPECT_FALSE(stop->isCheckable());
    EXPECT_EQ(menu->defaultAction(), stop);
    EXPECT_TRUE(stop->font().bold());
    if (round == 0) KeepScreenshot("tray-menu-while-recording");
    ClickScreenPoint(menu->mapToGlobal(menu->actionGeometry(stop).center()));
    ASSERT_TRUE(WaitRecording(false)) << "the tray's Stop did not stop";
    EXPECT_EQ(Setting("RecordingStarted"), "0");
    // Back: mapped, not iconic, managed.
    EXPECT_TRUE(LTestRunUntil(
        [&] {
          return ReadCommand("xwininfo -id " + WindowId()).find("IsViewable") != std::string::npos &&
                 ReadCommand("xprop -root _NET_CLIENT_LIST").find(hex) != std::string::npos &&
                 !window->GetNativeWindow()->isMinimized();
        },
        10000))
        << ReadCommand("xwininfo -id " + WindowId()) << ReadCommand("xprop -id " + WindowId() + " WM_STATE");
  }
}

TEST_F(MainWindowTest, SleepEndsTheRecordingWakeStartsANewOneAndEachEndIsTold) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "MinimizeOnScreenCapture", "0"));
  Open();
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(true)) << "no recording; boxes: " << Boxes();
  const std::string first = window->GetOutputPath();
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1000; }, 30000)) << "the clock does not run";
  // The system goes to sleep: the recording ends with its file finished and
  // logged before the command returns.
  window->OnCommand(kCmdSystemSleep, 0);
  EXPECT_FALSE(window->IsRecording());
  EXPECT_FALSE(window->GetRecorder().IsRunning());
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  EXPECT_NE(ReadCommand("cat '" + home + "/.local/share/Movra/recordings.log'").find(first), std::string::npos);
  // A second sleep command changes nothing; the wake records again, into a
  // new file.
  window->OnCommand(kCmdSystemSleep, 0);
  window->OnCommand(kCmdSystemWake, 0);
  ASSERT_TRUE(WaitRecording(true)) << "the wake did not record; boxes: " << Boxes();
  EXPECT_NE(std::string(window->GetOutputPath()), first);
  // The stop tells of the recording: the first three times with the hint at
  // the floating controls and a notification, then in the info bar.
  const LAfterStopShown& shown = LGetAfterStopShown();
  EXPECT_EQ(shown.notificationTitle, "Recording Stopped");
  EXPECT_EQ(shown.notificationText, "\nClick here to play this recording.");
  EXPECT_EQ(shown.notificationTarget, first);
  EXPECT_EQ(window->GetNotificationTargetPath(), first);
  ASSERT_TRUE(LUserSettingSetString("InfoBar", "FloatingControlInfobarCount", "3"));
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1000; }, 30000));
  const int notifications = shown.notifications;
  window->SendCommand(kCmdStopButton);
  ASSERT_TRUE(WaitRecording(false));
  EXPECT_EQ(shown.notifications, notifications);
  EXPECT_EQ(shown.infoBarText, "Recording successful.");
  EXPECT_EQ(shown.infoBarStyle, 1);
  ASSERT_GE(shown.infoBarButtons.size(), 2u);
  EXPECT_EQ(shown.infoBarButtons[0].command, 2606);
  EXPECT_EQ(shown.infoBarButtons[1].command, kCmdShowRecordings);
}

// The clock of a recording is its own capture's: a time the idle preview
// posted before the recording started, still queued when it started, is
// not taken (it let a test stop a recording of two frames that the clock
// showed 1.5 s long).
TEST_F(MainWindowTest, TheClockSkipsTimesOfThePreviewBeforeTheRecording) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "MinimizeOnScreenCapture", "0"));
  Open();
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(window->IsRecording());
  // The preview's time, delivered after the start as a queued time is.
  window->EvQueuedNotifyData(522, nullptr, 25000);
  EXPECT_LT(window->GetElapsedMs(), 25000);
  ASSERT_TRUE(WaitRecording(true));
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1000; }, 60000));
  EXPECT_LT(window->GetElapsedMs(), 25000);
  window->SendCommand(kCmdStopButton);
  const std::string file = WaitRecordingFinished(*window, home);
  ASSERT_FALSE(file.empty()) << "the recording was not logged";
  // The file lasts what the clock showed (within a second or two of a
  // loaded machine's frames).
  const double seconds = atof(Probe("-show_entries format=duration -of default=nw=1:nk=1", file).c_str());
  EXPECT_GE(seconds, 0.8) << file;
}

// While the countdown runs, Pause and Stop stay enabled on the toolbar and
// in the File menu: what they ask for waits and is carried out when the
// count ends. Stop clicked on screen during the count ends the recording
// the count starts, with a complete file.
TEST_F(MainWindowTest, PauseAndStopStayEnabledThroughTheCountdown) {
  StoreRecordingPresets({{"DisplayCountdownTimer", "1"},
                         {"CountdownDuration", "8"},
                         {"MinimizeOnScreenCapture", "0"},
                         {"ShowFloatingControl", "0"}});
  Open();
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsCountdownBusy() && window->GetCountdown().IsVisible(); }, 20000));
  QMenu* main = LMenuGetMainMenu().menu;
  ASSERT_NE(main, nullptr);
  for (const int id : {int(kCmdPause), int(kCmdStop)}) {
    QAction* item = LCocoaMenuImpl::findFirstItem(main, id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_TRUE(item->isEnabled()) << "File menu item " << id << " is greyed during the countdown";
  }
  QWidget* pause = window->GetControlView(kCmdPauseButton);
  QWidget* stop = window->GetControlView(kCmdStopButton);
  ASSERT_NE(pause, nullptr);
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(pause->isEnabled()) << "the Pause button is greyed during the countdown";
  ASSERT_TRUE(stop->isEnabled()) << "the Stop button is greyed during the countdown";
  LTestWaitUntilSteady(stop);
  ClickScreenAt(stop->mapToGlobal(stop->rect().center()));
  // The click waits in the count's queue.
  const auto queued = [&] {
    const std::vector<int>& q = window->GetQueuedCommands();
    return std::find(q.begin(), q.end(), int(kCmdStopButton)) != q.end();
  };
  EXPECT_TRUE(LTestRunUntil([&] { return queued() || !window->IsCountdownBusy(); }, 5000));
  ASSERT_TRUE(window->IsCountdownBusy()) << "the count ended before the click was seen";
  EXPECT_TRUE(queued()) << "the click on Stop was not taken";
  // The count runs out, the recording starts and the queued stop ends it.
  const std::string file = WaitRecordingFinished(*window, home, 90000);
  ASSERT_FALSE(file.empty()) << "the Stop clicked during the countdown did not end the recording; boxes: " << Boxes();
  EXPECT_FALSE(window->IsCountdownBusy());
  EXPECT_GE(atoi(Probe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of "
                       "default=nw=1:nk=1",
                       file)
                     .c_str()),
            1)
      << file;
}

}  // namespace

// What a user sees after a stop: the info bar along the window's bottom in
// its colour with its message written in it, not an empty strip.
TEST_F(MainWindowTest, AfterAStopTheInfoBarShowsItsMessage) {
  Open();
  const QColor notice(255, 245, 131), success(73, 162, 69);
  const auto grab = [&] {
    return QGuiApplication::primaryScreen()
        ->grabWindow(window->GetNativeWindow()->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  // Pixels of a colour other than the background in the bar's band.
  const auto marks = [&](const QImage& shot, const QColor& background) {
    int count = 0;
    const int top = shot.height() - window->GetInfoBar()->GetBarHeight() + 2;
    for (int y = std::max(0, top); y < shot.height(); ++y)
      for (int x = 0; x < shot.width() / 2; ++x) count += QColor(shot.pixel(x, y)) != background;
    return count;
  };
  QWidget* view = window->GetControlView(kCtlInfoBar);
  ASSERT_NE(view, nullptr);
  // The first stop tells of the floating controls, a later one of the
  // recording (the hint is shown at most three times).
  for (const char* count : {"0", "3"}) {
    SCOPED_TRACE(count);
    ASSERT_TRUE(LUserSettingSetString("InfoBar", "FloatingControlInfobarCount", count));
    window->SendCommand(kCmdRecordButton);
    ASSERT_TRUE(WaitRecording(true)) << "no recording; boxes: " << Boxes();
    ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1000; }, 30000));
    window->SendCommand(kCmdStopButton);
    ASSERT_TRUE(WaitRecording(false));
    const bool first = strcmp(count, "0") == 0;
    EXPECT_EQ(window->GetInfoBar()->GetMessage(),
              first ? "The floating controls will appear during recording. You can disable this from the Movra Settings"
                    : "Recording successful.");
    // Back on screen, the bar in its colour with its text in it.
    // The window minimised for the recording is brought back as a user does.
    if (window->GetNativeWindow()->isMinimized()) window->GetNativeWindow()->showNormal();
    ASSERT_TRUE(LTestRunUntil([&] { return !window->GetNativeWindow()->isMinimized(); }, 10000));
    EXPECT_TRUE(LTestRunUntil([&] { return view->isVisible(); }, 10000)) << "the info bar is hidden";
    const QColor colour = first ? notice : success;
    const bool painted = LTestRunUntil(
        [&] {
          const QImage shot = grab();
          return !shot.isNull() && QColor(shot.pixel(4, shot.height() - 4)) == colour && marks(shot, colour) > 20;
        },
        10000);
    KeepScreenshot(first ? "after-stop-floating-controls-hint" : "after-stop-recording-successful");
    EXPECT_TRUE(painted) << "the info bar is not painted";
    EXPECT_EQ(view->geometry().bottom() + 1, window->GetHandle()->height());
  }
}
