// Fuzz target: the dictation reader.
#include "codecs/audio/dct_sound.h"
#include "core/threads/process_interface.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.dct", data, size, [](const char* path) {
    // The opener takes a job as well as a path, so each input gets a fresh one.
    LProcessInterfaceVoid job;
    return OpenDCTSoundFile(job, path);
  });
}
