// Fuzz target: the Layer III file reader (tags, frame search, side
// information, Huffman data, the bit reservoir and seeking).
#include "codecs/audio/mp3_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.mp3", data, size, [](const char* path) { return LMP3FileOpen(path); });
}
