// Fuzz target: files read through the FFmpeg libraries (our source around
// them: stream choice, sample layouts, length, reads and seeks). Inputs of
// odd size also take the path that decodes a stream to count its length.
#include "codecs/audio/ffmpeg_reader.h"
#include "codecs/audio/system_audio_file.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool count = (size & 1) != 0;
  return FuzzAudioReader("in.m4a", data, size, [count](const char* path) {
    LSoundSource source;
    if (count)
      LOpenFFmpegSoundStream(source, path, -1, true);
    else
      OpenSystemAudioFileSource(source, path);
    return source;
  });
}
