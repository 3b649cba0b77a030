// Fuzz target: the AIFF and AIFC reader.
#include "codecs/audio/aiff_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.aif", data, size, [](const char* path) { return OpenAIFFSoundFile(path); });
}
