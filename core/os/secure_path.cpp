#include "core/os/secure_path.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The access ACL's form in its extended attribute: a version, then entries
// of a tag, the permission bits (r 4, w 2, x 1) and an id.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUserObject = 0x01, kAclUser = 0x02, kAclGroupObject = 0x04, kAclGroup = 0x08,
                   kAclMask = 0x10, kAclOther = 0x20;
struct AclEntry {
  uint16_t tag;
  uint16_t permissions;
  uint32_t id;
};

bool InGroups(const LPathUser& user, gid_t gid) {
  return user.gid == gid || std::find(user.groups.begin(), user.groups.end(), gid) != user.groups.end();
}

// The permission bits (rwx as 4 2 1) user has by the ACL entries, the way
// the kernel walks them: the owner, a named user (within the mask), the
// groups (within the mask: any one that grants all of wanted), else
// others. False when the ACL does not read as one.
bool AclPermissions(const std::vector<AclEntry>& entries, const struct stat& st, const LPathUser& user, int wanted,
                    int& granted) {
  uint16_t mask = 7, other = 0;
  bool haveMask = false, haveOther = false;
  for (const AclEntry& e : entries) {
    if (e.tag == kAclMask) {
      mask = e.permissions;
      haveMask = true;
    } else if (e.tag == kAclOther) {
      other = e.permissions;
      haveOther = true;
    }
  }
  if (!haveOther) return false;
  if (user.uid == st.st_uid) {
    for (const AclEntry& e : entries) {
      if (e.tag != kAclUserObject) continue;
      granted = e.permissions & 7;
      return true;
    }
    return false;
  }
  for (const AclEntry& e : entries) {
    if (e.tag != kAclUser || e.id != user.uid) continue;
    granted = e.permissions & mask & 7;
    return true;
  }
  bool inAGroup = false;
  for (const AclEntry& e : entries) {
    const bool matches = (e.tag == kAclGroupObject && InGroups(user, st.st_gid)) ||
                         (e.tag == kAclGroup && InGroups(user, static_cast<gid_t>(e.id)));
    if (!matches) continue;
    inAGroup = true;
    const int bits = e.permissions & (haveMask ? mask : 7) & 7;
    if ((bits & wanted) == wanted) {
      granted = bits;
      return true;
    }
  }
  granted = inAGroup ? 0 : other & 7;
  return true;
}

}  // namespace

bool LMayAccess(int fd, const LPathUser& user, int mask) {
  if (user.uid == 0) return true;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const int wanted = ((mask & R_OK) ? 4 : 0) | ((mask & W_OK) ? 2 : 0) | ((mask & X_OK) ? 1 : 0);
  int granted = 0;
  // An access ACL, when the file has one, decides; else the mode bits.
  uint8_t buffer[4 + 32 * 8 * 8];
  const ssize_t size = fgetxattr(fd, "system.posix_acl_access", buffer, sizeof(buffer));
  bool fromAcl = false;
  if (size >= 4 && (size - 4) % 8 == 0) {
    uint32_t version;
    memcpy(&version, buffer, 4);
    std::vector<AclEntry> entries(static_cast<size_t>(size - 4) / 8);
    for (size_t i = 0; i < entries.size(); i++) {
      memcpy(&entries[i].tag, buffer + 4 + i * 8, 2);
      memcpy(&entries[i].permissions, buffer + 6 + i * 8, 2);
      memcpy(&entries[i].id, buffer + 8 + i * 8, 4);
    }
    fromAcl = version == kAclVersion && AclPermissions(entries, st, user, wanted, granted);
    if (!fromAcl) return false;  // an ACL that cannot be read grants nothing
  } else if (size >= 0 || errno == ERANGE) {
    return false;
  }
  if (!fromAcl) {
    if (user.uid == st.st_uid)
      granted = (st.st_mode >> 6) & 7;
    else if (InGroups(user, st.st_gid))
      granted = (st.st_mode >> 3) & 7;
    else
      granted = st.st_mode & 7;
  }
  return (granted & wanted) == wanted;
}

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

int LOpenSecurePath(const char* path, uid_t owner, bool folder, std::string& why, const LPathUser* reader) {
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
    // Nothing is looked up in a folder the reader could not search itself:
    // what is there is not the reader's to learn.
    if (reader && !LMayAccess(fd, *reader, X_OK)) {
      why = shown + " is not reachable by user " + std::to_string(reader->uid);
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
  if (reader && !LMayAccess(fd, *reader, folder ? R_OK | X_OK : R_OK)) {
    why = shown + " is not reachable by user " + std::to_string(reader->uid);
    close(fd);
    return -1;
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
