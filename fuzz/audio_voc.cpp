// Fuzz target: the Creative Voice reader.
#include "codecs/audio/voc_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.voc", data, size, [](const char* path) {
    LSoundSource source;
    // No early exit on a refused file: the shared body also reads the silent source.
    OpenCreativeVoiceFile(source, path);
    return source;
  });
}
