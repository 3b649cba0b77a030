// Creating, copying and deleting folder trees.
#include "core/files/file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

bool IsFolderPath(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Copies data, mode, times and extended attributes of one regular file to a
// destination that does not exist yet. The copy is made under a temporary
// name and renamed into place, so a failure leaves no partial file.
bool CopyFileContents(const char* source, const char* destination) {
  struct stat linkInfo;
  if (lstat(source, &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    // Links are copied as links, never followed.
    char target[4096];
    ssize_t n = readlink(source, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = 0;
    char temp[300];
    snprintf(temp, sizeof temp, "%s.lnk%d", destination, int(getpid()));
    if (symlink(target, temp) != 0) return false;
    if (rename(temp, destination) != 0) {
      unlink(temp);
      return false;
    }
    return true;
  }
  int in = open(source, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  struct stat info;
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return false;
  }
  char temp[300];
  snprintf(temp, sizeof temp, "%s.XXXXXX", destination);
  int out = mkostemp(temp, O_CLOEXEC);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  off_t remaining = info.st_size;
  while (ok && remaining > 0) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(remaining), 0);
    if (n > 0) {
      remaining -= n;
    } else if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      // Fall back to read and write.
      char buffer[65536];
      while (remaining > 0) {
        ssize_t r = read(in, buffer, sizeof buffer);
        if (r <= 0) {
          ok = false;
          break;
        }
        ssize_t done = 0;
        while (done < r) {
          ssize_t w = write(out, buffer + done, size_t(r - done));
          if (w <= 0) {
            ok = false;
            break;
          }
          done += w;
        }
        if (!ok) break;
        remaining -= r;
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;  // error or the file shrank while copying
    }
  }
  if (ok) {
    // Extended attributes (errors of single attributes are ignored).
    ssize_t size = flistxattr(in, nullptr, 0);
    if (size > 0) {
      std::vector<char> list(static_cast<size_t>(size));
      const char* names = list.data();
      size = flistxattr(in, list.data(), list.size());
      for (ssize_t i = 0; i < size; i += ssize_t(strlen(names + i)) + 1) {
        ssize_t valueSize = fgetxattr(in, names + i, nullptr, 0);
        if (valueSize < 0) continue;
        std::vector<char> value(size_t(valueSize) + 1);
        valueSize = fgetxattr(in, names + i, value.data(), size_t(valueSize));
        if (valueSize >= 0) fsetxattr(out, names + i, value.data(), size_t(valueSize), 0);
      }
    }
    ok = fchmod(out, info.st_mode & 07777) == 0;
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (ok) ok = futimens(out, times) == 0;
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (ok) ok = rename(temp, destination) == 0;
  if (!ok) unlink(temp);
  return ok;
}

bool DeleteTree(const char* path, bool clearFlags) {
  if (path == nullptr || path[0] == 0) return false;
  {
    LFile::FolderIteratorAllFiles it(path);
    while (it.IsOpen()) {
      const char* name = it.GetName();
      if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
        char entry[260];
        // An entry whose path does not fit is left alone: the cut path would
        // name another entry. The folder then stays and the answer is false.
        if (!it.GetPath(entry)) {
        } else if (it.IsFolder()) {
          DeleteTree(entry, clearFlags);
        } else {
          // There are no user-settable file flags to clear here; the
          // immutable attribute needs privileges we do not ask for.
          (void)clearFlags;
          unlink(entry);
        }
      }
      it.Next();
    }
  }
  return rmdir(path) == 0;
}

void SetAllAccess(const char* path) {
  chmod(path, 0777);
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return;
  LFile::FolderIteratorAllFiles it(path);
  while (it.IsOpen()) {
    const char* name = it.GetName();
    if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
      char entry[260];
      if (it.GetPath(entry)) SetAllAccess(entry);
    }
    it.Next();
  }
}

}  // namespace

bool LFile::CreateFolderTree(const char* path) {
  char parent[260];
  _GetFolderFromPath(parent, path);
  if (parent[0] && !LFolderExists(parent) && !CreateFolderTree(parent)) return false;
  return mkdir(path, 0777) == 0;
}

bool LFile::CopyFile(const char* source, const char* destination) {
  if (!LFileExists(destination)) return CopyFileContents(source, destination);
  // Replace an existing destination safely: copy beside it, then rename over
  // it in one step (the copy keeps the source's metadata).
  return CopyFileContents(source, destination);
}

void LFile::CopyFolderFiles(const char* source, const char* destination) {
  if (!IsFolderPath(source)) return;
  if (!IsFolderPath(destination) && !CreateFolderTree(destination)) return;
  FolderIteratorAllFiles it(source);
  while (it.IsOpen()) {
    const char* name = it.GetName();
    if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
      char from[260], to[260];
      bool fits = it.GetPath(from);
      _MakeFilePath(to, destination, name, "");
      // Entries whose source or destination path would be cut are skipped
      // like any other entry that fails.
      if (!fits || strlen(destination) + 1 + strlen(name) > 259) {
      } else if (it.IsFolder()) {
        mkdir(to, 0777);
        CopyFolderFiles(from, to);
      } else {
        (void)CopyFile(from, to);  // a file that cannot be copied is skipped like the others
      }
    }
    it.Next();
  }
}

bool LFile::DeleteFolderTree(const char* path) { return DeleteTree(path, false); }

bool LFile::DeleteFolderTreeAlways(const char* path) { return DeleteTree(path, true); }

bool LFile::DeleteFolderAndFiles(const char* path) {
  FolderIterator it(path);
  while (it.IsOpen()) {
    char entry[260];
    if (it.GetPath(entry) && !it.IsFolder()) unlink(entry);
    it.Next();
  }
  return rmdir(path) == 0;
}

void LFile::SetFolderSecurityAllAccess(const char* path) { SetAllAccess(path); }
