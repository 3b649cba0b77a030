#include "app/main/stop_progress.h"

#include <chrono>
#include <thread>

#include "app/main/webcam_recorder.h"
#include "media/video/video_recorder.h"

unsigned StopRecorderProgressDialog::RunTask() {
  result = StopAndWait();
  return 1;
}

int StopRecorderProgressDialog::StopAndWait() {
  if (!recorder) return 2;
  if (recording || recorder->IsRecording() || recorder->IsPaused()) {
    SetStatus("Waiting for recording to finish", 0);
    SetStatus("Writing audio to file", 1);
  } else {
    SetStatus("Waiting for playback to finish", 0);
  }
  bool cancelled = IsToStop();
  SetProgressIndeterminateOn();
  if (!cancelled) {
    // The capture thread ends, finishing and closing the output files on its
    // own thread; meanwhile this loop keeps the dialog's session running.
    recorder->RequestStop();
    // The window's events run in IsToStop: one of them may end the capture
    // asked to stop and start another (a preview restarted), which nobody
    // asked to stop. The wait is for the capture asked; the stop below ends
    // whatever runs after it.
    const uint32_t asked = recorder->GetCaptureCount();
    for (uint8_t pass = 0;; ++pass) {
      if (pass % 16 == 0 && IsToStop()) {
        cancelled = true;
        break;
      }
      if (!recorder->IsRunning() || recorder->GetCaptureCount() != asked) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // A cancel only ends the wait: the recorder is stopped (and its thread
  // waited for) before the caller goes on to say "stopped".
  recorder->StopCapture();
  return cancelled ? 1 : 0;
}

unsigned StopWebcamRecorderProgressDialog::RunTask() {
  result = StopAndWait();
  return 1;
}

int StopWebcamRecorderProgressDialog::StopAndWait() {
  recorder = webcam ? &webcam->GetVideoRecorder() : nullptr;
  return StopRecorderProgressDialog::StopAndWait();
}
