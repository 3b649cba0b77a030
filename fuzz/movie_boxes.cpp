// Fuzz target: the walk over a movie file's top-level box headers that
// tells a fragmented recording (read from the file on disk). Input: the
// file. The walk ends on every input and answers as a walk over the bytes
// in memory does: a file type box first, then within the first 64 boxes a
// fragment box, or a movie box holding a movie extends box, each box whole
// in its header (a 64-bit size after a size of 1, the rest of the file for
// a size of 0) and no smaller than it.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/encode/fragmented_movie.h"

namespace {

struct Box {
  const uint8_t* type = nullptr;
  uint64_t size = 0, header = 0;
};

uint64_t Big(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; i++) value = value << 8 | p[i];
  return value;
}

// The box at `at` of the bytes [0, end); false when its header is cut or
// its size smaller than its header.
bool BoxAt(const uint8_t* data, uint64_t at, uint64_t end, Box& box) {
  if (end - at < 8) return false;
  box.type = data + at + 4;
  box.size = Big(data + at, 4);
  box.header = 8;
  if (box.size == 1) {
    if (end - at < 16) return false;
    box.size = Big(data + at + 8, 8);
    box.header = 16;
  } else if (box.size == 0) {
    box.size = end - at;
  }
  return box.size >= box.header;
}

bool Expected(const uint8_t* data, uint64_t size) {
  uint64_t at = 0;
  for (int index = 0; index < 64 && at < size; index++) {
    Box box;
    if (!BoxAt(data, at, size, box)) return false;
    if (index == 0 && memcmp(box.type, "ftyp", 4) != 0) return false;
    if (memcmp(box.type, "moof", 4) == 0) return true;
    if (memcmp(box.type, "moov", 4) == 0) {
      const uint64_t end = box.size > size - at ? size : at + box.size;
      for (uint64_t child = at + box.header; child < end;) {
        Box inner;
        if (!BoxAt(data, child, end, inner)) return false;
        if (memcmp(inner.type, "mvex", 4) == 0) return true;
        if (inner.size > end - child) return false;
        child += inner.size;
      }
      return false;
    }
    if (box.size > size - at) return false;
    at += box.size;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/movie.mp4";
  movra_fuzz::WriteBytes(path, data, size);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  MOVRA_FUZZ_CHECK(fd != -1);
  const bool fragmented = LIsFragmentedMovie(fd);
  close(fd);
  MOVRA_FUZZ_CHECK(fragmented == Expected(data, size));
  return 0;
}
