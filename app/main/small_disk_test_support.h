// A file system of its own for the program tests that fill a disk, and
// the program's recording into it until another program's file takes
// what is left.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "app/main/main_window_test_support.h"
#include "core/testing/test_support.h"

namespace movra_main_testing {

// A file system of its own, size bytes ("300k", "6m"), mounted at path
// (made here) while it lives: tmpfs in memory, or ext2 in an image file
// beside it (a file system that sets no blocks aside without writing them).
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const char* size, const char* type = "tmpfs") : m_path(path) {
    int status = -1;
    if (mkdir(path.c_str(), 0700) != 0) return;
    if (strcmp(type, "tmpfs") == 0) {
      movra_testing::ReadCommand("mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + path + "' 2>&1", &status);
    } else {
      m_image = path + ".img";
      movra_testing::ReadCommand("truncate -s " + std::string(size) + " '" + m_image + "' && mke2fs -q -t " + type +
                                     " -F '" + m_image + "' 2>&1 && mount -o loop '" + m_image + "' '" + path +
                                     "' 2>&1",
                                 &status);
    }
    m_mounted = status == 0;
  }
  ~SmallDisk() {
    if (m_mounted) movra_testing::ReadCommand("umount '" + m_path + "'");
    if (!m_image.empty()) unlink(m_image.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool IsMounted() const { return m_mounted; }
  // Takes the disk away, as when it is not connected: its mount point
  // stays, an empty folder. An image's disk keeps its files for Mount.
  bool Unmount() {
    int status = -1;
    movra_testing::ReadCommand("umount '" + m_path + "' 2>&1", &status);
    if (status == 0) m_mounted = false;
    return status == 0;
  }
  // Mounts an image's disk again.
  bool Mount() {
    int status = -1;
    if (m_image.empty() || m_mounted) return false;
    movra_testing::ReadCommand("mount -o loop '" + m_image + "' '" + m_path + "' 2>&1", &status);
    m_mounted = status == 0;
    return m_mounted;
  }
  // Mounts it read-only, as after an error, or writable again.
  bool SetReadOnly(bool readOnly) {
    int status = -1;
    movra_testing::ReadCommand(std::string("mount -o remount,") + (readOnly ? "ro" : "rw") + " '" + m_path + "' 2>&1",
                               &status);
    return status == 0;
  }

 private:
  std::string m_path;
  std::string m_image;
  bool m_mounted = false;
};

// The free bytes of the file system at path.
inline int64_t FreeBytes(const std::string& path) {
  struct statvfs fs;
  return statvfs(path.c_str(), &fs) == 0 ? int64_t(fs.f_bavail) * int64_t(fs.f_frsize) : -1;
}

// Writes zeros into path until the disk is full, or until it holds limit
// bytes (-1: no limit).
inline void FillWith(const std::string& path, int64_t limit = -1) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1) return;
  static const char block[4096] = {};
  for (int64_t written = 0; limit < 0 || written < limit;) {
    const size_t n = limit < 0 ? sizeof block : size_t(std::min<int64_t>(sizeof block, limit - written));
    const ssize_t w = write(fd, block, n);
    if (w <= 0) break;
    written += w;
  }
  close(fd);
}

// The one file of the format in folder that is not hidden ("" when none).
inline std::string FindRecordingIn(const std::string& folder, const std::string& format) {
  std::string found;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name[0] != '.' && name.size() > format.size() &&
          name.compare(name.size() - format.size(), std::string::npos, format) == 0)
        found = folder + "/" + name;
    }
    closedir(d);
  }
  return found;
}

// The names in folder that start with '.' but are not "." and "..": the
// journals and the repair's copies beside the recordings.
inline std::string HiddenNamesIn(const std::string& folder) {
  std::string names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name[0] == '.' && name != "." && name != "..") names += name + " ";
    }
    closedir(d);
  }
  return names;
}

}  // namespace movra_main_testing
