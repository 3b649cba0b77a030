// RIFF WAVE files: the reader (PCM up to 16 bits, A-law, mu-law, mono IMA
// ADPCM; PCM data may run over a chain of "data" chunks beyond 4 GiB) and
// the writers (8/16-bit PCM, A-law and mu-law).
#pragma once

#include <cstdint>

#include "media/encode/riff_structures.h"
#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

// The format description a WAV writer is chosen by: the first 18 bytes are
// the WAVEFORMATEX record, then codec bytes.
struct WavCodecFormat {
  LWaveFormatEx wfx;
  uint8_t extra[1010] = {};
};

// The fitting reader of the file, or a silent source with the error code
// (3 damaged, 4 cannot open, 5 not supported, 7 refused encoding).
LSoundSource& OpenWavSoundSource(LSoundSource& out, const char* path);
// As OpenWavSoundSource; the file is deleted when the source goes.
LSoundSource& OpenTempWavSoundSource(LSoundSource& out, const char* path);

// The format chunk of a WAV file, for naming a format the readers refuse.
class LWavFormatInfo {
public:
  // True when the file's format record was read and its tag, channels and
  // rate are non-zero.
  bool Load(const char* path);
  // "Microsoft Unknown Wave Format", or the display name of the file's
  // format tag.
  void GetFormatName(char name[260], const char* path);
  // The display name of a tag; the unknown format's for tags not listed.
  static const char* GetFormatName(uint16_t tag);
  uint16_t GetTag() const { return m_tag; }

private:
  uint16_t m_tag = 0;
};

// PCM writer: up to 8 bits unsigned bytes, 9..16 signed 16-bit, wider a
// refusing sink.
LSoundSink& CreateWavPcmSink(LSoundSink& out, const char* path, int rate, uint8_t channels, uint16_t bitsPerSample);
// A-law (tag 6) or mu-law (tag 7) writer.
LSoundSink& CreateWavG711Sink(LSoundSink& out, const char* path, int rate, uint8_t channels, uint16_t formatTag);
// Writer by the format tag of the description.
LSoundSink& CreateWavSoundSink(LSoundSink& out, const char* path, const WavCodecFormat& format);
