// Repair of a recording the program did not finish (killed, crashed, the
// power gone).
//
// A recording of the program's own MP4 and MOV writer, whose data are whole
// and lack only their index, is completed where it stands: its movie box is
// written after the last whole journaled sample (what follows that sample
// is overwritten or cut off) and the `mdat` header is set (the 64-bit size
// when the box needs one), as the writer's Finish writes them, so it needs
// the index's room, not a second copy. Before the file is written, a record
// appended to the journal and synced keeps all the completion overwrites or
// cuts off (the recording's old length, the 16 bytes before the media data,
// the bytes from the movie box's place to the old end: about the second
// after the last journaled sample); the file is then written, synced, cut
// after its movie box and read back as it is left. Whenever that fails
// (no room, a disk that fails, a file that does not read), the old bytes go
// back and the record leaves the journal: the recording and its journal are
// as they were. A completion killed on the way, or one whose old bytes could
// not go back (an overwrite that takes room on a copy-on-write disk), is
// put back by the next repair first, which then starts again. The journal
// goes only once the completed file reads. A recording whose journal ends
// long before its data (more than kLMP4JournalMaxUndo after the last
// journaled sample) is copied instead.
//
// Every other repair writes a temporary file beside the recording, created
// under a new unique name (".<name>.repairing.XXXXXX"), which replaces it
// only once it is complete, on disk and readable; the original is never
// written. The copy is written, synced and read back through the
// descriptor it was created with, never opened again by its name (in a
// shared folder another user may rename it away and put a pipe there).
// Such a repair needs about the recording's size of free room; without it,
// it waits for a later start (kLRepairLater), as does a completion in place
// whose index does not fit.
//
//   MP4, MOV (own writer)  completed in place from the recovery journal
//                           (mp4_recovery_journal.h): the movie box for the
//                           journaled samples the file holds whole (those of
//                           a track that go on after the other track's end
//                           left out of it, their bytes where they lie); a
//                           copy as below when the file may not be written
//   M2TS (BDAV)            cut to the whole 192-byte packets its journal
//                           (m2ts_recovery_journal.h) proves, padded to an
//                           aligned unit, the clip information rewritten
//   AVI                    the chunks of its `movi` lists (avi_scan.h)
//                           written again by the AVI writer, which adds
//                           idx1, the OpenDML indexes and the sizes
//   other FFmpeg formats   remuxed through libavformat into a new file
//                           (index and duration written)
//
// Whenever it handles a recording, the repair removes the copies that a
// killed repair or a killed end of a fragmented movie left beside it
// (".<name>.repairing.XXXXXX", ".<name>.finishing.XXXXXX"): regular files
// of the user's own with no other name, never through a link; anything else
// at such a name stays.
#pragma once

#include <cstdint>
#include <string>

#include "media/encode/avi_writer.h"
#include "media/encode/clip_info.h"

class LProcessInterface;

enum LRecordingRepairStatus : int {
  kLRepairRecovered = 0,  // repaired: durationMs of it kept
  kLRepairIntact = 1,     // readable as it was: nothing written
  // The recording cannot be recovered (its data or journal are bad, or it
  // is not the user's to repair): the file is as it was.
  kLRepairFailed = 2,
  kLRepairCancelled = 3,  // stopped through the job: the file is as it was
  // It cannot run now, for a reason a later start may not have, which
  // reason says: the disk lacks neededBytes of room; or, neededBytes 0, the
  // disk was mounted read-only after an error (EROFS), failed with an
  // input/output error (EIO), or a read-back gave up at the opening's limits
  // (a medium that stalled, an opening that went on too long: not bad
  // data). The file is as it was (or, where a completion's old bytes could
  // not go back yet, its journal keeps them for the next repair), and is
  // tried again.
  kLRepairLater = 4,
};

struct LRecordingRepairResult {
  int status = kLRepairFailed;
  int64_t durationMs = 0;
  std::string reason;  // why it failed, or why it has to wait
  // kLRepairLater for want of room: the free bytes the repair needs.
  int64_t neededBytes = 0;
  // An M2TS stream's clip information, written beside it once the copy
  // took its place.
  LClipInfoInput clip;
  bool hasClip = false;
};

// Repairs the recording at path. job (may be null) gets the progress and
// may stop the repair (a completion in place is stopped only before it
// writes). writtenAs: the path the recording was written under, when the
// user has renamed or moved it since (null: path); its journal and the
// copies a killed stop left are named after that one. The recording and its
// journal (the first of the journal's names beside writtenAs that holds a
// file of the user's own, else its place in the user's private folder for
// writtenAs: durable_output.h) are each opened once, as what the program
// wrote is opened (LOpenOwnFileForReading: no link followed, no wait on a
// named pipe): a missing file fails, and so does a name that holds anything
// but a regular file of the user's own. Without the room it needs (the
// index's, or a copy's: about the recording's size, as fstatvfs tells, or a
// write of it found the disk full) it writes nothing, or puts back or
// removes what it wrote, and answers kLRepairLater with neededBytes; a disk
// that cannot be written or read now answers kLRepairLater too (above).
// Only while the recording's name still holds the file it completed does a
// completion in place answer kLRepairRecovered (in a folder others write
// into, the file may be renamed away and something else put at its name:
// kLRepairFailed, the completed file where it went); the journal is
// removed only while its name still holds the journal it read.
LRecordingRepairResult LRepairRecording(const char* path, LProcessInterface* job, const char* writtenAs = nullptr);

// Removes what the repair of a recording written under writtenAs would
// read or leave when the user gives the recording up: its recovery
// journals (the MP4, MOV and M2TS writers' alike, at every one of the
// names beside writtenAs and in the user's private folder) and the copies
// a killed repair or stop left beside it (".<name>.repairing.XXXXXX",
// ".<name>.finishing.XXXXXX"). Only regular files of the user's own with
// no other name go, judged without following a link; anything else at
// those names stays. True when no file of the user's own is left at them.
bool LRemoveRecordingJournal(const std::string& writtenAs);

// "m:ss" of a duration (minutes not limited, seconds cut down).
std::string LFormatRecoveredTime(int64_t ms);

// The parts, each writing its repaired copy to temp (created or
// truncated; a symbolic link at that name is refused, never followed); the
// copy is complete and synced when they return kLRepairRecovered. The
// caller moves it into place. They open the recording and the journal as
// LRepairRecording does. (LRepairMP4FromJournal copies, as the repair does
// when it cannot write the recording to complete it in place.)
LRecordingRepairResult LRepairMP4FromJournal(const std::string& path, const std::string& journal,
                                             const std::string& temp, LProcessInterface* job);
LRecordingRepairResult LRepairM2TSFromJournal(const std::string& path, const std::string& journal,
                                              const std::string& temp, LProcessInterface* job);
// limits: where the writer starts later parts (tests lower them).
LRecordingRepairResult LRepairAVIFromChunks(const std::string& path, const std::string& temp, LProcessInterface* job,
                                            const LAVIWriterLimits& limits = LAVIWriterLimits());
LRecordingRepairResult LRemuxRecording(const std::string& path, const std::string& temp, LProcessInterface* job);
// The duration of a file libavformat reads (streams found, a packet read);
// -1 when it cannot be read, or is not a regular file of the user's own.
int64_t LReadableDurationMs(const std::string& path);
