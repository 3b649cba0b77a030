// Fuzz target: files read through the FFmpeg libraries (our source around
// them: stream choice, sample layouts, length, reads and seeks).
#include "codecs/audio/system_audio_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.m4a", data, size, [](const char* path) {
    LSoundSource source;
    OpenSystemAudioFileSource(source, path);
    return source;
  });
}
