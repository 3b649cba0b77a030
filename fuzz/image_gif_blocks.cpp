// Fuzz target: the GIF block reader (header, images, extensions) as the
// recordings list runs it to count a file's images. The image data it
// records never exceeds the file, and its count matches its list.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "codecs/image/gif_file_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/in.gif";
  movra_fuzz::WriteBytes(path, data, size);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  MOVRA_FUZZ_CHECK(fd >= 0);
  LReadFileBuffered file(fd);
  GifFileReader reader(file);
  if (reader.ReadHeader()) {
    const int result = reader.ReadBlocks(nullptr);
    MOVRA_FUZZ_CHECK(result == 0 || result == 2);
    MOVRA_FUZZ_CHECK(reader.imageCount == int(reader.images.size()));
    int64_t total = 0;
    for (const GifImage& image : reader.images) {
      MOVRA_FUZZ_CHECK(image.dataOffset >= 0 && image.dataOffset <= int64_t(size));
      total += image.totalLength;
    }
    MOVRA_FUZZ_CHECK(total <= int64_t(size));
    if (result == 0) MOVRA_FUZZ_CHECK(reader.complete);
  }
  close(fd);
  return 0;
}
