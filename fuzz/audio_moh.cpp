// Fuzz target: the ".moh" reader.
#include "codecs/audio/moh_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.moh", data, size, [](const char* path) {
    // The opener fills a source given to it, while the shared body expects one returned.
    LSoundSource source;
    OpenMohSoundFile(source, path);
    return source;
  });
}
