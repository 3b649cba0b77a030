// The capture monitor strip and the recording bars of the main window:
// their creation, their place, what the capture thread's notifications and
// the recording clock feed them, and the commands they send back.
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "app/main/main_dialog.h"
#include "app/options/app_settings.h"
#include "app/panels/capture_monitor_panel.h"
#include "core/settings/settings.h"
#include "media/encode/output_settings.h"
#include "media/video/capture_thread.h"

struct MainDialogBars {
  CaptureMonitorPanel monitor;
  TimelapseMonitorPanel timelapse;
  // The monitor's counters belong to one recording: they are cleared when
  // it ends.
  bool recordingShown = false;
};

void MainDialogBarsDeleter::operator()(MainDialogBars* bars) const { delete bars; }

void MainDialog::CreateBars() {
  m_bars.reset(new MainDialogBars);
  CaptureMonitorPanelActions actions;
  actions.sendMessage = [this](uint32_t code, intptr_t x, intptr_t y) { OnMessage(code, x, y, nullptr); };
  actions.isRecording = [this] { return IsRecording() || IsPaused(); };
  actions.captureMode = [this] { return CaptureModeNow(); };
  m_bars->monitor.CreateInParent(this, actions);
  m_bars->timelapse.CreateInParent(this, [this] { return CaptureModeNow(); });
}

void MainDialog::DestroyBars() {
  if (!m_bars) return;
  m_bars->monitor.DestroyPanel();
  m_bars->timelapse.DestroyPanel();
  m_bars.reset();
}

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
  m_bars->monitor.SetPanelRect(x, y, width, height);
  m_bars->timelapse.SetPanelRect(x, y, width, height);
  if (QWidget* view = m_bars->monitor.GetOuterView()) view->setVisible(shown && !timelapse);
  if (QWidget* view = m_bars->timelapse.GetOuterView()) view->setVisible(shown && timelapse);
  if (timelapse) m_bars->timelapse.UpdateControls();
}

void MainDialog::UpdateBars() {
  if (!m_bars) return;
  const bool recording = IsRecording() || IsPaused();
  if (m_bars->recordingShown && !recording) {
    m_bars->monitor.SetRecordingTime(0);
    m_bars->monitor.SetDroppedFrames(0);
    m_bars->monitor.ResetMeters();
  }
  m_bars->recordingShown = recording;
  m_bars->monitor.UpdateControls();
}

void MainDialog::UpdateMonitorTime() {
  if (m_bars && (IsRecording() || IsPaused())) m_bars->monitor.SetRecordingTime(m_elapsedMs);
}

void MainDialog::NotifyBars(unsigned code, const void* data, unsigned long value) {
  if (!m_bars) return;
  switch (code) {
    case kCaptureNotifyFrameRate:
      m_bars->monitor.SetFps(unsigned(value));
      break;
    case kCaptureNotifyFramesDropped:
      m_bars->monitor.SetDroppedFrames(unsigned(value));
      break;
    case kCaptureNotifyLevels: {
      if (!data || value < 1 || !IsRecording()) break;
      // {count, one whole-decibel level per channel}.
      const auto* record = static_cast<const uint8_t*>(data);
      LDBLevels levels;
      levels.channels = uint8_t(std::min<unsigned long>(record[0], std::min<unsigned long>(value - 1, 255)));
      if (levels.channels == 0) break;
      for (int i = 0; i < levels.channels; ++i) levels.levels[i] = static_cast<signed char>(record[1 + i]);
      m_bars->monitor.SetLevels(levels);
      break;
    }
    default:
      break;
  }
}

bool MainDialog::RouteBarCommand(uint32_t command) {
  if (!m_bars) return false;
  switch (command) {
    case kMonitorCmdToggleSound:
    case 2054:
      m_bars->monitor.ToggleSoundCapture();
      return true;
    default:
      return false;
  }
}
