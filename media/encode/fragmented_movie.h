// Recordings through libavformat's movie muxers (MP4, MOV, 3GP, 3G2 and the
// PSP and iPod variants) survive the program's end at any moment: while
// recording, the muxer writes its movie box at the front without samples
// and then the file in fragments, each with its own index (a fragment at
// every key frame, at least every second, and at every durability step),
// so what is on disk reads up to its last whole fragment. A normal end
// rewrites the fragmented file in the ordinary layout (one movie box for
// the whole file, at the front where the writer asks for fast start) into
// a new file beside it, which replaces it only once it is complete, synced
// and read back whole; until then, and whenever that fails (a full disk),
// the fragmented file stays as it is. The start-up repair knows an
// unfinished recording by its fragments (LIsFragmentedMovie) and rewrites
// it the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/encode/recording_repair.h"

struct AVDictionary;
struct AVFormatContext;
struct AVPacket;
class LProcessInterface;

// Whether a libavformat muxer (its short name) writes the movie-box family
// of files.
bool LFFMPEGIsMovieMuxer(const std::string& muxer);

// The muxer options of a fragmented recording (movflags, the longest
// fragment); they replace any movflags set before.
void LFFMPEGSetFragmentedMovieOptions(AVDictionary** options);

// The start of a fragmented recording, for both writers over the movie
// muxers. The muxer writes its movie box, which describes every stream,
// with its first fragment, and some streams describe themselves only in
// their first packet (AC-3's bit stream information): a fragment forced
// before then (the durability step) would write a movie box no player
// reads. So no packet reaches the muxer, and the writers force nothing,
// until every sound and video stream has given its first packet: until
// then the packets wait here, copied, and then go to the muxer in time
// order; the recording goes on as before. A stream that has given none
// when the packets waiting span kLMovieStartWaitSeconds (or fill
// kLMovieStartWaitBytes, whichever comes first), or when the recording
// stops, is left out: the muxer is set up again without it (it has written
// nothing yet), and its later packets are dropped. The recording then keeps
// its other streams: pictures without sound when the sound never came, or
// came more than ten seconds late (the writers note that for the window,
// LSetRecordingSoundLeftOut). (PSP files need their sound stream:
// there the muxer gets them all, and writes the sound it describes before
// its first packet, AAC, without packets.) Sound that comes within the
// wait is in the file from its first packet.
//
// What a kill during the wait keeps: nothing of the recording. The muxer
// writes no byte before its first fragment, so the file stays empty until
// the wait ends; the pictures of the wait (at most its ten seconds, at most
// 128 MiB of packets held in memory) are lost with the program, and the
// repair at the next start finds nothing in the file to keep (it reports
// the recording as not repaired). Nothing forced ever writes a movie box
// that does not read. When every stream starts together (the usual
// recording) the wait ends with the first sound packet, a fraction of a
// second in.
constexpr double kLMovieStartWaitSeconds = 10.0;
constexpr int64_t kLMovieStartWaitBytes = int64_t(128) << 20;

class LFragmentedMovieStart {
 public:
  LFragmentedMovieStart() = default;
  ~LFragmentedMovieStart() { Reset(); }
  LFragmentedMovieStart(const LFragmentedMovieStart&) = delete;
  LFragmentedMovieStart& operator=(const LFragmentedMovieStart&) = delete;

  // Starts the wait on the context (not owned) whose header was just
  // written with LFFMPEGSetFragmentedMovieOptions and
  // LFFMPEGSetDurableMuxerOptions: packets name its streams and carry its
  // streams' time bases.
  void Begin(AVFormatContext* context);
  // Whether the packets still wait (no packet has reached the muxer).
  bool IsWaiting() const { return m_waiting; }
  // Whether a sound stream was left out at the wait's end and its packets
  // came later (sound that began too late): they were dropped.
  bool HasDroppedLateSound() const { return m_droppedLateSound; }
  // The context that writes the file: the one begun with, or the one set
  // up without the streams left out. Flushes and the trailer go to it; it
  // writes through the first context's output (pb).
  AVFormatContext* GetOutput() const;
  // Writes one packet of a stream of the context begun with: kept (a copy)
  // while the wait lasts, else to the output's interleaving
  // (av_interleaved_write_frame), as that call takes it. A packet of a
  // stream left out is dropped (0). A negative result is libavformat's
  // error; error then says what failed.
  [[nodiscard]] int Write(AVPacket* packet, std::string& error);
  // Ends the wait (the stop): the streams that gave no packet are left out
  // (when none gave one, the muxer keeps them all). 0, or libavformat's
  // error with error set.
  [[nodiscard]] int End(std::string& error);
  // Frees the packets waiting and the context set up again (not the output
  // they share).
  void Reset();

 private:
  int Release(std::string& error);
  int SetUpWithout(std::string& error);
  int WriteNow(AVPacket* packet);

  AVFormatContext* m_context = nullptr;
  AVFormatContext* m_rebuilt = nullptr;
  bool m_waiting = false;
  bool m_droppedLateSound = false;
  // By stream of m_context: its index in the output (-1 left out), and
  // whether a packet came.
  std::vector<int> m_map;
  std::vector<char> m_seen;
  struct Held {
    AVPacket* packet;
    double time;  // seconds
  };
  std::vector<Held> m_held;
  int64_t m_heldBytes = 0;
  double m_firstTime = 0;
  double m_lastTime = 0;
  bool m_timed = false;
};

// Whether the file open at fd is a fragmented movie: a movie box that
// announces fragments, or a fragment box, among its top-level boxes.
bool LIsFragmentedMovie(int fd);

// How a fragmented movie is rewritten.
struct LMovieRewrite {
  // The muxer of the ordinary file; "" takes the one the file's brand
  // names (the one that wrote it), else the one of its name's extension.
  std::string muxer;
  // The movie box at the front.
  bool fastStart = false;
  // Sound and pictures end together (a repair: the streams' last moments
  // before a stop in mid-write differ).
  bool endTogether = false;
};

// Rewrites the fragmented movie read from in (name guides the probe and
// names the muxer's output) into out, from its start, in the ordinary
// layout. job (may be null) gets the progress and may stop it. True with
// durationMs the end of what was written; false with error.
bool LRewriteFragmentedMovie(int in, const std::string& name, int out, const LMovieRewrite& how, LProcessInterface* job,
                             int64_t& durationMs, std::string& error);

// The normal end of a fragmented recording at path, whose complete file is
// open at fd: rewritten into a new temporary file beside it, synced, read
// back whole, then moved over path and the folder synced. False with error
// (the temporary file removed, the fragmented file at path as it was); at
// once, without a copy, when its disk has less free room than the
// recording's size.
[[nodiscard]] bool LFinishFragmentedMovie(const std::string& path, int fd, const LMovieRewrite& how,
                                          std::string& error);

// The start-up repair's part: the unfinished fragmented recording at path
// (open at in) rewritten into the empty copy open at out, its streams ending
// together, fast start for MP4. When the copy finds its disk full it
// answers kLRepairLater (neededBytes: about the recording's size; the
// caller removes the copy); when the copy cannot be written otherwise, or
// does not read, the recording stays as it is and, as it reads, is
// reported intact.
LRecordingRepairResult LRepairFragmentedMovie(int in, const std::string& path, int out, LProcessInterface* job);
