// The progress dialog that stops the main window's recorder: the toolkit's
// progress dialog titled "Stopping recording" or "Stopping playback". The
// stop task runs in the dialog's modal session on the main thread: it tells
// the capture thread to stop, and that thread finishes and closes the output
// files on its own while the dialog stays responsive. The wait is for the
// capture told to stop: one started by the window's events meanwhile does not
// hold it up. Cancel ends the wait early, but the recorder (and any capture
// started meanwhile) is always stopped before the task returns.
#pragma once

#include "gui/window/progress_dialog.h"

class MovraVideoRecorder;
class WebcamOverlayRecorder;

class StopRecorderProgressDialog : public LProgressDialog {
 public:
  explicit StopRecorderProgressDialog(const char* title) : LProgressDialog(title) {}

  // The stop and wait; stores the result and reports 1 to the base.
  unsigned RunTask() override;
  // The task on its own, for a caller that shows no window.
  int StopAndWait();

  MovraVideoRecorder* recorder = nullptr;
  // The recorder recorded when the stop was asked for (a caller that told
  // the capture to stop before showing the dialog says so here).
  bool recording = false;
  // 2 until the task has run; then 0 stopped, 1 cancelled (the recorder is
  // stopped all the same).
  int result = 2;
};

// The same stop and wait on the webcam overlay recorder, whose own file
// ("-webcam") is finished while the dialog shows.
class StopWebcamRecorderProgressDialog : public StopRecorderProgressDialog {
 public:
  explicit StopWebcamRecorderProgressDialog(const char* title) : StopRecorderProgressDialog(title) {}

  unsigned RunTask() override;
  int StopAndWait();

  WebcamOverlayRecorder* webcam = nullptr;
};
