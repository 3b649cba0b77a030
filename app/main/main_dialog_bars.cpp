// The capture monitor strip and the recording bars of the main window:
// their creation, their place, what the capture thread's notifications and
// the recording clock feed them, and the commands they send back.
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/options/app_settings.h"
#include "app/panels/capture_monitor_panel.h"
#include "app/panels/full_screen_bar.h"
#include "app/panels/recording_controls.h"
#include "core/os/display.h"
#include "gui/window/window_manager.h"
#include "core/settings/settings.h"
#include "media/encode/output_settings.h"
#include "media/sound/ready_sound.h"
#include "media/sound/vad_server.h"
#include "media/video/capture_thread.h"

// Keeps four panels in one object that lives from CreateBars to DestroyBars, and feeds them from
// the dialog's recording state. State changes come in through UpdateBars, the clock through
// UpdateMonitorTime, and frame rate, drops and levels through NotifyBars, while ShowReadyLevels
// drives the meters when nothing is being recorded. RouteBarCommand leads to two toggles that turn
// the window into the compact bar or the full-screen view. These two modes exclude each other:
// each toggle leaves the other mode before entering its own. LayoutCompactControls then places
// what stays visible in either mode.
struct MainDialogBars {
  CaptureMonitorPanel monitor;
  TimelapseMonitorPanel timelapse;
  // The monitor's counters belong to one recording: they are cleared when
  // it ends.
  bool recordingShown = false;
  // The floating controls and the views compact mode hid.
  MovraSmallWindowContainer floating;
  // Shared by compact mode and full screen, which is why one must be left before the other fills
  // the list. QPointer turns null when a widget is deleted in the meantime, so the restoring loops
  // test each entry.
  std::vector<QPointer<QWidget>> hiddenForCompact;
  // The bar along the bottom in full screen.
  LMovraFullScreenWindow fullScreen;
};

// Defined here because MainDialogBars is a complete type only in this file, and delete needs the
// complete type to run the members' destructors.
void MainDialogBarsDeleter::operator()(MainDialogBars* bars) const { delete bars; }

void MainDialog::CreateBars() {
  m_bars.reset(new MainDialogBars);
  CaptureMonitorPanelActions actions;
  // These callbacks capture the dialog by raw pointer, so the panels must not outlive it.
  actions.sendMessage = [this](uint32_t code, intptr_t x, intptr_t y) { OnMessage(code, x, y, nullptr); };
  // A paused recording still counts as recording for the monitor, as it does in UpdateBars.
  actions.isRecording = [this] { return IsRecording() || IsPaused(); };
  actions.captureMode = [this] { return CaptureModeNow(); };
  actions.speakersAvailable = [] { return IsVirtualAudioDeviceInstalled(); };
  m_bars->monitor.CreateInParent(this, actions);
  m_bars->timelapse.CreateInParent(this, [this] { return CaptureModeNow(); });
  RecordingControlsActions floating;
  floating.sendCommand = [this](int command) { PostCommand(uint32_t(command)); };
  floating.sendMessage = [this](uint32_t code) { OnMessage(code, 0, 0, nullptr); };
  m_bars->floating.panel.CreateInParent(this, floating);
  m_bars->fullScreen.Attach(this, kFullScreenCtlBar, IsRecording());
}

// Does nothing on a second call, since m_bars is null by then. The panels are destroyed before the
// object that holds them is freed.
void MainDialog::DestroyBars() {
  if (!m_bars) return;
  m_bars->monitor.DestroyPanel();
  m_bars->timelapse.DestroyPanel();
  m_bars->floating.panel.DestroyPanel();
  // Full screen is left while its panel still exists; DestroyPanel comes after.
  if (m_bars->fullScreen.IsActive()) m_bars->fullScreen.Leave();
  m_bars->fullScreen.DestroyPanel();
  m_bars.reset();
}

// Null before CreateBars and after DestroyBars. The pointer leads into m_bars, so it must not be
// kept across DestroyBars.
CaptureMonitorPanel* MainDialog::GetCaptureMonitorPanel() const { return m_bars ? &m_bars->monitor : nullptr; }

void MainDialog::LayoutMonitorPanel(int x, int y, int width, int height) {
  if (!m_bars) return;
  // The monitor (or the time-lapse notice) takes the status line's place;
  // the line keeps its text for the status-bar item.
  if (m_statusLabel) m_statusLabel->setVisible(false);
  EditOutputSettings options;
  SettingsGetVideoOutputOptions(&options, CaptureModeNow());
  const bool timelapse = options.timeLapse;
  const bool shown = !m_recordingsShown;
  // Both panels get the same rectangle because at most one of them is visible: the time-lapse
  // option picks which, and the recordings view hides both.
  m_bars->monitor.SetPanelRect(x, y, width, height);
  m_bars->timelapse.SetPanelRect(x, y, width, height);
  if (QWidget* view = m_bars->monitor.GetOuterView()) view->setVisible(shown && !timelapse);
  if (QWidget* view = m_bars->timelapse.GetOuterView()) view->setVisible(shown && timelapse);
  if (timelapse) m_bars->timelapse.UpdateControls();
}

void MainDialog::UpdateBars() {
  if (!m_bars) return;
  const bool recording = IsRecording() || IsPaused();
  // recordingShown still holds the state of the previous call, so this is true once, on the first
  // update after a recording ends. Pausing does not clear the counters, because paused counts as
  // recording.
  if (m_bars->recordingShown && !recording) {
    m_bars->monitor.SetRecordingTime(0);
    m_bars->monitor.SetDroppedFrames(0);
    m_bars->monitor.ResetMeters();
  }
  m_bars->recordingShown = recording;
  m_bars->monitor.UpdateControls();
  UpdateFloatingControls();
  // Paused is tested first: recording is also true during a pause and would otherwise win.
  if (IsPaused())
    m_bars->fullScreen.SetPausedState();
  else if (recording)
    m_bars->fullScreen.SetRecordingState();
  else
    m_bars->fullScreen.SetStoppedState();
}

LMovraFullScreenWindow* MainDialog::GetFullScreenBar() const { return m_bars ? &m_bars->fullScreen : nullptr; }

bool MainDialog::IsFullScreenRecordingShown() { return m_bars && m_bars->fullScreen.IsActive(); }

// Entering records what is visible, then switches the window; leaving shows exactly those widgets
// again. LayoutControls runs last in both directions, when IsActive already has its new value.
void MainDialog::ToggleFullScreenBar() {
  if (!m_bars) return;
  LMovraFullScreenWindow& bar = m_bars->fullScreen;
  if (bar.IsActive()) {
    bar.Leave();
    SetFullScreenEffects(false);
    for (const QPointer<QWidget>& child : m_bars->hiddenForCompact)
      if (child) child->show();
    m_bars->hiddenForCompact.clear();
    FitWindowToInfoBar();
  } else {
    // Not over the floating controls: those are left first.
    if (m_bars->floating.inUse) ToggleCompactControls();
    QWidget* barView = bar.GetOuterView();
    QWidget* preview = GetControlView(kCtlLivePreview);
    m_bars->hiddenForCompact.clear();
    // Only visible children are listed, so that leaving does not reveal widgets that were hidden
    // before. The bar and the preview stay out because they are what full screen displays.
    for (QWidget* child : GetHandle()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (child != barView && child != preview && child->isVisible()) m_bars->hiddenForCompact.emplace_back(child);
    if (m_menuBar && m_menuBar->isVisible()) m_bars->hiddenForCompact.emplace_back(m_menuBar);
    ShowNormalForControls();
    SetFullScreenEffects(true);
    bar.Enter();
  }
  LayoutControls();
}

bool MainDialog::IsCompactControlsShown() const { return m_bars && m_bars->floating.inUse; }

MovraRecordingControlsSmallWindow* MainDialog::GetFloatingControls() const {
  return m_bars ? &m_bars->floating.panel : nullptr;
}

// Needs m_bars to exist; UpdateBars has tested that before calling.
void MainDialog::UpdateFloatingControls() {
  MovraSmallWindowContainer& floating = m_bars->floating;
  const bool recording = IsRecording() || IsPaused();
  // The recording start shrinks the window into the bar (StartRecorder);
  // the end brings the window back unless it is minimised.
  if (floating.inUse) {
    floating.panel.SetState(IsPaused() ? kSmallPaused : recording ? kSmallRecording : kSmallStopped);
    floating.panel.SetSoundFlags(m_bars->monitor.GetSoundState());
    // Mute is offered when at least one of the three sound sources is switched on.
    floating.panel.SetMuteEnabled(SettingsReadFlagDefaultOff("Settings", "CaptureSoundFromMouseClicks") ||
                                  SettingsReadFlagDefaultOff("Settings", "CaptureSoundFromSpeakers") ||
                                  SettingsReadFlagDefaultOff("Settings", "CaptureSoundFromMic"));
  }
  // The recording ended while the window was the bar. inUse is true here, so the toggle can only
  // take the leaving branch. A minimised window keeps inUse set and is marked in
  // m_compactLeftOnIcon instead.
  if (!recording && floating.inUse) {
    floating.panel.SetFps(0);
    floating.panel.SetDroppedFrames(0);
    floating.panel.ResetMeter();
    if (!(GetNativeWindow() && GetNativeWindow()->isMinimized()))
      ToggleCompactControls();
    else
      m_compactLeftOnIcon = true;
  }
  // Read again at the end because ToggleCompactControls may have cleared inUse through the same
  // reference.
  m_floatingControls = floating.inUse;
}

void MainDialog::ToggleCompactControls() {
  if (!m_bars || !GetNativeWindow() || !GetHandle()) return;
  MovraSmallWindowContainer& floating = m_bars->floating;
  QWidget* native = GetNativeWindow();
  QWidget* bar = floating.panel.GetOuterView();
  if (!floating.inUse) {
    // These conditions guard entering only. Leaving must work after the recording has stopped, as
    // UpdateFloatingControls relies on it.
    if (!(IsRecording() || IsPaused()) || !IsScreenCapture() || !SettingsGetShowFloatingControl()) return;
    // Full screen is left first so that its hidden widgets are shown again before the shared list
    // is cleared below.
    if (m_bars->fullScreen.IsActive()) ToggleFullScreenBar();
    ShowNormalForControls();
    floating.inUse = true;
    m_floatingControls = true;
    // Taken after the return to normal size and before the resize, so it is the rectangle to go
    // back to. geometry() leaves out the window frame, and so does the setGeometry call that
    // restores it.
    const QRect frame = native->geometry();
    floating.savedX = frame.x();
    floating.savedY = frame.y();
    floating.savedWidth = frame.width();
    floating.savedHeight = frame.height();
    m_bars->hiddenForCompact.clear();
    for (QWidget* child : GetHandle()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (child != bar && child->isVisible()) m_bars->hiddenForCompact.emplace_back(child);
    if (m_menuBar && m_menuBar->isVisible()) m_bars->hiddenForCompact.emplace_back(m_menuBar);
    floating.panel.SetTime(m_elapsedMs);
    floating.panel.SetState(IsPaused() ? kSmallPaused : kSmallRecording);
    int width = 0, height = 0;
    floating.panel.GetPreferredSize(&width, &height);
    const double scale = GetBackingScale() > 0 ? GetBackingScale() : 1.0;
    // The preferred size is divided by the backing scale, and the added one makes up for the
    // truncation: 301 at scale 2 gives 150.5, cut to 150, then 151.
    const int w = int(width / scale) + 1, h = int(height / scale) + 1;
    // The minimum is lowered before resizing, because Qt would hold the window at the old, larger
    // minimum.
    native->setMinimumSize(w, h);
    native->resize(w, h);
    // One of nine places on the window's screen, off the recorded area.
    LRectangle screen;
    // Uses the frame from before the shrink, so the bar stays on the display the window was on. A
    // result below 1 becomes display 1.
    LGetDisplayRect(
        std::max(1, LGetDisplayNumberForRect(LRectangle(frame.x(), frame.y(), frame.right(), frame.bottom()))), screen);
    LRectangle recorded;
    SettingsGetScreenCaptureRect(&recorded);
    // The placement needs the height with the window's decoration, since move() positions the
    // outer frame. With a bar of 40 and 28 of decoration, room for 68 is sought.
    const int titleHeight = std::max(0, native->frameGeometry().height() - native->geometry().height());
    const LRectangle place = LPlaceFloatingControls(screen, w, h + titleHeight, SettingsGetFloatingControlPosition(),
                                                    SettingsGetShowFloatingControlOutsideRect(), recorded);
    native->move(place.left, place.top);
    // With no room beside the recorded area (the whole screen), the bar
    // would be in the recording: the window goes to its icon instead, when
    // the user wants the program out of the picture. (Judged by the place
    // given: the window system moves and shrinks the window later.)
    MinimizeIfCoveringCaptureArea(&place);
  } else {
    // Cleared before LayoutControls runs, so that LayoutCompactControls no longer claims the
    // layout.
    floating.inUse = false;
    m_floatingControls = false;
    if (bar) bar->hide();
    for (const QPointer<QWidget>& child : m_bars->hiddenForCompact)
      if (child) child->show();
    m_bars->hiddenForCompact.clear();
    // The bar's minimum is lifted before the saved geometry is set, and the ordinary minimum is
    // applied only afterwards.
    native->setMinimumSize(0, 0);
    native->setGeometry(floating.savedX, floating.savedY, floating.savedWidth, floating.savedHeight);
    ApplyMinimumWindowSize();
    // A message that came meanwhile gets its room below the preview.
    FitWindowToInfoBar();
  }
  LayoutControls();
}

// Returns true when full screen or compact mode has placed everything, and false, with nothing
// touched, when the window is in neither.
bool MainDialog::LayoutCompactControls() {
  if (m_bars && m_bars->fullScreen.IsActive()) {
    // Full screen: the preview over everything but the bar at the bottom.
    QWidget* barView = m_bars->fullScreen.GetOuterView();
    QWidget* preview = GetControlView(kCtlLivePreview);
    // Done at each layout, because a widget may have been shown since the mode was entered.
    for (QWidget* child : GetHandle()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (child != barView && child != preview && child->isVisible()) child->hide();
    if (m_menuBar) m_menuBar->hide();
    int width = 0, height = 0;
    GetSize(&width, &height);
    // In a window lower than the bar, the bar takes the whole height and the preview keeps one
    // unit: height 30 with a bar of 40 gives 30 and 1.
    const int barHeight = std::min(height, m_bars->fullScreen.GetBarHeight());
    MoveControl(kCtlLivePreview, 0, 0, width, std::max(1, height - barHeight));
    ShowControl(kCtlLivePreview, !(IsRecording() && IsPreviewHiddenWhileRecording()));
    LayoutPreviewMessages(0, 0, width, height - barHeight);
    m_bars->fullScreen.SetPanelRect(0, height - barHeight, width, barHeight);
    if (barView) {
      barView->show();
      barView->raise();
    }
    return true;
  }
  if (!m_bars || !m_bars->floating.inUse) return false;
  // Everything but the bar stays hidden while the window is the bar.
  QWidget* bar = m_bars->floating.panel.GetOuterView();
  for (QWidget* child : GetHandle()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child != bar && child->isVisible()) child->hide();
  if (m_menuBar) m_menuBar->hide();
  int width = 0, height = 0;
  m_bars->floating.panel.GetPreferredSize(&width, &height);
  m_bars->floating.panel.SetPanelRect(0, 0, width, height);
  if (bar) {
    bar->show();
    bar->raise();
  }
  // Entering compact mode sets only time and state on the bar; the sound flags are filled in here.
  m_bars->floating.panel.SetSoundFlags(m_bars->monitor.GetSoundState());
  return true;
}

void MainDialog::UpdateMonitorTime() {
  // Outside a recording the elapsed time is not passed on, so it cannot overwrite the zero
  // UpdateBars has set.
  if (!m_bars || !(IsRecording() || IsPaused())) return;
  m_bars->monitor.SetRecordingTime(m_elapsedMs);
  if (m_bars->floating.inUse) m_bars->floating.panel.SetTime(m_elapsedMs);
}

void MainDialog::ShowReadyLevels() {
  // Set before the early return, so a running recording does not stop the polling and the meters
  // pick up again afterwards.
  SetTimer(kTimerReadyLevels, 100);
  // A recording's own sound feeds the meters meanwhile (NotifyBars).
  if (!m_bars || IsRecording() || IsPaused()) return;
  float peaks[8];
  const int channels = LReadyRecordingSound::TakePeaks(peaks, 8);
  LDBLevels levels;
  // Without any channel, one is still reported, and the false passed below tells the monitor that
  // no sound was read.
  levels.channels = uint8_t(std::max(channels, 1));
  for (int i = 0; i < channels; ++i) levels.levels[i] = LCaptureLevelOfPeak(peaks[i]);
  m_bars->monitor.SetReadyLevels(levels, channels > 0);
}

// The meaning of value depends on code: a frame rate, a count of dropped frames, or the size of
// data in bytes. The floating panel is fed even while not in use.
void MainDialog::NotifyBars(unsigned code, const void* data, unsigned long value) {
  if (!m_bars) return;
  switch (code) {
    case kCaptureNotifyFrameRate:
      m_bars->monitor.SetFps(unsigned(value));
      m_bars->floating.panel.SetFps(unsigned(value));
      break;
    case kCaptureNotifyFramesDropped:
      m_bars->monitor.SetDroppedFrames(unsigned(value));
      m_bars->floating.panel.SetDroppedFrames(unsigned(value));
      break;
    case kCaptureNotifyLevels: {
      if (!data || value < 1 || !IsRecording()) break;
      // {count, one whole-decibel level per channel}.
      const auto* record = static_cast<const uint8_t*>(data);
      LDBLevels levels;
      // The count is limited to the bytes that follow it: a record claiming 2 channels with value
      // 2 yields 1, and with value 1 it yields none and is dropped.
      levels.channels = uint8_t(std::min<unsigned long>(record[0], std::min<unsigned long>(value - 1, 255)));
      if (levels.channels == 0) break;
      // The byte is read as signed, so 244 becomes -12.
      for (int i = 0; i < levels.channels; ++i) levels.levels[i] = static_cast<signed char>(record[1 + i]);
      m_bars->monitor.SetLevels(levels);
      m_bars->floating.panel.SetLevels(levels);
      break;
    }
    default:
      break;
  }
}

// True means the command was taken, even if the toggle then declined to act; false leaves it to
// the caller.
bool MainDialog::RouteBarCommand(uint32_t command) {
  if (!m_bars) return false;
  switch (command) {
    case kMonitorCmdToggleSound:
    case 2054:
      m_bars->monitor.ToggleSoundCapture();
      return true;
    case kCmdCompactControls:
      ToggleCompactControls();
      return true;
    case kCmdFullScreen:
      ToggleFullScreenBar();
      return true;
    case kCmdLeaveFullScreen:
    case kLCommandCancel:
      // Escape leaves full screen and does nothing else.
      if (!m_bars->fullScreen.IsActive()) return false;
      ToggleFullScreenBar();
      return true;
    default:
      return false;
  }
}
