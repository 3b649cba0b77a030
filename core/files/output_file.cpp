#include "core/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

int LOpenOutputFile(const char* path, int flags, unsigned mode) {
  if (!path || !path[0]) {
    errno = ENOENT;
    return -1;
  }
  return ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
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
  if (error == ELOOP && path && lstat(path, &info) == 0 && S_ISLNK(info.st_mode))
    return "it is a symbolic link, which is not followed";
  return strerror(error);
}

std::string LFileDescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
