/*
 * Fills in the MP3 sound format record for AVI files.
 */
#include "media/encode/riff_structures.h"

LMPEGLayer3WaveFormat LRiffMakeMP3Format(int channels, int sampleRate, int kbitPerSecond) {
  LMPEGLayer3WaveFormat f;
  f.wfx.wFormatTag = kLWaveFormatMP3;
  f.wfx.nChannels = uint16_t(channels);
  f.wfx.nSamplesPerSec = uint32_t(sampleRate);
  f.wfx.nAvgBytesPerSec = uint32_t(kbitPerSecond * 1000 / 8);
  f.wfx.nBlockAlign = 1;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = 12;
  f.wID = 1;
  f.fdwFlags = 4;
  // The bytes of one frame, rounded down: 128 kbit/s at 44100 Hz gives 417. A zero rate gives 0.
  f.nBlockSize = sampleRate > 0 ? uint16_t(int64_t(kbitPerSecond) * 144000 / sampleRate) : 0;
  f.nFramesPerBlock = 1;
  f.nCodecDelay = 0;
  return f;
}
