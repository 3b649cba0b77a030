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

#include "media/encode/recording_repair.h"

struct AVDictionary;
class LProcessInterface;

// Whether a libavformat muxer (its short name) writes the movie-box family
// of files.
bool LFFMPEGIsMovieMuxer(const std::string& muxer);

// The muxer options of a fragmented recording (movflags, the longest
// fragment); they replace any movflags set before.
void LFFMPEGSetFragmentedMovieOptions(AVDictionary** options);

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
bool LRewriteFragmentedMovie(int in, const std::string& name, int out, const LMovieRewrite& how,
                             LProcessInterface* job, int64_t& durationMs, std::string& error);

// The normal end of a fragmented recording at path, whose complete file is
// open at fd: rewritten into a new temporary file beside it, synced, read
// back whole, then moved over path and the folder synced. False with error
// (the temporary file removed, the fragmented file at path as it was).
[[nodiscard]] bool LFinishFragmentedMovie(const std::string& path, int fd, const LMovieRewrite& how,
                                          std::string& error);

// The start-up repair's part: the unfinished fragmented recording at path
// (open at in) rewritten into the empty copy open at out, its streams ending
// together, fast start for MP4. When the copy cannot be written (a full
// disk) the recording stays as it is and, as it reads, is reported intact.
LRecordingRepairResult LRepairFragmentedMovie(int in, const std::string& path, int out, LProcessInterface* job);
