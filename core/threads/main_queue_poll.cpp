/*
 * Runs posted tasks, timers and descriptor watches on one thread around poll(). Each turn polls
 * the wake signal together with the watched descriptors, then runs posted tasks, due timers and
 * ready watches in that order. The mutex covers just the posted tasks and the quit flag, which
 * other threads may touch; timers, watches and the id counter have no lock and belong to the queue
 * thread. Post and Quit change their state first and signal afterwards, which ends a poll in
 * progress.
 */
#include "core/threads/main_queue_poll.h"

LPollMainQueue::LPollMainQueue() : m_thread(pthread_self()) {}

LPollMainQueue::~LPollMainQueue() {
  // Another queue may have been made current since; that one stays installed.
  if (LGetCurrentMainQueue() == this) LSetCurrentMainQueue(nullptr);
}

bool LPollMainQueue::Post(LMainQueueTask task) {
  if (!task) return false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_posted.push_back(std::move(task));
  }
  m_wake.Signal();
  return true;
}

int LPollMainQueue::AddTimer(unsigned ms, bool repeat, LMainQueueTask task) {
  if (!task) return 0;
  // Timers and watches draw from the same counter, so an id is unique across both.
  const int id = m_nextId++;
  m_timers.push_back({id, LMonotonicMs() + ms, ms, repeat, std::move(task)});
  return id;
}

void LPollMainQueue::RemoveTimer(int id) {
  for (size_t i = 0; i < m_timers.size(); i++) {
    if (m_timers[i].id == id) {
      m_timers.erase(m_timers.begin() + static_cast<long>(i));
      return;
    }
  }
}

int LPollMainQueue::WatchDescriptor(int fd, unsigned events, std::function<void(unsigned)> handler) {
  if (fd < 0 || !handler) return 0;
  const int id = m_nextId++;
  m_watches.push_back({id, fd, events, std::move(handler)});
  return id;
}

void LPollMainQueue::UnwatchDescriptor(int id) {
  for (size_t i = 0; i < m_watches.size(); i++) {
    if (m_watches[i].id == id) {
      m_watches.erase(m_watches.begin() + static_cast<long>(i));
      return;
    }
  }
}

bool LPollMainQueue::IsQueueThread() const { return pthread_equal(m_thread, pthread_self()) != 0; }

void LPollMainQueue::Run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      if (m_quit) {
        m_quit = false;  // a later Run runs again
        return;
      }
    }
    RunOnce(LWaitForever);
  }
}

void LPollMainQueue::Quit() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_quit = true;
  }
  m_wake.Signal();
}

// Shortens the caller's wait to the nearest timer; -1 stands for no limit. With ms 100 and timers
// due in 30 and 70 ms the result is 30, an overdue timer gives 0, and LWaitForever without timers
// gives -1.
int LPollMainQueue::NextTimerWait(unsigned ms) const {
  int64_t wait = ms == LWaitForever ? -1 : static_cast<int64_t>(ms);
  if (!m_timers.empty()) {
    const int64_t now = LMonotonicMs();
    for (const Timer& timer : m_timers) {
      int64_t left = timer.due - now;
      if (left < 0) left = 0;
      if (wait < 0 || left < wait) wait = left;
    }
  }
  // Keeps the value within int; a longer wait merely ends its turn early.
  if (wait > 0x7FFFFFFF) wait = 0x7FFFFFFF;
  return static_cast<int>(wait);
}

bool LPollMainQueue::RunOnce(unsigned ms) {
  std::vector<struct pollfd> entries;
  // The watch of each entry, by id: tasks and timers of this turn may add
  // or remove watches before the ready ones are called.
  std::vector<int> ids;
  entries.reserve(m_watches.size() + 1);
  ids.reserve(m_watches.size());
  // The wake descriptor takes entry 0, so entry i belongs to ids[i - 1].
  entries.push_back({m_wake.Ref().GetReadFd(), POLLIN, 0});
  for (const Watch& watch : m_watches) {
    ids.push_back(watch.id);
    short events = 0;
    if (watch.events & LMainQueueReadable) events |= POLLIN;
    if (watch.events & LMainQueueWritable) events |= POLLOUT;
    entries.push_back({watch.fd, events, 0});
  }
  const int wait = NextTimerWait(ms);
  const int ready = LPollRetry(entries.data(), entries.size(), wait < 0 ? LWaitForever : static_cast<unsigned>(wait));

  bool ran = false;
  // The reset must come before RunPosted takes the list. A task posted after the swap then leaves
  // the signal set for the next poll; resetting later could wipe that signal and leave the task
  // waiting.
  if (ready > 0 && entries[0].revents) m_wake.Reset();
  ran |= RunPosted();
  ran |= RunTimers();
  if (ready > 0) {
    // Handlers may add or remove watches too: go by id.
    std::vector<std::pair<int, unsigned>> fired;
    for (size_t i = 1; i < entries.size(); i++) {
      const short revents = entries[i].revents;
      if (!revents) continue;
      unsigned events = 0;
      if (revents & POLLIN) events |= LMainQueueReadable;
      if (revents & POLLOUT) events |= LMainQueueWritable;
      // poll() reports these conditions unasked, so a handler can receive LMainQueueHangUp
      // whatever events it was registered for.
      if (revents & (POLLHUP | POLLERR | POLLNVAL)) events |= LMainQueueHangUp;
      fired.push_back({ids[i - 1], events});
    }
    for (const auto& [id, events] : fired) {
      // Each id is looked up afresh, since an earlier handler may have changed m_watches; a
      // removed id finds nothing. The break has to follow the call, because the handler may have
      // invalidated this iterator.
      for (const Watch& watch : m_watches) {
        if (watch.id != id) continue;
        std::function<void(unsigned)> handler = watch.handler;  // survives an unwatch inside
        handler(events);
        ran = true;
        break;
      }
    }
  }
  return ran;
}

bool LPollMainQueue::RunPosted() {
  // Only the tasks posted before this turn: what they post runs next turn.
  std::deque<LMainQueueTask> tasks;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Taking the whole list at once lets the tasks run without the mutex. A task that calls Post
    // would otherwise deadlock on it.
    tasks.swap(m_posted);
  }
  bool ran = false;
  while (!tasks.empty()) {
    LMainQueueTask task = std::move(tasks.front());
    tasks.pop_front();
    task();
    ran = true;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_quit) {
      // Keep the rest for a later Run, in order, ahead of newer posts.
      while (!tasks.empty()) {
        // Pushing from the back keeps the order: if A quits with B and C left and D was posted
        // meanwhile, C and then B go to the front, giving B, C, D.
        m_posted.push_front(std::move(tasks.back()));
        tasks.pop_back();
      }
      // This turn may have reset the signal already; without a new one the tasks put back would
      // not wake the next poll.
      m_wake.Signal();
      break;
    }
  }
  return ran;
}

bool LPollMainQueue::RunTimers() {
  const int64_t now = LMonotonicMs();
  // Ids are collected first because tasks may add or remove timers. One added now waits for a
  // later turn, and one removed by an earlier task is skipped.
  std::vector<int> due;
  for (const Timer& timer : m_timers)
    if (timer.due <= now) due.push_back(timer.id);
  bool ran = false;
  for (int id : due) {
    for (size_t i = 0; i < m_timers.size(); i++) {
      if (m_timers[i].id != id) continue;
      LMainQueueTask task;
      if (m_timers[i].repeat) {
        // Counts from now rather than from the old due time, so missed periods do not pile up:
        // interval 5, due at 100 and run at 117, is next due at 122. Interval 0 becomes 1 ms,
        // since a timer that is due on every turn would keep RunPending from ending.
        m_timers[i].due = now + (m_timers[i].interval ? m_timers[i].interval : 1);
        // Runs a copy, so that the task may remove its own timer without destroying the function
        // being executed.
        task = m_timers[i].task;
      } else {
        task = std::move(m_timers[i].task);
        m_timers.erase(m_timers.begin() + static_cast<long>(i));
      }
      task();
      ran = true;
      break;
    }
  }
  return ran;
}

bool LPollMainQueue::RunUntil(const std::function<bool()>& done, unsigned ms) {
  const int64_t deadline = LMonotonicMs() + ms;
  for (;;) {
    if (done()) return true;
    const int64_t left = deadline - LMonotonicMs();
    if (ms != LWaitForever && left <= 0) return false;
    // Turns are capped at 50 ms so that done() is tested again even when its condition changes
    // without waking the queue. With 120 ms left and nothing to run, the turns wait about 50, 50
    // and 20 ms.
    RunOnce(ms == LWaitForever ? LWaitForever : static_cast<unsigned>(left < 50 ? left : 50));
  }
}
