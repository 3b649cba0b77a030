// Worker threads. LThread is itself a job context: the body asks IsToStop and
// waits through the job-context waits, so one stop request ends any wait.
//
// Destruction: the body may use members of the derived class, so a derived
// class whose body can still run must call StopAndWait() in its own
// destructor, before its members die. The base destructor checks (in builds
// without NDEBUG) that the body is no longer running; release builds stop and
// join there as a last resort.
#pragma once

#include <pthread.h>

#include <atomic>
#include <sys/types.h>

#include "core/threads/lock_object.h"
#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"

// The priorities used across the system: 4 (background), 20 (the usual one),
// 40 (raised) and 91 (time-critical).
enum {
  LThreadPriorityLow = 4,
  LThreadPriorityNormal = 20,
  LThreadPriorityHigh = 40,
  LThreadPriorityTimeCritical = 91,
};

// How the last SetPriority was carried out.
enum LThreadPriorityApplied {
  LThreadPriorityNotApplied = 0,  // no thread, or the system refused (best effort)
  LThreadPriorityNice = 1,        // SCHED_OTHER with a nice value
  LThreadPriorityRealtime = 2,    // SCHED_RR within RLIMIT_RTPRIO
};

class LThread : public LProcessInterface {
public:
  LThread();
  explicit LThread(const char* name);
  ~LThread() override;
  LThread(const LThread&) = delete;
  LThread& operator=(const LThread&) = delete;

  // Starts the body on a new thread and returns once it runs (or stop was
  // raised first). Does nothing while the thread runs. Returns false when
  // the thread could not be created.
  bool Start(int priority = LThreadPriorityNormal);
  // Raises stop and returns at once.
  void StopThreadSoon();
  // Raises stop and waits until the body has returned and the thread ended.
  // Must not be called from the body itself.
  void StopAndWait();
  // Waits, without raising stop, until the thread has ended.
  void Join();
  bool IsRunning();
  // Never fails a running thread: what the system refuses is recorded.
  void SetPriority(int priority);
  int GetPriority() const { return m_priority; }
  LThreadPriorityApplied GetPriorityApplied() const { return m_priorityApplied; }
  // Kernel thread id of the running body, -1 when idle.
  pid_t GetThreadId();

  LSignalObjectRef GetStopSignal() const { return m_stop.Ref(); }
  LSignalObjectRef GetFinishedSignal() const { return m_finished.Ref(); }

  bool IsToStop() override;
  bool ProcessWait(unsigned ms) override;
  int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override;
  // Waits on the members of group together with stop; the group itself is
  // not changed. 1 when stop was raised (stop wins), 0 when a member fired.
  int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override;

protected:
  virtual void ThreadProc() = 0;

private:
  friend class LDetachedThread;
  static void* ThreadCallback(void* self);
  void RunBody();
  void ApplyPriorityLocked(int priority);
  int WaitSignalWithStop(LSignalObjectRef signal, unsigned ms);

  pthread_t m_handle{};
  bool m_hasHandle = false;
  std::atomic<pid_t> m_threadId{-1};
  char m_name[16] = {};
  int m_priority = LThreadPriorityNormal;
  LThreadPriorityApplied m_priorityApplied = LThreadPriorityNotApplied;
  bool m_running = false;
  LSignalObject m_stop;
  LSignalObject m_finished;
  LSignalObject m_started;
  LLockObject m_lock;
};

class LDetachedThreadsOwner;

// A thread that deletes itself after its body, kept in the list of an
// LDetachedThreadsOwner until then. Create it with new.
class LDetachedThread : public LThread {
public:
  LDetachedThread() = default;
  explicit LDetachedThread(const char* name) : LThread(name) {}

  // Links the thread into owner's list and starts it. Returns false when
  // the thread could not be created (the object is then deleted by the
  // owner's StopThreadsNow) or when stop was raised before it ran.
  bool StartDetached(LDetachedThreadsOwner& owner, int priority = LThreadPriorityNormal);

private:
  friend class LDetachedThreadsOwner;
  static void* DetachedCallback(void* self);

  LDetachedThread* m_next = nullptr;
  LDetachedThreadsOwner* m_owner = nullptr;
  bool m_entryActive = false;  // guarded by the owner's lock
};

class LDetachedThreadsOwner {
public:
  LDetachedThreadsOwner();
  // Stops and deletes every listed thread (StopThreadsNow).
  ~LDetachedThreadsOwner();
  LDetachedThreadsOwner(const LDetachedThreadsOwner&) = delete;
  LDetachedThreadsOwner& operator=(const LDetachedThreadsOwner&) = delete;

  // Unlinks and deletes a listed thread whose body does not run; threads
  // that run delete themselves when their body returns.
  void Destruct(LDetachedThread* thread);
  // Raises the stop signal of every listed thread.
  void StopThreadsSoon();
  // Raises stop everywhere, deletes the threads that never ran and waits
  // until every running one has ended and deleted itself. No thread touches
  // the owner after this returns.
  void StopThreadsNow();
  unsigned long GetCount();

private:
  friend class LDetachedThread;
  bool UnlinkLocked(LDetachedThread* thread);
  void EntryEnded(LDetachedThread* thread);

  LDetachedThread* m_head = nullptr;
  unsigned long m_activeEntries = 0;
  pthread_mutex_t m_mutex;
  pthread_cond_t m_entriesEnded;
};

// True on the process's main thread.
bool LIsMainThread();
// The priority last set on thread through LThread::SetPriority (91 when it
// runs under a real-time policy), 20 when none was set.
int LGetThreadPriority(pthread_t thread);
