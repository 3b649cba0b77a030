#include "core/files/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// What an output may be written into: a regular file of the effective user
// that has no other name (another user may link one of the user's files
// into a shared folder), or a character device (/dev/null, /dev/full: only
// the system makes those).
bool IsWritableOutput(const struct stat& info) {
  return (S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink <= 1) || S_ISCHR(info.st_mode);
}

// Why an output does not go into what info describes; null when it may.
const char* RefusalOf(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link, which is not followed";
  if (S_ISFIFO(info.st_mode)) return "it is a named pipe";
  if (S_ISSOCK(info.st_mode)) return "it is a socket";
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  if (S_ISBLK(info.st_mode)) return "it is a device";
  if (S_ISREG(info.st_mode) && info.st_uid != geteuid()) return "it belongs to another user";
  if (S_ISREG(info.st_mode) && info.st_nlink > 1) return "it has other names (hard links)";
  return nullptr;
}

// Why a file the user named is not read from what info describes; null for
// a regular file.
const char* ReadRefusalOf(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return nullptr;
  if (S_ISCHR(info.st_mode)) return "it is a device";
  const char* refusal = RefusalOf(info);
  return refusal ? refusal : "it is not a regular file";
}

// Opens what already has the name: never through a link, never waiting for
// the other end of a named pipe, never taking a terminal as the controlling
// one. The descriptor is judged by what it opened, not by a look at the
// name before.
int OpenTaken(int folder, const char* path, int flags) {
  const int fd = ::openat(folder, path, (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd == -1) {
    // A named pipe without a reader (opened for writing only), a socket, a
    // folder: taken by something an output does not go into.
    if (errno == ENXIO || errno == EISDIR) errno = EEXIST;
    return -1;
  }
  struct stat info;
  const bool known = fstat(fd, &info) == 0;
  int error = !known ? errno : !IsWritableOutput(info) ? EEXIST : 0;
  if (!error && (flags & O_TRUNC) && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) error = errno;
  if (error) {
    ::close(fd);
    errno = error;
    return -1;
  }
  if (!(flags & O_NONBLOCK)) {
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

int LOpenOutputFile(const char* path, int flags, unsigned mode) { return LOpenOutputFileAt(AT_FDCWD, path, flags, mode); }

int LOpenOutputFileAt(int folder, const char* path, int flags, unsigned mode) {
  if (!path || !path[0]) {
    errno = ENOENT;
    return -1;
  }
  if (!(flags & O_CREAT)) return OpenTaken(folder, path, flags);
  // A name that is removed between the two opens is created at the next try.
  for (int attempt = 0;; ++attempt) {
    const int fd = ::openat(folder, path, flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd != -1 || errno != EEXIST || (flags & O_EXCL)) return fd;
    const int taken = OpenTaken(folder, path, flags);
    if (taken != -1 || errno != ENOENT || attempt == 3) return taken;
  }
}

int LOpenOwnFileForReading(const char* path) { return LOpenOwnFileForReadingAt(AT_FDCWD, path); }

int LOpenOwnFileForReadingAt(int folder, const char* path) {
  if (!path || !path[0]) {
    errno = ENOENT;
    return -1;
  }
  const int fd = OpenTaken(folder, path, O_RDONLY);
  if (fd == -1) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

int LOpenNamedFileForReading(const char* path, std::string* reason) {
  if (reason) reason->clear();
  if (!path || !path[0]) {
    if (reason) *reason = strerror(ENOENT);
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK: a named pipe opens at once, writer or not, and is refused
  // below; O_NOCTTY: a terminal never becomes the controlling one.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd == -1) {
    const int error = errno;
    // A socket does not open; the name then says what it is.
    struct stat info;
    const char* refusal = error == ENXIO && stat(path, &info) == 0 ? ReadRefusalOf(info) : nullptr;
    if (reason) *reason = refusal ? refusal : strerror(error);
    errno = refusal ? EINVAL : error;
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    if (reason) *reason = strerror(error);
    errno = error;
    return -1;
  }
  if (const char* refusal = ReadRefusalOf(info)) {
    ::close(fd);
    if (reason) *reason = refusal;
    errno = EINVAL;
    return -1;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status != -1) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

std::string LNamedFileRefusal(const char* path) {
  struct stat info;
  const char* refusal = path && path[0] && stat(path, &info) == 0 ? ReadRefusalOf(info) : nullptr;
  return refusal ? refusal : "";
}

std::string LNamedFileRefusalText(const char* path) {
  const std::string refusal = LNamedFileRefusal(path);
  return refusal.empty() ? refusal : std::string("Cannot open the file \"") + path + "\" because " + refusal + ".";
}

bool LOutputNameTaken(const char* path) {
  struct stat info;
  return path && path[0] && lstat(path, &info) == 0;
}

bool LOutputNameUsable(const char* path) {
  struct stat info;
  if (!path || !path[0]) return false;
  if (lstat(path, &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) && IsWritableOutput(info);
}

std::string LOutputNameRefusal(const char* path) {
  struct stat info;
  const char* refusal = path && path[0] && lstat(path, &info) == 0 ? RefusalOf(info) : nullptr;
  return refusal ? refusal : "";
}

int LCreateTemporaryBeside(const char* path, const char* tag, unsigned mode, std::string& temp) {
  temp.clear();
  const std::string target = path ? path : "";
  const size_t slash = target.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  if (name >= target.size()) {
    errno = EINVAL;
    return -1;
  }
  std::string pattern = target.substr(0, name) + "." + target.substr(name) + "." + (tag ? tag : "tmp") + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd == -1) return -1;
  if ((mode & 07777) != 0600 && fchmod(fd, mode_t(mode & 07777)) != 0) {
    const int error = errno;
    ::unlink(buffer.data());
    ::close(fd);
    errno = error;
    return -1;
  }
  temp.assign(buffer.data());
  return fd;
}

std::string LOutputFileErrorReason(const char* path, int error) {
  struct stat info;
  if ((error == ELOOP || error == EEXIST || error == EACCES || error == EPERM) && path && lstat(path, &info) == 0) {
    const char* refusal = RefusalOf(info);
    if (refusal && (error != ELOOP || S_ISLNK(info.st_mode))) return refusal;
  }
  return strerror(error);
}

std::string LFileDescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool LNameHoldsOpenFile(const std::string& name, int fd) {
  struct stat mine, named;
  return fd != -1 && !name.empty() && fstat(fd, &mine) == 0 && lstat(name.c_str(), &named) == 0 &&
         S_ISREG(named.st_mode) && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

namespace {

bool IsSameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// rename(2) between names relative to folders, with renameat2's flags;
// where the file system or the kernel takes no flags (EINVAL, ENOSYS), a
// RENAME_NOREPLACE becomes a look at the name and a plain rename, and a
// RENAME_EXCHANGE fails with EINVAL.
int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  if (renameat2(fromFolder, from, toFolder, to, flags) == 0) return 0;
  if ((errno != EINVAL && errno != ENOSYS) || flags != RENAME_NOREPLACE) return -1;
  struct stat taken;
  if (fstatat(toFolder, to, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(fromFolder, from, toFolder, to);
}

// The folder part of a name, ending in '/' ("" for a name in the current
// folder).
std::string FolderPartOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

bool LRemoveNameOfOpenFile(const std::string& name, int fd) {
  struct stat mine;
  if (!LNameHoldsOpenFile(name, fd) || fstat(fd, &mine) != 0) return false;
  // What has the name goes into a new folder of the user's own beside it,
  // which nobody else may enter, and is looked at there: another member of
  // the folder may swap their file in between a look at the name and an
  // unlink of it, never into this folder.
  std::string aside = FolderPartOf(name) + ".removing.XXXXXX";
  if (!mkdtemp(aside.data())) return ::unlink(name.c_str()) == 0;  // (no room for a folder: looked at above)
  const int folder = ::open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat made;
  if (folder == -1 || fstat(folder, &made) != 0 || made.st_uid != geteuid() || (made.st_mode & 077) != 0) {
    // (Another member took the new folder's name at once: it is theirs.)
    if (folder != -1) ::close(folder);
    return false;
  }
  bool removed = false;
  bool empty = true;
  if (renameat(AT_FDCWD, name.c_str(), folder, "file") == 0) {
    struct stat moved;
    if (fstatat(folder, "file", &moved, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(moved.st_mode) && IsSameFile(moved, mine)) {
      removed = unlinkat(folder, "file", 0) == 0;
    } else {
      // Another file took the name after the look: it goes back (where a
      // third one took the name meanwhile, it stays in the folder aside,
      // which then stays too).
      empty = RenameAt(folder, "file", AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0;
    }
  }
  // The folder aside goes while its name holds it.
  struct stat named;
  if (empty && lstat(aside.c_str(), &named) == 0 && IsSameFile(named, made))
    (void)unlinkat(AT_FDCWD, aside.c_str(), AT_REMOVEDIR);
  ::close(folder);
  return removed;
}

bool LReplaceNamedFile(const std::string& source, int sourceFd, const std::string& target, int targetFd,
                       std::string& reason) {
  reason.clear();
  if (!LNameHoldsOpenFile(source, sourceFd)) {
    reason = "another file took the new file's name";
    return false;
  }
  if (targetFd == -1) {
    // Nothing to replace: the name is taken only while it is free.
    if (RenameAt(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      reason = errno == EEXIST ? "another file took the name" : strerror(errno);
      return false;
    }
    if (!LNameHoldsOpenFile(target, sourceFd)) {
      // What was renamed is another file that took the new file's name
      // after the look: it goes back.
      (void)RenameAt(AT_FDCWD, target.c_str(), AT_FDCWD, source.c_str(), RENAME_NOREPLACE);
      reason = "another file took the new file's name";
      return false;
    }
    return true;
  }
  if (!LNameHoldsOpenFile(target, targetFd)) {
    reason = "another file took the name of the file to be replaced";
    return false;
  }
  if (RenameAt(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) {
      reason = strerror(errno);
      return false;
    }
    // A file system without exchanges: the names were looked at just now,
    // and the target's is looked at again after the rename.
    if (::rename(source.c_str(), target.c_str()) != 0) {
      reason = strerror(errno);
      return false;
    }
    if (!LNameHoldsOpenFile(target, sourceFd)) {
      reason = "another file took the new file's name and was renamed in its place";
      return false;
    }
    return true;
  }
  // Each name now holds what the other held, unless a file took either name
  // between the looks and the exchange (it went to the other name with it)
  // or took the new file's name after it. When the target's name does not
  // hold the new file, the names are exchanged back. When it does, it stays:
  // an exchange back would put whatever took the new file's name at the
  // target's; the replaced file then is wherever it was taken, and is not
  // removed.
  if (!LNameHoldsOpenFile(target, sourceFd)) {
    (void)RenameAt(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    reason = "another file took one of the names while they were exchanged, and they were exchanged back";
    return false;
  }
  (void)LRemoveNameOfOpenFile(source, targetFd);
  return true;
}

namespace {

// Whether a folder on the way to a private folder stays as its owner leaves
// it: a folder of the user's own, or of root's while the way has not yet
// entered one of the user's own; writable by nobody but its owner, unless
// it is root's and sticky (as /tmp is: others may add names there, but not
// rename or remove those of the user or root). Why not, otherwise.
const char* PrivateWayRefusal(const struct stat& info, bool inOwn) {
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  if (info.st_uid != geteuid() && (inOwn || info.st_uid != 0)) return "it belongs to another user";
  if ((info.st_mode & 022) != 0 && !(info.st_uid == 0 && (info.st_mode & S_ISVTX)))
    return "other users may change it (it is writable by its group or others)";
  return nullptr;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (begin <= path.size()) {
    const size_t end = std::min(path.find('/', begin), path.size());
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

}  // namespace

int LOpenPrivateFolder(const std::string& path, bool create, std::string& walked, std::string* reason) {
  walked.clear();
  std::string why;
  int error = 0;
  std::string pending = path;
  int restarts = 0;
  int folder = -1;
  if (pending.empty() || pending[0] != '/') {
    why = "it is not an absolute path";
    error = EINVAL;
  }
  // The way is walked from the root; a link followed or a ".." begins it
  // again with what it names.
  while (!error) {
    if (folder != -1) ::close(folder);
    walked.clear();
    folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    if (folder == -1 || fstat(folder, &info) != 0) {
      why = strerror(error = errno);
      break;
    }
    if (const char* refusal = PrivateWayRefusal(info, false)) {
      why = std::string("\"/\": ") + refusal;
      error = EACCES;
      break;
    }
    bool inOwn = info.st_uid == geteuid();
    const std::vector<std::string> parts = SplitPath(pending);
    size_t last = parts.size();
    while (last > 0 && parts[last - 1] == ".") last--;
    bool again = false;
    for (size_t i = 0; i < parts.size() && !error && !again; i++) {
      const std::string& part = parts[i];
      if (part == ".") continue;
      std::string rest;
      for (size_t j = i + 1; j < parts.size(); j++) rest += "/" + parts[j];
      const std::string here = walked.empty() ? "/" : walked;
      if (part == "..") {
        pending = here.substr(0, here.rfind('/')) + rest;
        again = true;
        break;
      }
      struct stat entry;
      if (fstatat(folder, part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || !create) {
          why = "\"" + walked + "/" + part + "\": " + strerror(error = errno);
          break;
        }
        if (mkdirat(folder, part.c_str(), 0700) != 0 && errno != EEXIST) {
          why = "\"" + walked + "/" + part + "\" cannot be made: " + strerror(error = errno);
          break;
        }
      } else if (S_ISLNK(entry.st_mode)) {
        // Only root places a link of root's in the folders above the
        // user's own, which stay as root leaves them: followed. Any other
        // link may be changed (or was placed) by someone else.
        char target[4096];
        const ssize_t n = inOwn || entry.st_uid != 0 ? -1 : readlinkat(folder, part.c_str(), target, sizeof target - 1);
        if (n <= 0) {
          why = "\"" + walked + "/" + part + "\" is a symbolic link, which is not followed";
          error = ELOOP;
          break;
        }
        const std::string to(target, size_t(n));
        pending = (to[0] == '/' ? to : walked + "/" + to) + rest;
        again = true;
        break;
      }
      const int next = ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next == -1 || fstat(next, &info) != 0) {
        why = "\"" + walked + "/" + part + "\": " + strerror(error = errno);
        if (error == ENOTDIR || error == ELOOP) why = "\"" + walked + "/" + part + "\": it is not a folder";
        if (next != -1) ::close(next);
        break;
      }
      walked += "/" + part;
      if (const char* refusal = PrivateWayRefusal(info, inOwn)) {
        why = "\"" + walked + "\": " + refusal;
        error = EACCES;
        ::close(next);
        break;
      }
      inOwn = inOwn || info.st_uid == geteuid();
      // The private folder itself is the user's own, and only the user's:
      // nobody else may list it either. (Its way is checked: its name
      // holds the folder opened.)
      if (i + 1 == last) {
        if (info.st_uid != geteuid()) {
          why = "\"" + walked + "\": it belongs to another user";
          error = EACCES;
        } else if ((info.st_mode & 077) != 0 && fchmodat(folder, part.c_str(), 0700, 0) != 0) {
          why = "\"" + walked + "\" cannot be made private: " + strerror(error = errno);
        }
      }
      ::close(folder);
      folder = next;
    }
    if (!again) break;
    if (++restarts > 40) {
      why = "too many links or \"..\" on the way";
      error = ELOOP;
    }
  }
  if (error) {
    if (folder != -1) ::close(folder);
    walked.clear();
    if (reason) *reason = why;
    errno = error;
    return -1;
  }
  if (walked.empty()) walked = "/";
  if (reason) reason->clear();
  return folder;
}
