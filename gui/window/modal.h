// Waiting on the main thread without freezing the interface.
//
// LModalWait is the job context of an operation that runs on the main thread
// under a window: each stop test and wait runs the window's modal session, so
// the window keeps painting and its Cancel button can stop the operation.
// The run-loop waits run the main event loop until a condition holds.
#pragma once

#include <cstdint>
#include <functional>

#include "core/threads/process_interface.h"

class LWindow;
struct LModalSession;

class LModalWait : public LProcessInterface {
 public:
  explicit LModalWait(LWindow* window);
  ~LModalWait() override;
  LModalWait(const LModalWait&) = delete;
  LModalWait& operator=(const LModalWait&) = delete;

  // Begins the window's modal session, or joins the one already running,
  // and runs it once.
  void Begin();
  // Sets the stop flag and leaves the session; the session ends when its
  // last user leaves. Calling it again does nothing more.
  void End();

  bool IsToStop() override;
  bool ProcessWait(unsigned ms) override;
  int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override;
  int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override;

  bool IsStopped() const { return m_stop; }
  bool HoldsSession() const { return m_session != nullptr; }

 protected:
  void RunSessionOnce();

  LWindow* m_window = nullptr;
  LModalSession* m_session = nullptr;
  bool m_stop = false;
  // Whether this wait raised the main menu's modal depth (and must lower it).
  bool m_raisedDepth = false;
};

// Users of the window's modal session (0 without one; for tests).
int LModalSessionUserCount(LWindow* window);

// 1 when the condition became true, 2 on time-out.
int LRunLoopWaitUntil(const std::function<bool()>& condition, bool timed, uint32_t ms);
inline int LRunLoopWaitUntilForever(const std::function<bool()>& condition) {
  return LRunLoopWaitUntil(condition, false, 0);
}
inline int LRunLoopWaitUntilTimeout(const std::function<bool()>& condition, uint32_t ms) {
  return LRunLoopWaitUntil(condition, true, ms);
}
// Delivers every queued event once; input to windows blocked by a modal
// window is not delivered.
void LRunLoopPumpEvents();

// The main menu's modal depth: while above 0 every main-menu item is
// disabled. The menu installs a hook that is called when the first level is
// entered (false) and the last one left (true).
void LMainMenuRaiseModalDepth();
void LMainMenuLowerModalDepth();
int LMainMenuGetModalDepth();
using LMainMenuEnableHook = void (*)(bool enable);
void LMainMenuSetEnableHook(LMainMenuEnableHook hook);
