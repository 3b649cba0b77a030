// The main-thread queue over the Qt event loop: posted tasks are queued
// invocations on an object of the GUI thread, timers are QTimers and
// descriptor watches QSocketNotifiers. Every event loop of the GUI thread
// runs them, nested and modal loops included, so worker threads reach the
// main thread while a dialog runs modally.
#pragma once

#include <memory>

#include "core/threads/main_queue.h"

class LQtMainQueueState;

class LQtMainQueue : public LMainQueue {
 public:
  // Needs the application object; the constructing thread (the GUI
  // thread) becomes the queue thread.
  LQtMainQueue();
  // Drops what is still queued and removes itself as the current queue.
  ~LQtMainQueue() override;
  LQtMainQueue(const LQtMainQueue &) = delete;
  LQtMainQueue &operator=(const LQtMainQueue &) = delete;

  bool Post(LMainQueueTask task) override;
  int AddTimer(unsigned ms, bool repeat, LMainQueueTask task) override;
  void RemoveTimer(int id) override;
  int WatchDescriptor(int fd, unsigned events, std::function<void(unsigned events)> handler) override;
  void UnwatchDescriptor(int id) override;
  bool IsQueueThread() const override;

  void MakeCurrent() { LSetCurrentMainQueue(this); }

 private:
  std::shared_ptr<LQtMainQueueState> m_state;
};
