#include "core/os/secure_path.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Whether nobody but root and owner can change what the folder or file
// open as fd holds; why names the part otherwise.
bool IsSafe(int fd, const std::string& shown, uid_t owner, bool last, bool folder, std::string& why) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = "cannot examine " + shown + ": " + strerror(errno);
    return false;
  }
  const bool isFolder = S_ISDIR(st.st_mode);
  if (last ? isFolder != folder || (!folder && !S_ISREG(st.st_mode)) : !isFolder) {
    why = shown + (folder || !last ? " is not a folder" : " is not a regular file");
    return false;
  }
  if (st.st_uid != 0 && st.st_uid != owner) {
    why = shown + " is owned by another user (" + std::to_string(st.st_uid) + ")";
    return false;
  }
  const bool stickyRootFolder = !last && isFolder && st.st_uid == 0 && (st.st_mode & S_ISVTX);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !stickyRootFolder) {
    why = shown + " is writable by other users";
    return false;
  }
  return true;
}

}  // namespace

int LOpenSecurePath(const char* path, uid_t owner, bool folder, std::string& why) {
  const std::string text = path ? path : "";
  if (text.empty() || text[0] != '/') {
    why = "not an absolute path: " + text;
    return -1;
  }
  int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot open /: ") + strerror(errno);
    return -1;
  }
  size_t at = 1;
  std::string shown = "/";
  bool last = text.find_first_not_of('/') == std::string::npos;
  if (!IsSafe(fd, shown, owner, last, folder, why)) {
    close(fd);
    return -1;
  }
  while (!last) {
    const size_t end = text.find('/', at);
    const std::string name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (name.empty()) continue;  // a doubled slash
    last = text.find_first_not_of('/', at) == std::string::npos;
    shown += (shown.back() == '/' ? "" : "/") + name;
    if (name == "." || name == "..") {
      why = "\".\" or \"..\" in " + text;
      close(fd);
      return -1;
    }
    // A file is opened only when it is a regular one (opening a device may
    // do something), without waiting (a FIFO put in its place would block),
    // and examined again once open. The folder holding it is safe already,
    // so what was seen is what is opened.
    if (last && !folder) {
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        why = shown + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a regular file");
        close(fd);
        return -1;
      }
    }
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last && !folder ? O_NONBLOCK : O_DIRECTORY);
    const int next = openat(fd, name.c_str(), flags);
    if (next < 0) {
      const int error = errno;
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        why = shown + " is a symbolic link";
      else
        why = "cannot open " + shown + ": " + strerror(error);
      close(fd);
      return -1;
    }
    close(fd);
    fd = next;
    if (!IsSafe(fd, shown, owner, last, folder, why)) {
      close(fd);
      return -1;
    }
  }
  if (!folder) {
    // Reads of the file wait for data as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      why = "cannot use " + text;
      close(fd);
      return -1;
    }
  }
  return fd;
}
