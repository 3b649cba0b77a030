// Sound kept in the files of a sound cache slot: a sink that records frames
// into n.aud and peak records into n.grf and writes n.audinfo when it goes
// away, and a source that plays n.aud back.
#pragma once

#include <cstdint>
#include <vector>

#include "media/sound/sound_cache.h"
#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

// The peak bytes of one block: 0 only for an extreme that is exactly 0, 255
// from 1.0 (or -1.0) on, otherwise the truncated x 255, at least 1.
uint8_t LSoundPeakMaxByte(float maximum);
uint8_t LSoundPeakMinByte(float minimum);

// Running maximum and minimum per channel over frames (interleaved).
void LSoundMinMaxRow_C(const float* frames, int64_t count, int channels, float* maximum, float* minimum);
void LSoundMinMaxRow_AVX2(const float* frames, int64_t count, int channels, float* maximum, float* minimum);
void LSoundMinMaxDispatch(const float* frames, int64_t count, int channels, float* maximum, float* minimum);

// 32-bit integers holding 20-bit samples to floats (divided by 524287).
void LSoundIntToFloat20_C(float* out, const int32_t* in, int64_t count);
void LSoundIntToFloat20_AVX2(float* out, const int32_t* in, int64_t count);
void LSoundIntToFloat20(float* out, const int32_t* in, int64_t count);

class LSoundCacheFileSink : public LSoundSinkBase {
public:
  // The sink for a slot (it keeps its own use of the slot). frames, when
  // given, receives the number of frames stored once the sink is destroyed.
  static void Create(LSoundSink& out, int rate, uchar channels, const LSoundCacheSlot& slot, int64_t* frames);

  LSoundCacheFileSink(int rate, uchar channels, const LSoundCacheSlot& slot, int64_t* frames);
  ~LSoundCacheFileSink() override;

  // Every write is checked: a write that cannot be stored whole (a full
  // volume, the file-size limit) stops the sink (flag bit 0) with the frames
  // before it kept whole, and the slot gets no information file.
  void Write(const float* frames, int64_t count) override;

  // Why the sink refuses sound; empty while it works.
  const char* GetErrorText() const { return m_errorText; }

private:
  void Fail(const char* what, const char* path, int error);
  [[nodiscard]] bool WritePeakRecord();
  void WriteInfoFile();

  int m_audFd = -1;
  int m_grfFd = -1;
  int64_t m_blockFrames = 0;
  std::vector<float> m_maximum;
  std::vector<float> m_minimum;
  LSoundCacheSlot m_slot;
  int64_t* m_framesOut;
  char m_errorText[512] = {};
};

// Plays n.aud of a slot (or any raw float file) at the rate and channel
// count its creator gives, scaled by a gain. Positions before the start and
// after the end read as silence. A file that cannot be opened reads zeros
// and sets error 4.
class LSoundCacheFileSource : public LSoundSourceBase {
public:
  LSoundCacheFileSource(uint16_t slot, int rate, uchar channels, float gain = 1.0f);
  LSoundCacheFileSource(const char* path, int rate, uchar channels, float gain = 1.0f);
  ~LSoundCacheFileSource() override;

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override;
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;

private:
  void OpenFile(const char* path);

  int m_fd = -1;
  int64_t m_bytesPerFrame;
  float m_gain;
  int64_t m_pending = 0;
  int64_t m_fileOffset = 0;
};
