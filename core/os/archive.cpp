#include "core/os/archive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/files/file.h"
#include "core/text/utf.h"
#include "core/threads/child_process.h"

namespace {

// One entry of the central directory.
struct ZipEntry {
  std::string name;
  std::string unicodeName;  // the UTF-8 path extra field, which unzip prefers
  bool symbolicLink = false;
};

uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const unsigned char* p) { return Read16(p) | static_cast<uint32_t>(Read16(p + 2)) << 16; }
uint64_t Read64(const unsigned char* p) { return Read32(p) | static_cast<uint64_t>(Read32(p + 4)) << 32; }

bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads the central directory (with its ZIP64 forms). False when the
// archive has no readable directory.
bool ReadCentralDirectory(int fd, std::vector<ZipEntry>& entries) {
  entries.clear();
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 22) return false;
  const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
  // The end record: 22 bytes and a comment of up to 65535 bytes.
  const uint64_t tailSize = fileSize < 22 + 65535 ? fileSize : 22 + 65535;
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(fd, fileSize - tailSize, tail.data(), tailSize)) return false;
  int64_t end = -1;
  for (int64_t i = static_cast<int64_t>(tailSize) - 22; i >= 0; i--) {
    if (Read32(&tail[i]) == 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) return false;
  const unsigned char* record = &tail[end];
  uint64_t count = Read16(record + 10);
  uint64_t size = Read32(record + 12);
  uint64_t offset = Read32(record + 16);
  const uint64_t endOffset = fileSize - tailSize + static_cast<uint64_t>(end);
  if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    unsigned char locator[20], record64[56];
    if (endOffset < 20 || !ReadAt(fd, endOffset - 20, locator, 20) || Read32(locator) != 0x07064b50) return false;
    if (!ReadAt(fd, Read64(locator + 8), record64, 56) || Read32(record64) != 0x06064b50) return false;
    count = Read64(record64 + 32);
    size = Read64(record64 + 40);
    offset = Read64(record64 + 48);
  }
  if (offset > fileSize || size > fileSize - offset) return false;
  std::vector<unsigned char> directory(size);
  if (size && !ReadAt(fd, offset, directory.data(), size)) return false;
  uint64_t at = 0;
  for (uint64_t k = 0; k < count; k++) {
    if (size - at < 46 || Read32(&directory[at]) != 0x02014b50) return false;
    const unsigned char* header = &directory[at];
    const uint32_t nameLength = Read16(header + 28);
    const uint32_t extraLength = Read16(header + 30);
    const uint32_t commentLength = Read16(header + 32);
    const uint32_t external = Read32(header + 38);
    if (size - at - 46 < static_cast<uint64_t>(nameLength) + extraLength + commentLength) return false;
    ZipEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(header + 46), nameLength);
    // The upper half of the external attributes is a Unix mode whatever
    // system the entry says made it: unzip makes a link of such an entry
    // for several of them, so every one that says "link" is one.
    entry.symbolicLink = ((external >> 16) & S_IFMT) == S_IFLNK;
    const unsigned char* extra = header + 46 + nameLength;
    for (uint32_t e = 0; e + 4 <= extraLength;) {
      const uint16_t id = Read16(extra + e);
      const uint16_t length = Read16(extra + e + 2);
      if (e + 4 + length > extraLength) break;
      if (id == 0x7075 && length >= 5)
        entry.unicodeName.assign(reinterpret_cast<const char*>(extra + e + 9), length - 5);
      e += 4 + length;
    }
    entries.push_back(std::move(entry));
    at += 46 + static_cast<uint64_t>(nameLength) + extraLength + commentLength;
  }
  return true;
}

// The names unzip itself lists for the archive (one a line, control
// characters shown as "^X"); false when it cannot list it.
bool ListWithUnzip(int archiveFd, std::vector<std::string>& names) {
  names.clear();
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  const char* argv[] = {"unzip", "-Z1", "/dev/stdin", nullptr};
  const pid_t pid = LSpawnProcess(argv, archiveFd, output[1]);
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    return false;
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(output[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(output[0]);
  int code = -1;
  if (!LWaitProcess(pid, &code) || code != 0) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// The first existing part of folder/name (the folders on the way and the
// entry itself) that is a symbolic link; empty when there is none.
// separators: "/" for the name as the file system reads it, "/\\" for
// unzip's reading of a name with backslashes as folders too.
std::string LinkOnPath(const std::string& folder, const std::string& name, const char* separators) {
  std::string path = folder;
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find_first_of(separators, start);
    if (end == std::string::npos) end = name.size();
    if (end > start) {
      const std::string component = name.substr(start, end - start);
      if (component != ".") {
        path += '/';
        path += component;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return "";  // nothing further exists below a missing part
        if (S_ISLNK(info.st_mode)) return path;
      }
    }
    start = end + 1;
  }
  return "";
}

// True when no existing part of folder/name is a symbolic link.
bool PathAvoidsLinks(const std::string& folder, const std::string& name) {
  return LinkOnPath(folder, name, "/\\").empty();
}

// Removes the symbolic links that an entry's name reaches below folder;
// true when there was none. Run after unpacking: the check before it found
// no link on these paths, so any link now is one that the archive made.
bool RemoveLinksOnPath(const std::string& folder, const std::string& name) {
  bool none = true;
  for (const char* separators : {"/", "/\\"}) {
    for (std::string link = LinkOnPath(folder, name, separators); !link.empty();
         link = LinkOnPath(folder, name, separators)) {
      if (unlink(link.c_str()) != 0) return false;
      none = false;
    }
  }
  return none;
}

// Takes the write bits for group and others (and set-id bits) off an
// unpacked entry that is a file or a folder of its own (never through a
// link).
void ClampMode(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return;
  const mode_t mode = info.st_mode & 07777;
  const mode_t clamped = mode & ~static_cast<mode_t>(S_IWGRP | S_IWOTH | S_ISUID | S_ISGID);
  if (clamped != mode) chmod(path.c_str(), clamped);
}

}  // namespace

LStringListItem::LStringListItem(const char* value) { utf8strlcpy(text, value ? value : "", sizeof text); }

bool LZipEntryNameIsSafe(const char* name) {
  if (!name || !name[0]) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
    if (*p < 0x20 || *p == 0x7F) return false;
  // A drive letter ("C:") counts as absolute too.
  if (name[1] == ':') return false;
  const char* start = name;
  for (;;) {
    const char* end = start + strcspn(start, "/\\");
    if (end - start == 2 && start[0] == '.' && start[1] == '.') return false;
    if (!*end) break;
    start = end + 1;
  }
  return true;
}

LZipArchive::LZipArchive(const char* path, uint8_t modeValue) : mode(modeValue) {
  snprintf(archivePath, sizeof archivePath, "%s", path ? path : "");
  LFile::_GetFolderFromPath(archiveFolder, archivePath);
}

bool LZipArchive::ListEntries(LStringListTemplate<char>& names) {
  names.RemoveAll();
  const int fd = open(archivePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<ZipEntry> entries;
  const bool read = ReadCentralDirectory(fd, entries);
  close(fd);
  if (!read) return false;
  for (const ZipEntry& entry : entries) names.Add(entry.name.c_str());
  return true;
}

bool LZipArchive::ExtractAll(const char* folder) {
  if (!folder || !folder[0] || !archivePath[0]) return false;
  char unzip[260];
  LWhich(unzip, "unzip");
  if (!unzip[0]) return false;
  // The archive is handed to unzip as its standard input and named
  // "/dev/stdin", so that no character of its path is read as a wildcard
  // or an option.
  const int fd = open(archivePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool safe = true;
  std::vector<ZipEntry> entries;
  std::vector<std::string> listed;
  if (!ReadCentralDirectory(fd, entries) || !ListWithUnzip(fd, listed)) safe = false;
  for (const ZipEntry& entry : entries) {
    if (!safe) break;
    if (entry.symbolicLink || strlen(entry.name.c_str()) != entry.name.size() ||
        !LZipEntryNameIsSafe(entry.name.c_str()) ||
        (!entry.unicodeName.empty() && !LZipEntryNameIsSafe(entry.unicodeName.c_str())))
      safe = false;
  }
  // The names as unzip itself reads them must pass too.
  for (const std::string& name : listed) {
    if (!safe) break;
    if (!LZipEntryNameIsSafe(name.c_str()) || !PathAvoidsLinks(folder, name)) safe = false;
  }
  for (const ZipEntry& entry : entries) {
    if (!safe) break;
    if (!PathAvoidsLinks(folder, entry.name) ||
        (!entry.unicodeName.empty() && !PathAvoidsLinks(folder, entry.unicodeName)))
      safe = false;
  }
  if (!safe) {
    close(fd);
    return false;
  }
  const char* argv[] = {unzip, "-o", "-q", "/dev/stdin", "-d", folder, nullptr};
  const pid_t pid = LSpawnProcess(argv, fd, LProcessDevNull);
  close(fd);
  int code = -1;
  bool unpacked = pid > 0 && LWaitProcess(pid, &code) && code == 0;
  // What unzip left is walked again without following links: a link that
  // it made after all is removed and the archive counts as refused.
  std::vector<std::string> written = listed;
  for (const ZipEntry& entry : entries) {
    written.push_back(entry.name);
    if (!entry.unicodeName.empty()) written.push_back(entry.unicodeName);
  }
  for (const std::string& name : written)
    if (!RemoveLinksOnPath(folder, name)) unpacked = false;
  // unzip gives each entry the mode stored in the archive, whatever the
  // file-creation mask: nothing unpacked stays writable by others.
  for (const std::string& name : listed) ClampMode(folder, name);
  return unpacked;
}

bool LUnzipFile(const char* archivePath, const char* folder) {
  LZipArchive archive(archivePath, 0);
  return archive.ExtractAll(folder);
}
