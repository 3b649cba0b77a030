// Making a recording's file durable while it is written: a thread of the
// writer's own that wakes every kLDurabilityPeriodMs and runs the writer's
// durability step (push buffered bytes to the descriptor, fdatasync, then
// append what describes the data now on disk). The capture and encoding
// threads never wait for the disk; a step takes the writer's lock only to
// move bytes.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct AVDictionary;
struct AVFormatContext;

// The recovery journal's file names for a recording's path (the writers
// that keep one): the same folder, the name with a leading dot and
// ".recovering" appended (index 0), then the same with ".1", ".2", ...
// appended. In a folder that other users may write into, a name another
// user's file, a link or a named pipe holds is passed over: the writer
// keeps its journal at the first name that is free or holds a regular file
// of the user's own, and the repair reads the first name that holds such a
// file, both in this order. When every name beside the recording is taken,
// the journal goes to the user's private folder (LPrivateRecoveryJournalPathFor),
// looked at after them.
constexpr int kLRecoveryJournalNames = 8;
std::string LRecoveryJournalPathFor(const std::string& path, int index = 0);

// The journal's name in the user's private folder of journals,
// "<Application Support>/Movra/Recovery" ($XDG_DATA_HOME/Movra/Recovery,
// made 0700 when missing): the FNV-1a hash of the recording's absolute path
// (its folder's links resolved) in 16 hex digits, "-", the recording's name
// and ".recovering". The folder is reached through a way that nobody else
// may change (LOpenPrivateFolder, output_file.h: from the root down, root's
// folders above the user's own, the user's own from the home or the data
// folder on, none writable by anybody but its owner except a sticky one of
// root's, no link below the first of the user's own); the journal is made
// and found relative to the folder opened at its end, so another member
// of a group-writable home cannot move it out of reach. "" when the way or
// the folder is not so.
std::string LPrivateRecoveryJournalPathFor(const std::string& path);

// Creates the recording's journal at the first of its names that is free
// (created exclusively) or holds a regular file of the user's own (an
// earlier recording's journal, emptied), else at its name in the user's
// private folder (created relative to the checked folder): opened with
// flags (O_WRONLY, O_RDWR; O_CREAT and O_TRUNC are added), mode 0600, never
// through a link, never waiting on a pipe. journal gets its name. -1 with
// errno when every name is taken (EEXIST) and the private folder cannot
// hold it (it, or the way to it, may be changed by someone else), or the
// folder refuses: the recording then has no journal.
int LCreateRecoveryJournal(const std::string& path, int flags, std::string& journal);

// Opens the recording's journal for reading: the first of its names that
// holds a regular file of the user's own (LOpenOwnFileForReading), else its
// name in the user's private folder when that holds one, found through
// the same checked way (nothing is made on it); journal gets its name. -1 when none does; passedOver (may be null) then tells whether
// something else held one of the names beside the recording.
int LOpenRecoveryJournal(const std::string& path, std::string& journal, bool* passedOver = nullptr);

// The recordings of this process whose writers ended without completing
// the file but kept what rebuilds it, by path: the program keeps its mark
// for the repair at the next start. A writer that opens the path again
// forgets it.
void LSetRecordingLeftForRepair(const std::string& path, bool left);
bool LIsRecordingLeftForRepair(const std::string& path);

// The recordings of this process that run without a recovery journal, by
// path: every one of its names was taken and the user's private folder
// could not hold it either, so a crash would lose the file.
// The writer notes it when it finds no name; a writer that opens the path
// again forgets it. The main window tells the user while it records.
void LSetRecordingWithoutJournal(const std::string& path, bool without);
bool LIsRecordingWithoutJournal(const std::string& path);

// The recordings of this process whose sound was left out for beginning
// late, by path: a movie written in fragments through FFmpeg's muxers
// takes a stream only when it begins within kLMovieStartWaitSeconds of
// the others (fragmented_movie.h), and the sound's packets that came after
// were dropped. The writer notes it at its end; a writer that opens the
// path again forgets it. The main window says so after the stop.
void LSetRecordingSoundLeftOut(const std::string& path, bool leftOut);
bool LIsRecordingSoundLeftOut(const std::string& path);

// Whether the writers started from now on make their files durable (a
// durability thread, recovery journals). On; a benchmark turns it off to
// measure what it costs.
void LSetRecordingDurability(bool on);
bool LGetRecordingDurability();

// fdatasync, retried when a signal interrupts it; false when it failed.
[[nodiscard]] bool LSyncFileData(int fd);

// How often a recording's written data is made durable. What a crash loses
// is the pictures still inside the video encoder (its lookahead and frame
// threads, about half a second) and what was written since the last step:
// a quarter of a second keeps the loss under a second, at the cost of four
// small fdatasyncs a second.
constexpr int kLDurabilityPeriodMs = 250;

// The period of the writers started from now on: kLDurabilityPeriodMs,
// unless a benchmark compares another one (0 restores it).
void LSetRecordingDurabilityPeriod(int periodMs);
int LGetRecordingDurabilityPeriod();

class LDurabilityThread {
 public:
  // Runs step every periodMs (0: LGetRecordingDurabilityPeriod) until Stop
  // (or destruction); the first step comes one period after the start.
  explicit LDurabilityThread(std::function<void()> step, int periodMs = 0);
  ~LDurabilityThread();
  LDurabilityThread(const LDurabilityThread&) = delete;
  LDurabilityThread& operator=(const LDurabilityThread&) = delete;

  // Waits for a running step, then ends the thread. Any thread but the
  // step's own may call it, more than once.
  void Stop();
  // Steps run so far.
  int GetStepCount();

 private:
  void Run();

  std::function<void()> m_step;
  int m_periodMs;
  std::mutex m_lock;
  std::mutex m_joinLock;
  std::condition_variable m_wake;
  bool m_stopping = false;
  int m_steps = 0;
  std::thread m_thread;
};

// The muxer options that keep what a muxer holds back short: every packet
// goes on to the output at once, and Matroska and WebM end a cluster after
// at most one second.
void LFFMPEGSetDurableMuxerOptions(const std::string& muxer, AVDictionary** options);
// The durability step's part in libavformat (under the muxer's lock): a
// muxer that buffers (a Matroska cluster) writes what it holds, and the
// output buffer goes to the file.
void LFFMPEGFlushMuxer(AVFormatContext* context);
