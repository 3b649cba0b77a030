// Fuzz target: the Flash header and tag reader. A file it accepts is
// consumed to its end and holds no more payload than the file had bytes; a
// compressed file is never accepted.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "codecs/audio/swf_file.h"
#include "fuzz/fuzz_support.h"

namespace {

int64_t PayloadBytes(const std::vector<LSWFTag>& tags) {
  int64_t n = 0;
  for (const LSWFTag& tag : tags) {
    n += int64_t(tag.payload.size()) + (tag.sound ? int64_t(tag.sound->bytes.size()) : 0);
    n += PayloadBytes(tag.children);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/in.swf";
  movra_fuzz::WriteBytes(path, data, size);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  MOVRA_FUZZ_CHECK(fd >= 0);
  LSWFFile file;
  const bool ok = file.Read(&fd);
  if (ok) {
    MOVRA_FUZZ_CHECK(file.compressed == 0);
    MOVRA_FUZZ_CHECK(lseek(fd, 0, SEEK_CUR) == off_t(size));
    MOVRA_FUZZ_CHECK(PayloadBytes(file.tags) <= int64_t(size));
  }
  if (size >= 3 && data[0] != 'F') MOVRA_FUZZ_CHECK(!ok);
  close(fd);
  return 0;
}
