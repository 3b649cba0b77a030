#include "core/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
int OpenTaken(const char* path, int flags) {
  const int fd = ::open(path, (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

int LOpenOutputFile(const char* path, int flags, unsigned mode) {
  if (!path || !path[0]) {
    errno = ENOENT;
    return -1;
  }
  if (!(flags & O_CREAT)) return OpenTaken(path, flags);
  // A name that is removed between the two opens is created at the next try.
  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(path, flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd != -1 || errno != EEXIST || (flags & O_EXCL)) return fd;
    const int taken = OpenTaken(path, flags);
    if (taken != -1 || errno != ENOENT || attempt == 3) return taken;
  }
}

int LOpenOwnFileForReading(const char* path) {
  if (!path || !path[0]) {
    errno = ENOENT;
    return -1;
  }
  const int fd = OpenTaken(path, O_RDONLY);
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
