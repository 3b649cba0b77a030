/*
 * Runs tasks, timers and descriptor handlers on the thread that made the queue, by handing them to
 * Qt's event loop. Posting goes through a receiver object under a lock. The timer and watch tables
 * are touched without that lock, so adding and removing entries belongs on the queue thread. Timer
 * callbacks hold the shared state weakly and look it up again when they fire.
 */
#include "platform/gui/qt_main_queue.h"

#include <poll.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <map>
#include <mutex>

class LQtMainQueueState {
 public:
  std::mutex lock;  // guards receiver against posts racing the destructor
  QObject* receiver = nullptr;
  QThread* thread = nullptr;
  // Timers and watches draw from one counter that starts at 1, which leaves 0 free as
  // WatchDescriptor's failure result.
  int nextId = 1;
  std::map<int, QTimer*> timers;
  struct Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };
  std::map<int, Watch> watches;
};

LQtMainQueue::LQtMainQueue() : m_state(std::make_shared<LQtMainQueueState>()) {
  m_state->receiver = new QObject();
  m_state->thread = QThread::currentThread();
}

LQtMainQueue::~LQtMainQueue() {
  // The current slot is cleared only while it still holds this queue; another queue made current
  // since then stays in place.
  if (LGetCurrentMainQueue() == this) {
    LSetCurrentMainQueue(nullptr);
  }
  for (auto& [id, timer] : m_state->timers) {
    delete timer;
  }
  for (auto& [id, watch] : m_state->watches) {
    delete watch.read;
    delete watch.write;
  }
  std::lock_guard<std::mutex> hold(m_state->lock);
  // Deleting the receiver drops the invocations still queued for it.
  delete m_state->receiver;
  m_state->receiver = nullptr;
}

bool LQtMainQueue::Post(LMainQueueTask task) {
  // Held through invokeMethod as well, so the receiver cannot be deleted between the test and the
  // queuing.
  std::lock_guard<std::mutex> hold(m_state->lock);
  if (!m_state->receiver) {
    return false;
  }
  // Queued invocations of one receiver run in posting order; those of one
  // posting thread therefore arrive in that thread's order.
  return QMetaObject::invokeMethod(
      m_state->receiver, [task = std::move(task)]() { task(); }, Qt::QueuedConnection);
}

int LQtMainQueue::AddTimer(unsigned ms, bool repeat, LMainQueueTask task) {
  const int id = m_state->nextId++;
  auto* timer = new QTimer();
  timer->setSingleShot(!repeat);
  timer->setTimerType(Qt::PreciseTimer);
  // A strong reference would close a ring: the state holds the timer, and the timer's connection
  // would hold the state.
  std::weak_ptr<LQtMainQueueState> weak = m_state;
  QObject::connect(timer, &QTimer::timeout, [weak, id, repeat, task = std::move(task)]() {
    auto state = weak.lock();
    if (!state) {
      return;
    }
    if (!repeat) {
      // A one-shot timer is gone once it fired; its task may add timers.
      auto found = state->timers.find(id);
      if (found != state->timers.end()) {
        // The running task is stored in this timer's connection, so the timer is deleted later,
        // from the event loop, and not under its own task.
        found->second->deleteLater();
        state->timers.erase(found);
      }
    }
    task();
  });
  m_state->timers[id] = timer;
  // QTimer takes an int; a longer wait is cut to 0x7FFFFFFF ms, about 24.8 days, instead of
  // turning negative.
  timer->start(static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : ms));
  return id;
}

void LQtMainQueue::RemoveTimer(int id) {
  auto found = m_state->timers.find(id);
  if (found == m_state->timers.end()) {
    return;
  }
  found->second->stop();
  found->second->deleteLater();  // may be the timer whose task runs now
  m_state->timers.erase(found);
}

namespace {

unsigned HangUpBits(int fd) {
  // A timeout of 0 makes poll return at once. The kernel reports POLLHUP and POLLERR even though
  // only POLLIN is asked for.
  struct pollfd entry = {fd, POLLIN, 0};
  if (poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR))) {
    return LMainQueueHangUp;
  }
  return 0;
}

}  // namespace

int LQtMainQueue::WatchDescriptor(int fd, unsigned events, std::function<void(unsigned events)> handler) {
  if (fd < 0 || !(events & (LMainQueueReadable | LMainQueueWritable))) {
    return 0;
  }
  const int id = m_state->nextId++;
  LQtMainQueueState::Watch watch;
  // Both notifiers call the same function object, so state kept inside the handler is common to
  // reads and writes.
  auto shared = std::make_shared<std::function<void(unsigned)>>(std::move(handler));
  if (events & LMainQueueReadable) {
    watch.read = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(watch.read, &QSocketNotifier::activated,
                     [shared, fd]() { (*shared)(LMainQueueReadable | HangUpBits(fd)); });
  }
  if (events & LMainQueueWritable) {
    watch.write = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(watch.write, &QSocketNotifier::activated, [shared]() { (*shared)(LMainQueueWritable); });
  }
  m_state->watches[id] = watch;
  return id;
}

void LQtMainQueue::UnwatchDescriptor(int id) {
  auto found = m_state->watches.find(id);
  if (found == m_state->watches.end()) {
    return;
  }
  for (QSocketNotifier* notifier : {found->second.read, found->second.write}) {
    if (notifier) {
      // Deletion waits for the event loop, so the notifier is switched off first and cannot fire
      // in between.
      notifier->setEnabled(false);
      notifier->deleteLater();  // may be the notifier whose handler runs now
    }
  }
  m_state->watches.erase(found);
}

bool LQtMainQueue::IsQueueThread() const { return QThread::currentThread() == m_state->thread; }
