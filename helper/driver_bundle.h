// The driver bundle as the helper handles it: read, copied, checked and
// removed through descriptors only, so that no name is looked up twice and
// no link is followed.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/os/secure_path.h"

// The "CFBundleVersion" of the bundle folder open at bundle (its
// Contents/Info.plist, reached without following links); "0" when it has
// none or the list cannot be read (also when reader, given, could not read
// it itself).
std::string LVADReadBundleVersion(int bundle, const LPathUser* reader = nullptr);

// Copies the bundle folder open at from into a new folder name inside the
// folder open at into. Only folders and regular files are copied, each
// owned by root or owner and not writable by group or others when it is read; a
// link or any other kind of file refuses the whole copy (false, the reason
// in why; what was copied stays for the caller to remove). Every user's
// audio host reads the copy: folders get 0755, files 0755 when the source
// has an execute bit, else 0644. With reader, every folder and file copied
// must be one reader could read itself; one it could not refuses the copy.
[[nodiscard]] bool LVADCopyBundle(int from, int into, const char* name, uid_t owner, std::string& why,
                                  const LPathUser* reader = nullptr);

// Checks a staged bundle folder: folders and regular files only, each owned
// by root or owner and not writable by group or others, and the library
// (kLVADDriverLibraryPath) a regular file whose SHA-256, in lower-case hex,
// is digest.
bool LVADCheckStagedBundle(int bundle, uid_t owner, const std::string& digest, std::string& why);

// The SHA-256 of the regular file at the relative path under the folder
// open at folder, reached without following links; empty when it cannot be
// read.
std::string LVADDigestFile(int folder, const char* path);

// Removes name (a file, or a folder with everything in it) from the folder
// open at parent without following links; true when it is gone.
[[nodiscard]] bool LVADRemoveTree(int parent, const char* name);
