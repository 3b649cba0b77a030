// Zip archives: unpacking a downloaded archive into a folder with the unzip
// tool (an argument vector, never a shell), after a check of its listing.
#pragma once

#include <cstdint>

#include "core/base/string_list.h"

// An item of a singly linked list that holds one text of 260 bytes
// (pasteboard file names, effect names, URL paths, category lists).
struct LStringListItem {
  LStringListItem* next = nullptr;
  char text[260] = {};

  // next cleared, text copied and cut at 259 bytes on a character boundary.
  explicit LStringListItem(const char* text);
};

// An archive made from an archive path. Only the path is used for
// extraction.
class LZipArchive {
 public:
  explicit LZipArchive(const char* archivePath, uint8_t mode = 0);
  LZipArchive(const LZipArchive&) = delete;
  LZipArchive& operator=(const LZipArchive&) = delete;

  // Unpacks every entry into folder (created when missing), replacing
  // files that exist. Before anything is written the listing is checked:
  // an archive with an entry that would land outside the folder (an
  // absolute name, a ".." component, a symbolic link (any entry whose
  // external attributes hold a Unix link mode, whatever system the entry
  // says made it), or a path through a symbolic link that already exists
  // in the folder), or with a name that holds a control character, is
  // refused and nothing is unpacked. After unpacking, the path of every
  // entry is walked again without following links: a link found there is
  // removed and the answer is false. False when refused, when unzip is
  // missing or the archive is damaged, or when unzip reports anything but
  // success. Whatever the archive's modes say,
  // no unpacked file or folder is left writable by group or others, nor
  // set-user-id or set-group-id.
  bool ExtractAll(const char* folder);
  // The names of the entries in the archive's central directory, in
  // order; false when the archive cannot be read as a zip archive.
  bool ListEntries(LStringListTemplate<char>& names);

  const char* GetArchivePath() const { return archivePath; }
  uint8_t GetMode() const { return mode; }

 private:
  char archivePath[260] = {};
  char archiveFolder[260] = {};  // the folder that holds the archive
  uint8_t mode = 0;
};

// Builds an LZipArchive for the path and unpacks it into folder; true when
// that succeeded.
bool LUnzipFile(const char* archivePath, const char* folder);

// True when an entry name is safe to unpack: not empty, no control
// character, not absolute, no ".." component ('/' and '\\' both separate).
bool LZipEntryNameIsSafe(const char* name);
