// The samples a movie file (MP4, MOV, 3GP, M4A) states, weighed against its
// size before FFmpeg reads it. libavformat makes an index entry for every
// sample a track's tables or a fragment's run state, before it reads any of
// them: a 3 KB file stating 84 million samples takes gigabytes and a minute
// at each opening. Each sample takes at least its stated size of the file
// (at least one byte), so a file whose stated samples need more bytes than
// it has is refused.
//
// The walk goes over the file's boxes as libavformat's movie reader does,
// wherever they stand: whatever box comes first, top-level boxes of any
// name, the movie box wherever it is, tracks, fragments, and the tables
// inside every box that reader descends into (user data, edits, data
// information, sample descriptions and the rest), so that a table hidden
// there is weighed too. It reads box headers and the few fields it needs:
// never an entry table past its own box, and no byte twice for the same
// box, so its work grows with the file's size whatever the boxes state.
// libavformat reads a table that states more entries than its box holds
// on past the box, and then reads the following boxes again: a file whose
// tables run past their boxes over more bytes than it has is refused too.
// Sound tracks of the older movie files are weighed by the chunks they
// state (libavformat indexes those in pieces of many samples).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Reads count bytes at offset (within the file) into data; false when they
// cannot all be read.
using LMovieRead = std::function<bool(uint64_t offset, void* data, size_t count)>;

// What the walk found: the samples the file states (saturated at
// UINT64_MAX) and the least bytes they take.
struct LMovieSamples {
  bool movie = false;  // it holds a movie, track or fragment box
  uint64_t samples = 0;
  uint64_t leastBytes = 0;
};

// True when the file of size bytes, read through read, holds no movie or
// its stated samples fit in it; false with reason ("it states 84,000,000
// samples, more than its 3 KB can hold") otherwise, or when its tables run
// past their boxes over more bytes than it has, or when its boxes are too
// many for its size to be weighed (boxes whose lists run over the same
// bytes again and again).
// A read that fails ends the walk where it is (what was walked still
// counts): the reader that opens the file next meets the same failure.
bool LMovieSamplesFit(const LMovieRead& read, uint64_t size, std::string* reason = nullptr,
                      LMovieSamples* found = nullptr);

// The same over a descriptor of a regular file (pread; the file's offset is
// left alone).
bool LMovieSamplesFitDescriptor(int fd, std::string* reason = nullptr, LMovieSamples* found = nullptr);

// "3 KB", "193.4 MB": a file's size as the reasons above tell it.
std::string LMovieSizeText(uint64_t bytes);
