#include "core/os/folder_size.h"

#include <cstring>
#include <sys/stat.h>

#include "core/files/file.h"

int64_t LGetFolderSize(const char* folder, bool withSubfolders) {
  int64_t total = 0;
  LFile::FolderIteratorAllFiles it;
  for (bool ok = it.Open(folder, "*"); ok; ok = it.Next()) {
    const char* name = it.GetName();
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    char path[260];
    // an entry whose path does not fit would be counted under a cut name
    if (!it.GetPath(path)) continue;
    if (it.IsFolder()) {
      if (withSubfolders) total += LGetFolderSize(path, true);
      continue;
    }
    struct stat info;
    if (stat(path, &info) == 0) total += static_cast<int64_t>(info.st_size);
  }
  return total;
}
