/*
 * Keeps a table from id to QTimer behind a recursive lock. Requests made on the main thread change
 * the table at once; those from other threads are posted to the main queue and reach Arm or Remove
 * later. When a timer times out, Fired turns it back into its id and calls OnTimer.
 */
#include "gui/window/window_timers.h"

#include <QTimer>
#include <QWidget>

#include "core/os/associated_data.h"
#include "core/threads/main_queue.h"

namespace {

bool OnMainThread() {
  // With no current main queue the caller counts as being on the main thread, so its requests run
  // directly.
  LMainQueue* queue = LGetCurrentMainQueue();
  return queue == nullptr || queue->IsQueueThread();
}

}  // namespace

LWindowTimers::LWindowTimers() : m_self(std::make_shared<LWindowTimers*>(this)) {}

LWindowTimers::~LWindowTimers() {
  KillAllTimers();
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Tasks still queued then get nothing from lock() and drop their request.
  m_self.reset();
}

void LWindowTimers::SetTimer(int32_t id, uint32_t ms) {
  if (id < 0) return;
  if (OnMainThread()) {
    Arm(id, ms);
    return;
  }
  // QTimers live on the main thread: other threads hand the request over.
  std::weak_ptr<LWindowTimers*> self = m_self;
  LPostToMainQueue([self, id, ms]() {
    if (auto owner = self.lock()) (*owner)->Arm(id, ms);
  });
}

void LWindowTimers::KillTimer(int32_t id) {
  if (id < 0) return;
  if (OnMainThread()) {
    Remove(id);
    return;
  }
  std::weak_ptr<LWindowTimers*> self = m_self;
  LPostToMainQueue([self, id]() {
    if (auto owner = self.lock()) (*owner)->Remove(id);
  });
}

void LWindowTimers::Arm(int32_t id, uint32_t ms) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // A new id gets a null slot here, while a known id reuses its timer, even one that has already
  // fired.
  QTimer*& timer = m_timers[id];
  if (!timer) {
    timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The lambda needs the pointer itself, since timer is a reference into the map.
    QTimer* created = timer;
    QObject::connect(created, &QTimer::timeout, created, [this, created]() { Fired(created); });
  }
  // Restarting moves the fire time to ms from now.
  timer->start(static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : ms));
}

void LWindowTimers::Remove(int32_t id) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto found = m_timers.find(id);
  if (found == m_timers.end()) return;
  found->second->stop();
  found->second->deleteLater();  // it may be the timer whose handler runs
  m_timers.erase(found);
}

void LWindowTimers::KillAllTimers() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (auto& [id, timer] : m_timers) {
    timer->stop();
    timer->deleteLater();
  }
  m_timers.clear();
}

void LWindowTimers::Detach(LWindow* window) {
  (void)window;
  KillAllTimers();
}

void LWindowTimers::DetachFromView(QWidget* view) {
  static const char kTimerTableKey = 0;
  if (view) LAssociatedData::SetDataDirect(nullptr, view, &kTimerTableKey);
  KillAllTimers();
}

int LWindowTimers::GetTimerCount() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return static_cast<int>(m_timers.size());
}

// The entry stays in the table after firing, until it is killed. A timer no longer in the table
// leaves id at -1 and calls nothing.
void LWindowTimers::Fired(QTimer* timer) {
  int32_t id = -1;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (const auto& [candidate, installed] : m_timers) {
      if (installed == timer) id = candidate;
    }
  }
  if (id >= 0) OnTimer(id);
}
