/*
 * Guards work shared between processes with flock on one file per name, and work shared between
 * threads with a counted reader-writer lock. A process mutex must be opened before it can be
 * locked; the scope does both and closes it at its end. In the reader-writer lock an exclusive
 * holder keeps the inner mutex for its whole hold, while a shared holder is present only as a
 * count.
 */
#include "core/threads/system_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/base/runtime_folder.h"
#include "core/threads/flock_timed.h"

std::string LSystemLockMutex::GetLockPath(const char* name) {
  // The user's private run-time folder: a lock file in a folder every user
  // shares would let another user hold this user's lock.
  char runtime[4096];
  if (!LGetRuntimeFolder(runtime, sizeof(runtime))) return std::string();
  std::string path = runtime;
  path += "/K7XTEAM042.kov-";
  // Each byte is mapped alone, so names can meet: "a/b" and "a b" both become a_b and share one
  // lock. A null name counts as empty.
  for (const char* c = name ? name : ""; *c; c++) {
    bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '.' ||
                 *c == '-' || *c == '_';
    path += plain ? *c : '_';
  }
  return path + ".lock";
}

LSystemLockMutex::~LSystemLockMutex() { Close(); }

bool LSystemLockMutex::Open(const char* name) {
  Close();
  const std::string path = GetLockPath(name);
  if (path.empty()) return false;
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  return fd >= 0;
}

void LSystemLockMutex::Close() {
  if (fd < 0) return;
  // Unlocking by hand frees the lock even when a forked child still has a copy of the descriptor;
  // close alone would not.
  Unlock();
  close(fd);
  fd = -1;
}

bool LSystemLockMutex::Lock(unsigned ms) {
  if (fd < 0) return false;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return held = true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    LSleepMs(10);
    // Testing before subtracting keeps the unsigned ms from wrapping. Lock(25) tries at 25, 15 and
    // 5, then gives up; Lock(0) tries once.
    if (ms <= 10) return false;
    ms -= 10;
  }
}

int LSystemLockMutex::LockForever() {
  if (fd < 0) return EBADF;
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return errno;
  held = true;
  return 0;
}

bool LSystemLockMutex::Lock(LProcessInterface& job) {
  for (;;) {
    if (Lock(300)) return true;
    if (job.IsToStop()) return false;
  }
}

void LSystemLockMutex::Unlock() {
  if (fd >= 0 && held) flock(fd, LOCK_UN);
  held = false;
}

LSystemLockMutexScope::LSystemLockMutexScope(LProcessInterface& job, const char* name) {
  // A lock file that cannot be opened fails every try: the scope waits as
  // long as the job allows.
  (void)mutex.Open(name);
  for (;;) {
    if (mutex.Lock(300)) {
      locked = true;
      return;
    }
    if (job.IsToStop()) return;
  }
}

LSystemLockMutexScope::~LSystemLockMutexScope() { mutex.Close(); }

void LLockObjectShared::WaitForNoShared() {
  // UnlockShared needs the mutex to lower the count. A new shared holder may slip in meanwhile, so
  // the count is checked again.
  while (sharedCount > 0) {
    lock.Unlock();
    (void)signal.WaitSignal(LWaitForever);
    lock.Lock();
  }
}

void LLockObjectShared::LockExclusive() {
  lock.Lock();
  WaitForNoShared();
}

void LLockObjectShared::LockShared() {
  lock.Lock();
  signal.Reset();
  sharedCount++;
  lock.Unlock();
}

void LLockObjectShared::UnlockShared() {
  lock.Lock();
  if (sharedCount > 0 && --sharedCount == 0) signal.Signal();
  lock.Unlock();
}

void LLockObjectShared::UpgradeLock() {
  lock.Lock();
  if (sharedCount > 0) sharedCount--;
  WaitForNoShared();
}

void LLockObjectShared::DowngradeLock() {
  signal.Reset();
  sharedCount++;
  lock.Unlock();
}
