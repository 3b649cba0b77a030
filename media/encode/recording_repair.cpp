#include "media/encode/recording_repair.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "core/files/output_file.h"
#include "core/threads/process_interface.h"
#include "media/encode/avi_scan.h"
#include "media/encode/avi_writer.h"
#include "media/encode/clip_info.h"
#include "media/encode/durable_output.h"
#include "media/encode/fragmented_movie.h"
#include "media/encode/m2ts_recovery_journal.h"
#include "media/encode/mp4_recovery_journal.h"
#include "media/encode/packet_copy.h"
#include "media/encode/ts_packet.h"
#include "media/encode/ts_stream_end.h"
#include "media/encode/mp4_writer.h"
#include "media/encode/video_container_writer.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

// A journal larger than this is not one of ours (an hour holds a few MB).
constexpr int64_t kMaxJournalBytes = int64_t(256) << 20;

LRecordingRepairResult Failed(const std::string& reason) {
  LRecordingRepairResult r;
  r.status = kLRepairFailed;
  r.reason = reason;
  return r;
}

// "9.2 MB", "640 KB": a size for the user.
std::string FormatBytes(int64_t bytes) {
  char text[32];
  if (bytes >= 1000000)
    snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  else
    snprintf(text, sizeof text, "%lld KB", static_cast<long long>((bytes + 999) / 1000));
  return text;
}

// The disk lacks needed bytes of room: the repair waits for a later start.
LRecordingRepairResult Later(int64_t needed) {
  LRecordingRepairResult r;
  r.status = kLRepairLater;
  r.neededBytes = std::max<int64_t>(needed, 1);
  r.reason = "The disk is full: repairing it needs " + FormatBytes(r.neededBytes) + " more free space";
  return r;
}

bool IsNoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// Whether a failed call's error may pass by a later start: the disk full,
// mounted read-only after an error, an input/output error, a medium that
// stalled. The recording itself is not the cause.
bool MayPass(int error) { return IsNoRoom(error) || error == EROFS || error == EIO || error == ETIMEDOUT; }

// The repair waits for a later start for a reason other than room.
LRecordingRepairResult LaterFor(const std::string& reason) {
  LRecordingRepairResult r;
  r.status = kLRepairLater;
  r.reason = reason;
  return r;
}

// What failed and the system's text of error (one that MayPass).
LRecordingRepairResult LaterBecause(const std::string& what, int error) {
  return LaterFor(what + ": " + strerror(error));
}

LRecordingRepairResult Cancelled() {
  LRecordingRepairResult r;
  r.status = kLRepairCancelled;
  r.reason = "The repair was cancelled";
  return r;
}

bool Stopped(LProcessInterface* job) { return job && job->IsToStop(); }

std::string Lower(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

std::string ExtensionOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot));
}

// An open descriptor, closed with its owner.
struct Descriptor {
  int fd;
  explicit Descriptor(int opened) : fd(opened) {}
  ~Descriptor() {
    if (fd != -1) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// The journal's bytes from its open descriptor, read to its end (the size
// the file reports is not trusted: it may grow while read). False on a
// failed read or a journal larger than kMaxJournalBytes.
bool ReadJournal(int fd, std::vector<uint8_t>& out) {
  out.clear();
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (int64_t(out.size()) + n > kMaxJournalBytes) return false;
    out.insert(out.end(), chunk, chunk + n);
  }
}

// The journal at journalPath, opened as the repair opens what the program
// wrote (a regular file of the user's own, no link followed, no wait on a
// pipe).
bool ReadJournalAt(const std::string& journalPath, std::vector<uint8_t>& out) {
  const Descriptor journal(LOpenOwnFileForReading(journalPath.c_str()));
  return journal.fd != -1 && ReadJournal(journal.fd, out);
}

// pwrite of all of size bytes; false with errno on a failure.
bool WriteAt(int fd, const void* data, size_t size, int64_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, static_cast<const uint8_t*>(data) + done, size - done, off_t(at + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// pread of all of size bytes; false on a failure (errno set) or the end
// of the file.
bool ReadAt(int fd, void* data, size_t size, int64_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<uint8_t*>(data) + done, size - done, off_t(at + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Copies bytes bytes at from's position at to to's position at; done and
// total (bytes) give the job's progress. False on a failed read or write
// or a stop.
bool CopyRange(int from, int64_t at, int to, int64_t toAt, int64_t bytes, LProcessInterface* job, int64_t done,
               int64_t total) {
  std::vector<uint8_t> buffer(size_t(std::min<int64_t>(bytes, int64_t(1) << 20)));
  int64_t copied = 0;
  while (copied < bytes) {
    if (Stopped(job)) return false;
    const size_t want = size_t(std::min<int64_t>(bytes - copied, int64_t(buffer.size())));
    const ssize_t n = ::pread(from, buffer.data(), want, off_t(at + copied));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_t written = 0;
    while (written < size_t(n)) {
      const ssize_t w =
          ::pwrite(to, buffer.data() + written, size_t(n) - written, off_t(toAt + copied + int64_t(written)));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      written += size_t(w);
    }
    copied += n;
    if (job && total > 0) job->SetProgress(double(done + copied) / double(total));
  }
  return true;
}

// Copies the first bytes of from into to (both at their start).
bool CopyPrefix(int from, int to, int64_t bytes, LProcessInterface* job) {
  return CopyRange(from, 0, to, 0, bytes, job, 0, bytes);
}

// Empties the copy a part writes (a part that failed may have written some
// of it) and puts its position at the start.
bool EmptyCopy(int out) { return ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0; }

// A second descriptor of the copy for an output file that closes its own.
int DuplicateCopy(int out) { return ::fcntl(out, F_DUPFD_CLOEXEC, 0); }

// Where the track ends, from time 0 (a track may start later).
int64_t TrackDurationMs(const LMP4Track& track) {
  if (track.sampleCount <= 0 || track.timescale <= 0) return 0;
  const int64_t start = std::max<int64_t>(track.firstPts, 0);
  return LMP4Rescale(start + track.duration, 1000, track.timescale, kLMP4RoundDown);
}

// The duration of the file open at fd, named name (LReadableDurationMs):
// -1 when it does not read. passing (may be null) gets why when the reading
// gave up for a reason a later try may not meet (the opening's limits: a
// medium that stalled, an opening that went on too long; an input/output
// error), and stays empty when the file itself does not read.
int64_t ReadableDurationMs(int fd, const std::string& name, std::string* passing = nullptr);

}  // namespace

std::string LFormatRecoveredTime(int64_t ms) {
  if (ms < 0) ms = 0;
  char text[32];
  snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60000),
           static_cast<long long>((ms / 1000) % 60));
  return text;
}

namespace {

// What an MP4 or MOV recording keeps: the journal's samples that the file
// holds whole and that end with the other track, where each lies.
struct MP4Plan {
  LMP4RecoveryJournal journal;  // its samples: those kept
  std::vector<int64_t> from;    // where each kept sample lies
  int64_t dataStart = 0;        // the media data's first byte
  int64_t end = 0;              // past the last whole sample (kept or not)
};

// Whether an `mdat` header of the writer's is at the journal's place: the
// 8-byte one it starts with, or the 16-byte one of a completed file of
// 4 GiB or more (over the placeholder before it).
bool HasMediaDataHeader(int in, int64_t mdatPosition) {
  uint8_t head[16] = {};
  if (::pread(in, head, 16, off_t(mdatPosition - 8)) != 16) return false;
  const bool large = head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 1 && memcmp(head + 4, "mdat", 4) == 0;
  return large || memcmp(head + 12, "mdat", 4) == 0;
}

// The 16 bytes before the media data as the writer leaves them for total
// bytes of it (WriteHeader, then Finish): a 64-bit size in the 16-byte
// header when the box needs one, else the placeholder box the writer starts
// with ("free", in a MOV "wide") and the 32-bit size.
void PutMediaDataHead(LMP4BoxBuffer& head, bool mov, uint64_t total) {
  if (total + 8 >= (uint64_t(1) << 32)) {
    head.Put32(1);
    head.PutFourCC("mdat");
    head.Put64(total + 16);
  } else {
    head.Put32(8);
    head.PutFourCC(mov ? "wide" : "free");
    head.Put32(uint32_t(total + 8));
    head.PutFourCC("mdat");
  }
}

// The samples the repair keeps. False (reason set) when there are none.
bool PlanMP4(int in, const std::vector<uint8_t>& bytes, MP4Plan& plan, std::string& reason) {
  LMP4RecoveryJournal& journal = plan.journal;
  if (!LMP4ReadRecoveryJournal(bytes.data(), bytes.size(), journal)) {
    reason = "The recovery journal is damaged";
    return false;
  }
  struct stat st;
  if (fstat(in, &st) != 0) st.st_size = 0;
  // Only samples whose bytes the file holds: the journal proves what was
  // written, the file what reached it. After a completion that was cut
  // short, what follows its place is its movie box, not media data.
  int64_t fileEnd = int64_t(st.st_size);
  if (journal.completedAt >= 0) fileEnd = std::min(fileEnd, journal.completedAt);
  const int64_t dataStart = journal.mdatPosition + 8;
  int64_t end = dataStart;
  size_t whole = 0;
  while (whole < journal.samples.size() && end + journal.samples[whole].size <= fileEnd)
    end += journal.samples[whole++].size;
  journal.samples.resize(whole);
  if (fileEnd < dataStart || !HasMediaDataHeader(in, journal.mdatPosition)) {
    reason = "The recording does not start as the journal says";
    return false;
  }
  // Sound and pictures end together: from the first sample of a track
  // that is decoded after the other track's end, that track's samples are
  // left out (by decoding time, so that no kept picture lacks one it refers
  // to).
  std::vector<int64_t>& from = plan.from;
  from.resize(whole);
  for (size_t i = 0, at = size_t(dataStart); i < whole; at += size_t(journal.samples[i].size), i++)
    from[i] = int64_t(at);
  if (journal.trackCount == 2) {
    double ends[2] = {-1, -1};
    auto seconds = [&](int track, int64_t stamp) {
      const LMP4JournalTrack& t = journal.tracks[track];
      return t.timescale > 0 ? double(stamp) * t.timeBaseNum / t.timescale : 0.0;
    };
    for (const LMP4JournalSample& s : journal.samples)
      ends[s.track] = std::max(ends[s.track], seconds(s.track, s.pts + journal.tracks[s.track].defaultDuration));
    if (ends[0] >= 0 && ends[1] >= 0) {
      const double common = LCommonEndOf(std::min(ends[0], ends[1]), std::max(ends[0], ends[1]));
      bool cut[2] = {false, false};
      size_t kept = 0;
      for (size_t i = 0; i < whole; i++) {
        const LMP4JournalSample& s = journal.samples[i];
        if (!cut[s.track] && seconds(s.track, s.dts) > common + 1e-9) cut[s.track] = true;
        if (cut[s.track]) continue;
        from[kept] = from[i];
        journal.samples[kept++] = s;
      }
      journal.samples.resize(kept);
      from.resize(kept);
    }
  }
  if (journal.samples.empty()) {
    reason = "The recording holds no whole sample";
    return false;
  }
  plan.dataStart = dataStart;
  plan.end = end;
  return true;
}

// A writer of the recording's kind in the state the plan describes.
std::unique_ptr<LMP4FileWriterBase> RestoreWriter(const MP4Plan& plan, LVideoOutputFile* file,
                                                  bool samplesWhereTheyLie) {
  std::unique_ptr<LMP4FileWriterBase> writer;
  if (plan.journal.mov)
    writer = std::make_unique<LMOVFileWriter>(file, nullptr);
  else
    writer = std::make_unique<LMP4FileWriter>(file, nullptr);
  const bool restored = samplesWhereTheyLie ? writer->RestoreFromJournal(plan.journal, plan.from, plan.end)
                                            : writer->RestoreFromJournal(plan.journal);
  if (!restored) writer.reset();
  return writer;
}

int64_t WriterDurationMs(const LMP4FileWriterBase& writer) {
  int64_t durationMs = 0;
  for (int i = 0; i < writer.GetTrackCount(); i++)
    durationMs = std::max(durationMs, TrackDurationMs(writer.GetTrack(i)));
  return durationMs;
}

// The parts read the recording from in, the descriptor the repair opened
// (and closes), and take the journal's bytes. This one copies what is kept
// in its order.
LRecordingRepairResult RepairMP4(int in, const std::vector<uint8_t>& bytes, int out, LProcessInterface* job) {
  MP4Plan plan;
  std::string reason;
  if (!PlanMP4(in, bytes, plan, reason)) return Failed(reason);
  const LMP4RecoveryJournal& journal = plan.journal;
  const std::vector<int64_t>& from = plan.from;
  const int64_t dataStart = plan.dataStart;
  if (!EmptyCopy(out)) return Failed("The repaired copy cannot be created");
  LCopyFileMode(in, out);
  int64_t total = dataStart;
  for (const LMP4JournalSample& s : journal.samples) total += s.size;
  // The header boxes as the writer wrote them, the media data's header as
  // it starts (a Finish that failed may have left the 16-byte one): the
  // writer's Finish below sets its size.
  LMP4BoxBuffer head;
  PutMediaDataHead(head, journal.mov, 0);
  bool copied = CopyRange(in, 0, out, 0, dataStart, job, 0, total) &&
                WriteAt(out, head.GetData(), head.GetSize(), journal.mdatPosition - 8);
  int64_t end = dataStart;
  for (size_t i = 0; copied && i < journal.samples.size();) {
    // A run of samples that lie one after the other in the file.
    int64_t bytes = journal.samples[i].size;
    size_t j = i + 1;
    while (j < journal.samples.size() && from[j] == from[i] + bytes) bytes += journal.samples[j++].size;
    copied = CopyRange(in, from[i], out, end, bytes, job, end, total);
    end += bytes;
    i = j;
  }
  const int copyError = errno;
  LVideoOutputFile file;
  file.Attach(DuplicateCopy(out));
  if (!copied || !file.IsOpen()) {
    (void)file.Close();
    if (Stopped(job)) return Cancelled();
    if (!copied && IsNoRoom(copyError)) return Later(total - end);
    return Failed("The media data could not be copied");
  }
  if (file.Seek(end, SEEK_SET) != end) return Failed("The journal does not describe this recording");
  const std::unique_ptr<LMP4FileWriterBase> writer = RestoreWriter(plan, &file, false);
  if (!writer) return Failed("The journal does not describe this recording");
  const int64_t durationMs = WriterDurationMs(*writer);
  const bool finished = writer->Finish();
  if (!finished || !LSyncFileData(out)) return Failed("The repaired copy could not be written");
  LRecordingRepairResult r;
  r.status = kLRepairRecovered;
  r.durationMs = durationMs;
  return r;
}

// A descriptor for writing of the file open at fd (the same file, its name
// not looked up again).
int ReopenForWriting(int fd) {
  const int opened = ::open(LFileDescriptorPath(fd).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  struct stat a, b;
  if (opened != -1 && (fstat(fd, &a) != 0 || fstat(opened, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino ||
                       !S_ISREG(b.st_mode))) {
    ::close(opened);
    errno = EINVAL;
    return -1;
  }
  return opened;
}

// Bytes rounded up to whole blocks.
int64_t WholeBlocks(int64_t bytes, int64_t block) { return (bytes + block - 1) / block * block; }

// Puts back what a completion in place overwrote or cut off, as its record
// in the journal keeps it: the recording's old length, then the 16 bytes
// before the media data and the bytes from the movie box's place to the old
// end; synced. Only the bytes that differ are written (on a disk where an
// overwrite takes room, the pages the completion did not reach take none,
// and a hole stays a hole). in and out: the recording opened for reading and
// for writing. False with errno when the file could not be read or written.
bool PutBack(int in, int out, const LMP4JournalUndo& undo, int64_t headAt) {
  if (::ftruncate(out, off_t(undo.fileSize)) != 0) return false;
  auto putBack = [&](const uint8_t* old, size_t size, int64_t at) {
    constexpr int64_t kPage = 4096;
    uint8_t now[kPage];
    for (size_t done = 0; done < size;) {
      const int64_t here = at + int64_t(done);
      const size_t count = std::min(size - done, size_t(kPage - here % kPage));
      if (!ReadAt(in, now, count, here)) return false;
      size_t first = 0, last = count;
      while (first < count && now[first] == old[done + first]) first++;
      while (last > first && now[last - 1] == old[done + last - 1]) last--;
      if (first < last && !WriteAt(out, old + done + first, last - first, here + int64_t(first))) return false;
      done += count;
    }
    return true;
  };
  return putBack(undo.head, sizeof undo.head, headAt) && putBack(undo.tail.data(), undo.tail.size(), undo.moviePosition) &&
         LSyncFileData(out);
}

// A completion in place that began before (killed, or failed without
// putting everything back, the journal names it): what it overwrote goes
// back and its record leaves the journal (cut to the bytes before it), so
// that the repair starts again from the recording as the writer left it.
// in, out and journalOut: the recording opened for reading and writing,
// its journal for writing. kLRepairRecovered when that is done; otherwise
// the record stays, and the next repair puts the bytes back first.
LRecordingRepairResult PutBackCompletion(int in, int out, int journalOut, const LMP4RecoveryJournal& journal) {
  const LMP4JournalUndo& undo = journal.undo;
  // A completion only ever writes from the movie box's place on, and cuts
  // the file no shorter than that: anything else is not this recording.
  struct stat st;
  if (fstat(in, &st) != 0) return LaterBecause("The recording cannot be read", errno);
  if (undo.moviePosition > int64_t(st.st_size))
    return Failed("The recovery journal does not describe this recording");
  if (!PutBack(in, out, undo, journal.mdatPosition - 8)) {
    const int error = errno;
    return IsNoRoom(error) ? Later(WholeBlocks(int64_t(undo.tail.size() + sizeof undo.head), 4096) + 4096)
                           : LaterBecause("What an earlier repair overwrote cannot be put back yet", error);
  }
  if (::ftruncate(journalOut, off_t(journal.undoAt)) != 0 || !LSyncFileData(journalOut))
    return LaterBecause("The recovery journal cannot be written", errno);
  LRecordingRepairResult r;
  r.status = kLRepairRecovered;
  return r;
}

// Completes the recording open at in where it stands (its journal's bytes
// and open descriptor given): the kept samples stay where they lie, the
// movie box goes after the last whole sample (what follows it, a part of a
// sample, is overwritten or cut off) and the `mdat` header gets its size,
// as the writer's Finish writes them. Before the file is written, a
// completion record with all it overwrites or cuts off is appended to the
// journal and synced; the file is then written, synced, cut after its movie
// box, synced, and read back as it is left. Whenever that fails, everything
// goes back (PutBack) and the record leaves the journal: the file and the
// journal are as they were. A completion killed on the way is put back by
// the next repair (PutBackCompletion) and done again. The caller removes
// the journal once this returned kLRepairRecovered.
//
// out and journalOut: the recording and its journal opened for writing.
// copyInstead: set (nothing written) when it would cut off more than the
// journal may keep (kLMP4JournalMaxUndo: a journal that ends long before
// the data does): the repair copies.
LRecordingRepairResult CompleteMP4InPlace(int in, int out, int journalOut, const std::string& path,
                                          const std::vector<uint8_t>& bytes, LProcessInterface* job,
                                          bool& copyInstead) {
  copyInstead = false;
  MP4Plan plan;
  std::string reason;
  if (!PlanMP4(in, bytes, plan, reason)) return Failed(reason);
  if (Stopped(job)) return Cancelled();
  struct stat st;
  if (fstat(in, &st) != 0) return LaterBecause("The recording cannot be read", errno);
  const int64_t size = int64_t(st.st_size);
  const int64_t blockSize = st.st_blksize > 0 ? int64_t(st.st_blksize) : 4096;
  LVideoOutputFile unused;
  const std::unique_ptr<LMP4FileWriterBase> writer = RestoreWriter(plan, &unused, true);
  if (!writer) return Failed("The journal does not describe this recording");
  const int64_t durationMs = WriterDurationMs(*writer);
  LMP4BoxBuffer moov;
  writer->BuildMovieBox(moov);
  // The `mdat` header as Finish leaves it, over the 16 bytes before the
  // media data (whichever form an earlier Finish left there).
  LMP4BoxBuffer head;
  PutMediaDataHead(head, plan.journal.mov, uint64_t(plan.end - plan.dataStart));
  const int64_t headAt = plan.journal.mdatPosition - 8;
  const int64_t moovAt = plan.end;
  const int64_t newSize = moovAt + int64_t(moov.GetSize());
  if (size - moovAt > kLMP4JournalMaxUndo) {
    copyInstead = true;
    return Failed("The recording holds too much after its journal's last sample to complete it where it stands");
  }
  // What it overwrites or cuts off, for the journal.
  LMP4JournalUndo undo;
  undo.moviePosition = moovAt;
  undo.fileSize = size;
  undo.tail.resize(size_t(size - moovAt));
  if (!ReadAt(in, undo.head, sizeof undo.head, headAt) || !ReadAt(in, undo.tail.data(), undo.tail.size(), moovAt)) {
    const int error = errno;
    return MayPass(error) ? LaterBecause("The recording cannot be read", error)
                          : Failed("The recording cannot be read");
  }
  LMP4BoxBuffer record;
  LMP4PutJournalCompletion(record, undo);
  // The room it needs: the journal's record, and the movie box and header
  // (on a disk that copies what is overwritten, they take room where they
  // overwrite too), and a block to spare.
  const int64_t needed = WholeBlocks(int64_t(moov.GetSize() + head.GetSize()), blockSize) +
                         WholeBlocks(int64_t(record.GetSize()), blockSize) + blockSize;
  // What the written file may fail with: room (the bytes needed), a disk
  // that failed (later), anything else (the recording cannot be completed).
  auto failedWith = [&](int error, const char* what) {
    if (IsNoRoom(error)) return Later(needed);
    return MayPass(error) ? LaterBecause(what, error) : Failed(what);
  };

  // Blocks for the movie box beyond the file's end before anything is
  // written, where the file system sets them aside (the file's size stays).
  const int64_t grow = std::max<int64_t>(0, newSize - size);
  if (grow > 0) {
    int result;
    do result = ::fallocate(out, FALLOC_FL_KEEP_SIZE, off_t(size), off_t(grow));
    while (result != 0 && errno == EINTR);
    if (result != 0 && IsNoRoom(errno)) {
      (void)::ftruncate(out, off_t(size));  // (what it took goes back)
      return Later(needed);
    }
  }
  // The record, synced, before the file is written (after the journal's
  // last whole record).
  const int64_t journalSize = int64_t(plan.journal.wholeBytes);
  if (!WriteAt(journalOut, record.GetData(), record.GetSize(), journalSize) ||
      ::ftruncate(journalOut, off_t(journalSize + int64_t(record.GetSize()))) != 0 || !LSyncFileData(journalOut)) {
    const int error = errno;
    (void)::ftruncate(journalOut, off_t(journalSize));
    (void)LSyncFileData(journalOut);
    (void)::ftruncate(out, off_t(size));
    return failedWith(error, "The recovery journal cannot be written");
  }
  // From here on a failure puts everything back, then drops the record.
  auto putBack = [&](const LRecordingRepairResult& result) {
    if (!PutBack(in, out, undo, headAt)) {
      // The record stays: the next repair puts the bytes back first.
      const int error = errno;
      return IsNoRoom(error) ? Later(needed)
                             : LaterBecause("The recording could not be completed, nor put back as it was yet", error);
    }
    if (::ftruncate(journalOut, off_t(journalSize)) == 0) (void)LSyncFileData(journalOut);
    return result;
  };
  if (!WriteAt(out, moov.GetData(), moov.GetSize(), moovAt) || !WriteAt(out, head.GetData(), head.GetSize(), headAt) ||
      !LSyncFileData(out))
    return putBack(failedWith(errno, "The recording could not be completed"));
  // (A part of a sample after it.)
  if (size > newSize && (::ftruncate(out, off_t(newSize)) != 0 || !LSyncFileData(out)))
    return putBack(failedWith(errno, "The recording could not be completed"));
  // What stays is read back: the file as it now ends.
  std::string passing;
  if (ReadableDurationMs(in, path, &passing) < 0) {
    return putBack(passing.empty() ? Failed("The completed recording cannot be read")
                                   : LaterFor("The completed recording could not be read back now (" + passing + ")"));
  }
  LRecordingRepairResult r;
  r.status = kLRepairRecovered;
  r.durationMs = durationMs;
  return r;
}

int64_t ReadPesTime(const uint8_t* p) {
  return (int64_t(p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
         int64_t(p[4] >> 1);
}

// The whole packets after the journal's (written, not yet journaled): their
// PES times and the video key frames (those that open with parameter sets
// or an IDR picture) extend the clip. Returns the packets whose sync byte
// holds, from the first.
int64_t ScanTail(int fd, int64_t journaled, int64_t whole, LClipInfoInput& clip) {
  std::vector<uint8_t> buffer(192 * 1024);
  int64_t at = journaled;
  while (at < whole) {
    const int64_t count = std::min<int64_t>(whole - at, int64_t(buffer.size() / 192));
    if (::pread(fd, buffer.data(), size_t(count * 192), off_t(at * 192)) != ssize_t(count * 192)) return at;
    for (int64_t i = 0; i < count; i++, at++) {
      const uint8_t* p = buffer.data() + i * 192 + 4;
      if (p[0] != 0x47) return at;
      const int control = (p[3] >> 4) & 3;
      size_t start = 4 + ((control & 2) ? 1 + size_t(p[4]) : 0);
      if (!(p[1] & 0x40) || !(control & 1) || start + 14 > 188) continue;
      const uint8_t* q = p + start;
      if (q[0] != 0 || q[1] != 0 || q[2] != 1 || !(q[7] & 0x80)) continue;
      const int64_t pts = ReadPesTime(q + 9);
      const int64_t dts = (q[7] & 0x40) && start + 19 <= 188 ? ReadPesTime(q + 14) : pts;
      clip.lastPesTime = dts;
      clip.largestPts = std::max(clip.largestPts, pts);
      if (q[3] != 0xE0) continue;
      for (size_t k = start + 9 + q[8]; k + 3 < 188; k++) {
        if (p[k] != 0 || p[k + 1] != 0 || p[k + 2] != 1) continue;
        const int type = p[k + 3] & 0x1F;
        if (type == 5 || type == 7) {
          clip.keyFrames.push_back({pts, uint32_t(at)});
          break;
        }
      }
    }
  }
  return at;
}

// Sound and pictures of the copy's last packets (out holds packets of
// them) end together: the PES after the shorter stream's end, and a PES the
// cut went through, become null packets (ts_stream_end.h); the clip's entry
// points and times follow. The last few seconds are looked at, which hold
// what the writer held back of one stream.
bool EndStreamsTogether(int out, int64_t packets, bool lastComplete, LClipInfoInput& clip) {
  constexpr int64_t kTailPackets = 65536;  // 12 MB: seconds at the highest rates
  const int64_t from = std::max<int64_t>(0, packets - kTailPackets);
  std::vector<uint8_t> tail(size_t(packets - from) * 192);
  if (tail.empty()) return true;
  if (::pread(out, tail.data(), tail.size(), off_t(from * 192)) != ssize_t(tail.size())) return false;
  const LTSStreamEnd end = LTSEndStreamsTogether(tail.data(), packets - from, lastComplete);
  if (end.nulledPackets == 0) return true;
  const size_t at = size_t(end.firstNulled) * 192;
  if (::pwrite(out, tail.data() + at, tail.size() - at, off_t(from * 192 + int64_t(at))) != ssize_t(tail.size() - at))
    return false;
  for (int64_t start : end.nulledVideoStarts) {
    clip.keyFrames.erase(std::remove_if(clip.keyFrames.begin(), clip.keyFrames.end(),
                                        [&](const LClipInfoEntryPoint& e) { return int64_t(e.spn) == from + start; }),
                         clip.keyFrames.end());
  }
  if (end.largestPts >= 0) clip.largestPts = end.largestPts;
  if (end.lastDts >= 0) clip.lastPesTime = end.lastDts;
  return true;
}

LRecordingRepairResult RepairM2TS(int in, const std::vector<uint8_t>& bytes, int out, LProcessInterface* job) {
  LClipInfoInput clip;
  if (!LM2TSJournalRead(bytes.data(), bytes.size(), clip)) return Failed("The recovery journal is damaged");
  struct stat st;
  if (fstat(in, &st) != 0) st.st_size = 0;
  // The whole source packets the file holds: those the journal names, and
  // after them those the scan finds whole.
  const int64_t journaled = clip.sourcePackets;
  int64_t packets = std::min<int64_t>(st.st_size / 192, clip.sourcePackets);
  while (!clip.keyFrames.empty() && clip.keyFrames.back().spn >= uint32_t(packets)) clip.keyFrames.pop_back();
  if (packets == clip.sourcePackets) packets = ScanTail(in, packets, st.st_size / 192, clip);
  uint8_t last[192];
  if (packets <= 0 || ::pread(in, last, sizeof last, off_t((packets - 1) * 192)) != 192 || last[4] != 0x47)
    return Failed("The recording holds no whole packet the journal names");
  if (!EmptyCopy(out)) return Failed("The repaired copy cannot be created");
  LCopyFileMode(in, out);
  bool ok = CopyPrefix(in, out, packets * 192, job);
  if (ok) ok = EndStreamsTogether(out, packets, packets == journaled, clip);
  // An aligned unit is 32 source packets: null packets fill the last one,
  // their arrival times going on from the last packet's.
  uint32_t arrival =
      (uint32_t(last[0]) << 24 | uint32_t(last[1]) << 16 | uint32_t(last[2]) << 8 | last[3]) & 0x3FFFFFFFu;
  int64_t total = packets;
  for (; ok && total % 32 != 0; total++) {
    arrival = (arrival + 846) & 0x3FFFFFFFu;
    uint8_t sp[192] = {uint8_t(arrival >> 24), uint8_t(arrival >> 16), uint8_t(arrival >> 8), uint8_t(arrival)};
    LTSBuildNullPacket(sp + 4);
    ok = ::pwrite(out, sp, sizeof sp, off_t(total * 192)) == ssize_t(sizeof sp);
  }
  if (!ok) return Stopped(job) ? Cancelled() : Failed("The repaired copy could not be written");
  if (!LSyncFileData(out)) return Failed("The repaired copy could not be written");
  clip.sourcePackets = uint32_t(total);
  LRecordingRepairResult r;
  r.status = kLRepairRecovered;
  r.durationMs = std::max<int64_t>(0, clip.largestPts - clip.startOffset) / 90;
  r.clip = clip;
  r.hasClip = true;
  return r;
}

LRecordingRepairResult RepairAVI(int in, int out, LProcessInterface* job, const LAVIWriterLimits& limits) {
  struct stat st;
  if (fstat(in, &st) != 0) return Failed("The recording cannot be read");
  const int64_t size = st.st_size;
  LAVIChunkScanner scanner(
      [in](int64_t at, void* dst, size_t n) -> size_t {
        size_t done = 0;
        while (done < n) {
          const ssize_t got = ::pread(in, static_cast<uint8_t*>(dst) + done, n - done, off_t(at + int64_t(done)));
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0) break;
          done += size_t(got);
        }
        return done;
      },
      size);
  LAVIScanStreams streams;
  if (!scanner.ReadHeader(streams)) return Failed("The recording is not an AVI file of one video and one sound stream");
  const bool hasAudio = !streams.audioFormat.empty();
  LWaveFormatEx wfx;
  if (hasAudio) memcpy(&wfx, streams.audioFormat.data(), sizeof wfx);
  // Sound and pictures end together: chunks of a stream that begin after
  // the shorter stream's end are left out (the walk names only the chunk
  // headers, so it runs twice).
  double common = kLNoCut;
  if (hasAudio && wfx.nAvgBytesPerSec) {
    LAVIChunkScanner first = scanner;
    int64_t frames = 0, bytes = 0;
    LAVIScanChunk chunk;
    while (first.Next(chunk)) {
      if (chunk.stream == 0)
        frames++;
      else
        bytes += chunk.size;
    }
    if (frames && bytes) {
      const double video = double(frames) * streams.scale / streams.rate, sound = double(bytes) / wfx.nAvgBytesPerSec;
      common = LCommonEndOf(std::min(video, sound), std::max(video, sound));
    }
  }
  if (!EmptyCopy(out)) return Failed("The repaired copy cannot be created");
  LCopyFileMode(in, out);
  LVideoOutputFile file;
  file.Attach(DuplicateCopy(out));
  if (!file.IsOpen()) return Failed("The repaired copy cannot be created");
  // The writer writes the chunks again, as it wrote them the first time,
  // and completes the file: idx1, the OpenDML indexes and every size.
  LAVIFileWriter writer(&file);
  writer.SetLimitsForTest(limits);
  if (writer.AddVideoStream(streams.video, double(streams.rate) / double(streams.scale)) != 0 ||
      (hasAudio && writer.AddAudioStream(streams.audioFormat.data(), streams.audioFormat.size()) != 1) ||
      !writer.WriteHeader())
    return Failed("The recording's streams cannot be written again");
  const LAVIRational videoRate = writer.GetVideoRate();
  std::vector<uint8_t> data;
  LAVIScanChunk chunk;
  int64_t videoChunks = 0, audioBytes = 0, written = 0;
  while (scanner.Next(chunk)) {
    if ((written & 63) == 0) {
      if (Stopped(job)) return Cancelled();
      if (job && size > 0) job->SetProgress(double(chunk.position) / double(size));
    }
    // (The stream's rate as the header has it: the writer's may be rounded.)
    const double start = chunk.stream == 0 ? double(videoChunks) * streams.scale / streams.rate
                                           : double(audioBytes) / std::max<uint32_t>(wfx.nAvgBytesPerSec, 1);
    if (start > common + 1e-9) continue;
    if (!chunk.size) {
      // A frame not taken holds its time: the writer adds its empty chunk
      // before the next picture, or after the walk for those after the last.
      if (chunk.stream == 0) videoChunks++;
      continue;
    }
    data.resize(chunk.size);
    if (::pread(in, data.data(), chunk.size, off_t(chunk.position)) != ssize_t(chunk.size)) break;
    LEncodedPacket packet;
    packet.SetData(data.data(), int(chunk.size));
    if (chunk.stream == 0) {
      videoChunks++;
      // The chunk's place in the video stream is its time.
      packet.pts = packet.dts = videoChunks - 1;
      packet.timeBaseNum = videoRate.num;
      packet.timeBaseDen = videoRate.den;
      if (LAVIIsKeyFrame(streams.video.biCompression, data.data(), data.size())) packet.flags = kLPacketFlagKey;
    } else {
      packet.flags = kLPacketFlagKey;
      audioBytes += chunk.size;
    }
    if (!writer.WritePacket(&packet, chunk.stream)) return Failed("The repaired copy could not be written");
    written++;
  }
  if (!written) return Failed("The recording holds no whole chunk");
  if (!writer.WriteEmptyVideoChunksTo(videoChunks)) return Failed("The repaired copy could not be written");
  if (!writer.Finish() || !LSyncFileData(out)) return Failed("The repaired copy could not be written");
  LRecordingRepairResult r;
  r.status = kLRepairRecovered;
  r.durationMs = videoChunks * 1000 * videoRate.num / videoRate.den;
  if (hasAudio) {
    if (wfx.nAvgBytesPerSec) r.durationMs = std::max(r.durationMs, audioBytes * 1000 / wfx.nAvgBytesPerSec);
  }
  return r;
}

double MonotonicSeconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int64_t ReadableDurationMs(int fd, const std::string& name, std::string* passing) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!library->avformat || !library->av_read_frame || !library->av_packet_alloc) return -1;
  // The judged opening (as LPacketInput's), for its reason.
  struct Input {
    AVFormatContext* context = nullptr;
    ~Input() { LFFMPEG_avformat_close_input(&context); }
  } input;
  std::string why;
  const double start = MonotonicSeconds();
  const int opened = LFFMPEGOpenInputDescriptor(&input.context, fd, name.c_str(), &why);
  // The opening gives up at its limits only after kLFFMPEGProbeSeconds (a
  // stalled read, or that long with too many bytes read): a file that
  // does not read is refused sooner.
  const bool gaveUp = opened < 0 && MonotonicSeconds() - start >= kLFFMPEGProbeSeconds;
  auto mayPass = [](int code) { return code == AVERROR_EXIT || code == AVERROR(ETIMEDOUT) || code == AVERROR(EIO); };
  if (opened < 0 || !input.context) {
    if (passing && (gaveUp || mayPass(opened))) *passing = why.empty() ? "reading it took too long" : why;
    return -1;
  }
  if (input.context->nb_streams == 0) return -1;
  AVPacket* packet = library->av_packet_alloc();
  if (!packet) return -1;
  const int read = library->av_read_frame(input.context, packet);
  library->av_packet_free(&packet);
  if (read < 0) {
    if (passing && mayPass(read)) *passing = LFFMPEGErrorText("its first packet could not be read", read);
    return -1;
  }
  const int64_t d = input.context->duration;
  return d == AV_NOPTS_VALUE || d < 0 ? 0 : d / 1000;
}

// in: the recording's descriptor; path: its name, whose extension names
// the muxer of the copy.
LRecordingRepairResult Remux(int in, const std::string& path, int out, LProcessInterface* job) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!library->avformat || !library->av_read_frame || !library->av_interleaved_write_frame ||
      !library->av_packet_alloc || !library->av_packet_rescale_ts)
    return Failed("FFmpeg's libraries are not available");
  LPacketInput input;
  if (!input.Open(in, path)) return Failed("The recording cannot be read");
  LPacketOutput output;
  // The muxer the recording's name asks for: the one that wrote it.
  if (LFFMPEG_avformat_alloc_output_context2(&output.context, nullptr, path.c_str()) < 0 || !output.context)
    return Failed("No muxer writes this kind of file");
  const unsigned count = input.context->nb_streams;
  std::vector<int> map(count, -1);
  int streams = 0;
  for (unsigned i = 0; i < count; i++) {
    const AVCodecParameters* par = input.context->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    AVStream* stream = LFFMPEG_avformat_new_stream(output.context, nullptr);
    if (!stream || LFFMPEG_avcodec_parameters_copy(stream->codecpar, par) < 0)
      return Failed("The streams cannot be copied");
    stream->codecpar->codec_tag = 0;
    stream->time_base = input.context->streams[i]->time_base;
    map[i] = streams++;
  }
  if (!streams) return Failed("The recording holds no video or sound");
  struct stat st;
  LPacketProgress progress;
  progress.size = fstat(in, &st) == 0 ? int64_t(st.st_size) : 0;
  // Where each stream ends, up to the first damaged packet (the first half
  // of the progress): the copy ends its streams together (where the
  // shortest ends).
  progress.span = 0.5;
  double common = kLNoCut;
  switch (LFindCommonEnd(input.context, map, job, progress, common)) {
    case kLCommonEndFound:
      break;
    case kLCommonEndStopped:
      return Cancelled();
    case kLCommonEndNoMemory:
      return Failed("Out of memory");
  }
  // Read again from the start.
  if (!input.Open(in, path) || input.context->nb_streams != count) return Failed("The recording cannot be read");
  // The muxer writes to the copy's descriptor, never to its name.
  if (!EmptyCopy(out)) return Failed("The repaired copy cannot be created");
  const int opened = LFFMPEG_avio_open(&output.context->pb, LFileDescriptorPath(out).c_str(), AVIO_FLAG_WRITE);
  // A muxer that reads back what it wrote reads this descriptor; it opens
  // no name.
  LFFMPEGOutputReadBack readBack;
  const bool attached = readBack.Attach(output.context, out);
  if (opened < 0 || !attached) return Failed("The repaired copy cannot be created");
  if (LFFMPEG_avformat_write_header(output.context, nullptr) < 0) return Failed("The muxer refused the streams");
  // The copy: the second half of the progress.
  progress.from = 0.5;
  LPacketCopyResult copied;
  if (!LCopyPackets(input.context, output.context, map, common, job, progress, copied)) return Failed("Out of memory");
  if (Stopped(job)) return Cancelled();
  const bool trailer = LFFMPEG_av_write_trailer(output.context) >= 0;
  const bool io = output.context->pb && output.context->pb->error >= 0;
  LFFMPEG_avio_closep(&output.context->pb);
  if (copied.lastWrite < 0 || !trailer || !io || !copied.packets || !LSyncFileData(out))
    return Failed("The repaired copy could not be written");
  LRecordingRepairResult r;
  r.status = kLRepairRecovered;
  r.durationMs = copied.endMs;
  return r;
}

}  // namespace

namespace {

// The copy a part writes for the standalone calls below: created or
// truncated at temp (a link there is refused, never followed), read and
// written through this descriptor only.
struct CopyAt : Descriptor {
  explicit CopyAt(const std::string& temp)
      : Descriptor(LOpenOutputFile(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)) {}
};

// The repair's own copy beside the recording, made under a new unique name
// (".<name>.repairing.XXXXXX") and from then on reached only through the
// descriptor it was made with: in a folder others may write into, the name
// may be renamed away and something else (a pipe) put there. The name is
// only ever removed or renamed while it still holds this very file.
struct RepairCopy {
  std::string name;
  int fd = -1;
  RepairCopy() = default;
  RepairCopy(const RepairCopy&) = delete;
  RepairCopy& operator=(const RepairCopy&) = delete;
  ~RepairCopy() { Discard(); }
  bool Create(const std::string& beside) {
    if (fd == -1) fd = LCreateTemporaryBeside(beside.c_str(), "repairing", 0600, name);
    return fd != -1;
  }
  // Whether the name still holds the file the descriptor is open on.
  bool IsNamed() const { return LNameHoldsOpenFile(name, fd); }
  void Discard() {
    // Removed by its name only while that holds the copy, checked where no
    // other member can swap it away in between.
    if (fd != -1 && !name.empty()) (void)LRemoveNameOfOpenFile(name, fd);
    if (fd != -1) ::close(fd);
    fd = -1;
    name.clear();
  }
  // Moves the copy to path. When its name no longer holds it, what the
  // descriptor reads goes into a new copy first, which takes the place
  // (once: a new copy whose name is taken again is not moved).
  bool MoveTo(const std::string& path, LProcessInterface* job, bool mayCopyAgain = true) {
    // A copy that does not take the place, and the first copy once a new
    // one took it, go here: the name is removed only from where nobody
    // else reaches it (LRemoveNameOfOpenFile; another member may swap their
    // file in and out of it), and Discard then leaves the name alone.
    auto removeName = [this] {
      (void)LRemoveNameOfOpenFile(name, fd);
      name.clear();
    };
    auto fail = [&] {
      removeName();
      return false;
    };
    if (!IsNamed()) {
      if (!mayCopyAgain) return fail();
      RepairCopy again;
      struct stat st;
      if (fstat(fd, &st) != 0 || !again.Create(path)) return fail();
      LCopyFileMode(fd, again.fd);
      if (!CopyRange(fd, 0, again.fd, 0, int64_t(st.st_size), job, 0, int64_t(st.st_size)) ||
          !LSyncFileData(again.fd)) {
        (void)LRemoveNameOfOpenFile(again.name, again.fd);
        again.name.clear();
        return fail();
      }
      if (!again.MoveTo(path, job, false)) return fail();
      removeName();
      Discard();
      return true;
    }
    // The copy replaces what the recording's name holds now, the user's
    // own regular file (the repair reads the recording through a
    // descriptor of its own, which it does not hand over): the two exchange
    // names, the recording's checked to hold the copy afterwards, else they
    // are exchanged back (LReplaceNamedFile), so that another member of a
    // folder without the sticky bit who swaps names never gets a file of
    // theirs to stay at the recording's name. With nothing at the name the
    // copy takes it only while it is free. Anything else there (a link,
    // another user's file) is not replaced.
    const int recording = LOpenOwnFileForReading(path.c_str());
    if (recording == -1 && errno != ENOENT) return fail();
    std::string reason;
    const bool moved = LReplaceNamedFile(name, fd, path, recording, reason);
    if (recording != -1) ::close(recording);
    if (!moved) return fail();
    ::close(fd);
    fd = -1;
    name.clear();
    return true;
  }
};

// Whether name is one of the program's temporary copies of the file named
// base: ".<base>.repairing.XXXXXX" or ".<base>.finishing.XXXXXX"
// (LCreateTemporaryBeside), the ending six letters or digits.
bool IsLeftoverCopyName(const std::string& name, const std::string& base) {
  for (const char* tag : {".repairing.", ".finishing."}) {
    const std::string prefix = "." + base + tag;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool unique = true;
    for (size_t i = prefix.size(); i < name.size(); i++) {
      const char c = name[i];
      unique = unique && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    if (unique) return true;
  }
  return false;
}

// The folder of path and its name in it.
void SplitPath(const std::string& path, std::string& folder, std::string& base) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// What became of an entry the repair removes when it is the user's own.
enum OwnEntry { kNoneOfOurs, kRemovedOurs, kOursLeft };

// Removes name from the folder open at folderFd (the folder named folder)
// when it is a regular file of the user's own with no other name, judged
// without following a link; anything else at the name stays. A file of the
// user's own that stays (another name, a removal refused, a name another
// member swapped meanwhile) is kOursLeft.
OwnEntry RemoveOwnEntry(int folderFd, const std::string& folder, const std::string& name) {
  struct stat info;
  if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? kNoneOfOurs : kOursLeft;
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) return kNoneOfOurs;
  if (info.st_nlink != 1) return kOursLeft;
  // What the name holds is opened and removed only while the name still
  // holds that file: in a folder without the sticky bit another member may
  // swap names between the look and the removal.
  const int fd = LOpenOwnFileForReadingAt(folderFd, name.c_str());
  if (fd == -1) return errno == ENOENT ? kNoneOfOurs : kOursLeft;
  const bool removed = LRemoveNameOfOpenFile(folder + "/" + name, fd);
  ::close(fd);
  return removed ? kRemovedOurs : kOursLeft;
}

// Removes the entries of the folder of path that match (by name) and are
// the user's own (RemoveOwnEntry), then syncs the folder when it removed
// one. False when one of the user's own is left, or the folder cannot be
// read.
bool RemoveOwnEntries(const std::string& path, const std::function<bool(const std::string& name)>& matches) {
  std::string folder, base;
  SplitPath(path, folder, base);
  if (base.empty()) return true;
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd == -1) return errno == ENOENT;
  DIR* dir = fdopendir(folderFd);
  if (!dir) {
    ::close(folderFd);
    return false;
  }
  bool removed = false, left = false;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (!matches(name)) continue;
    const OwnEntry what = RemoveOwnEntry(folderFd, folder, name);
    removed = removed || what == kRemovedOurs;
    left = left || what == kOursLeft;
  }
  closedir(dir);
  if (removed) LSyncFolderOf(path);
  return !left;
}

// Removes the copies a repair or the end of a fragmented movie left beside
// the recording at path when it was killed: only regular files of the
// user's own with no other name (RemoveOwnEntry). False when one of the
// user's own is left.
bool RemoveLeftoverCopies(const std::string& path) {
  std::string folder, base;
  SplitPath(path, folder, base);
  return RemoveOwnEntries(path, [&](const std::string& name) { return IsLeftoverCopyName(name, base); });
}

// Removes the journal the repair opened (open at fd) by its name, only
// while the name still holds that very file: in a folder others write
// into, the journal may have been renamed away and something else put at
// its name, which stays.
void RemoveJournal(const std::string& journal, int fd) {
  if (LRemoveNameOfOpenFile(journal, fd)) LSyncFolderOf(journal);
}

// When a repair that writes a copy of the recording (about its size) finds
// less free room than that on its disk: the bytes it lacks; 0 otherwise.
int64_t MissingRoomForCopy(int in) {
  struct stat st;
  struct statvfs disk;
  if (fstat(in, &st) != 0 || fstatvfs(in, &disk) != 0) return 0;
  const int64_t block = disk.f_frsize ? int64_t(disk.f_frsize) : 4096;
  const int64_t free = int64_t(disk.f_bavail) * block;
  const int64_t need = (int64_t(st.st_size) + block - 1) / block * block + block;
  return need > free ? need - free : 0;
}

}  // namespace

LRecordingRepairResult LRepairMP4FromJournal(const std::string& path, const std::string& journalPath,
                                             const std::string& temp, LProcessInterface* job) {
  std::vector<uint8_t> bytes;
  if (!ReadJournalAt(journalPath, bytes)) return Failed("The recovery journal is damaged");
  const Descriptor in(LOpenOwnFileForReading(path.c_str()));
  if (in.fd == -1) return Failed("The recording cannot be read");
  const CopyAt out(temp);
  if (out.fd == -1) return Failed("The repaired copy cannot be created");
  return RepairMP4(in.fd, bytes, out.fd, job);
}

LRecordingRepairResult LRepairM2TSFromJournal(const std::string& path, const std::string& journalPath,
                                              const std::string& temp, LProcessInterface* job) {
  std::vector<uint8_t> bytes;
  if (!ReadJournalAt(journalPath, bytes)) return Failed("The recovery journal is damaged");
  const Descriptor in(LOpenOwnFileForReading(path.c_str()));
  if (in.fd == -1) return Failed("The recording cannot be read");
  const CopyAt out(temp);
  if (out.fd == -1) return Failed("The repaired copy cannot be created");
  return RepairM2TS(in.fd, bytes, out.fd, job);
}

LRecordingRepairResult LRepairAVIFromChunks(const std::string& path, const std::string& temp, LProcessInterface* job,
                                            const LAVIWriterLimits& limits) {
  const Descriptor in(LOpenOwnFileForReading(path.c_str()));
  if (in.fd == -1) return Failed("The recording cannot be read");
  const CopyAt out(temp);
  if (out.fd == -1) return Failed("The repaired copy cannot be created");
  return RepairAVI(in.fd, out.fd, job, limits);
}

int64_t LReadableDurationMs(const std::string& path) {
  const Descriptor file(LOpenOwnFileForReading(path.c_str()));
  return file.fd == -1 ? -1 : ReadableDurationMs(file.fd, path);
}

LRecordingRepairResult LRemuxRecording(const std::string& path, const std::string& temp, LProcessInterface* job) {
  const Descriptor in(LOpenOwnFileForReading(path.c_str()));
  if (in.fd == -1) return Failed("The recording cannot be read");
  const CopyAt out(temp);
  if (out.fd == -1) return Failed("The repaired copy cannot be created");
  return Remux(in.fd, path, out.fd, job);
}

LRecordingRepairResult LRepairRecording(const char* pathText, LProcessInterface* job, const char* writtenAsText) {
  const std::string path = pathText ? pathText : "";
  // The name it was written under names its journal and the copies a
  // killed stop left (the user may have renamed or moved it since).
  const std::string writtenAs = writtenAsText && *writtenAsText ? writtenAsText : path;
  // The recording is opened once, as what the program wrote is (no link
  // followed, no wait on a pipe, a regular file of the user's own), and
  // every part reads it through this descriptor.
  const Descriptor recording(LOpenOwnFileForReading(path.c_str()));
  if (recording.fd == -1) {
    const int error = errno;
    if (error == ENOENT) return Failed("The recording no longer exists");
    if (MayPass(error)) return LaterBecause("The recording cannot be read now", error);
    return Failed("The recording cannot be read: " + LOutputFileErrorReason(path.c_str(), error));
  }
  const int in = recording.fd;
  // Copies an earlier repair or stop left when it was killed.
  (void)RemoveLeftoverCopies(path);
  if (writtenAs != path) (void)RemoveLeftoverCopies(writtenAs);
  // The journal: the first of its names that holds a file of the user's
  // own (another user's file, a link or a pipe may hold the first ones in
  // a shared folder), read once to its end.
  std::string journal;
  bool passedOver = false;
  std::vector<uint8_t> bytes;
  bool hasJournal = false;
  const Descriptor journalFile(LOpenRecoveryJournal(writtenAs, journal, &passedOver));
  hasJournal = journalFile.fd != -1;
  // (One that cannot be read whole is damaged: no bytes.)
  if (hasJournal && !ReadJournal(journalFile.fd, bytes)) bytes.clear();
  // The copy is created once a part is about to write it; it is removed
  // unless it took the recording's place.
  // Each repair that writes a copy needs about the recording's size free
  // on its disk: without that it waits for a later start.
  RepairCopy copy;
  int64_t missing = 0;
  int copyError = 0;
  auto createCopy = [&] {
    missing = MissingRoomForCopy(in);
    if (missing > 0) return false;
    if (copy.Create(path)) return true;
    copyError = errno;
    return false;
  };
  auto noCopy = [&] {
    if (missing > 0) return Later(missing);
    // (A disk mounted read-only after an error, one that fails.)
    if (MayPass(copyError)) return LaterBecause("The repaired copy cannot be created", copyError);
    return Failed("The repaired copy cannot be created");
  };
  const std::string ext = ExtensionOf(path);
  const bool m2tsJournal = hasJournal && bytes.size() >= 8 && memcmp(bytes.data(), "MOVRAM2T", 8) == 0;
  LMP4RecoveryJournal parsedMP4;
  const bool mp4Journal = hasJournal && !m2tsJournal && LMP4ReadRecoveryJournal(bytes.data(), bytes.size(), parsedMP4);
  // A recording of the own MP4 and MOV writer is completed where it
  // stands, which needs the room of its index; the other repairs write a
  // copy, which needs about the recording's size.
  Descriptor inPlace(-1), journalInPlace(-1);
  int inPlaceError = 0;
  if (mp4Journal) {
    inPlace.fd = ReopenForWriting(in);
    if (inPlace.fd == -1) inPlaceError = errno;
    journalInPlace.fd = ReopenForWriting(journalFile.fd);
    if (journalInPlace.fd == -1 && inPlaceError == 0) inPlaceError = errno;
  }
  const bool completesInPlace = inPlace.fd != -1 && journalInPlace.fd != -1;
  // A disk that cannot be written now (read-only after an error, failing)
  // may be written at a later start; a file that may not be written is
  // copied below.
  if (mp4Journal && !completesInPlace && MayPass(inPlaceError))
    return LaterBecause("The recording cannot be written now", inPlaceError);
  // A completion in place that began before (killed, or failed without
  // putting everything back): what it overwrote goes back first, and the
  // repair starts again from the recording as the writer left it. (When
  // the file cannot be written, the copy takes only what lies before the
  // movie box's place.)
  if (mp4Journal && parsedMP4.hasUndo && completesInPlace) {
    const LRecordingRepairResult back = PutBackCompletion(in, inPlace.fd, journalInPlace.fd, parsedMP4);
    if (back.status != kLRepairRecovered) return back;
    bytes.resize(parsedMP4.undoAt);
    if (!LMP4ReadRecoveryJournal(bytes.data(), bytes.size(), parsedMP4))
      return Failed("The recovery journal is damaged");
  }
  LRecordingRepairResult r;
  if (m2tsJournal) {
    r = createCopy() ? RepairM2TS(in, bytes, copy.fd, job) : noCopy();
  } else if (LIsFragmentedMovie(in)) {
    r = createCopy() ? LRepairFragmentedMovie(in, path, copy.fd, job) : noCopy();
  } else if (hasJournal) {
    // A file completed just before the program died (its journal not yet
    // removed) reads as it is and keeps its last second.
    // (Unless a completion in place was cut short and its bytes could not
    // be put back: that one is done again in a copy.)
    std::string passing;
    const int64_t ms = mp4Journal && parsedMP4.completedAt >= 0 ? -1 : ReadableDurationMs(in, path, &passing);
    if (!passing.empty()) return LaterFor("The recording cannot be read now (" + passing + ")");
    if (ms >= 0) {
      RemoveJournal(journal, journalFile.fd);
      r.status = kLRepairIntact;
      r.durationMs = ms;
      return r;
    }
    bool copyInstead = false;
    if (completesInPlace) {
      r = CompleteMP4InPlace(in, inPlace.fd, journalInPlace.fd, path, bytes, job, copyInstead);
      if (!copyInstead) {
        if (r.status != kLRepairRecovered) return r;
        // The file is complete, synced and reads: the journal is no longer
        // needed (wherever the file went).
        RemoveJournal(journal, journalFile.fd);
        // Only the file at the recording's name is the repaired recording:
        // in a folder others write into, it may have been renamed away
        // while it was repaired and something else put at its name.
        if (!LNameHoldsOpenFile(path, in))
          return Failed("Something else took the recording's name while it was repaired (the repaired file is "
                        "wherever it was moved)");
        return r;
      }
    }
    r = createCopy() ? RepairMP4(in, bytes, copy.fd, job) : noCopy();
  } else if (ext == ".mp4" || ext == ".mov" || ext == ".m4v" || ext == ".3gp" || ext == ".m4a" || ext == ".m2ts" ||
             ext == ".mts") {
    // Completed, or nothing was journaled: what can be read stays as it is.
    std::string passing;
    const int64_t ms = ReadableDurationMs(in, path, &passing);
    if (!passing.empty()) return LaterFor("The recording cannot be read now (" + passing + ")");
    if (ms < 0 && passedOver)
      return Failed(
          "The recording has no index, and no journal to rebuild it from: something that is not the "
          "user's own file holds the journal's names");
    if (ms < 0) return Failed("The recording has no index and no journal to rebuild it from");
    r.status = kLRepairIntact;
    r.durationMs = ms;
    return r;
  } else if (ext == ".avi") {
    // Our own writer's files are rebuilt from their chunks; what the
    // scanner does not read (another layout) is remuxed.
    r = createCopy() ? RepairAVI(in, copy.fd, job, LAVIWriterLimits()) : noCopy();
    if (r.status == kLRepairFailed && copy.fd != -1) r = Remux(in, path, copy.fd, job);
  } else {
    r = createCopy() ? Remux(in, path, copy.fd, job) : noCopy();
  }
  // A copy that found the disk full (the part says so, or its write
  // failed with the error), or a disk that failed while it was written: it
  // goes, and the repair waits.
  const int partError = errno;
  if (copy.fd != -1 && (r.status == kLRepairLater || (r.status == kLRepairFailed && MayPass(partError)))) {
    copy.Discard();
    if (r.status == kLRepairLater && r.neededBytes == 0) return r;
    if (r.status == kLRepairLater || IsNoRoom(partError))
      return Later(std::max<int64_t>(MissingRoomForCopy(in), int64_t(1) << 20));
    return LaterBecause("The repaired copy could not be written", partError);
  }
  if (r.status != kLRepairRecovered) return r;
  // The copy replaces the recording only when it reads.
  std::string passing;
  if (ReadableDurationMs(copy.fd, path, &passing) < 0) {
    if (!passing.empty()) return LaterFor("The repaired copy could not be read back now (" + passing + ")");
    return Failed("The repaired copy cannot be read");
  }
  if (!copy.MoveTo(path, job)) return Failed("The repaired copy could not take the recording's place");
  LSyncFolderOf(path);
  if (hasJournal) RemoveJournal(journal, journalFile.fd);
  // The stream's clip information follows it.
  if (r.hasClip) {
    char clpi[260];
    char error[256];
    LClipInfoMakePath(clpi, path.c_str());
    if (!LClipInfoWrite(clpi, r.clip, error)) r.reason = error;
  }
  return r;
}

bool LRemoveRecordingJournal(const std::string& writtenAs) {
  if (writtenAs.empty()) return true;
  // The names beside it (the MP4, MOV and M2TS writers' alike), then the
  // one in the user's private folder (made there when it is missing: the
  // user's own folder, judged as the writers judge it).
  std::vector<std::string> names;
  for (int i = 0; i < kLRecoveryJournalNames; i++) {
    std::string folder, name;
    SplitPath(LRecoveryJournalPathFor(writtenAs, i), folder, name);
    names.push_back(name);
  }
  bool gone = RemoveOwnEntries(writtenAs, [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  });
  const std::string privateJournal = LPrivateRecoveryJournalPathFor(writtenAs);
  if (!privateJournal.empty()) {
    std::string folder, name;
    SplitPath(privateJournal, folder, name);
    gone = RemoveOwnEntries(privateJournal, [&](const std::string& entry) { return entry == name; }) && gone;
  }
  return RemoveLeftoverCopies(writtenAs) && gone;
}
