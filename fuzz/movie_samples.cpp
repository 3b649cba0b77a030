// Fuzz target: the walk over a movie file's boxes that weighs the samples it
// states against its size before FFmpeg reads it (media/ffmpeg/
// movie_samples.h). Input: the file. The walk ends on every input, reads
// only within the file, and a bounded number of times for its size (its
// work grows with the file, whatever the boxes state), answers the same
// over the bytes in memory and over the file on disk, refuses only a file
// holding a movie, and gives a reason exactly when it refuses: its stated
// samples need more bytes than the file has, its tables run past their
// boxes over more, or its boxes spent the walk's budget.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/ffmpeg/movie_samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool outside = false;
  uint64_t reads = 0;
  const LMovieRead read = [&](uint64_t offset, void* out, size_t count) {
    reads++;
    if (offset > size || size - offset < count) {
      outside = true;
      return false;
    }
    memcpy(out, data + offset, count);
    return true;
  };
  std::string reason;
  LMovieSamples found;
  const bool fit = LMovieSamplesFit(read, size, &reason, &found);
  MOVRA_FUZZ_CHECK(!outside);
  // A few reads for each unit of the walk's budget (the file's size).
  MOVRA_FUZZ_CHECK(reads <= 6 * (uint64_t(size) + 4096));
  MOVRA_FUZZ_CHECK(fit == reason.empty());
  MOVRA_FUZZ_CHECK(fit || found.movie);
  MOVRA_FUZZ_CHECK(fit || found.leastBytes > size || reason.find("its boxes are too many") == 0 ||
                   reason.find("its tables run ") == 0);
  MOVRA_FUZZ_CHECK(found.movie || found.samples == 0);

  const std::string path = movra_fuzz::Folder() + "/movie.mp4";
  movra_fuzz::WriteBytes(path, data, size);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  MOVRA_FUZZ_CHECK(fd != -1);
  std::string onDisk;
  LMovieSamples foundOnDisk;
  const bool fitOnDisk = LMovieSamplesFitDescriptor(fd, &onDisk, &foundOnDisk);
  close(fd);
  MOVRA_FUZZ_CHECK(fitOnDisk == fit && onDisk == reason && foundOnDisk.samples == found.samples &&
                   foundOnDisk.leastBytes == found.leastBytes);
  return 0;
}
