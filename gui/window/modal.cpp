#include "gui/window/modal.h"
#include "gui/window/modal_loops.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/os/associated_data.h"
#include "gui/window/window.h"
#include "gui/window/window_associations.h"
#include "gui/window/window_manager.h"

// The modal session of one native window, shared by every wait on it.
struct LModalSession {
  int users = 0;
  bool madeModal = false;  // the session made the window application-modal
};

namespace {

int g_modalDepth = 0;
LMainMenuEnableHook g_menuHook = nullptr;

// The running modal loops, the innermost last; set once they give way.
std::vector<LModalLoopScope*>& ModalLoops() {
  static std::vector<LModalLoopScope*> loops;
  return loops;
}
bool g_modalLoopsGiveWay = false;

// The modal loop of each wait that holds its session.
std::map<const LModalWait*, std::unique_ptr<LModalLoopScope>>& WaitLoops() {
  static std::map<const LModalWait*, std::unique_ptr<LModalLoopScope>> loops;
  return loops;
}

LWindowHandle SessionView(LWindow* window) {
  LCocoaWindowImpl* native = window ? window->GetNativeWindow() : nullptr;
  return native ? native->contentView() : nullptr;
}

// Runs the main event loop until something was handled or ms passed.
// True when it ended by time-out.
bool RunLoopOnce(int64_t ms) {
  bool timedOut = false;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&]() {
    timedOut = true;
    loop.quit();
  });
  if (ms >= 0) timer.start(static_cast<int>(std::min<int64_t>(ms, 0x7FFFFFFF)));
  // One pass that may sleep until an event arrives.
  loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::DialogExec);
  QCoreApplication::sendPostedEvents();
  return timedOut;
}

}  // namespace

void LMainMenuRaiseModalDepth() {
  if (++g_modalDepth == 1 && g_menuHook) g_menuHook(false);
}

void LMainMenuLowerModalDepth() {
  if (g_modalDepth == 0) return;
  if (--g_modalDepth == 0 && g_menuHook) g_menuHook(true);
}

int LMainMenuGetModalDepth() { return g_modalDepth; }

void LMainMenuSetEnableHook(LMainMenuEnableHook hook) { g_menuHook = hook; }

LModalWait::LModalWait(LWindow* window) : m_window(window) {}

LModalWait::~LModalWait() {
  if (m_session || m_raisedDepth) End();
  WaitLoops().erase(this);
}

int LModalSessionUserCount(LWindow* window) {
  LWindowHandle view = SessionView(window);
  auto* session =
      view ? static_cast<LModalSession*>(LAssociatedData::GetDataDirect(view, LModalSessionKey())) : nullptr;
  return session ? session->users : 0;
}

void LModalWait::Begin() {
  m_stop = false;
  if (!m_window || !m_window->IsWindow()) {
    m_stop = true;
    return;
  }
  if (!m_session) {
    LWindowHandle view = SessionView(m_window);
    if (!view) {
      m_stop = true;
      return;
    }
    auto* session = static_cast<LModalSession*>(LAssociatedData::GetDataDirect(view, LModalSessionKey()));
    if (!session) {
      session = new LModalSession();
      LCocoaWindowImpl* native = m_window->GetNativeWindow();
      if (native->windowModality() == Qt::NonModal) {
        // Input to the other windows stops while the session runs.
        const bool visible = native->isVisible();
        if (visible) native->hide();
        native->setWindowModality(Qt::ApplicationModal);
        if (visible) native->show();
        session->madeModal = true;
      }
      LAssociatedData::SetDataDirect(session, view, LModalSessionKey());
    }
    ++session->users;
    m_session = session;
  }
  if (!m_raisedDepth) {
    LMainMenuRaiseModalDepth();
    m_raisedDepth = true;
  }
  // Stopped as at its Cancel when the modal loops give way; one that begins
  // later (the program's own work on the way out) runs to its end.
  std::unique_ptr<LModalLoopScope>& loop = WaitLoops()[this];
  if (!loop) loop = std::make_unique<LModalLoopScope>([this] { m_stop = true; });
  RunSessionOnce();
}

void LModalWait::End() {
  m_stop = true;
  WaitLoops().erase(this);
  if (m_session) {
    LModalSession* session = m_session;
    m_session = nullptr;
    if (--session->users == 0) {
      LWindowHandle view = m_window && m_window->IsWindow() ? SessionView(m_window) : nullptr;
      if (view) {
        LAssociatedData::SetDataDirect(nullptr, view, LModalSessionKey());
        LCocoaWindowImpl* native = m_window->GetNativeWindow();
        if (session->madeModal && native && !m_window->IsModal()) {
          const bool visible = native->isVisible();
          if (visible) native->hide();
          native->setWindowModality(Qt::NonModal);
          if (visible) native->show();
        }
      }
      delete session;
    }
  }
  if (m_raisedDepth) {
    m_raisedDepth = false;
    LMainMenuLowerModalDepth();
  }
}

void LModalWait::RunSessionOnce() {
  if (m_session) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool LModalWait::IsToStop() {
  if (m_stop) return true;
  RunSessionOnce();
  return m_stop;
}

bool LModalWait::ProcessWait(unsigned ms) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (m_stop) return true;
    RunSessionOnce();
    if (m_stop) return true;
    const int64_t elapsed = clock.elapsed();
    if (elapsed >= static_cast<int64_t>(ms)) return false;
    if (RunLoopOnce(ms == LWaitForever ? -1 : static_cast<int64_t>(ms) - elapsed)) return m_stop;
  }
}

int LModalWait::ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) {
  LSignalObjectGroup group;
  group.Add(signal);
  return ProcessWaitSignalObjectGroup(group, ms);
}

int LModalWait::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) {
  // The loop wakes when a member's descriptor becomes readable.
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  for (unsigned long i = 0; i < group.GetCount(); ++i) {
    notifiers.push_back(std::make_unique<QSocketNotifier>(group.GetEntries()[i].fd, QSocketNotifier::Read));
  }
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (m_stop) return 1;
    RunSessionOnce();
    if (m_stop) return 1;
    if (group.IsSignaled()) return 0;
    const int64_t elapsed = clock.elapsed();
    if (ms != LWaitForever && elapsed >= static_cast<int64_t>(ms)) return 2;
    const bool timedOut = RunLoopOnce(ms == LWaitForever ? -1 : static_cast<int64_t>(ms) - elapsed);
    if (group.IsSignaled()) return 0;
    if (timedOut) return 2;
  }
}

int LRunLoopWaitUntil(const std::function<bool()>& condition, bool timed, uint32_t ms) {
  QElapsedTimer clock;
  clock.start();
  if (condition()) return 1;
  for (;;) {
    if (timed) {
      const int64_t left = static_cast<int64_t>(ms) - clock.elapsed();
      if (left > 0) RunLoopOnce(left);
      LRunLoopPumpEvents();
      if (condition()) return 1;
      if (clock.elapsed() >= static_cast<int64_t>(ms)) return 2;
    } else {
      RunLoopOnce(-1);
      LRunLoopPumpEvents();
    }
    if (condition()) return 1;
  }
}

LModalLoopScope::LModalLoopScope(std::function<void()> cancel) : m_cancel(std::move(cancel)) {
  ModalLoops().push_back(this);
}

LModalLoopScope::~LModalLoopScope() {
  std::vector<LModalLoopScope*>& loops = ModalLoops();
  loops.erase(std::remove(loops.begin(), loops.end(), this), loops.end());
}

bool LModalLoopScope::IsToGiveWay() { return g_modalLoopsGiveWay; }

void LEndModalLoops() {
  g_modalLoopsGiveWay = true;
  // Pop-ups first: a menu may stand over a dialog. A pop-up that stays
  // open when asked to close is left (the loop below would spin on it).
  for (QWidget* popup = QApplication::activePopupWidget(); popup;) {
    popup->close();
    QWidget* next = QApplication::activePopupWidget();
    if (next == popup) break;
    popup = next;
  }
  // Each loop is asked once; a cancel only asks its loop to return (the
  // loop's scope goes when it has), so the list stays as it is meanwhile.
  const std::vector<LModalLoopScope*> loops = ModalLoops();
  for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
    LModalLoopScope* loop = *it;
    if (loop->m_cancelled || std::find(ModalLoops().begin(), ModalLoops().end(), loop) == ModalLoops().end())
      continue;
    loop->m_cancelled = true;
    if (loop->m_cancel) loop->m_cancel();
  }
}

int LModalLoopCount() { return static_cast<int>(ModalLoops().size()); }

void LRunLoopPumpEvents() {
  // Qt's window modality keeps input away from windows a modal window
  // blocks; everything else queued now is delivered.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}
