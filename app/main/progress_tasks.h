// Two progress dialogs of the recording road: the copy of a finished
// recording to the mirror folder (a timed progress dialog around the file
// copy job) and the check of the encoder components before a start. Each
// runs its task on the main thread inside the dialog's modal session and
// keeps the task's result: 0 done, 1 cancelled, 2 failed (2 until it ran).
#pragma once

#include "core/files/file.h"
#include "gui/window/progress_dialog.h"
#include "media/encode/encoder_tables.h"

class CopyFileProgressDialog : public LTimedProgressDialog {
 public:
  explicit CopyFileProgressDialog(const char* title) : LTimedProgressDialog(title, "") {}
  unsigned RunTask() override;

  const LProcessCopyFile* copy = nullptr;
  int result = 2;
};

class InstallComponentsProgressDialog : public LProgressDialog {
 public:
  explicit InstallComponentsProgressDialog(const char* title) : LProgressDialog(title) {}
  unsigned RunTask() override;

  const EncoderComponentRequest* request = nullptr;
  int result = 2;
};

// Runs the copy in the dialog over owner (title "Copying to the mirror
// folder..."); without a window the copy runs all the same. Its result.
int LRunCopyFileProgress(LWindowHandle owner, const char* source, const char* destination);
// Runs the component check in the dialog "Installing components..." over
// owner (no window: the check runs on its own). Its result.
int LRunInstallComponentsProgress(LWindowHandle owner, const EncoderComponentRequest& request);
