// Progress dialogs and their job-context calls.
#include "gui/window/progress_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <cstdio>
#include <cstring>
#include <sys/time.h>

#include "core/threads/current_job.h"
#include "gui/window/message_box.h"
#include "gui/window/views.h"
#include "gui/window/window_manager.h"

std::function<void(LProgressDialog&)> LProgressDialog::shownHook;

namespace {

// Turns a multiple of the character size into whole pixels, rounded to nearest for positive
// values: 1.23 of 16 is 19.68 and gives 20.
int Px(float k, float c) { return static_cast<int>(k * c + 0.5f); }

// Keeps the low 32 bits, so the value wraps after about 49.7 days. Compare two readings by their
// unsigned difference, not by size.
uint32_t WallClockMilliseconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_usec / 1000));
}

}  // namespace

// The cast gives null both when no modal widget runs and when the modal widget is of another
// class.
LWindowHandle LGetCurrentModalWindowHandle() {
  auto* native = dynamic_cast<LCocoaWindowImpl*>(QApplication::activeModalWidget());
  return native ? native->contentView() : nullptr;
}

// LModalWait is the first base and is built before the window part, so it gets null and the
// pointer is set here. The title is kept as a pointer, so its text must outlive the dialog.
LProgressDialog::LProgressDialog(const char* titleText) : LModalWait(nullptr), title(titleText) { m_window = this; }

LProgressDialog::~LProgressDialog() {
  if (GetHandle()) EndModal();
  LModalWait::End();
}

// Settles the parent before anything is created. A parent that lives inside another window is
// replaced by its root window, and one that refuses modal children ends the start without a
// window.
bool LProgressDialog::Start(LWindowHandle handle, bool withTimeLine) {
  showTimeLine = withTimeLine;
  parentHandle = handle ? handle : LGetCurrentModalWindowHandle();
  parentWindow = parentHandle ? LWindowFromHandle(parentHandle) : nullptr;
  if (parentWindow && !parentWindow->HasNativeWindow() && parentWindow->GetRootWindow()) {
    parentWindow = parentWindow->GetRootWindow();
  }
  if (parentWindow && !parentWindow->AreModalChildrenAllowed()) return false;
  return CreateProgressWindow();
}

bool LProgressDialog::CreateProgressWindow() {
  if (!CreateDialogWindow(1, 1, parentHandle)) return false;
  // Over a parent the window manager keeps the progress window above it,
  // and with it the boxes that stand over the progress window.
  if (parentWindow && parentWindow->GetNativeWindow())
    GetNativeWindow()->setTransientFor(parentWindow->GetNativeWindow());
  // The character sizes are read from the 1x1 window just made, then the real size is set. With 8
  // by 16 characters it is 440 by 120, or 440 by 149 with the time line (9 for the gap and 20 for
  // the text).
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const int s = static_cast<int>(64 * GetBackingScale());
  const int W = Px(55, cw);
  int H = Px(7.5f, ch);
  if (showTimeLine) H += Px(0.59f, ch) + Px(1.23f, ch);
  SetClientSize(W, H);
  SetClosable(false);
  SetTitle(title);
  const int m = Px(2, cw), t = Px(0.94f, ch), h = Px(1.23f, ch), g = Px(1.25f, cw), b = Px(0.59f, ch);
  const int barHeight = Px(0.35f, ch);
  // The text column starts after margin, icon and gap and ends one margin before the right edge:
  // for 8-pixel characters at scale 1, x is 90 and w is 334, which ends at 424 of 440.
  const int x = m + s + g, w = W - s - g - 2 * m;

  auto* icon = static_cast<QLabel*>(CreateStaticText(kLProgressIcon, ""));
  const int iconPoints = static_cast<int>(s / GetBackingScale());
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(iconPoints, iconPoints));
  MoveControl(kLProgressIcon, m, t, s, s);
  CreateStaticText(kLProgressLine0, "");
  MoveControl(kLProgressLine0, x, t, w, h);
  CreateStaticText(kLProgressLine1, "");
  MoveControl(kLProgressLine1, x, t + h, w, h);
  auto* bar = new QProgressBar(GetHandle());
  // The bar counts in thousandths, the scale on which both SetProgress paths set its value.
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  // The tag lets the calls that take a control id find the bar, including the MoveControl below.
  LSetViewTag(bar, kLProgressBar);
  bar->show();
  const int barTop = t + 2 * h + b;
  MoveControl(kLProgressBar, x, barTop, w, barHeight);
  if (showTimeLine) {
    CreateStaticText(kLProgressTimeLine, "");
    MoveControl(kLProgressTimeLine, x, barTop + barHeight + b, w, h);
  }
  CreateButton(static_cast<int32_t>(kLCommandCancel), "Cancel");
  SetCancelButton(static_cast<int32_t>(kLCommandCancel));
  LayoutDialogButtons(0, 0, W, H);
  CreateStaticText(kLProgressBottomLine, "");
  MoveControl(kLProgressBottomLine, x, H - t - h, 1, h);

  SetModalPanelLevel();
  // Modal from its first showing: the session then need not hide and show
  // it again, which a busy window manager may answer by leaving it unmapped.
  GetNativeWindow()->setWindowModality(Qt::ApplicationModal);
  OnCreate();
  m_ready = true;
  if (parentWindow)
    CenterOnParent();
  else
    CenterOnScreen();
  LDialog::Show(true);
  UpdateControls();
  return true;
}

// Brings up a hidden or disabled parent before attaching the progress window to it. The hook comes
// last, so it meets a session that has already begun.
void LProgressDialog::BeginModal() {
  if (parentWindow && parentWindow->IsWindow()) {
    if (!parentWindow->IsEnabled() || !parentWindow->IsVisible()) parentWindow->Show(true);
    if (parentWindow->GetNativeWindow() && GetNativeWindow())
      parentWindow->GetNativeWindow()->addChildWindow(GetNativeWindow());
  }
  LModalWait::Begin();
  if (shownHook) shownHook(*this);
}

// Detaches from the parent, ends the session and only then destroys the window. Once the handle is
// gone a further call does nothing, so the destructor can follow an explicit close. The stop flag
// is set after a normal finish too.
void LProgressDialog::EndModal() {
  if (parentWindow && parentWindow->IsWindow() && parentWindow->GetNativeWindow() && GetNativeWindow()) {
    parentWindow->GetNativeWindow()->removeChildWindow(GetNativeWindow());
  }
  if (GetHandle()) {
    LModalWait::End();
    LWindow::Destroy();
    m_stop = true;
  }
}

// A result of 0 can mean that the window was not made or that the task itself returned 0.
unsigned LProgressDialog::Run(LWindowHandle handle) {
  if (!Start(handle, false)) return 0;
  BeginModal();
  // The task's work asks the window whether to stop, also where it is not
  // handed the window (the opening of a file).
  const LCurrentJobScope job(this);
  const unsigned result = RunTask();
  EndModal();
  return result;
}

bool LProgressDialog::Show(LWindowHandle handle) {
  if (!Start(handle, false)) return false;
  BeginModal();
  return true;
}

void LProgressDialog::Close(LWindowHandle handle) {
  (void)handle;
  EndModal();
  // Forgets the parent, which may be destroyed before this dialog; the destructor then has no old
  // pointer to follow.
  parentWindow = nullptr;
}

void LProgressDialog::SetLine(int32_t id, const char* text) {
  if (!GetHandle()) return;
  SetControlText(id, text);
  EnableControl(id, true);
}

// Lines other than 0 and 1 are dropped, but the session still runs, so the window answers input.
void LProgressDialog::SetStatus(const char* text, int line) {
  if (line == 0 || line == 1) SetLine(kLProgressLine0 + line, text);
  RunSessionOnce();
}

void LProgressDialog::SetProgress(double fraction) {
  if (auto* bar = qobject_cast<QProgressBar*>(GetControlView(kLProgressBar))) {
    bar->setValue(static_cast<int>(fraction * 1000));
  }
  RunSessionOnce();
}

void LProgressDialog::SetProgressIndeterminateOn() {
  // Qt shows a busy indicator when minimum and maximum are both 0.
  if (auto* bar = qobject_cast<QProgressBar*>(GetControlView(kLProgressBar))) bar->setRange(0, 0);
  RunSessionOnce();
}

void LProgressDialog::SetProgressIndeterminateOff() {
  if (auto* bar = qobject_cast<QProgressBar*>(GetControlView(kLProgressBar))) bar->setRange(0, 1000);
  RunSessionOnce();
}

void LProgressDialog::SetError(const char* text) { LMessageBoxError(GetHandle(), text, title, "Continue"); }

// Only asks for a stop: the task is still running and may use the window, which stays open until
// the task returns. Disabling the button prevents a second cancel meanwhile.
void LProgressDialog::CancelProcess() {
  if (GetHandle()) EnableControl(static_cast<int32_t>(kLCommandCancel), false);
  m_stop = true;
}

void LProgressDialog::EndDialog(int32_t code) {
  (void)code;
  CancelProcess();
}

void LProgressDialog::Close() {
  if (GetHandle()) EnableControl(static_cast<int32_t>(kLCommandCancel), false);
  m_stop = true;
}

// --- confirmation before a cancel ---

LConfirmCancelProgressDialog::LConfirmCancelProgressDialog(const char* titleText, const char* text)
    : LProgressDialog(titleText) {
  // Copies at most 259 bytes plus the end mark. A null text becomes empty, and an empty text means
  // cancelling without a question.
  snprintf(confirmCancelText, sizeof confirmCancelText, "%s", text ? text : "");
}

void LConfirmCancelProgressDialog::OnUserCancel() {
  if (confirmCancelText[0] &&
      !LMessageBoxAsk(GetHandle(), confirmCancelText, "Confirm Cancel", "Abort Anyway", "Continue")) {
    return;
  }
  CancelProcess();
}

// --- percentage and remaining time ---

LTimedProgressDialog::LTimedProgressDialog(const char* titleText, const char* text)
    : LConfirmCancelProgressDialog(titleText, text), startTime(time(nullptr)) {}

unsigned LTimedProgressDialog::Run(LWindowHandle handle) {
  if (!Start(handle, true)) return 0;
  // Resets the clock and the estimate, so time between construction and this run does not count.
  startTime = time(nullptr);
  skipCount = 0;
  lastEstimate = 10000000;
  lastProgress = 0;
  lastUpdateMs = 0;
  BeginModal();
  const LCurrentJobScope job(this);
  const unsigned result = RunTask();
  EndModal();
  return result;
}

void LTimedProgressDialog::SetProgress(double fraction) {
  SetProgressAt(fraction, WallClockMilliseconds(), time(nullptr));
  // Runs even when the update was dropped as too early, so Cancel keeps working between shown
  // estimates.
  RunSessionOnce();
}

// Filters updates and shows an estimate only after enough of them. Repeated fractions and calls
// within 100 ms are ignored; with skipLimit at 4, five accepted updates are then skipped and the
// sixth changes text and bar.
void LTimedProgressDialog::SetProgressAt(double fraction, uint32_t nowMs, int64_t nowSeconds) {
  if (fraction == lastProgress) return;
  // The unsigned difference survives the wrap: from 0xFFFFFFF0 to 0x60 it is 112 ms, so the update
  // is accepted.
  if (static_cast<uint32_t>(nowMs - lastUpdateMs) < 100) return;
  lastUpdateMs = nowMs;
  const int percent = static_cast<int>(100 * fraction);
  // Below one percent the start keeps moving to now, which leaves a slow beginning out of the
  // estimate.
  if (percent == 0) startTime = nowSeconds;
  const int64_t elapsed = nowSeconds - startTime;
  if (elapsed <= 0 || percent <= 0 || skipCount <= skipLimit) {
    ++skipCount;
    lastProgress = fraction;
    return;
  }
  // Scales the elapsed time by the ratio of remaining to finished work: 60 s at a quarter done
  // gives 180 s.
  const int64_t estimate = static_cast<int64_t>(static_cast<double>(elapsed) * (1 / fraction - 1));
  int64_t shown = estimate;
  // A rise of less than 10 s keeps the old text, which stops the time from jittering upwards.
  // After 100 s, an estimate of 109 still shows 100, while 110 is shown. lastEstimate stays at 100
  // meanwhile, so small rises add up until they show.
  if (lastEstimate < estimate && estimate < lastEstimate + 10) {
    shown = lastEstimate;
  } else if (estimate != 0) {
    lastEstimate = estimate;
  }
  // Splits the seconds into hours, minutes and seconds: 3725 becomes 01:02:05.
  snprintf(m_timeLine, sizeof m_timeLine, "%d%% Complete, Estimated Time Remaining: %.2d:%.2d:%.2d", percent,
           static_cast<int>(shown / 3600), static_cast<int>((shown / 60) % 60), static_cast<int>(shown % 60));
  // The text is formatted even without a window, so GetTimeLine works on a dialog that was never
  // shown.
  if (GetHandle()) {
    SetControlText(kLProgressTimeLine, m_timeLine);
    if (QWidget* line = GetControlView(kLProgressTimeLine)) line->update();
  }
  skipCount = 0;
  m_shownProgress = fraction;
  if (auto* bar = qobject_cast<QProgressBar*>(GetControlView(kLProgressBar))) {
    bar->setValue(static_cast<int>(fraction * 1000));
  }
  lastProgress = fraction;
}

void LTimedProgressDialog::SetProgressIndeterminateOn() {
  ShowControl(kLProgressTimeLine, false);
  LProgressDialog::SetProgressIndeterminateOn();
}

void LTimedProgressDialog::SetProgressIndeterminateOff() {
  ShowControl(kLProgressTimeLine, true);
  LProgressDialog::SetProgressIndeterminateOff();
}

// Ends the session and window if a cancel has not already done so.
LInlineProgressDialog::~LInlineProgressDialog() { LProgressDialog::Close(closeHandle); }
