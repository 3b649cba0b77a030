// The total size of the files in a folder.
#pragma once

#include <cstdint>

// The sizes in bytes of the folder's entries ("." and ".." skipped): a file
// adds its size (0 when it cannot be read), a sub-folder adds its own total
// when withSubfolders is set and nothing otherwise. Symbolic links count as
// the file they name and are never followed into folders. 0 for a folder
// that cannot be opened.
int64_t LGetFolderSize(const char* folder, bool withSubfolders);
