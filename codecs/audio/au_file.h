// Sun/NeXT ".au" files, and the little-endian block files of audio-editor
// projects that the same reader opens.
#pragma once

#include "codecs/audio/sound_file.h"

// The writer's settings ("AuEncoder"): codec 0 16-bit linear, 1 8-bit
// linear, 2 A-law, 3 mu-law; other codecs write 16-bit stereo at 44100 Hz.
struct LAuSettings {
  int CodecIndex = 0;
  int SampleRate = 44100;
  int Channels = 2;
};

// The reader of the file's encoding, or a silent source with error 4
// (cannot open), 3 (not an AU file, short header) or 5 (encoding not
// supported).
LSoundSource& OpenAuSoundFile(LSoundSource& out, const char* path);
LSoundSink& CreateAuSoundFileSink(LSoundSink& out, const char* path, const LAuSettings& settings);
