// Opening a path that no other user can change under us: from "/" one
// component at a time, never through a symbolic link, and only through
// folders that nobody but root and the given owner can write.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The ids a process's access to a file is checked with: who a path is
// opened for when another process asked for it.
struct LPathUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // the supplementary groups
};

// Whether user may do what mask asks (R_OK, W_OK and X_OK or'd together)
// with the file or folder open at fd, as the kernel's own check answers
// for that user: the owner, group and other bits, or the entries of the
// file's access ACL when it has one. User id 0 may do everything.
bool LMayAccess(int fd, const LPathUser& user, int mask);

// Opens the absolute path (a folder when folder is true, else a regular
// file) from "/" component by component with O_NOFOLLOW. Every folder on
// the way and the path itself must be owned by root or by owner and not
// writable by group or others; a folder on the way (not the path itself)
// owned by root with the sticky bit, like /tmp, may be writable by all,
// since nobody else can rename or remove what it holds. "." and ".." are
// refused. Answers a close-on-exec descriptor, or -1 with the reason in why.
// With reader, only what reader could reach itself is looked at: every
// folder on the way must be searchable by reader before a name is looked
// up in it, and the path itself readable by reader (and searchable, for a
// folder); otherwise -1, as for a path that does not exist, so that the
// answer tells reader nothing about folders closed to it.
int LOpenSecurePath(const char* path, uid_t owner, bool folder, std::string& why, const LPathUser* reader = nullptr);
