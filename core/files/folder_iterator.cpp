// Folder iteration with a wildcard pattern.
#include "core/files/file.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

LFile::FolderIterator::FolderIterator() = default;

LFile::FolderIterator::FolderIterator(const char* path) { Open(path); }

LFile::FolderIterator::FolderIterator(const char* folderPath, const char* wildcard) {
  Open(folderPath, wildcard);
}

LFile::FolderIterator::~FolderIterator() { Close(); }

void LFile::FolderIterator::Close() {
  if (dir) closedir(dir);
  dir = nullptr;
  // The entry belongs to the directory stream and is invalid once that is closed.
  entry = nullptr;
}

// The path of a regular file is split, and its name becomes the pattern: "/a/clip.mp4" opens "/a"
// with "clip.mp4". Anything else is tried as a folder with "*".
bool LFile::FolderIterator::Open(const char* path) {
  if (path == nullptr || strlen(path) > 259) {
    Close();
    folder[0] = 0;
    return false;
  }
  struct stat info;
  if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) {
    char parent[260], name[260];
    LFile::_GetFolderFromPath(parent, path);
    LFile::_GetFileFromPath(name, path);
    return Open(parent, name);
  }
  return Open(path, "*");
}

bool LFile::FolderIterator::Open(const char* folderPath, const char* wildcard) {
  Close();
  if (folderPath == nullptr || strlen(folderPath) > 259) {
    folder[0] = 0;
    return false;
  }
  if (wildcard == nullptr) wildcard = "*";
  // The arguments may point into folder or pattern themselves, so both are copied out before
  // either member is overwritten.
  char folderCopy[260], patternCopy[260];
  snprintf(folderCopy, sizeof folderCopy, "%s", folderPath);
  snprintf(patternCopy, sizeof patternCopy, "%s", wildcard);
  memcpy(folder, folderCopy, sizeof folder);
  memcpy(pattern, patternCopy, sizeof pattern);
  struct stat info;
  if (!LFolderExists(folder) || stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  dir = opendir(folder);
  if (dir == nullptr) return false;
  // Moves to the first match. A folder without one answers false, with the stream closed again by
  // _GetNextFile.
  return Next();
}

bool LFile::FolderIterator::_GetNextFile() {
  if (dir == nullptr) return false;
  // readdir on one stream from one thread is safe and replaces readdir_r.
  entry = readdir(dir);
  if (entry == nullptr) {
    Close();
    return false;
  }
  return true;
}

bool LFile::FolderIterator::Next() {
  while (_GetNextFile())
    if (_Matches(entry->d_name)) return true;
  return false;
}

bool LFile::FolderIterator::IsDotFolderOrMetadata(const char* name) const {
  // The last test compares only a prefix, so "__MACOSX_old" is skipped too.
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strncmp(name, "__MACOSX", 8) == 0;
}

bool LFile::FolderIterator::_Matches(const char* name) const {
  if (IsDotFolderOrMetadata(name)) return false;
  char lowerPattern[260], lowerName[260];
  size_t i = 0;
  // Both sides are lowered for ASCII letters only; other bytes, such as those of UTF-8 sequences,
  // compare exactly.
  for (; pattern[i] && i < 259; i++)
    lowerPattern[i] = (pattern[i] >= 'A' && pattern[i] <= 'Z') ? char(pattern[i] + 32) : pattern[i];
  lowerPattern[i] = 0;
  for (i = 0; name[i] && i < 259; i++)
    lowerName[i] = (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] + 32) : name[i];
  lowerName[i] = 0;
  return LWildcardMatch(lowerPattern, lowerName);
}

// Lets "." and ".." through as well, so a caller that recurses must skip them.
bool LFile::FolderIteratorAllFiles::_Matches(const char*) const { return true; }

bool LFile::FolderIterator::GetPath(char* out) const {
  const char* name = GetName();
  size_t folderLength = strlen(folder);
  bool separator = folderLength > 0 && folder[folderLength - 1] != '/' && folder[folderLength - 1] != '\\';
  LFile::_MakeFilePath(out, folder, name, "");
  // False means the joined path exceeds 259 bytes and out must not be used: a 258-byte folder, a
  // separator and a one-byte name make 260.
  return folderLength + (separator ? 1 : 0) + strlen(name) <= 259;
}

bool LFile::FolderIterator::IsFolder() const {
  if (entry == nullptr) return false;
  char path[260];
  if (!GetPath(path)) return false;
  struct stat info;
  // lstat does not follow links, so a link to a folder is not a folder here and tree walks do not
  // descend through it.
  return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
