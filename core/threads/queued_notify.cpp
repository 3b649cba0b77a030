/*
 * Carries notifications from posting threads to receiving objects through the main queue. Each
 * receiver shares a dispatcher with the tasks queued for it, and a task calls the receiver only
 * through that dispatcher. Destroying the receiver clears the dispatcher's pointers, so tasks
 * still queued run later without effect. The wake-up variant skips the queue when it is posted on
 * the queue's own thread.
 */
#include "core/threads/queued_notify.h"

#include <string.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/threads/main_queue.h"
#include "core/threads/thread.h"

// Bridges one receiving object to the main queue. Queued tasks hold it
// alive; the receiving object only detaches from it. Posting checks an
// atomic flag and takes no lock, so a handler may wait for a worker that is
// posting; delivery and Destroy share a recursive lock, so Destroy returns
// only when no delivery runs.
class LNotifyMessageDispatcher {
public:
  // One of the two pointers is set per dispatcher, so the other kind of delivery does nothing.
  explicit LNotifyMessageDispatcher(LQueuedNotifyDataHandler* handler) : m_dataHandler(handler) {}
  explicit LNotifyMessageDispatcher(LThreadQueuedNotify* notify) : m_wakeHandler(notify) {}

  bool IsOpen() const { return m_open.load(std::memory_order_acquire); }

  void Detach() {
    // The flag falls before the lock is taken, so new posts are already refused while this waits
    // for a running delivery.
    m_open.store(false, std::memory_order_release);
    // The lock is recursive so that a handler can detach from inside its own delivery without
    // deadlock.
    std::lock_guard<std::recursive_mutex> guard(m_deliver);
    m_dataHandler = nullptr;
    m_wakeHandler = nullptr;
  }

  void DeliverData(unsigned int code, const void* data, unsigned long length) {
    std::lock_guard<std::recursive_mutex> guard(m_deliver);
    // A task queued before Detach ends here: it finds a null pointer and is dropped.
    if (m_dataHandler) m_dataHandler->EvQueuedNotifyData(code, data, length);
  }

  void DeliverWake() {
    std::lock_guard<std::recursive_mutex> guard(m_deliver);
    if (m_wakeHandler) m_wakeHandler->EvThreadQueuedNotify();
  }

private:
  std::atomic<bool> m_open{true};
  std::recursive_mutex m_deliver;
  LQueuedNotifyDataHandler* m_dataHandler = nullptr;
  LThreadQueuedNotify* m_wakeHandler = nullptr;
};

LQueuedNotifyDataHandler::LQueuedNotifyDataHandler()
    : m_impl(std::make_shared<LNotifyMessageDispatcher>(this)) {}

LQueuedNotifyDataHandler::~LQueuedNotifyDataHandler() { QueuedNotifyDataHandlerDestroy(); }

void LQueuedNotifyDataHandler::QueuedNotifyDataHandlerDestroy() {
  if (m_impl) m_impl->Detach();
}

void LQueuedNotifyDataSender::PostNotify(unsigned int code, const void* data, unsigned long length) {
  if (!m_handler) return;
  // The handler is read here, so it must be alive during the post; afterwards the task's copy of
  // the pointer keeps just the dispatcher alive.
  std::shared_ptr<LNotifyMessageDispatcher> impl = m_handler->m_impl;
  if (!impl || !impl->IsOpen()) return;
  LMainQueue* queue = LGetCurrentMainQueue();
  if (!queue) return;
  if (data) {
    std::vector<unsigned char> payload(static_cast<const unsigned char*>(data),
                                       static_cast<const unsigned char*>(data) + length);
    queue->Post([impl, code, payload = std::move(payload)]() {
      // An empty vector may return a null data pointer. The stand-by byte keeps the pointer
      // non-null, so a handler can tell an empty payload from an integer notification.
      static const unsigned char kEmpty = 0;
      impl->DeliverData(code, payload.empty() ? &kEmpty : payload.data(), payload.size());
    });
  } else {
    queue->Post([impl, code, length]() { impl->DeliverData(code, nullptr, length); });
  }
}

LThreadQueuedNotify::LThreadQueuedNotify() : m_impl(std::make_shared<LNotifyMessageDispatcher>(this)) {}

LThreadQueuedNotify::~LThreadQueuedNotify() { ThreadQueuedNotifyDestroy(); }

void LThreadQueuedNotify::ThreadQueuedNotifyDestroy() {
  if (m_impl) m_impl->Detach();
}

void LThreadQueuedNotify::PostQueueNotify() {
  // The local copy keeps the dispatcher and its mutex alive even if the handler destroys this
  // object during the direct call.
  std::shared_ptr<LNotifyMessageDispatcher> impl = m_impl;
  if (!impl->IsOpen()) return;
  LMainQueue* queue = LGetCurrentMainQueue();
  // Without a queue a wake-up on the main thread still runs directly, while one from another
  // thread is dropped.
  const bool onMainThread = queue ? queue->IsQueueThread() : LIsMainThread();
  if (onMainThread) {
    impl->DeliverWake();
    return;
  }
  if (queue) queue->Post([impl]() { impl->DeliverWake(); });
}
