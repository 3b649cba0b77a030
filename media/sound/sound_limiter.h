// Look-ahead peak limiter: delays its input by three blocks, measures each
// block's peak ahead of time and glides the gain linearly from block to
// block, so that no output sample exceeds the bound and the gain never jumps.
#pragma once

#include <memory>

#include "media/sound/sound_source.h"

class LSoundSourceLimiter : public LSoundSourceFilter {
public:
  // The peak bound of this source is the target bound.
  LSoundSourceLimiter(const LSoundSource& inner, float bound);
  ~LSoundSourceLimiter() override;

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override;
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;
  // 4: frames held in the buffers (3B - read index); 1: adds them to an
  // output position, then asks the inner source. Others are forwarded.
  bool Query(int code, int64_t* value) override;

  // Block frames B: rate / 35 (rate / 70 for a live inner source), within
  // 16 .. 8192.
  static int64_t BlockFramesFor(int rate, bool live);
  int64_t GetBlockFrames() const { return m_block; }
  float GetPresentGain() const { return m_gain; }
  float GetGainStep() const { return m_step; }

private:
  float BlockGain(const float* block) const;
  void ComputeStep();
  void Prime();
  // Frames read from the inner source and not handed out yet.
  int64_t GetHeldFrames() const;

  int64_t m_block;           // B
  int64_t m_lookAhead;       // 3B
  int64_t m_readIndex;       // within the current block; 3B until primed
  int64_t m_heldBack = 0;     // frames held at the start of the current block
  std::unique_ptr<float[]> m_buffers[3];
  float* m_current = nullptr;
  float* m_next = nullptr;
  float* m_newest = nullptr;
  float m_blockGain[4] = {0, 0, 0, 0};  // previous, current, next, newest
  float m_gain = 0.0f;
  float m_step = 0.0f;
};

// The limiting step: a new limiter when the source's peak bound is above the
// target bound, otherwise the source itself.
class LSoundSourceLimitAmplitude {
public:
  explicit LSoundSourceLimitAmplitude(float bound = kLSoundPCM16Bound) : m_bound(bound) {}
  void Apply(LSoundSource& out, const LSoundSource& in) const;

  float m_bound;
};
