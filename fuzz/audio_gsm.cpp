// Fuzz target: raw GSM speech files (any bytes are frames to decode).
#include "codecs/audio/gsm_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.gsm", data, size, [](const char* path) { return LGSMFileOpen(path); });
}
