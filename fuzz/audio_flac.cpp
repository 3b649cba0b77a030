// Fuzz target: the lossless audio file reader, also on a file system whose
// reported size is not the file's: the input's last three bytes set it (the
// first: the file's own, more, less or a fixed size; the other two: by how
// many bytes), as a file still growing, one that shrank or a file system
// that says 0 would. The input is the whole file, those bytes included.
// Whatever size is reported, the reader reads the file as at its own size.
#include "codecs/audio/flac_file.h"
#include "core/testing/reported_size.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using movra_testing::LReportedSize;
  auto open = [](const char* path) { return LFlacFileOpen(path); };
  const FuzzAudioReading real = FuzzAudioRead("in.flac", data, size, open);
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
