// The recordings list's view of "recordings.log": the log's own reader and
// its locked writer in the program's data folder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/library/recordings_panel.h"
#include "app/main/recordings_log.h"

// Joins the panel's log store to the log functions. The path is looked up anew in each call, and
// an empty one counts as failure.
class MovraRecordingsLogFile : public MovraRecordingsLogStore {
 public:
  // Longest wait for the log's lock, 10 seconds, handed to both writers; Load takes no such limit.
  static constexpr unsigned kLockWaitMs = 10000;
  bool Load(std::vector<MovraLogEntry>& entries) override {
    char path[260] = {};
    LRecordingsLogGetPath(path);
    std::vector<LRecordingsLogEntry> read;
    // The caller's list is cleared only after a successful read, so a failure leaves it as it was.
    if (!path[0] || !LRecordingsLogRead(path, read)) return false;
    entries.clear();
    for (const LRecordingsLogEntry& e : read) entries.push_back({e.fileName, e.fileTime, e.device, e.duration});
    return true;
  }
  bool Remove(const char* file, bool* removed) override {
    char path[260] = {};
    LRecordingsLogGetPath(path);
    std::string error;
    // With an empty path the writer is not called, so removed stays untouched and the message
    // below ends without a reason.
    if (path[0] && LRecordingsLogRemove(path, file, kLockWaitMs, removed, &error)) return true;
    fprintf(stderr, "movra: recordings.log unchanged: %s\n", error.c_str());
    return false;
  }
  bool Replace(const char* oldFile, const MovraLogEntry& entry) override {
    char path[260] = {};
    LRecordingsLogGetPath(path);
    std::string error;
    if (path[0] && LRecordingsLogReplace(path, oldFile, {entry.fileName, entry.fileTime, entry.device, entry.duration},
                                         kLockWaitMs, &error))
      return true;
    fprintf(stderr, "movra: recordings.log unchanged: %s\n", error.c_str());
    return false;
  }
};
