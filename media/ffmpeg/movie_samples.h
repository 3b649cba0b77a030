// The samples a file of the movie-box family (MP4, MOV, 3GP, M4A: a file
// whose first top-level box is a file type, movie, fragment, media data or
// free-space box, whatever its name) states, weighed against its size before
// FFmpeg reads it. libavformat makes an index entry for every stated sample
// before it reads any of them: a 3 KB fragment stating 84 million samples
// takes gigabytes and a minute at each opening. Each sample takes at least
// its stated size of the file (at least one byte), so a file whose stated
// samples need more bytes than it has is refused.
//
// The walk reads box headers and the few fields it needs (movie, track,
// media, media information and sample table boxes: stsz, stz2, stts; movie
// extends: trex; fragments: tfhd, trun), each read within the file, and
// visits at most kLMovieSampleBoxes boxes; it reads nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr uint64_t kLMovieSampleBoxes = 4000000;

// Reads count bytes at offset (within the file) into data; false when they
// cannot all be read.
using LMovieRead = std::function<bool(uint64_t offset, void* data, size_t count)>;

// What the walk found: the samples the file states (saturated at
// UINT64_MAX) and the least bytes they take.
struct LMovieSamples {
  bool movie = false;  // the file is of the movie-box family
  uint64_t samples = 0;
  uint64_t leastBytes = 0;
};

// True when the file of size bytes, read through read, is not of the
// movie-box family or its stated samples fit in it; false with reason
// ("it states 84,000,000 samples, more than its 3 KB can hold") otherwise.
// A read that fails ends the walk where it is (what was walked still
// counts): the reader that opens the file next meets the same failure.
bool LMovieSamplesFit(const LMovieRead& read, uint64_t size, std::string* reason = nullptr,
                      LMovieSamples* found = nullptr);

// The same over a descriptor of a regular file (pread; the file's offset is
// left alone).
bool LMovieSamplesFitDescriptor(int fd, std::string* reason = nullptr, LMovieSamples* found = nullptr);

// "3 KB", "193.4 MB": a file's size as the reasons above tell it.
std::string LMovieSizeText(uint64_t bytes);
