// A main-thread queue of our own: one thread runs posted tasks, timers and
// descriptor watches from a poll() loop. Used by the processes without a GUI
// (the helper daemon, the audio host) and by tests.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <deque>
#include <mutex>
#include <vector>

#include "core/threads/main_queue.h"
#include "core/threads/signal_object.h"

class LPollMainQueue : public LMainQueue {
public:
  // The constructing thread becomes the queue thread.
  LPollMainQueue();
  // Drops the tasks still queued; removes itself as the current queue.
  ~LPollMainQueue() override;

  bool Post(LMainQueueTask task) override;
  int AddTimer(unsigned ms, bool repeat, LMainQueueTask task) override;
  void RemoveTimer(int id) override;
  int WatchDescriptor(int fd, unsigned events, std::function<void(unsigned events)> handler) override;
  void UnwatchDescriptor(int id) override;
  bool IsQueueThread() const override;

  // Installs this queue as the process-wide current one.
  void MakeCurrent() { LSetCurrentMainQueue(this); }

  // Runs until Quit. Returns at once when Quit came first.
  void Run();
  // Any thread: makes Run return after the task that runs now.
  void Quit();
  // One turn: waits up to ms for work, then runs the tasks posted so far,
  // the due timers and the ready watches. True when it ran anything.
  bool RunOnce(unsigned ms);
  // Runs turns until done() is true or ms have passed; true when done.
  bool RunUntil(const std::function<bool()>& done, unsigned ms);
  // Runs everything that is ready now without waiting.
  void RunPending() { while (RunOnce(0)) {} }

private:
  struct Timer {
    int id;
    int64_t due;
    unsigned interval;
    bool repeat;
    LMainQueueTask task;
  };
  struct Watch {
    int id;
    int fd;
    unsigned events;
    std::function<void(unsigned)> handler;
  };

  bool RunPosted();
  bool RunTimers();
  int NextTimerWait(unsigned ms) const;

  pthread_t m_thread;
  LSignalObject m_wake;
  std::mutex m_mutex;
  std::deque<LMainQueueTask> m_posted;  // guarded by m_mutex
  bool m_quit = false;                  // guarded by m_mutex
  std::vector<Timer> m_timers;
  std::vector<Watch> m_watches;
  int m_nextId = 1;
};
