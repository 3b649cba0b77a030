// The main window's check that a camera or capture device has a sound input
// to record with it, and the hint shown when it has none.
#include <cstring>

#include "app/main/capture_sound_check.h"
#include "app/main/main_dialog.h"
#include "core/settings/settings.h"

void MainDialog::StartCaptureSoundCheck(const char* videoMoniker) {
  if (!videoMoniker || strncmp(videoMoniker, "KOVScreenCapture", 16) == 0 ||
      strncmp(videoMoniker, "KOVIPCamrCapture", 16) == 0)
    return;
  char notify[16] = {};
  _LUserSettingGetString("Settings", "NotifyCamAudio", "1", notify);
  if (!notify[0] || strcmp(notify, "0") == 0) return;
  char sound[260] = {};
  _LUserSettingGetString("Settings", "SoundMoniker", "", sound);
  m_soundCheck.reset();  // an older check is stopped and waited for first
  m_soundCheck = std::make_unique<LCaptureSoundCheckThread>(this, videoMoniker, sound);
  if (!m_soundCheck->Start(20)) m_soundCheck.reset();
  SetTimer(28, 1000);
}

void MainDialog::OnCaptureSoundCheckTimer() {
  if (!m_soundCheck) return;
  if (m_soundCheck->IsRunning()) {
    SetTimer(28, 1000);
    return;
  }
  m_soundCheck.reset();
}

void MainDialog::OnNoCaptureSound() {
  ShowInfoMessage(
      "There is no sound detected on your external device. Please check your system sound to confirm your device is "
      "properly connected and recognized by the system.",
      "Open System Sound", 2374, "Open Help", 2375, nullptr, -1, 0);
}
