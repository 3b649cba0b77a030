// The main-thread queue: the one place where work is handed to the main
// thread. Callers use the process-wide current queue; a backend installs
// itself there. LPollMainQueue (main_queue_poll.h) is our own poll-based
// loop for processes without a GUI; the GUI backend implements the same
// interface over its event loop, so callers do not change with the backend.
#pragma once

#include <functional>

using LMainQueueTask = std::function<void()>;

enum {
  LMainQueueReadable = 1,
  LMainQueueWritable = 2,
  LMainQueueHangUp = 4,  // reported only: end of file or error on the descriptor
};

class LMainQueue {
public:
  virtual ~LMainQueue() = default;

  // Any thread. Queues task to run on the queue's thread on a later turn,
  // never inside this call; tasks run one at a time in the order in which
  // they were posted. False when the queue no longer accepts work.
  virtual bool Post(LMainQueueTask task) = 0;

  // Queue thread only. Runs task after ms milliseconds (CLOCK_MONOTONIC),
  // again every ms when repeat is set. Returns an id above 0, 0 on failure.
  virtual int AddTimer(unsigned ms, bool repeat, LMainQueueTask task) = 0;
  // Queue thread only; also from inside the timer's own task.
  virtual void RemoveTimer(int id) = 0;

  // Queue thread only. Calls handler(events) on the queue's thread whenever
  // fd is ready for the LMainQueueReadable / LMainQueueWritable events asked
  // for. Returns an id above 0, 0 on failure. The caller keeps fd open
  // until it has removed the watch.
  virtual int WatchDescriptor(int fd, unsigned events, std::function<void(unsigned events)> handler) = 0;
  virtual void UnwatchDescriptor(int id) = 0;

  // True on the thread that runs the queue's tasks.
  virtual bool IsQueueThread() const = 0;
};

// The process-wide queue; null until a backend installs one. Installing
// and removing happen on the main thread while no other thread posts.
LMainQueue* LGetCurrentMainQueue();
void LSetCurrentMainQueue(LMainQueue* queue);

// Posts to the current queue; false when none is installed or it refused.
bool LPostToMainQueue(LMainQueueTask task);
