// Channel conversion of sources with fixed mixing matrices, and the source
// that joins two mono sources into one stereo source. Channel order: front
// left, front right, centre, low-frequency, rear left, rear right, side
// left, side right.
#pragma once

#include <memory>

#include "media/sound/sound_source.h"

// -3 dB.
constexpr float kLSoundMinus3dB = 0.70794576f;

enum LSoundChannelMix {
  LSoundMixMonoToStereo,   // L = R = in0
  LSoundMixStereoToMono,   // in0 + in1
  LSoundMixQuadToStereo,   // (in0 + in2) / 2, (in1 + in3) / 2
  LSoundMix51ToStereo,
  LSoundMix71ToStereo,
  LSoundMix51ToMono,
  LSoundMix71ToMono,
  LSoundMixSumToMono,      // sum of every channel
  LSoundMix71To51,
  LSoundMixWrap,           // output channel i = input channel (i mod input count)
};

// Which mix converts from -> to channels.
LSoundChannelMix LSoundChooseChannelMix(int from, int to);
// The reference mixing row: frames frames of `from` channels into `to`.
void LSoundMixChannelsRow_C(LSoundChannelMix mix, const float* in, int from, float* out, int to, int64_t frames);

// A channel converter: reads its inner source into a work buffer of 8192
// frames and mixes into the caller's buffer (larger reads go in pieces).
class LSoundSourceChannelMixer : public LSoundSourceFilter {
public:
  LSoundSourceChannelMixer(const LSoundSource& inner, uchar channels);
  ~LSoundSourceChannelMixer() override;

  void Read(float* buffer, int64_t frames) override;
  LSoundChannelMix GetMix() const { return m_mix; }

private:
  LSoundChannelMix m_mix;
  int m_inputChannels;
  std::unique_ptr<float[]> m_work;
};

// The channel step: the source itself when it carries an error, when its
// channel count or the target is 0, or when they are equal; otherwise a
// converter. Filled on the stack and applied.
class LSoundSourceConvertChannels {
public:
  explicit LSoundSourceConvertChannels(uchar channels) : m_channels(channels) {}
  void Apply(LSoundSource& out, const LSoundSource& in) const;

  uchar m_channels;
};

// Left and right mono sources as one stereo source: the left's rate (44100
// when there is none) and peak bound. When at least one of them carries no
// error both are reduced to mono and the right one is converted to the
// rate; when both carry errors the pair carries error 2.
class LSoundSourceMonoPairToStereo : public LSoundSourceBase {
public:
  LSoundSourceMonoPairToStereo(const LSoundSource& left, const LSoundSource& right);
  ~LSoundSourceMonoPairToStereo() override;

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override { return m_left->GetPosition(); }
  int64_t GetLength() override { return m_left->GetLength(); }
  void SetPosition(int64_t frame) override;

private:
  void Spread(LSoundSource& source, float* buffer, int64_t frames, int offset);

  LSoundSource m_left;
  LSoundSource m_right;
  std::unique_ptr<float[]> m_work;
  int m_workChannels = 1;
};
