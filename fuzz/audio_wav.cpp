// Fuzz target: the WAV reader.
#include "codecs/audio/wav_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.wav", data, size, [](const char* path) {
    LSoundSource source;
    OpenWavSoundSource(source, path);
    // Handed to FuzzAudioRead, which checks the length, the samples and the position after
    // seeking.
    return source;
  });
}
