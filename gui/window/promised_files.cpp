#include "gui/window/promised_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/files/file.h"

int LPromisedFilesReceive(const void* draggingInfo, LWindowHandle parent, LStringListTemplate<char>& files) {
  (void)draggingInfo, (void)parent, (void)files;
  return 2;
}

namespace {

// One pass over the folder; true when a file was added or grew.
bool ScanFolder(LProcessInterface& job, LPromisedFilesJob& record) {
  bool changed = false;
  DIR* dir = opendir(record.folder.c_str());
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
    const std::string path = record.folder + "/" + entry->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {  // the writer still holds it
      close(fd);
      continue;
    }
    struct stat st {};
    const int64_t size = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    close(fd);
    auto known =
        std::find_if(record.files.begin(), record.files.end(), [&](const LPromisedFile& f) { return f.path == path; });
    if (known == record.files.end()) {
      record.files.insert(record.files.begin(), {path, size});
      job.SetStatus(entry->d_name, 1);
      changed = true;
    } else if (known->size < size) {
      known->size = size;
      changed = true;
    }
  }
  closedir(dir);
  return changed;
}

}  // namespace

int LPromisedFilesWaitAndMove(LProcessInterface& job, LPromisedFilesJob& record) {
  record.files.clear();
  job.SetStatus("Waiting for files to be copied...", 0);
  while (!job.IsToStop()) {
    const bool changed = ScanFolder(job, record);
    const int64_t count = static_cast<int64_t>(record.files.size());
    if (changed || count < record.expectedCount) {
      if (count > 1 && record.expectedCount > 0) job.SetProgress(static_cast<double>(count - 1) / record.expectedCount);
      if (job.ProcessWait(1000)) break;
      continue;
    }
    if (record.destination.empty()) return 0;
    job.SetStatus("Moving files...", 0);
    for (LPromisedFile& file : record.files) {
      char name[260], base[260], ext[260], target[260];
      LFile::_GetFileFromPath(name, file.path.c_str());
      job.SetStatus(name, 1);
      LFile::_MakeFilePath(target, record.destination.c_str(), name, "");
      if (access(target, F_OK) == 0) {
        LFile::_GetFileNameFromPath(base, file.path.c_str());
        LFile::_GetFileExtensionFromPath(ext, file.path.c_str());
        LFile::MakeUniqueOrderedFilePath(target, record.destination.c_str(), base, ext);
        char renamed[260];
        LFile::_GetFileFromPath(renamed, target);
        job.SetErrorF("\"%s\" already exists in the target folder. It will be renamed to \"%s\"", name, renamed);
      }
      bool moved = rename(file.path.c_str(), target) == 0;
      if (!moved && errno == EXDEV)
        moved = LFile::CopyFile(file.path.c_str(), target) && unlink(file.path.c_str()) == 0;
      if (moved) {
        file.path = target;
      } else {
        job.SetErrorF("Failed to move \"%s\" to \"%s\"", file.path.c_str(), target);
      }
    }
    rmdir(record.folder.c_str());
    return 0;
  }
  record.files.clear();
  LFile::DeleteFolderAndFiles(record.folder.c_str());
  return 1;
}
