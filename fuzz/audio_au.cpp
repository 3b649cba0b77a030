// Fuzz target: the AU and block file reader.
#include "codecs/audio/au_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.au", data, size, [](const char* path) {
    LSoundSource source;
    OpenAuSoundFile(source, path);
    return source;
  });
}
