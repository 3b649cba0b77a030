// Fuzz target: the lossless audio file reader, also on a file system whose
// reported size is not the file's: the input's last three bytes set it (the
// first: the file's own, more, less or a fixed size; the other two: by how
// many bytes), as a file still growing, one that shrank or a file system
// that says 0 would. The input is the whole file, those bytes included.
// Whatever size is reported, the reader reads the file as at its own size.
// A file cut within its headers is refused and told as cut.
#include <cstring>
#include <string>

#include "codecs/audio/flac_file.h"
#include "core/testing/reported_size.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using movra_testing::LReportedSize;
  // A file cut within its headers is told as such, and only as a refusal.
  auto open = [](const char* path) {
    bool cut = true;
    LSoundSource source = LFlacFileOpen(path, &cut);
    MOVRA_FUZZ_CHECK(!cut || source->GetError() == LSoundErrorFormat);
    return source;
  };
  const FuzzAudioReading real = FuzzAudioRead("in.flac", data, size, open);
  // A stream that opens, cut before the end of its marker and first block
  // (as a file still being written is), is refused as cut.
  if (real.error == 0 && size >= 4 && memcmp(data, "fLaC", 4) == 0) {
    const size_t prefix = size_t(data[size - 1]) % 42;
    const std::string path = movra_fuzz::Folder() + "/cut.flac";
    movra_fuzz::WriteBytes(path, data, prefix);
    bool cut = false;
    LSoundSource source = LFlacFileOpen(path.c_str(), &cut);
    MOVRA_FUZZ_CHECK(cut && source->GetError() == LSoundErrorFormat);
  }
  if (size < 3) return 0;
  const uint8_t* last = data + size - 3;
  const LReportedSize kinds[] = {LReportedSize::kReal, LReportedSize::kMore, LReportedSize::kLess,
                                 LReportedSize::kFixed};
  const LReportedSize kind = kinds[last[0] % 4];
  if (kind == LReportedSize::kReal) return 0;
  const long changes = movra_testing::gReportedSizeChanges;
  FuzzAudioReading told;
  {
    movra_testing::ReportedSizeScope reported(kind, int64_t(last[1]) << 8 | last[2]);
    told = FuzzAudioRead("in.flac", data, size, open);
  }
  MOVRA_FUZZ_CHECK(told == real);
  // The reader was told the size (the interposer took effect), unless the
  // file did not even begin as a stream.
  MOVRA_FUZZ_CHECK(movra_testing::gReportedSizeChanges > changes || real.error != 0);
  return 0;
}
