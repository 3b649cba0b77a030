// "recordings.log": the list of finished recordings in the program's data
// folder, read by the recordings list. The file is a sequence of top-level
// XML elements without a root or a declaration; each recording is
//
//   <Recording><FileName>path</FileName>
//   <FileTime>2026-01-02 03:04:05</FileTime>
//   <Device>Screen</Device>
//   <Duration>00:00:03.250</Duration>
//   </Recording>
//
// (an empty text gives an empty-element tag with no line break after it).
// Readers take the elements by name and ignore everything else; the writer
// keeps any other top-level element when it rewrites the file.
//
// Writers of every process take one exclusive lock ("recordings.log.lock"
// beside the file) across the read, the change and the write, waiting for
// it up to a time-out. The new list goes to a temporary file that is
// synced and renamed over the old one, so a write that fails (a full disk)
// leaves the old list whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LRecordingsLogEntry {
  std::string fileName;
  std::string fileTime;
  std::string device;
  std::string duration;
};

// "<data folder>/recordings.log" (out: 260 bytes).
void LRecordingsLogGetPath(char* out);

// "%.2d:%.2d:%.2d.%.3d": hours, minutes, seconds and milliseconds of ms
// (out: 32 bytes; hours may take more digits).
void LRecordingsLogFormatDuration(int64_t ms, char* out);
// The file's creation time (its change of birth; the modification time on
// file systems that keep none) in local time, "%.4d-%.2d-%.2d
// %.2d:%.2d:%.2d"; empty when the file cannot be examined (out: 32 bytes).
void LRecordingsLogFormatFileTime(const char* path, char* out);

// The entries of a log text, in file order (elements taken by name).
void LRecordingsLogParse(const char* text, std::vector<LRecordingsLogEntry>& entries);
// The entries of the log file; a missing file gives none and true, a file
// that cannot be read false.
bool LRecordingsLogRead(const char* logPath, std::vector<LRecordingsLogEntry>& entries);

// The text of the log after the change: the first Recording whose FileName
// equals entry.fileName byte for byte is removed, the entry is appended
// after every other element. False when the entry holds a character XML
// cannot carry.
bool LRecordingsLogChangeText(const char* oldText, const LRecordingsLogEntry& entry, std::string& newText);

// Adds the entry to the log file under the lock (waited for up to
// lockWaitMs). False when the lock could not be had in time, the old file
// cannot be read or the new one cannot be written completely; the old file
// is then unchanged. error (optional) gets the reason.
[[nodiscard]] bool LRecordingsLogAppend(const char* logPath, const LRecordingsLogEntry& entry, unsigned lockWaitMs,
                                        std::string* error = nullptr);

// The text of the log without the first Recording whose FileName equals
// fileName byte for byte (removed tells whether there was one).
bool LRecordingsLogRemoveText(const char* oldText, const char* fileName, std::string& newText, bool* removed);
// Removes the first entry of fileName from the log file under the lock; the
// file is rewritten only when there was one. False as for LRecordingsLogAppend.
[[nodiscard]] bool LRecordingsLogRemove(const char* logPath, const char* fileName, unsigned lockWaitMs,
                                        bool* removed = nullptr, std::string* error = nullptr);
// One change under the lock: the first entry of oldFileName goes and the
// entry is added as LRecordingsLogAppend adds it (a renamed recording).
[[nodiscard]] bool LRecordingsLogReplace(const char* logPath, const char* oldFileName, const LRecordingsLogEntry& entry,
                                         unsigned lockWaitMs, std::string* error = nullptr);
