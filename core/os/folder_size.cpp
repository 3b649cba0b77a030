#include "core/os/folder_size.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder open at fd (taken over and closed). Entries are reached
// relative to their folder, so no path length limits the depth, and a
// folder is entered only when it is one itself (never through a link).
int64_t LFolderSizeAt(int fd, bool withSubfolders) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return 0;
  }
  int64_t total = 0;
  while (const struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat info;
    if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (!withSubfolders) continue;
      const int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) total += LFolderSizeAt(sub, true);
      continue;
    }
    // Anything else counts with the size of what it names (a link to a
    // file counts as the file); 0 when that is missing.
    if (fstatat(dirfd(dir), name, &info, 0) == 0) total += static_cast<int64_t>(info.st_size);
  }
  closedir(dir);
  return total;
}

}  // namespace

int64_t LGetFolderSize(const char* folder, bool withSubfolders) {
  if (!folder || !folder[0]) return 0;
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return LFolderSizeAt(fd, withSubfolders);
}
