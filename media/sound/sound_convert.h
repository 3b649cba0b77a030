// Fitting a source to a sample rate and channel count.
#pragma once

#include "media/sound/sound_channels.h"
#include "media/sound/sound_resample.h"
#include "media/sound/sound_source.h"

// The sample-rate step: the source itself when its rate is the target; the
// shared silent source when the rates differ and the source carries an
// error; two resamplers (to twice the target, then to the target) when the
// target is below a quarter of the source rate; otherwise one resampler.
// Filled on the stack and applied.
class LSoundSourceConvertSampleRate {
public:
  // A target below 1 means 44100.
  explicit LSoundSourceConvertSampleRate(int rate, bool approximatePhases = false)
      : m_rate(rate < 1 ? kLSoundDefaultRate : rate), m_approximatePhases(approximatePhases) {}
  void Apply(LSoundSource& out, const LSoundSource& in) const;

  int m_rate;
  bool m_approximatePhases;
};

// Replaces the handle's source in place: channel reduction when channels is
// below the source's count, then the rate (below 1 means 44100, exact
// phases), then the channel expansion that is still needed. Equal rate and
// channels leave the very same source.
void LSoundSourceConvertFormat(int rate, uchar channels, LSoundSource& source);
// A sample-rate converter to the sink's rate (below 1 means 44100) when the
// rates differ, then a channel converter to the sink's channel count when
// those differ: what a source needs to feed that sink.
void LSoundSourceFitToSink(LSoundSource& source, int sinkRate, uchar sinkChannels);
