/*
 * Runs a job body on its own pthread, with stop, started and finished signals that other threads
 * can wait on. The starter holds m_lock until the new thread has reported in, and the body's end
 * takes that same lock, so a thread cannot complete its bookkeeping before its starter is done
 * with it. Joinable threads are reclaimed by Join or the next Start; detached ones are listed with
 * an owner, delete themselves and are then counted out, so the owner can wait for the last. A
 * process-wide table remembers priorities by thread.
 */
#include "core/threads/thread.h"

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "core/threads/current_job.h"

namespace {

// On Linux the main thread's id equals the process id, which LIsMainThread relies on.
pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Priorities given through SetPriority, by thread, for LGetThreadPriority.
struct PriorityRecord {
  pthread_t thread;
  int priority;
};
pthread_mutex_t gPriorityMutex = PTHREAD_MUTEX_INITIALIZER;
std::vector<PriorityRecord>* gPriorities = nullptr;

void RecordPriority(pthread_t thread, int priority) {
  pthread_mutex_lock(&gPriorityMutex);
  if (!gPriorities) gPriorities = new std::vector<PriorityRecord>;
  bool found = false;
  for (PriorityRecord& record : *gPriorities) {
    if (pthread_equal(record.thread, thread)) {
      record.priority = priority;
      found = true;
      break;
    }
  }
  if (!found) gPriorities->push_back({thread, priority});
  pthread_mutex_unlock(&gPriorityMutex);
}

// A pthread_t may be reused once its thread ends, so a record left behind would give a later
// thread a stale priority. The last record fills the gap, as order has no meaning here.
void ForgetPriority(pthread_t thread) {
  pthread_mutex_lock(&gPriorityMutex);
  if (gPriorities) {
    for (size_t i = 0; i < gPriorities->size(); i++) {
      if (pthread_equal((*gPriorities)[i].thread, thread)) {
        (*gPriorities)[i] = gPriorities->back();
        gPriorities->pop_back();
        break;
      }
    }
  }
  pthread_mutex_unlock(&gPriorityMutex);
}

// Nice value for a priority on the 0..127 scale where 20 is the usual one:
// lower priorities get positive nice values, higher ones negative values.
int NiceForPriority(int priority) {
  // 4 gives 8, 20 gives 0 and 40 gives -5; 91 would give -17 and is held at -10.
  int nice;
  if (priority <= LThreadPriorityNormal)
    nice = (LThreadPriorityNormal - priority) / 2;
  else
    nice = -(priority - LThreadPriorityNormal) / 4;
  if (nice > 19) nice = 19;
  if (nice < -10) nice = -10;
  return nice;
}

// Real-time priority for time-critical threads, within RLIMIT_RTPRIO unless
// the process may exceed it.
int RealtimePriority() {
  int priority = 10;
  struct rlimit limit;
  if (geteuid() != 0 && getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(priority))
    priority = static_cast<int>(limit.rlim_cur);
  return priority;
}

}  // namespace

LThread::LThread() = default;

LThread::LThread(const char* name) {
  if (name) {
    // Cut to 15 characters and a zero, the longest name pthread_setname_np accepts on Linux.
    strncpy(m_name, name, sizeof m_name - 1);
    m_name[sizeof m_name - 1] = 0;
  }
}

LThread::~LThread() {
  m_lock.Lock();
  const bool running = m_running && m_hasHandle;
  m_lock.Unlock();
  if (running) {
    // The body may still use members of the derived class, which are gone
    // by now: the derived destructor must call StopAndWait().
    fprintf(stderr, "LThread destroyed while its body runs; the derived class must call StopAndWait()\n");
#ifndef NDEBUG
    abort();
#endif
  }
  StopAndWait();
}

bool LThread::Start(int priority) {
  LLockObjectScope scope(m_lock);
  // A handle without a running body belongs to an ended thread not yet joined. Joining it also
  // makes its last m_finished signal come before the reset below, not after.
  if (m_hasHandle) {
    if (m_running) return true;
    // The previous body has returned and no longer takes the lock.
    pthread_join(m_handle, nullptr);
    m_hasHandle = false;
  }
  m_stop.Reset();
  m_finished.Reset();
  m_started.Reset();
  m_running = true;
  m_priority = priority;
  if (pthread_create(&m_handle, nullptr, ThreadCallback, this) != 0) {
    m_running = false;
    return false;
  }
  m_hasHandle = true;
  // A stop raised meanwhile ends this wait too, perhaps before m_threadId is set; the priority is
  // then stored but not applied. SetPriority locks m_lock again on this thread, so the lock has to
  // be recursive.
  WaitSignalWithStop(m_started, LWaitForever);
  SetPriority(priority);
  return true;
}

void* LThread::ThreadCallback(void* self) {
  LThread* thread = static_cast<LThread*>(self);
  thread->RunBody();
  thread->m_finished.Signal();
  return nullptr;
}

void LThread::RunBody() {
  m_threadId = CurrentThreadId();
  if (m_name[0]) pthread_setname_np(pthread_self(), m_name);
  m_started.Signal();
  {
    const LCurrentJobScope job(this);
    ThreadProc();
  }
  // Waits until Start or StartDetached lets go of m_lock, so the priority record is made before it
  // is forgotten here and not after.
  LLockObjectScope scope(m_lock);
  ForgetPriority(pthread_self());
  m_running = false;
  m_threadId = -1;
}

void LThread::StopThreadSoon() { m_stop.Signal(); }

void LThread::StopAndWait() {
  m_stop.Signal();
  Join();
}

void LThread::Join() {
  m_lock.Lock();
  // No handle but a running body means a detached thread, or one that another caller is already
  // joining; only the signal can be waited on.
  if (!m_hasHandle) {
    const bool running = m_running;
    m_lock.Unlock();
    if (running) m_finished.WaitSignal(LWaitForever);
    return;
  }
  const pthread_t handle = m_handle;
  if (pthread_equal(handle, pthread_self())) {
    m_lock.Unlock();
    fprintf(stderr, "LThread::Join called from the thread's own body\n");
    return;
  }
  // Clearing the flag under the lock claims the join, as a pthread may be joined only once. The
  // lock must be free during the join because the ending body takes it.
  m_hasHandle = false;
  m_lock.Unlock();
  pthread_join(handle, nullptr);
}

bool LThread::IsRunning() {
  LLockObjectScope scope(m_lock);
  return m_running;
}

pid_t LThread::GetThreadId() { return m_threadId; }

void LThread::SetPriority(int priority) {
  LLockObjectScope scope(m_lock);
  // A priority given to an idle thread is dropped, not kept for the next Start.
  if (!m_running) return;
  ApplyPriorityLocked(priority);
}

void LThread::ApplyPriorityLocked(int priority) {
  m_priority = priority;
  m_priorityApplied = LThreadPriorityNotApplied;
  const pid_t tid = m_threadId;
  if (tid <= 0) return;
  RecordPriority(m_handle, priority);
  if (priority >= LThreadPriorityTimeCritical) {
    struct sched_param parameters = {};
    parameters.sched_priority = RealtimePriority();
    if (parameters.sched_priority > 0 &&
        sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0) {
      m_priorityApplied = LThreadPriorityRealtime;
      return;
    }
  }
  // Leave a real-time policy given earlier, then set the nice value. Either
  // may be refused without privileges; the thread runs on regardless.
  struct sched_param normal = {};
  int policy = sched_getscheduler(tid);
  // The kernel reports the reset-on-fork flag together with the policy, so it is masked off before
  // comparing.
  if (policy >= 0 && (policy & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) sched_setscheduler(tid, SCHED_OTHER, &normal);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceForPriority(priority)) == 0)
    m_priorityApplied = LThreadPriorityNice;
}

bool LThread::IsToStop() { return m_stop.IsSignaled(); }

bool LThread::ProcessWait(unsigned ms) { return m_stop.WaitSignal(ms); }

int LThread::WaitSignalWithStop(LSignalObjectRef signal, unsigned ms) {
  struct pollfd entries[2] = {{m_stop.Ref().GetReadFd(), POLLIN, 0}, {signal.GetReadFd(), POLLIN, 0}};
  // 2 covers a time-out and a failed poll alike. When both entries are ready, stop wins.
  if (LPollRetry(entries, 2, ms) <= 0) return 2;
  return entries[0].revents ? 1 : 0;
}

int LThread::ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) { return WaitSignalWithStop(signal, ms); }

int LThread::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) {
  struct pollfd entries[LSignalObjectGroup::kMaxEntries + 1];
  const unsigned long count = group.GetCount();
  memcpy(entries, group.GetEntries(), count * sizeof(struct pollfd));
  entries[count] = {m_stop.Ref().GetReadFd(), POLLIN, 0};
  if (LPollRetry(entries, count + 1, ms) <= 0) return 2;
  return entries[count].revents ? 1 : 0;
}

// ---------------------------------------------------------------------------

bool LDetachedThread::StartDetached(LDetachedThreadsOwner& owner, int priority) {
  m_owner = &owner;
  pthread_mutex_lock(&owner.m_mutex);
  m_next = owner.m_head;
  owner.m_head = this;
  m_entryActive = true;
  owner.m_activeEntries++;
  pthread_mutex_unlock(&owner.m_mutex);

  // The lock is held until this call no longer touches the object: the
  // entry takes it after the body, before the thread may delete itself.
  m_lock.Lock();
  m_stop.Reset();
  m_finished.Reset();
  m_started.Reset();
  m_running = true;
  m_priority = priority;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t handle;
  const int created = pthread_create(&handle, &attributes, DetachedCallback, this);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    m_running = false;
    m_lock.Unlock();
    pthread_mutex_lock(&owner.m_mutex);
    // The object stays listed but inactive, which is how StopThreadsNow and Destruct know that
    // they have to delete it.
    m_entryActive = false;
    owner.m_activeEntries--;
    pthread_cond_broadcast(&owner.m_entriesEnded);
    pthread_mutex_unlock(&owner.m_mutex);
    return false;
  }
  // m_hasHandle stays false: a detached thread cannot be joined, so Join waits on m_finished. The
  // handle serves as the key of the priority record.
  m_handle = handle;
  bool result = false;
  if (WaitSignalWithStop(m_started, LWaitForever) == 0) {
    ApplyPriorityLocked(priority);
    result = true;
  }
  // From here the thread may delete itself, so the result is kept in a local. After a stop the
  // return is false, yet the object still deletes itself.
  m_lock.Unlock();
  return result;
}

void* LDetachedThread::DetachedCallback(void* self) {
  LDetachedThread* thread = static_cast<LDetachedThread*>(self);
  LDetachedThreadsOwner* owner = thread->m_owner;
  thread->RunBody();
  thread->m_finished.Signal();
  owner->EntryEnded(thread);
  return nullptr;
}

LDetachedThreadsOwner::LDetachedThreadsOwner() {
  pthread_mutex_init(&m_mutex, nullptr);
  pthread_cond_init(&m_entriesEnded, nullptr);
}

LDetachedThreadsOwner::~LDetachedThreadsOwner() {
  StopThreadsNow();
  pthread_cond_destroy(&m_entriesEnded);
  pthread_mutex_destroy(&m_mutex);
}

bool LDetachedThreadsOwner::UnlinkLocked(LDetachedThread* thread) {
  // link points at the pointer that leads to the current thread, so the head needs no case of its
  // own: with A, B, C, removing B writes C into A's m_next.
  for (LDetachedThread** link = &m_head; *link; link = &(*link)->m_next) {
    if (*link == thread) {
      *link = thread->m_next;
      thread->m_next = nullptr;
      return true;
    }
  }
  return false;
}

void LDetachedThreadsOwner::Destruct(LDetachedThread* thread) {
  // The thread is looked up before it is touched: one whose body ran has
  // deleted itself and is no longer listed.
  bool remove = false;
  pthread_mutex_lock(&m_mutex);
  for (LDetachedThread** link = &m_head; *link; link = &(*link)->m_next) {
    if (*link != thread) continue;
    if (!thread->m_entryActive) {
      *link = thread->m_next;
      thread->m_next = nullptr;
      remove = true;
    }
    break;
  }
  pthread_mutex_unlock(&m_mutex);
  if (remove) delete thread;
}

void LDetachedThreadsOwner::EntryEnded(LDetachedThread* thread) {
  pthread_mutex_lock(&m_mutex);
  const bool listed = UnlinkLocked(thread);
  pthread_mutex_unlock(&m_mutex);
  // Deleted without the mutex held, so a derived destructor may call GetCount. The count drops
  // only afterwards, so at zero the objects of all ended entries are gone.
  if (listed) delete thread;
  pthread_mutex_lock(&m_mutex);
  m_activeEntries--;
  pthread_cond_broadcast(&m_entriesEnded);
  pthread_mutex_unlock(&m_mutex);
}

void LDetachedThreadsOwner::StopThreadsSoon() {
  pthread_mutex_lock(&m_mutex);
  // An ending thread must take this mutex to unlink itself, so none is deleted during the walk.
  for (LDetachedThread* thread = m_head; thread; thread = thread->m_next) thread->StopThreadSoon();
  pthread_mutex_unlock(&m_mutex);
}

void LDetachedThreadsOwner::StopThreadsNow() {
  LDetachedThread* idle = nullptr;
  pthread_mutex_lock(&m_mutex);
  for (LDetachedThread** link = &m_head; *link;) {
    LDetachedThread* thread = *link;
    thread->StopThreadSoon();
    // Active threads stay listed for EntryEnded to unlink; inactive ones move to a private list,
    // chained through the same m_next, and are deleted after the mutex is released.
    if (thread->m_entryActive) {
      link = &thread->m_next;
    } else {
      *link = thread->m_next;
      thread->m_next = idle;
      idle = thread;
    }
  }
  while (m_activeEntries > 0) pthread_cond_wait(&m_entriesEnded, &m_mutex);
  pthread_mutex_unlock(&m_mutex);
  while (idle) {
    LDetachedThread* next = idle->m_next;
    delete idle;
    idle = next;
  }
}

unsigned long LDetachedThreadsOwner::GetCount() {
  pthread_mutex_lock(&m_mutex);
  unsigned long count = 0;
  for (LDetachedThread* thread = m_head; thread; thread = thread->m_next) count++;
  pthread_mutex_unlock(&m_mutex);
  return count;
}

// ---------------------------------------------------------------------------

bool LIsMainThread() { return CurrentThreadId() == getpid(); }

int LGetThreadPriority(pthread_t thread) {
  int policy = SCHED_OTHER;
  struct sched_param parameters;
  // A real-time policy counts whoever set it. Otherwise the recorded request is returned, even one
  // the system refused: 91 without the privilege still reads 91.
  if (pthread_getschedparam(thread, &policy, &parameters) == 0 && (policy == SCHED_RR || policy == SCHED_FIFO))
    return LThreadPriorityTimeCritical;
  int priority = LThreadPriorityNormal;
  pthread_mutex_lock(&gPriorityMutex);
  if (gPriorities) {
    for (const PriorityRecord& record : *gPriorities) {
      if (pthread_equal(record.thread, thread)) {
        priority = record.priority;
        break;
      }
    }
  }
  pthread_mutex_unlock(&gPriorityMutex);
  return priority;
}
