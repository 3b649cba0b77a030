// The per-user folder for sockets and other run-time files that another
// user must never be able to replace.
#pragma once

#include <cstddef>

// True when folder is a folder (not a link) of the effective user that no
// one else can use: mode 0700 or narrower.
bool LIsPrivateFolder(const char* folder);

// The run-time folder into out (size bytes): $XDG_RUNTIME_DIR when it is an
// absolute path to a private folder (above); otherwise this user's own
// "movra-runtime-<uid>" in $TMPDIR (else /tmp), made 0700 and used only while
// it is still ours and private. False, out empty, when neither is usable or
// the path does not fit.
bool LGetRuntimeFolder(char* out, size_t size);
