// Fuzz target: the recovery journal reader of the MP4 and MOV writers. It
// ends on every input; what it accepts is a prefix of the input made of
// whole records, reads the same from that prefix alone, names only tracks
// the description has, with rising stamps, and gives a movie box the
// writer can build. A completion record's kept bytes span exactly from its
// movie box's place to the length it names, and written again they are the
// record it was read from; the bytes before it read as a journal without it.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "media/encode/mp4_box.h"
#include "media/encode/mp4_recovery_journal.h"
#include "media/encode/mp4_writer.h"
#include "media/encode/video_container_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LMP4RecoveryJournal journal;
  if (!LMP4ReadRecoveryJournal(data, size, journal)) return 0;
  MOVRA_FUZZ_CHECK(journal.wholeBytes <= size && journal.trackCount >= 1 && journal.trackCount <= 2);
  int64_t bytes = 0;
  int64_t last[2] = {INT64_MIN, INT64_MIN};
  for (const LMP4JournalSample& s : journal.samples) {
    MOVRA_FUZZ_CHECK(s.track >= 0 && s.track < journal.trackCount && s.size > 0 && s.dts > last[s.track]);
    last[s.track] = s.dts;
    bytes += s.size;
  }
  MOVRA_FUZZ_CHECK(bytes == journal.mediaBytes);
  // Nothing past the last whole record counts.
  LMP4RecoveryJournal prefix;
  MOVRA_FUZZ_CHECK(LMP4ReadRecoveryJournal(data, journal.wholeBytes, prefix));
  MOVRA_FUZZ_CHECK(prefix.samples.size() == journal.samples.size() && prefix.wholeBytes == journal.wholeBytes);
  if (journal.hasUndo) {
    const LMP4JournalUndo& undo = journal.undo;
    MOVRA_FUZZ_CHECK(undo.moviePosition >= journal.mdatPosition + 8 && undo.fileSize >= undo.moviePosition &&
                     int64_t(undo.tail.size()) == undo.fileSize - undo.moviePosition &&
                     int64_t(undo.tail.size()) <= kLMP4JournalMaxUndo);
    MOVRA_FUZZ_CHECK(journal.completedAt >= 0 && journal.completedAt <= undo.moviePosition);
    LMP4BoxBuffer record;
    LMP4PutJournalCompletion(record, undo);
    MOVRA_FUZZ_CHECK(journal.undoAt + record.GetSize() <= journal.wholeBytes &&
                     memcmp(record.GetData(), data + journal.undoAt, record.GetSize()) == 0);
    LMP4RecoveryJournal before;
    MOVRA_FUZZ_CHECK(LMP4ReadRecoveryJournal(data, journal.undoAt, before) && !before.hasUndo &&
                     before.wholeBytes == journal.undoAt);
  }
  // The writer takes what the reader accepted.
  LVideoOutputFile file;
  LMP4FileWriter mp4(&file, nullptr);
  LMOVFileWriter mov(&file, nullptr);
  LMP4FileWriterBase& writer = journal.mov ? static_cast<LMP4FileWriterBase&>(mov) : mp4;
  MOVRA_FUZZ_CHECK(writer.RestoreFromJournal(journal));
  LMP4BoxBuffer box;
  writer.BuildMovieBox(box);
  MOVRA_FUZZ_CHECK(box.GetSize() >= 8);
  return 0;
}
