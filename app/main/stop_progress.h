// The progress dialog that stops a recorder: the stop runs on the main
// thread while a small modal window tells what is happening ("Stopping
// recording"). Every stop query of the task pumps the window's events, so
// its Cancel button is heard. A small local form of the toolkit's progress
// dialog, kept to what the stop needs.
#pragma once

#include <memory>
#include <string>

#include "core/threads/process_interface.h"

class LWindow;
class MovraVideoRecorder;
class QDialog;
class QLabel;

class StopRecorderProgressDialog : public LProcessInterfaceVoid {
 public:
  explicit StopRecorderProgressDialog(const char* title);
  ~StopRecorderProgressDialog() override;

  // Shows the dialog over owner, runs the stop task and closes the dialog.
  // The result: 0 stopped, 1 cancelled (the recorder is stopped all the
  // same), 2 failed.
  int Run(LWindow* owner, MovraVideoRecorder* recorder);
  int GetResult() const { return m_result; }
  // Cancels as the Cancel button does (before or during the task).
  void Cancel() { m_cancelled = true; }

  bool IsToStop() override;
  void SetStatus(const char* text, int line) override;
  const std::string& GetStatus(int line) const { return m_status[line & 1]; }

 private:
  int RunTask(MovraVideoRecorder* recorder);

  std::string m_title;
  std::string m_status[2];
  bool m_cancelled = false;
  int m_result = 2;
  QDialog* m_dialog = nullptr;
  QLabel* m_lines[2] = {nullptr, nullptr};
};
