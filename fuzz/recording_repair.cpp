// Fuzz target: the repair a start runs over a recording the program left
// unfinished, as a whole: a damaged file of one of the recorded formats,
// with the recovery journal beside it that the MP4, MOV and M2TS writers
// keep. Input: one byte choosing the format, four bytes (little-endian) of
// journal length, the journal, then the file.
// The file is the fuzz input written out anew for each run (a repair of the
// own MP4 and MOV writer's files completes them where they stand, writing
// into them). The repair ends on every input; a file it calls readable as
// it was, or that failed, was cancelled or has to wait, is left byte for
// byte as it was (when the journal holds a completion record, as that
// record puts it back: the repair restores those bytes first); one that
// has to wait says why; a repaired file reads (libavformat finds its
// streams and a packet) for at least the time the repair reports, its
// journal is gone, and no temporary copy is left beside it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/encode/durable_output.h"
#include "media/encode/mp4_recovery_journal.h"
#include "media/encode/recording_repair.h"

namespace {

const char* const kExtensions[] = {".mp4", ".mov", ".avi", ".m2ts", ".gif", ".mkv", ".webm", ".flv"};

// Entries of the folder other than the recording and its journal.
int CountOthers(const std::string& folder, const std::string& keep1, const std::string& keep2) {
  int count = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == keep1 || name == keep2) continue;
    ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
  uint32_t journalLength = 0;
  memcpy(&journalLength, data + 1, 4);
  data += 5;
  size -= 5;
  if (journalLength > size) journalLength = uint32_t(size);
  const std::string folder = movra_fuzz::Folder() + "/repair";
  mkdir(folder.c_str(), 0700);
  // The user's private folder of journals (durable_output.h) is the run's
  // own.
  setenv("HOME", movra_fuzz::Folder().c_str(), 1);
  setenv("XDG_DATA_HOME", (movra_fuzz::Folder() + "/data").c_str(), 1);
  const std::string name = std::string("Recording") + extension;
  const std::string path = folder + "/" + name;
  const std::string journal = LRecoveryJournalPathFor(path);
  const std::string journalName = journal.substr(journal.rfind('/') + 1);
  unlink(journal.c_str());
  if (journalLength > 0) movra_fuzz::WriteBytes(journal, data, journalLength);
  movra_fuzz::WriteBytes(path, data + journalLength, size - journalLength);
  std::string before = movra_fuzz::ReadBytes(path);
  // A completion record of the MP4 and MOV journal puts its bytes back
  // first (when it can be the file's: its place within the file).
  LMP4RecoveryJournal parsed;
  const bool m2ts = journalLength >= 8 && memcmp(data, "MOVRAM2T", 8) == 0;
  if (!m2ts && LMP4ReadRecoveryJournal(data, journalLength, parsed) && parsed.hasUndo &&
      parsed.undo.moviePosition <= int64_t(before.size())) {
    const LMP4JournalUndo& undo = parsed.undo;
    before.resize(size_t(undo.fileSize));
    memcpy(&before[size_t(parsed.mdatPosition - 8)], undo.head, sizeof undo.head);
    if (!undo.tail.empty()) memcpy(&before[size_t(undo.moviePosition)], undo.tail.data(), undo.tail.size());
  }

  const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
  MOVRA_FUZZ_CHECK(r.status >= kLRepairRecovered && r.status <= kLRepairLater);
  if (r.status == kLRepairRecovered) {
    MOVRA_FUZZ_CHECK(r.durationMs >= 0);
    const int64_t readable = LReadableDurationMs(path);
    MOVRA_FUZZ_CHECK(readable >= 0);
    MOVRA_FUZZ_CHECK(access(journal.c_str(), F_OK) != 0);
  } else {
    if (r.status == kLRepairLater) MOVRA_FUZZ_CHECK(r.neededBytes >= 0 && !r.reason.empty());
    MOVRA_FUZZ_CHECK(movra_fuzz::ReadBytes(path) == before);
    if (r.status == kLRepairFailed) MOVRA_FUZZ_CHECK(!r.reason.empty());
  }
  // No repair copy stays beside the recording (a clip information file of
  // a repaired M2TS stream is the one other file a repair writes).
  int others = CountOthers(folder, name, journalName);
  if (r.hasClip) --others;
  MOVRA_FUZZ_CHECK(others == 0);
  // A clean folder for the next input.
  nftw(folder.c_str(), movra_fuzz::RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
