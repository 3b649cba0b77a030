// The webcam recorded beside the main recording into a file of its own: its
// "-webcam" path, the notice before such a recording, the part of its chain
// the main window adds, and what its recorder reports back.
#include <cstdio>
#include <cstring>

#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "app/panels/recording_area_panel.h"
#include "core/settings/settings.h"
#include "media/video/pixel_format_node.h"

void MainDialog::PrepareWebcamOutput() {
  if (!SettingsGetRecordWebcamSeparately()) {
    m_webcamRecorder->SetOutputPath("");
    return;
  }
  if (m_webcamPanel->IsEnabled() && SettingsGetInformSeparateRecording()) {
    bool ticked = false;
    LMessageBoxDontShowAgain(this,
                             "The webcam overlay is not displayed during recording when webcam and screen are "
                             "recorded to separate files.",
                             "Recording webcam to separate file", "Do not show this again.", &ticked, "Got it");
    SettingsSetInformSeparateRecording(!ticked);
  }
  char path[260];
  // A name too long for the webcam's file: no second file rather than a cut one.
  if (!MakeWebcamSiblingPath(m_outputPath, path)) path[0] = 0;
  m_webcamRecorder->SetOutputPath(path);
}

LVideoSourcePtr MainDialog::BuildWebcamOverlayChain(const LVideoSourcePtr& chain, const char*, bool) {
  // B,G,R,A for the encoder chain, and the pause caption of the main
  // recording while it is paused.
  LVideoSourcePtr out = chain;
  if (out.GetFormat().GetPixelFormat() != kLPixelFormatBGRA32) out = CreatePixelFormatSource(out, kLPixelFormatBGRA32);
  return LVideoSourcePtr(CreatePauseOverlaySource(out, m_pauseCaption.GetSetting()));
}

void MainDialog::OnWebcamCaptureNotify(unsigned code, const void* data, unsigned long length) {
  EvQueuedNotifyData(code, data, length);
}

bool MainDialog::AskOverwriteSnapshot(const char* fileName) {
  char text[520];
  snprintf(text, sizeof(text), "Snapshot file %s already exists.\nDo you want to overwrite it?", fileName);
  return LMessageBoxAsk(this, text, "Overwrite snapshot", "Overwrite", "Cancel");
}

void MainDialog::ReportSavedFile(const char* path) { OnSnapshotTaken(path, true); }

void MainDialog::ToggleWebcamOverlayButton() {
  if (!m_webcamPanel->IsEnabled()) {
    m_webcamPanel->EnableOverlay(true);
    // The overlay joins a chain when the chain is built: the idle preview's
    // chain is built again. A running recording takes it at its next start.
    if (!m_webcamPanel->HasOverlayNode() && m_state == 0 && m_recorder.IsRunning()) {
      StopPreview();
      StartPreview();
    }
  }
  // The effect panel's webcam section opens (message 135).
  OnMessage(135, 0, 0, nullptr);
}
