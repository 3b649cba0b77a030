// The main window's scheduled recordings: the task list read from the
// records, the check of every second (timer 8), starting a task's recording
// with its source and sound, stopping it at its end, and the calls the
// Options sheet makes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/main/main_dialog.h"
#include "app/options/app_settings.h"
#include "app/panels/output_option_panel.h"
#include "core/settings/settings.h"

void MainDialog::LoadScheduledTasks() {
  const bool wasRunning = m_schedule.GetRunningTask() != nullptr;
  m_schedule.LoadScheduledTasks(*this);
  if (wasRunning && !m_schedule.GetRunningTask()) {
    m_scheduledRecording = false;
    m_scheduledMessage = false;
  }
  // A scheduled-start message still up gives way to the next message.
  ArmPreviewMessages();
}

void MainDialog::CheckScheduledRecordings() {
  if (m_settingsSuspended) return;  // the Options sheet is open
  m_schedule.CheckScheduledRecordings(*this);
  // A scheduled recording that ended by hand or at its limit does not start
  // again in its window.
  if (!m_scheduledRecording && m_schedule.GetRunningTask()) m_schedule.OnScheduledRecordingEnded();
}

bool MainDialog::StartScheduledRecording(const ScheduledTaskHelper& task, int64_t durationMs) {
  SettingsStoreText("Settings", "PromptUpdateDisabled", "1");
  m_scheduledRecording = true;
  m_scheduledTimeLeft = durationMs;
  snprintf(m_scheduledTaskName, sizeof m_scheduledTaskName, "%s",
           task.title.empty() ? task.name.c_str() : task.title.c_str());
  // The task's sound for this recording; the user's choice afterwards.
  char savedSound[260] = {};
  _LUserSettingGetString("Settings", "SoundMoniker", "", savedSound);
  // A task without a device of its own records the chosen sound.
  if (!task.captureSound)
    SettingsStoreText("Settings", "SoundMoniker", "");
  else if (!task.soundDevice.empty())
    SettingsStoreText("Settings", "SoundMoniker", task.soundDevice.c_str());
  bool started = false;
  if (SuspendForSettings(true)) {
    const bool selected = SelectScheduledCaptureSource(task.videoDevice);
    ResumeAfterSettings(true);
    if (selected && !IsRecording()) {
      m_startInProgress = true;
      started = BeginCapture();
      m_startInProgress = false;
    }
  }
  if (!started) {
    m_scheduledRecording = false;
    m_scheduledMessage = false;
    m_scheduledTimeLeft = 0;
    return false;
  }
  SettingsStoreText("Settings", "SoundMoniker", savedSound);
  m_scheduledMessage = true;
  SetTimer(14, uint32_t(std::min<int64_t>(durationMs, 10000)));
  UpdateControls();
  return true;
}

void MainDialog::StopScheduledTask() {
  if (m_stopInProgress) return;
  const bool wasScheduled = m_scheduledRecording;
  m_scheduledRecording = false;
  m_scheduledMessage = false;
  m_scheduledTimeLeft = 0;
  ArmPreviewMessages();
  if (wasScheduled && IsRecording()) SendCommand(kCmdStopButton);
  m_schedule.OnScheduledRecordingEnded();
}

void MainDialog::ShowScheduleNotice(const char* text, const char* title) {
  if (title && title[0]) {
    ArmPreviewMessages();
    m_notifyTargetFlag = false;
    Notify(text, title, 15);
    return;
  }
  // The start of a scheduled recording stays over the preview until timer
  // 14 or an error replaces it.
  if (!m_recordingsShown && GetPreviewMessagesPanel())
    ShowPreviewMessage(text, 0);
  else
    fprintf(stderr, "movra: %s\n", text);
}

bool MainDialog::SelectScheduledCaptureSource(int mode) {
  LVideoCaptureDevice device;
  const int found = FindCaptureDevice(device, mode);
  if (found != mode) return false;
  if (found != CaptureModeNow()) {
    SettingsSetCaptureMode(found);
    if (found == 0) {
      LRectangle stored;
      if (SettingsGetScreenCaptureRect(&stored) || SettingsGetLoadLastSelection()) LSetGlobalCaptureRect(stored);
    }
  }
  return true;
}

void MainDialog::SetSoundEnabled(bool enabled) { SetSoundCaptureEnabled(enabled ? 1 : 0); }

void MainDialog::OnRecordingFormatChosen(int index, const char* text) {
  if (OutputOptionPanel* panel = GetOutputOptionPanel()) {
    panel->SelectFormatIndex(index);
    panel->StoreSelectedFormat();
    return;
  }
  SettingsSetOutputFormat(text);
}
