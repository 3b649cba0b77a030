// Fuzz target: the lossless audio file reader.
#include "codecs/audio/flac_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.flac", data, size, [](const char* path) { return LFlacFileOpen(path); });
}
