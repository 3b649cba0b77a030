// The recordings left for a later start to repair, kept in the user's
// settings one record each (several may be pending), until the file reads
// or the user gives it up: "RecordingRepairs/<id>/Path", ".../Cause",
// ".../Reason", ".../Tries" (the repairs begun and never ended: a crash
// or a kill during one) and ".../Identity" (the file's device, inode and
// birth time). A recording's record is made when it starts, its file's
// identity added once the file is there, and settled at its stop: removed
// when its file is complete, kept with the cause (and the identity the
// file has then) when its writer left the file for the repair. A file the
// user renamed in its folder is found again by its identity.
//
// The keys of earlier versions ("Settings"/"RecordingStarted" = "1" with
// "LatestRecording") still name the latest recording while it is written
// and when its stop left it for the repair; a start turns such a mark that
// no record names into a record of its own (LAdoptRecordingMark).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum LPendingRepairCause : int {
  kLPendingRecording = 0,   // being recorded (the program did not end it)
  kLPendingDiskFull = 1,    // its stop found the disk full
  kLPendingUnfinished = 2,  // its stop could not complete the file
};

// What tells a file from another whatever its name: inode 0 when not
// known; bornNs 0 when the file system does not keep a birth time.
struct LFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t bornNs = 0;
};

struct LPendingRepair {
  std::string id;
  std::string path;
  int cause = kLPendingRecording;
  std::string reason;  // what the stop or the last repair reported
  int tries = 0;       // repairs begun and never ended
  LFileIdentity identity;
};

// Every record with a path, in the order they were made.
std::vector<LPendingRepair> LReadPendingRepairs();
// Makes the record of a recording being written at path; its id ("" when
// it could not be stored).
std::string LAddPendingRepair(const std::string& path);
// Rewrites what a record says (its path and identity stay).
bool LUpdatePendingRepair(const LPendingRepair& entry);
// Adds the identity of the regular file at path now (no link followed) to
// record id; false when there is no such file (yet) or it cannot be stored.
[[nodiscard]] bool LKeepPendingRepairIdentity(const std::string& id, const std::string& path);
// The identity of the regular file at path (no link followed); inode 0
// when there is none.
LFileIdentity LReadFileIdentity(const std::string& path);
// Where the record's recording is now: its path while a regular file is
// there (unless the identity is known, that file is another and the
// recording is found under another name); else the file of its identity
// under another name in its folder (the inode, and the birth time where
// the file system keeps one, else the device too); "" when neither.
std::string LLocatePendingRecording(const LPendingRepair& entry);
// Removes a record.
bool LRemovePendingRepair(const std::string& id);
// Turns the mark of an earlier version, or one a record does not name,
// into a record, and resets the mark ("RecordingStarted" "0",
// "LatestRecording" "").
void LAdoptRecordingMark();
// Whether the disk of the recording at path has less free room than the
// file (what a completed copy of it may need) or less than 1 MiB.
bool LIsDiskFullFor(const std::string& path);
// Whether a start would have a repair to offer (a record, or a mark).
bool LHasPendingRepairs();
