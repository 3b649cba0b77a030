// The recordings left for a later start to repair, kept in the user's
// settings one record each (several may be pending), until the file reads
// or the user gives it up: "RecordingRepairs/<id>/Path", ".../Cause",
// ".../Reason" and ".../Tries" (the repairs begun and never ended: a crash
// or a kill during one). A recording's record is made when it starts and
// settled at its stop: removed when its file is complete, kept with the
// cause when its writer left the file for the repair.
//
// The keys of earlier versions ("Settings"/"RecordingStarted" = "1" with
// "LatestRecording") still name the latest recording while it is written
// and when its stop left it for the repair; a start turns such a mark that
// no record names into a record of its own (LAdoptRecordingMark).
#pragma once

#include <string>
#include <vector>

enum LPendingRepairCause : int {
  kLPendingRecording = 0,   // being recorded (the program did not end it)
  kLPendingDiskFull = 1,    // its stop found the disk full
  kLPendingUnfinished = 2,  // its stop could not complete the file
};

struct LPendingRepair {
  std::string id;
  std::string path;
  int cause = kLPendingRecording;
  std::string reason;  // what the stop or the last repair reported
  int tries = 0;       // repairs begun and never ended
};

// Every record with a path, in the order they were made.
std::vector<LPendingRepair> LReadPendingRepairs();
// Makes the record of a recording being written at path; its id ("" when
// it could not be stored).
std::string LAddPendingRepair(const std::string& path);
// Rewrites what a record says (its path stays).
bool LUpdatePendingRepair(const LPendingRepair& entry);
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
