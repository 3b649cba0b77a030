/*
 * Runs a file copy or a component check inside a modal dialog, and calls the same work directly on
 * a void job when there is no owner or Run returns 0.
 */
#include "app/main/progress_tasks.h"

unsigned CopyFileProgressDialog::RunTask() {
  result = copy ? Process(*this, *copy) : 2;
  return 1;
}

unsigned InstallComponentsProgressDialog::RunTask() {
  result = request ? CheckEncoderComponents(this, *request) : 2;
  return 1;
}

int LRunCopyFileProgress(LWindowHandle owner, const char* source, const char* destination) {
  const LProcessCopyFile copy{source, destination};
  CopyFileProgressDialog dialog("Copying to the mirror folder...");
  dialog.copy = &copy;
  dialog.result = 2;
  // RunTask returns 1 whatever came of the copy; the outcome travels in result.
  if (owner && dialog.Run(owner) != 0) return dialog.result;
  LProcessInterfaceVoid job;
  return Process(job, copy);
}

int LRunInstallComponentsProgress(LWindowHandle owner, const EncoderComponentRequest& request) {
  InstallComponentsProgressDialog dialog("Installing components...");
  dialog.request = &request;
  dialog.result = 2;
  if (owner && dialog.Run(owner) != 0) return dialog.result;
  LProcessInterfaceVoid job;
  return CheckEncoderComponents(&job, request);
}
