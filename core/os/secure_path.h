// Opening a path that no other user can change under us: from "/" one
// component at a time, never through a symbolic link, and only through
// folders that nobody but root and the given owner can write.
#pragma once

#include <sys/types.h>

#include <string>

// Opens the absolute path (a folder when folder is true, else a regular
// file) from "/" component by component with O_NOFOLLOW. Every folder on
// the way and the path itself must be owned by root or by owner and not
// writable by group or others; a folder on the way (not the path itself)
// owned by root with the sticky bit, like /tmp, may be writable by all,
// since nobody else can rename or remove what it holds. "." and ".." are
// refused. Answers a close-on-exec descriptor, or -1 with the reason in why.
int LOpenSecurePath(const char* path, uid_t owner, bool folder, std::string& why);
