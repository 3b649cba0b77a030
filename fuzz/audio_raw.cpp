// Fuzz target: the raw file readers, with the codec and channels taken
// from the first byte.
#include "codecs/audio/raw_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  RawAudioFormat format;
  format.Codec = data[0] % 10;
  format.Channels = uchar(1 + (data[0] >> 4) % 3);
  format.SampleRate = 8000;
  return FuzzAudioReader("in.raw", data + 1, size - 1,
                         [&](const char* path) { return OpenRawSoundFile(path, format); });
}
