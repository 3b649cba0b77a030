// The run lock: a file in the Caches folder that a running instance holds
// open with an exclusive lock, so that exactly one instance runs for a user.
// A file found at start that nobody holds means the last run did not end
// cleanly.
#pragma once

struct LDebugRunLock {
  char path[260] = {};
  int fd = -1;
  // Removes the file only when this process holds the lock on it.
  ~LDebugRunLock();
  // Removes the file now, as the end of the holding process does (only its
  // holder, and only while the path still names the file it holds).
  void Release();
};

// Fills the lock's path: the Caches folder joined with "_movra_rl_<user>".
void LDebugRunLockPath(LDebugRunLock& lock);
// Takes the lock. 0 taken after a clean end, 1 taken and the previous run
// did not end cleanly (its file was left behind), 2 not taken (another
// instance holds it, or the file cannot be opened).
int LDebugRunLockCheck(LDebugRunLock& lock);
// Whether another process holds the lock at path now (an instance runs);
// false when nobody holds it or there is no such file.
bool LDebugRunLockIsHeldElsewhere(const char* path);
