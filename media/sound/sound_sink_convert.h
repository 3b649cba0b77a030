// Sink-side conversion: a resampling sink with a short polyphase filter and
// channel-converting sinks, each in front of a downstream sink.
#pragma once

#include <memory>

#include "media/sound/sound_resample.h"
#include "media/sound/sound_sink.h"

// Resamples what is written at this sink's rate into the downstream's rate
// (15 taps). It must be destroyed or truncated to deliver its last frames.
class LSoundSinkResample : public LSoundSinkBase {
public:
  static constexpr int kTaps = 15;
  static constexpr int kHalf = kTaps / 2;

  LSoundSinkResample(const LSoundSink& downstream, int inputRate, bool approximatePhases);
  ~LSoundSinkResample() override;

  // Writes of any size are taken in pieces that fit the history.
  void Write(const float* frames, int64_t count) override;
  void Truncate(int64_t frames) override;

  const LSoundResampleFilter& GetFilter() const { return m_filter; }

private:
  void Append(const float* frames, int64_t count);
  void AppendZeros(int64_t count);
  void Process();

  LSoundSink m_downstream;
  LSoundResampleFilter m_filter;
  int64_t m_phase = 0;
  int64_t m_fill = 0;     // frames in the history
  int64_t m_skip = 0;     // input frames the filter has already stepped past
  std::unique_ptr<float[]> m_history;
  std::unique_ptr<float[]> m_output;
  int64_t m_outputFrames = 0;
};

// Converts written frames of `channels` channels into the downstream's count
// with one of the mixes below; writes of more than 8192 frames go in pieces.
enum LSoundSinkChannelMix {
  LSoundSinkMixStereoToMono,   // (in0 + in1) x 0.5
  LSoundSinkMixMonoToStereo,   // in0, in0
  LSoundSinkMixStereoToQuad,   // in0, in1, in0, in1
  LSoundSinkMixStereoTo51,     // in0, in1, in0, in0, in0, in0
  LSoundSinkMix51ToStereo,
  LSoundSinkMix71ToStereo,
};

class LSoundSinkChannelMixer : public LSoundSinkBase {
public:
  LSoundSinkChannelMixer(const LSoundSink& downstream, uchar channels, LSoundSinkChannelMix mix);
  ~LSoundSinkChannelMixer() override;

  void Write(const float* frames, int64_t count) override;
  void Truncate(int64_t frames) override;

private:
  LSoundSink m_downstream;
  LSoundSinkChannelMix m_mix;
  std::unique_ptr<float[]> m_buffer;
};

// The sink itself (a new reference) when its rate is the input rate,
// otherwise a resampling sink from the input rate to the sink's rate.
LSoundSink LSoundSinkConvertSampleRate(const LSoundSink& sink, int inputRate, bool approximatePhases = false);
// The sink itself when its count equals channels; a converter for the pairs
// 2->1, 1->2, 2->4, 2->6, 6->2, 8->2; a null sink for any other pair.
LSoundSink LSoundSinkConvertChannels(const LSoundSink& sink, uchar channels);
