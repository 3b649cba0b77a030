// Lock files and the share-lock test.
#include "core/files/file.h"
#include "core/files/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool LFile::TestFileShareWriteBlocked(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool blocked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // closing releases a lock we may have taken
  return blocked;
}

LLockFile::~LLockFile() { Unlock(); }

void LLockFile::Unlock() {
  if (fd < 0) return;
  // Delete while the lock is still held, so nobody takes over a file that is
  // about to vanish without noticing (Lock checks the inode below).
  unlink(lockPath);
  close(fd);
  fd = -1;
  lockPath[0] = 0;
}

bool LLockFile::Lock(const char* path) {
  Unlock();
  char candidate[260];
  LFile::_ApplyNewFileExtension(candidate, path, ".lck");
  for (int attempt = 0; attempt < 8; attempt++) {
    // Open without truncating, take the lock, then truncate: truncating
    // before the lock would clobber a file that another process holds.
    int handle = LOpenOutputFile(candidate, O_RDWR | O_NONBLOCK | O_CREAT, 0666);
    if (handle < 0) return false;
    if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
      close(handle);
      return false;
    }
    // The holder before us may have deleted the file between our open and
    // our lock; then we hold a lock on an orphan and must start again.
    struct stat held, named;
    if (fstat(handle, &held) != 0) {
      close(handle);
      return false;
    }
    if (stat(candidate, &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
      close(handle);
      continue;
    }
    if (ftruncate(handle, 0) != 0) {
      close(handle);
      return false;
    }
    fd = handle;
    memcpy(lockPath, candidate, sizeof lockPath);
    return true;
  }
  return false;
}
