// Progress dialogs: a small modal window with an icon, two status lines, a
// progress bar and Cancel, which is at the same time the job context of the
// operation it shows. The operation (RunTask) runs on the main thread inside
// the window's modal session; every job-context call runs that session once,
// so the window stays responsive and Cancel sets the stop flag the operation
// reads through IsToStop.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include "gui/window/modal.h"
#include "gui/window/window.h"

class LProgressDialog : public LModalWait, public LDialog {
 public:
  explicit LProgressDialog(const char* title);
  ~LProgressDialog() override;

  // Creates the window over parentHandle (null: the current modal window),
  // a dialog of that window for the window system (kept above it), runs
  // the task in its modal session and closes the window; 0 without running
  // the task when the window could not be made.
  virtual unsigned Run(LWindowHandle parentHandle);
  bool Show(LWindowHandle parentHandle);
  void Close(LWindowHandle handle);

  void SetError(const char* text) override;
  void SetStatus(const char* text, int line) override;
  void SetProgress(double fraction) override;
  void SetProgressIndeterminateOn() override;
  void SetProgressIndeterminateOff() override;

  virtual void CancelProcess();
  virtual void OnUserCancel() { CancelProcess(); }
  virtual unsigned RunTask() = 0;

  // The dialog part: a cancel through the window's own paths.
  void EndDialog(int32_t code) override;
  void Close() override;

  LWindow* parentWindow = nullptr;
  LWindowHandle parentHandle = nullptr;
  bool showTimeLine = false;
  const char* title;
  int iconImageId = 324;

  // Called once the progress window is shown (tests press its buttons).
  static std::function<void(LProgressDialog&)> shownHook;

 protected:
  bool Start(LWindowHandle handle, bool withTimeLine);
  bool CreateProgressWindow();
  void BeginModal();
  void EndModal();
  void SetLine(int32_t id, const char* text);
};

class LConfirmCancelProgressDialog : public LProgressDialog {
 public:
  LConfirmCancelProgressDialog(const char* title, const char* confirmCancelText);
  void OnUserCancel() override;
  void EndDialog(int32_t code) override { (void)code, OnUserCancel(); }
  char confirmCancelText[260] = {};
};

class LTimedProgressDialog : public LConfirmCancelProgressDialog {
 public:
  LTimedProgressDialog(const char* title, const char* confirmCancelText);
  unsigned Run(LWindowHandle parentHandle) override;
  void SetProgress(double fraction) override;
  void SetProgressIndeterminateOn() override;
  void SetProgressIndeterminateOff() override;
  // The timed update with the clocks given: wall-clock milliseconds
  // (wrapping) and seconds since 1970.
  void SetProgressAt(double fraction, uint32_t nowMs, int64_t nowSeconds);
  // The text of line 106 last shown ("" before the first estimate).
  const char* GetTimeLine() const { return m_timeLine; }
  double GetShownProgress() const { return m_shownProgress; }

  int64_t startTime;
  int skipLimit = 4;
  int skipCount = 0;
  int64_t lastEstimate = 10000000;
  double lastProgress = 0;
  uint32_t lastUpdateMs = 0;

 private:
  char m_timeLine[128] = {};
  double m_shownProgress = 0;
};

class LInlineProgressDialog : public LProgressDialog {
 public:
  explicit LInlineProgressDialog(const char* title) : LProgressDialog(title) {}
  ~LInlineProgressDialog() override;
  void CancelProcess() override { LProgressDialog::Close(closeHandle); }
  void Close() override { LProgressDialog::Close(closeHandle); }
  unsigned RunTask() override { return 0; }
  LWindowHandle closeHandle = nullptr;
};

// The status lines, bar and time line of a progress window.
enum : int32_t {
  kLProgressLine0 = 101,
  kLProgressLine1 = 102,
  kLProgressBar = 104,
  kLProgressTimeLine = 106,
  kLProgressBottomLine = 107,
  kLProgressIcon = 110,
};

// The content view of the application's current modal window, null when
// none runs.
LWindowHandle LGetCurrentModalWindowHandle();
