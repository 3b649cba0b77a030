#include "core/os/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/os/os_utils.h"

LDebugRunLock::~LDebugRunLock() { Release(); }

void LDebugRunLock::Release() {
  if (fd == -1) return;
  // Only the holder removes the file, and only while the path still names
  // the file it holds: a second instance that never got the lock leaves the
  // running one's file alone.
  struct stat held {
  }, named{};
  const bool same =
      fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  if (same) unlink(path);
  close(fd);
  fd = -1;
}

void LDebugRunLockPath(LDebugRunLock& lock) {
  char user[256];
  LGetLoginName(user, sizeof user);
  const char* cache = getenv("XDG_CACHE_HOME");
  std::string folder;
  if (cache && *cache) {
    folder = cache;
  } else {
    const char* home = getenv("HOME");
    folder = std::string(home ? home : "") + "/.cache";
  }
  // A path that does not fit is no lock (never a cut one).
  const std::string path = folder + "/_movra_rl_" + user;
  lock.path[0] = 0;
  if (path.size() < sizeof lock.path) memcpy(lock.path, path.c_str(), path.size() + 1);
  lock.fd = -1;
}

int LDebugRunLockCheck(LDebugRunLock& lock) {
  if (lock.fd != -1 || !lock.path[0]) return 2;
  const bool existed = access(lock.path, F_OK) == 0;
  const int fd = open(lock.path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 2;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);  // another instance runs
    return 2;
  }
  char stamp[32];
  const int n = snprintf(stamp, sizeof stamp, "%lld\n", static_cast<long long>(time(nullptr)));
  if (ftruncate(fd, 0) != 0 || pwrite(fd, stamp, static_cast<size_t>(n), 0) != n) {
    // The lock is held all the same; the start time is only informative.
  }
  lock.fd = fd;
  return existed ? 1 : 0;
}

bool LDebugRunLockIsHeldElsewhere(const char* path) {
  if (!path || !path[0]) return false;
  const int probe = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (probe < 0) return false;
  const bool held = flock(probe, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(probe);
  return held;
}
