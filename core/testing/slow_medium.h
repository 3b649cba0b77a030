// A slow medium for one file: include this header in the one source file of
// a test program that checks a reader against it. It replaces pread and
// pread64 of the whole program: while a medium is set for a file (by its
// device and inode, whatever descriptor reads it), each read of that file
// waits a fixed time and brings at most a fixed number of bytes, as a slow
// network share or an old memory card does, the same on every run; once the
// file's stall point has been read the medium stops answering: a read waits
// until the process ends. No other file of the program may include it.
#pragma once

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

namespace movra_testing {

struct LSlowMedium {
  std::atomic<bool> set{false};
  dev_t device = 0;
  ino_t inode = 0;
  double secondsPerRead = 0;
  size_t bytesPerRead = 0;
  uint64_t stallAt = UINT64_MAX;  // no answer to a read that reaches it
  std::atomic<uint64_t> reads{0};
};

inline LSlowMedium& TheSlowMedium() {
  static LSlowMedium medium;
  return medium;
}

// Sets the medium for the file at path (false when it cannot be looked at).
// Set and cleared while no other thread reads.
inline bool SetSlowMedium(const std::string& path, double secondsPerRead, size_t bytesPerRead,
                          uint64_t stallAt = UINT64_MAX) {
  LSlowMedium& medium = TheSlowMedium();
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  medium.device = info.st_dev;
  medium.inode = info.st_ino;
  medium.secondsPerRead = secondsPerRead;
  medium.bytesPerRead = bytesPerRead;
  medium.stallAt = stallAt;
  medium.reads = 0;
  medium.set = true;
  return true;
}

inline void ClearSlowMedium() { TheSlowMedium().set = false; }

inline void WaitSeconds(double seconds) {
  struct timespec wait;
  wait.tv_sec = time_t(seconds);
  wait.tv_nsec = long((seconds - double(wait.tv_sec)) * 1e9);
  while (nanosleep(&wait, &wait) != 0) {
  }
}

inline ssize_t ReadSlowly(int fd, void* data, size_t count, off_t offset) {
  LSlowMedium& medium = TheSlowMedium();
  struct stat info;
  if (medium.set && count > 0 && fstat(fd, &info) == 0 && info.st_dev == medium.device && info.st_ino == medium.inode) {
    medium.reads++;
    if (offset >= 0 && uint64_t(offset) + count > medium.stallAt)
      for (;;) WaitSeconds(3600);
    WaitSeconds(medium.secondsPerRead);
    if (medium.bytesPerRead > 0 && count > medium.bytesPerRead) count = medium.bytesPerRead;
  }
  return ssize_t(syscall(SYS_pread64, fd, data, count, offset));
}

}  // namespace movra_testing

extern "C" ssize_t pread(int fd, void* data, size_t count, off_t offset) {
  return movra_testing::ReadSlowly(fd, data, count, offset);
}

// The same function under its large-file name.
extern "C" ssize_t pread64(int fd, void* data, size_t count, off_t offset) __attribute__((alias("pread")));
