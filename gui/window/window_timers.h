// Numbered one-shot timers on the main event loop. SetTimer arms the id to
// fire once after ms milliseconds; calling it again for a pending id moves
// its fire time (never a second timer); OnTimer(id) runs on the main thread
// without the lock held, so it may set or kill timers, its own included.
// SetTimer and KillTimer may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class QTimer;
class LWindow;
class QWidget;

class LWindowTimers {
 public:
  LWindowTimers();
  virtual ~LWindowTimers();
  LWindowTimers(const LWindowTimers&) = delete;
  LWindowTimers& operator=(const LWindowTimers&) = delete;

  virtual void OnTimer(int32_t id) = 0;

  void SetTimer(int32_t id, uint32_t ms);
  void KillTimer(int32_t id);
  void KillAllTimers();
  void Attach(LWindow* window) { (void)window; }
  void Detach(LWindow* window);
  void DetachFromView(QWidget* view);
  // Ids with an installed timer (for tests).
  int GetTimerCount();

 private:
  void Arm(int32_t id, uint32_t ms);
  void Remove(int32_t id);
  void Fired(QTimer* timer);

  std::recursive_mutex m_lock;
  std::map<int32_t, QTimer*> m_timers;
  // Tasks posted from other threads hold it weakly.
  std::shared_ptr<LWindowTimers*> m_self;
};
