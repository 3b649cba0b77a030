// The capture monitor strip and the recording bars of the main window on the
// test X server, while a real screen recording with the test tone runs.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/library/recordings_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/panels/capture_monitor_panel.h"
#include "app/panels/full_screen_bar.h"
#include "app/panels/recording_controls.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/info_bar.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using movra_main_testing::TypeKeys;

namespace {

class MainDialogBarsTest : public movra_main_testing::MainWindowTestBase {
 protected:
  void SetUp() override {
    SetUpMainWindowTest("movra-main-bars", {{"WarnShortMovie", "0"},
                                            {"MinimizeOnScreenCapture", "0"},
                                            {"CaptureSound", "1"},
                                            {"CaptureSoundFromMic", "1"},
                                            {"CaptureSoundFromSpeakers", "0"}});
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar",
                                      "DdcxMOVRAHacdoffCgcuB4mxMOVRAHotbuttoneffectsoffMOVRANg7coffI10q"));
  }
  void Open() {
    movra_main_testing::OpenMainWindow(window, false);
    monitor = window->GetCaptureMonitorPanel();
    ASSERT_NE(monitor, nullptr);
  }
  std::string WindowId() { return std::to_string(window->GetNativeWindow()->winId()); }
  static void Shot(QWidget* widget, const char* name) {
    if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS")) {
      EXPECT_TRUE(widget->grab().save(QString(folder) + "/" + name + ".png"));
    }
  }
  // A left click at a point of a widget (in its device pixels when scaled).
  static void ClickAt(QWidget* widget, QPoint at) {
    const QPoint p = widget->mapToGlobal(at);
    LTestXdotool("mousemove --sync " + std::to_string(p.x() + 1) + " " + std::to_string(p.y() + 1) +
                 " mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  }
  // The centre of a floating-controls button in its control's view.
  QPoint ButtonCentre(int button) {
    LMovraRecordingControlsPaintControl& buttons = window->GetFloatingControls()->GetButtons();
    const LRectangle box = buttons.GetHitBox(button);
    const double scale = buttons.GetBackingScale();
    return QPoint(int((box.left + box.right) / 2 / scale), int((box.top + box.bottom) / 2 / scale));
  }
  QWidget* ButtonsView() { return window->GetFloatingControls()->GetControlView(kSmallCtlButtons); }
  // The program logs a recording once its file is complete.
  bool IsRecordingLogged(const std::string& file) {
    return !file.empty() &&
           ReadFile(home + "/.local/share/Movra/recordings.log").find("<FileName>" + file + "</FileName>") !=
               std::string::npos;
  }
  bool Recording() { return window->IsRecording() && window->GetRecorder().IsRecording(); }
  // What a failed start shows: the window's and the recorder's state, the
  // message boxes, and which window the toolkit takes as active (its
  // shortcut keys go there).
  std::string State() {
    QWidget* active = QApplication::activeWindow();
    return std::string(": window ") + std::to_string(window->IsRecording()) + " recorder " +
           std::to_string(window->GetRecorder().IsRecording()) + " running " +
           std::to_string(window->GetRecorder().IsRunning()) + " boxes " + std::to_string(boxes.size()) + " " +
           (boxes.empty() ? "" : boxes.front()) + " active window '" +
           (active ? active->windowTitle().toStdString() : "none") + "'" +
           (active == window->GetNativeWindow() ? " (this one)" : "");
  }
  bool Stopped() { return !window->IsRecording() && !window->IsPaused() && !window->GetRecorder().IsRecording(); }
  int Level() const { return int(monitor->GetMeter().painter.model.GetLevels().levels[0]); }

  CaptureMonitorPanel* monitor = nullptr;
};

TEST_F(MainDialogBarsTest, TheMonitorShowsTheRecordingsSoundTimeAndFrameRate) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "0"));
  Open();
  QWidget* view = monitor->GetHandle();
  ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible() && view->width() > 100; }));
  // Ready: no time, and the meter reads the microphone the next recording
  // takes (the test tone at half amplitude, -6 dB).
  EXPECT_TRUE(LTestRunUntil(
      [&] { return monitor->GetControlView(kMonitorCtlMeter)->isEnabled() && Level() >= -8 && Level() <= -5; },
      20000))
      << Level();
  EXPECT_EQ(monitor->GetTimeControl().GetTime(), 0);
  TypeKeys(*window, "F5");
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsRecording() && window->GetRecorder().IsRecording(); }, 30000))
      << "no recording" << State();
  // The test tone reaches the meter through the recording's sound chain.
  ASSERT_TRUE(LTestRunUntil([&] { return Level() > -60; }, 30000)) << Level();
  EXPECT_TRUE(monitor->GetControlView(kMonitorCtlMeter)->isEnabled());
  ASSERT_TRUE(LTestRunUntil([&] { return monitor->GetTimeControl().GetTime() >= 1500; }, 30000));
  ASSERT_TRUE(LTestRunUntil([&] { return monitor->GetFpsText() != "0 fps"; }, 30000)) << monitor->GetFpsText();
  Shot(window->GetNativeWindow(), "main-window-recording");
  Shot(view, "capture-monitor-recording");
  LTestXdotool("key --clearmodifiers F7");
  ASSERT_TRUE(LTestRunUntil([&] { return !window->IsRecording() && !window->GetRecorder().IsRecording(); }, 30000));
  // The recording's counters are cleared with its end, and the meter reads
  // the microphone kept for the next recording again.
  EXPECT_TRUE(LTestRunUntil([&] { return monitor->GetTimeControl().GetTime() == 0; }));
  EXPECT_TRUE(LTestRunUntil(
      [&] { return monitor->GetControlView(kMonitorCtlMeter)->isEnabled() && Level() >= -8 && Level() <= -5; },
      20000))
      << Level();
  const std::string file = window->GetOutputPath();
  EXPECT_EQ(ReadCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file + "'"),
            "video\naudio\n");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(MainDialogBarsTest, TheWindowShrinksIntoFloatingControlsThatPauseResumeAndStop) {
  Open();
  QWidget* native = window->GetNativeWindow();
  const QSize normal = native->size();
  TypeKeys(*window, "F5");
  ASSERT_TRUE(LTestRunUntil([&] { return Recording(); }, 30000)) << "no recording" << State();
  // The start shrinks the window into the bar by itself.
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsCompactControlsShown() && ButtonsView()->isVisible(); }));
  ASSERT_TRUE(LTestRunUntil([&] { return native->width() < normal.width() && native->height() < normal.height(); }))
      << native->width() << "x" << native->height();
  // The bar stays off the recorded area (200,200)-(520,440).
  const QRect frame = native->frameGeometry();
  EXPECT_FALSE(frame.intersects(QRect(200, 200, 320, 240))) << frame.x() << "," << frame.y();
  LMovraRecordingControlsPaintControl& buttons = window->GetFloatingControls()->GetButtons();
  EXPECT_EQ(buttons.GetState(), kSmallRecording);
  EXPECT_TRUE(buttons.IsMuteEnabled());
  ASSERT_TRUE(LTestRunUntil([&] { return buttons.GetHitBox(kSmallPause).GetWidth() > 0; }));
  Shot(native, "floating-controls-recording");
  // Pause, then Record resumes.
  ClickAt(ButtonsView(), ButtonCentre(kSmallPause));
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsPaused(); }, 20000));
  EXPECT_EQ(buttons.GetState(), kSmallPaused);
  EXPECT_TRUE(window->IsCompactControlsShown());
  Shot(native, "floating-controls-paused");
  // Pause while paused does nothing.
  ClickAt(ButtonsView(), ButtonCentre(kSmallPause));
  EXPECT_FALSE(LTestRunUntil([&] { return !window->IsPaused(); }, 1000));
  ClickAt(ButtonsView(), ButtonCentre(kSmallRecord));
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsRecording(); }, 20000));
  EXPECT_EQ(buttons.GetState(), kSmallRecording);
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1500; }, 30000));
  // Over Record while recording the tip reads "Stop"; the click stops.
  const QPoint record = ButtonsView()->mapToGlobal(ButtonCentre(kSmallRecord));
  LTestXdotool("mousemove --sync " + std::to_string(record.x() + 2) + " " + std::to_string(record.y()));
  ASSERT_TRUE(LTestRunUntil([&] { return buttons.GetShownTip() == "Stop"; })) << buttons.GetShownTip();
  ClickAt(ButtonsView(), ButtonCentre(kSmallRecord));
  ASSERT_TRUE(LTestRunUntil([&] { return Stopped(); }, 30000));
  // The window comes back at its size with its controls (taller by the
  // info bar the stop shows, while it shows).
  const auto backAtItsSize = [&] {
    const LInfoBar* bar = window->GetInfoBar();
    return native->size() == normal + QSize(0, bar && bar->IsShown() ? bar->GetBarHeight() : 0);
  };
  ASSERT_TRUE(LTestRunUntil([&] { return !window->IsCompactControlsShown() && backAtItsSize(); }))
      << native->width() << "x" << native->height();
  EXPECT_TRUE(LTestRunUntil([&] { return monitor->GetHandle()->isVisible(); }));
  EXPECT_FALSE(ButtonsView()->isVisible());
  Shot(native, "main-window-after-floating");
  const std::string file = window->GetOutputPath();
  EXPECT_EQ(
      ReadCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + file + "'"),
      "320,240\n");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// While paused in the floating controls, the recordings list asks first
// ("Warning Recording Paused"); "Proceed" brings the whole window back
// around the recordings view, as the stop would, and the recording stays
// paused until it is stopped.
TEST_F(MainDialogBarsTest, ProceedingToTheRecordingsWhilePausedShowsThemInTheWholeWindow) {
  Open();
  QWidget* native = window->GetNativeWindow();
  const QSize normal = native->size();
  TypeKeys(*window, "F5");
  ASSERT_TRUE(LTestRunUntil([&] { return Recording(); }, 30000)) << "no recording" << State();
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsCompactControlsShown() && ButtonsView()->isVisible(); }));
  LMovraRecordingControlsPaintControl& buttons = window->GetFloatingControls()->GetButtons();
  ASSERT_TRUE(LTestRunUntil([&] { return buttons.GetHitBox(kSmallPause).GetWidth() > 0; }));
  // Past the first second: the stop then has no short-recording warning.
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1500; }, 30000));
  ClickAt(ButtonsView(), ButtonCentre(kSmallPause));
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsPaused(); }, 20000));
  // The recordings list, as "-command 1004" or its hot key asks for it; the
  // box is answered with its first button, "Proceed".
  window->OnCommand(kCmdShowRecordings, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.front().rfind("Warning Recording Paused: ", 0), 0u) << boxes.front();
  // On the screen: the window at its own size again (as the X server has
  // it), the recordings list inside it and the floating controls gone.
  int width = 0, height = 0;
  const auto screenSize = [&] {
    const std::string shell = ReadCommand("xdotool getwindowgeometry --shell " + WindowId());
    const size_t w = shell.find("WIDTH="), h = shell.find("HEIGHT=");
    if (w == std::string::npos || h == std::string::npos) return false;
    width = atoi(shell.c_str() + w + 6);
    height = atoi(shell.c_str() + h + 7);
    return width >= normal.width() && height >= normal.height();
  };
  EXPECT_TRUE(LTestRunUntil(screenSize, 20000)) << "the window is " << width << "x" << height << " on the screen, not "
                                                << normal.width() << "x" << normal.height();
  QWidget* list = window->GetRecordingsListPanel()->GetOuterView();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(LTestRunUntil([&] { return list->isVisible(); }));
  const QRect shown(list->mapTo(native, QPoint(0, 0)), list->size());
  EXPECT_TRUE(native->rect().contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                              << shown.height();
  EXPECT_GT(shown.width(), normal.width() / 2);
  EXPECT_GT(shown.height(), normal.height() / 3);
  EXPECT_FALSE(ButtonsView()->isVisible());
  Shot(native, "recordings-while-paused");
  EXPECT_TRUE(window->IsPaused());
  EXPECT_TRUE(window->GetRecorder().IsPaused());
  // The stop ends it as ever, with the window as it is.
  window->OnCommand(kCmdStop, 0);
  ASSERT_TRUE(LTestRunUntil([&] { return Stopped(); }, 30000));
  EXPECT_TRUE(LTestRunUntil([&] { return IsRecordingLogged(window->GetOutputPath()); }, 30000));
  EXPECT_GE(native->width(), normal.width());
  EXPECT_EQ(boxes.size(), 1u) << boxes.back();
}

// Quitting while the window is shrunk into the floating controls stores
// the window's own size for the next start, not the controls'.
TEST_F(MainDialogBarsTest, QuittingFromTheFloatingControlsKeepsTheWindowsSize) {
  Open();
  QWidget* native = window->GetNativeWindow();
  const QSize normal = native->size();
  window->SavePlacement("BeforeRecording");
  TypeKeys(*window, "F5");
  ASSERT_TRUE(LTestRunUntil([&] { return Recording(); }, 30000)) << "no recording" << State();
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsCompactControlsShown() && native->width() < normal.width(); }));
  window->Shutdown();
  for (const char* key : {"Width", "Height"}) {
    SCOPED_TRACE(key);
    EXPECT_GT(LUserSettingGetInt("BeforeRecording", key, 0), 0);
    EXPECT_EQ(LUserSettingGetInt("MainWindow", key, 0), LUserSettingGetInt("BeforeRecording", key, 0));
  }
  window.reset();
}

TEST_F(MainDialogBarsTest, WithEverySoundSourceOffMuteIsDisabled) {
  for (const char* key : {"CaptureSoundFromMic", "CaptureSoundFromSpeakers", "CaptureSoundFromMouseClicks"})
    ASSERT_TRUE(LUserSettingSetString("Settings", key, "0"));
  Open();
  TypeKeys(*window, "F5");
  ASSERT_TRUE(LTestRunUntil([&] { return Recording(); }, 30000)) << State();
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsCompactControlsShown(); }));
  LMovraRecordingControlsPaintControl& buttons = window->GetFloatingControls()->GetButtons();
  EXPECT_FALSE(buttons.IsMuteEnabled());
  EXPECT_TRUE(buttons.IsDisabled(kSmallMute));
  ASSERT_TRUE(LTestRunUntil([&] { return buttons.GetHitBox(kSmallMute).GetWidth() > 0; }));
  // A click on it changes nothing.
  ClickAt(ButtonsView(), ButtonCentre(kSmallMute));
  EXPECT_FALSE(buttons.IsMuted());
  EXPECT_TRUE(Recording());
  LTestXdotool("key --clearmodifiers F7");
  ASSERT_TRUE(LTestRunUntil([&] { return Stopped(); }, 30000));
}

TEST_F(MainDialogBarsTest, TheFullScreenBarRecordsStopsAndLeavesFullScreen) {
  // A recording made while the window is full screen that came out shorter
  // than it ran would be reported by the short-movie warning.
  ASSERT_TRUE(LUserSettingSetString("Settings", "WarnShortMovie", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "0"));
  Open();
  QWidget* native = window->GetNativeWindow();
  const QSize normal = native->size();
  auto netState = [&] { return ReadCommand("xprop -id " + WindowId() + " _NET_WM_STATE"); };
  TypeKeys(*window, "alt+Return");
  LMovraFullScreenWindow* bar = window->GetFullScreenBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] {
    return bar->IsActive() && netState().find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
  })) << netState();
  QWidget* strip = bar->GetControlView(kFullScreenCtlBar);
  ASSERT_TRUE(LTestRunUntil([&] { return strip->isVisible() && native->width() > normal.width(); }));
  ASSERT_TRUE(LTestRunUntil([&] { return bar->GetButton(4).right > 0; }));
  const double scale = window->GetBackingScale();
  auto centre = [&](int index) {
    const LMovraFullScreenButton& b = bar->GetButton(index);
    return strip->mapToGlobal(QPoint(int((b.left + b.right) / 2 / scale), int((b.top + b.bottom) / 2 / scale)));
  };
  auto moveTo = [](QPoint p) {
    LTestXdotool("mousemove --sync " + std::to_string(p.x() + 1) + " " + std::to_string(p.y() + 1) +
                 " mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()));
  };
  // Idle: Pause is disabled; over it the tip opens after a while, without
  // the hover look or the hand cursor, and a click does nothing.
  EXPECT_FALSE(bar->GetButton(1).enabled);
  moveTo(centre(1));
  ASSERT_TRUE(LTestRunUntil([&] { return bar->IsTipShown(); })) << "no tip";
  EXPECT_EQ(bar->GetTipButton(), 1);
  EXPECT_FALSE(bar->GetButton(1).hovered);
  EXPECT_NE(strip->cursor().shape(), Qt::PointingHandCursor);
  LTestXdotool("click 1");
  EXPECT_FALSE(LTestRunUntil([&] { return window->IsRecording(); }, 1000));
  // Over Record (enabled): the hover look and the hand.
  moveTo(centre(0));
  ASSERT_TRUE(LTestRunUntil([&] { return bar->GetButton(0).hovered; }));
  EXPECT_EQ(strip->cursor().shape(), Qt::PointingHandCursor);
  Shot(native, "full-screen-idle");
  LTestXdotool("click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return Recording(); }, 30000)) << "no recording" << State();
  EXPECT_FALSE(window->IsCompactControlsShown());
  EXPECT_FALSE(bar->GetButton(0).enabled);
  EXPECT_TRUE(bar->GetButton(2).enabled);
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1500; }, 30000));
  Shot(native, "full-screen-recording");
  moveTo(centre(2));
  LTestXdotool("click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return Stopped(); }, 30000));
  EXPECT_TRUE(bar->GetButton(0).enabled);
  // The file is complete once the writer has closed it: its frame size
  // then reads back.
  const std::string file = window->GetOutputPath();
  std::string size;
  EXPECT_TRUE(LTestRunUntil(
      [&] {
        size = ReadCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                           file + "'");
        return size == "320,240\n";
      },
      30000))
      << size;
  // Escape leaves full screen; the window comes back with its controls.
  TypeKeys(*window, "Escape");
  ASSERT_TRUE(LTestRunUntil([&] {
    return !bar->IsActive() && netState().find("_NET_WM_STATE_FULLSCREEN") == std::string::npos;
  })) << netState();
  ASSERT_TRUE(LTestRunUntil([&] { return native->size() == normal; }, 10000))
      << native->width() << "x" << native->height();
  EXPECT_TRUE(LTestRunUntil([&] { return monitor->GetHandle()->isVisible() && !strip->isVisible(); }));
  Shot(native, "main-window-after-full-screen");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A screen recording lasts as long as its clock ran when the main window
// changes while it runs: shrunk into the floating controls at the start
// (instead of being hidden for covering the recorded area), back to its
// size, minimised and brought back into them by command 2032 (the
// program's own restore, not the user's quick stop), back to its size and
// into them again, resized, or full screen.
TEST_F(MainDialogBarsTest, ARecordingLastsAsLongAsItRanWhateverTheWindowDoes) {
  enum Change { kFloatingAtStart, kFloatingFromMinimised, kFloatingToggled, kResize, kFullScreen };
  const struct {
    Change change;
    const char* name;
    bool floating;
  } kCases[] = {{kFloatingAtStart, "floating controls at the start", true},
                {kFloatingFromMinimised, "minimised, then into the floating controls", true},
                {kFloatingToggled, "out of the floating controls and back", true},
                {kResize, "resized", false},
                {kFullScreen, "full screen", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", c.floating ? "1" : "0"));
    // The start would hide a window over the recorded area, and bringing
    // it back is the user's quick stop.
    ASSERT_TRUE(LUserSettingSetString("Settings", "MinimizeOnScreenCapture", c.floating ? "1" : "0"));
    Open();
    QWidget* native = window->GetNativeWindow();
    if (c.floating) {
      // The recorded area lies over the window.
      const QRect frame = native->frameGeometry();
      const int left = frame.x() / 2 * 2, top = frame.y() / 2 * 2;
      for (const auto& [key, value] :
           {std::pair{"ScreenCaptureLeft", left}, std::pair{"ScreenCaptureTop", top},
            std::pair{"ScreenCaptureRight", left + 320}, std::pair{"ScreenCaptureBottom", top + 240}})
        ASSERT_TRUE(LUserSettingSetString("Settings", key, std::to_string(value).c_str()));
    }
    TypeKeys(*window, "F5");
    ASSERT_TRUE(LTestRunUntil([&] { return Recording(); }, 30000)) << "no recording" << State();
    if (c.floating) {
      ASSERT_TRUE(LTestRunUntil([&] { return window->IsCompactControlsShown(); }, 10000));
    }
    EXPECT_FALSE(native->isMinimized());
    ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 500 || Stopped(); }, 30000));
    ASSERT_FALSE(Stopped()) << "stopped at " << window->GetElapsedMs() << " ms";
    if (c.change == kResize) {
      const QSize before = native->size();
      LTestXdotool("windowsize --sync " + WindowId() + " " + std::to_string(before.width() + 120) + " " +
                   std::to_string(before.height() + 80));
      ASSERT_TRUE(LTestRunUntil([&] { return native->width() > before.width(); }, 10000));
    } else if (c.change == kFullScreen) {
      TypeKeys(*window, "alt+Return");
      ASSERT_TRUE(LTestRunUntil([&] { return window->GetFullScreenBar()->IsActive(); }, 10000));
    } else if (c.change == kFloatingFromMinimised) {
      const int small = native->width();
      window->SendCommand(kCmdCompactControls);
      ASSERT_TRUE(LTestRunUntil([&] { return !window->IsCompactControlsShown() && native->width() > small; }, 10000));
      LTestXdotool("windowminimize --sync " + WindowId());
      ASSERT_TRUE(LTestRunUntil([&] { return native->isMinimized(); }, 10000));
      window->SendCommand(kCmdCompactControls);
      ASSERT_TRUE(LTestRunUntil(
          [&] { return window->IsCompactControlsShown() && !native->isMinimized() && native->width() == small; },
          10000));
    } else if (c.change == kFloatingToggled) {
      const int small = native->width();
      window->SendCommand(kCmdCompactControls);
      ASSERT_TRUE(LTestRunUntil([&] { return !window->IsCompactControlsShown() && native->width() > small; }, 10000));
      window->SendCommand(kCmdCompactControls);
      ASSERT_TRUE(LTestRunUntil([&] { return window->IsCompactControlsShown() && native->width() == small; }, 10000));
    }
    // The recording goes on through the change.
    ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 3000 || Stopped(); }, 60000));
    ASSERT_FALSE(Stopped()) << "stopped at " << window->GetElapsedMs() << " ms";
    window->SendCommand(kCmdStopButton);
    const std::string file = window->GetOutputPath();
    ASSERT_TRUE(LTestRunUntil([&] { return Stopped() && IsRecordingLogged(file); }, 60000)) << file;
    // The file lasts what the clock showed, to a frame or two (frames taken
    // while the stop went through lengthen it a little).
    const double clock = double(window->GetElapsedMs()) / 1000.0;
    const double seconds =
        atof(ReadCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'").c_str());
    EXPECT_GE(seconds, clock - 0.07) << file;
    EXPECT_LE(seconds, clock + 1.0) << file;
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    movra_main_testing::ShutDownMainWindow(window);
  }
}

}  // namespace
