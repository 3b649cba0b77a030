// Fuzz target: the walk over a movie file's boxes that weighs the samples it
// states against its size before FFmpeg reads it (media/ffmpeg/
// movie_samples.h). Input: the file. The walk ends on every input, reads
// only within the file, answers the same over the bytes in memory and over
// the file on disk, refuses only a file of the movie-box family, and gives a
// reason exactly when it refuses.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/ffmpeg/movie_samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool outside = false;
  const LMovieRead read = [&](uint64_t offset, void* out, size_t count) {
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
  MOVRA_FUZZ_CHECK(fit == reason.empty());
  MOVRA_FUZZ_CHECK(fit || (found.movie && found.leastBytes > size));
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
