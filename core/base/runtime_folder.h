// The per-user folder for sockets and other run-time files that another
// user must never be able to replace.
#pragma once

#include <cstddef>
#include <string>

// The user's home folder: $HOME when it is an absolute path, else the home
// the password database gives the effective user (when absolute). Empty
// when neither is: never a folder that other users share.
std::string LGetHomeFolder();

// True when folder is a folder (not a link) of the effective user that no
// one else can use: mode 0700 or narrower.
bool LIsPrivateFolder(const char* folder);

// The run-time folder into out (size bytes): $XDG_RUNTIME_DIR when it is an
// absolute path to a private folder (above); otherwise "movra-runtime" in
// this user's cache folder ($XDG_CACHE_HOME when absolute, else
// $HOME/.cache, else the account's home/.cache), made 0700 and used only
// while it is private and the cache folder is this user's and writable by
// no one else. Never a name in a folder that other users share: one of
// them could make it first. False, out empty, when neither is usable or the
// path does not fit.
bool LGetRuntimeFolder(char* out, size_t size);
