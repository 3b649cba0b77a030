// A mutex between processes (an advisory lock on a lock file, so a holder
// that dies frees it), a scope that takes it while a job allows, and a
// reader-writer lock between the threads of one process.
#pragma once

#include <string>

#include "core/threads/lock_object.h"
#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"

class LSystemLockMutex {
 public:
  LSystemLockMutex() = default;
  ~LSystemLockMutex();
  LSystemLockMutex(const LSystemLockMutex&) = delete;
  LSystemLockMutex& operator=(const LSystemLockMutex&) = delete;

  // Opens (creating it, mode 0600) the lock file of name: in the user's
  // private run-time folder (LGetRuntimeFolder), "K7XTEAM042.kov-" and the
  // name with every character but letters, digits, '.', '-' and '_' made
  // '_', then ".lock". False when there is no such folder.
  bool Open(const char* name);
  void Close();
  // Tries now and then every 10 ms until ms have passed; false on a
  // time-out or any failure but "held elsewhere".
  bool Lock(unsigned ms);
  // Waits without limit; 0 when taken, else the error number.
  int LockForever();
  // Lock(300) until taken (true) or the job is to stop (false).
  bool Lock(LProcessInterface& job);
  void Unlock();
  bool IsOpen() const { return fd >= 0; }
  // The path Open uses; empty when there is no private run-time folder.
  static std::string GetLockPath(const char* name);

 private:
  int fd = -1;
  bool held = false;
};

class LSystemLockMutexScope {
 public:
  LSystemLockMutexScope(LProcessInterface& job, const char* name);
  ~LSystemLockMutexScope();
  LSystemLockMutexScope(const LSystemLockMutexScope&) = delete;
  LSystemLockMutexScope& operator=(const LSystemLockMutexScope&) = delete;
  bool IsLocked() const { return locked; }

 private:
  LSystemLockMutex mutex;
  bool locked = false;
};

// Many shared holders or one exclusive holder. The exclusive holder gives
// the lock back with Unlock.
class LLockObjectShared {
 public:
  void LockExclusive();
  void Unlock() { lock.Unlock(); }
  void LockShared();
  void UnlockShared();
  // A shared holder becomes the exclusive holder.
  void UpgradeLock();
  // The exclusive holder becomes a shared holder.
  void DowngradeLock();
  int GetSharedCount() const { return sharedCount; }

 private:
  // Waits, with the mutex released, until no shared holder is left; the
  // mutex is held again on return.
  void WaitForNoShared();

  LLockObject lock;
  LSignalObject signal;
  int sharedCount = 0;
};
