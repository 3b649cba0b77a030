// Notifications that worker threads post to objects living on the main
// thread. The receiving objects may be torn down while notifications are
// still queued: those are then dropped, never delivered to a dead object.
//
// Delivery goes through the current main queue (main_queue.h), in posting
// order, always on a later turn of the queue, one at a time.
#pragma once

#include <memory>

class LNotifyMessageDispatcher;

// The receiving side of numbered notifications with a copied payload.
// Usually a second base of a window class.
class LQueuedNotifyDataHandler {
public:
  LQueuedNotifyDataHandler();
  virtual ~LQueuedNotifyDataHandler();
  LQueuedNotifyDataHandler(const LQueuedNotifyDataHandler&) = delete;
  LQueuedNotifyDataHandler& operator=(const LQueuedNotifyDataHandler&) = delete;

  // Runs on the main queue's thread. data is null for notifications that
  // carry an integer (then length holds it) or nothing.
  virtual void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) = 0;

  // Stops all delivery: what is queued is dropped, later posts are ignored.
  // When it returns, no delivery runs or will run. Safe to call twice and
  // from inside EvQueuedNotifyData. A derived class whose notifications may
  // still arrive while it is destroyed off the main thread calls it first
  // in its own destructor.
  void QueuedNotifyDataHandlerDestroy();

private:
  friend class LQueuedNotifyDataSender;
  std::shared_ptr<LNotifyMessageDispatcher> m_impl;
};

// The posting side: holds the receiving handler (not owned; may be null).
class LQueuedNotifyDataSender {
public:
  LQueuedNotifyDataSender() = default;
  explicit LQueuedNotifyDataSender(LQueuedNotifyDataHandler* handler) : m_handler(handler) {}

  void SetHandler(LQueuedNotifyDataHandler* handler) { m_handler = handler; }
  LQueuedNotifyDataHandler* GetHandler() const { return m_handler; }

  // Any thread. Copies length bytes of data (when data is not null) and
  // queues the notification. Nothing happens without a handler, after its
  // Destroy, or without a current main queue.
  void PostNotify(unsigned int code, const void* data, unsigned long length);
  void NotifyData() { PostNotify(0, nullptr, 0); }
  void NotifyData(unsigned int code) { PostNotify(code, nullptr, 0); }
  // The integer travels in the length, with a null data pointer.
  void NotifyData(unsigned int code, long value) { PostNotify(code, nullptr, static_cast<unsigned long>(value)); }
  void NotifyData(unsigned int code, const void* data, unsigned long length) { PostNotify(code, data, length); }

private:
  LQueuedNotifyDataHandler* m_handler = nullptr;
};

// A data-less wake-up of one object on the main thread.
class LThreadQueuedNotify {
public:
  LThreadQueuedNotify();
  virtual ~LThreadQueuedNotify();
  LThreadQueuedNotify(const LThreadQueuedNotify&) = delete;
  LThreadQueuedNotify& operator=(const LThreadQueuedNotify&) = delete;

  virtual void EvThreadQueuedNotify() = 0;

  // On the main queue's thread: calls EvThreadQueuedNotify at once. On any
  // other thread: queues one call (posts are not merged).
  void PostQueueNotify();
  // As QueuedNotifyDataHandlerDestroy.
  void ThreadQueuedNotifyDestroy();

private:
  std::shared_ptr<LNotifyMessageDispatcher> m_impl;
};
