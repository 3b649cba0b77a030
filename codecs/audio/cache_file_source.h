// Sound cache sample files (raw interleaved 32-bit float frames whose
// ".audinfo" record gives rate and channels) read back as sources.
#pragma once

#include <cstdint>

#include "media/sound/sound_cache.h"
#include "media/sound/sound_source.h"

class LSoundSourceCacheFile : public LSoundSourceBase {
 public:
  // Opens path; slot is the cache slot whose use the source holds
  // (kLSoundSlotNone for none), released with the source.
  LSoundSourceCacheFile(const char* path, int rate, uchar channels, uint16_t slot);
  ~LSoundSourceCacheFile() override;
  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_total; }
  void SetPosition(int64_t frame) override;

 private:
  uint16_t m_slot;
  int m_fd = -1;
  int64_t m_leadIn = 0;  // negative: silence due before the file; positive: frames past its end
  int64_t m_position = 0;
  int64_t m_total = 0;
  int64_t m_bytesPerFrame;
};

// x.aud with its x.audinfo beside it; error 19 without a usable record, 4
// when the sample file cannot be opened.
LSoundSource& OpenSoundCacheFileSource(LSoundSource& out, const char* path);
// The slot's sample file, holding a use of the slot; the empty handle when
// the slot has no format.
LSoundSource& OpenSoundCacheSlotSource(LSoundSource& out, uint16_t slot);
