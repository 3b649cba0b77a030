// Tagged chunk files: every chunk walked and read by its type, then one
// top-level chunk replaced in place or appended, and the file walked again.
// Each chunk takes at least its 12-byte header, so a walk that visits more
// chunks than the file could hold is caught.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "media/sound/tagged_file.h"

namespace {

void Walk(LTaggedFileReader& reader, const LChunkHeader& container, int depth, uint64_t& visits) {
  for (LChunkReader it(reader, container); it.IsValid(); it.Next()) {
    visits++;
    char text[64];
    uint8_t bytes[64];
    switch (it.GetType()) {
      case LChunkTypeContainer:
        if (depth < 64) Walk(reader, it.GetChild(), depth + 1, visits);
        it.Skip();
        break;
      case LChunkTypeUInt8: it.ReadUInt8(); break;
      case LChunkTypeInt32: it.ReadInt32(); break;
      case LChunkTypeInt64: it.ReadInt64(); break;
      case LChunkTypeString: it.ReadString(text, sizeof text); break;
      case LChunkTypeRaw: it.ReadBytes(bytes, sizeof bytes); break;
      default: it.Skip(); break;
    }
  }
}

void WalkFile(const std::string& path, uint32_t kind, uint64_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  MOVRA_FUZZ_CHECK(fd >= 0);
  LTaggedFileReader reader;
  if (reader.Open(fd, kind)) {
    uint64_t visits = 0;
    Walk(reader, reader.GetRoot(), 0, visits);
    MOVRA_FUZZ_CHECK(visits <= size / kLChunkHeaderBytes + 1);
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The kind the reader expects is the one the file names, so that the
  // fuzzer need not find it.
  uint32_t kind = 0;
  for (int i = 0; i < 4 && 6 + size_t(i) < size; i++) kind |= uint32_t(data[6 + i]) << (8 * i);
  const std::string path = movra_fuzz::Folder() + "/chunks.bin";
  movra_fuzz::WriteBytes(path, data, size);
  WalkFile(path, kind, size);
  const uint16_t tag = size > 0 ? uint16_t(16 + data[size - 1] % 4) : 16;
  if (LTaggedFileUpdateInt64Chunk(path.c_str(), tag, 12345)) {
    WalkFile(path, kind, size + 64);
  }
  return 0;
}
