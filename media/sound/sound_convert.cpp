/*
 * Brings a sound source to a wanted rate and channel count by replacing its handle with converters
 * wrapped around it. Fitting to a sink converts the rate first; the format conversion drops
 * surplus channels before resampling, so fewer are resampled, and adds missing ones last. Both
 * pass one handle as input and output, so Apply must finish reading in before it assigns out.
 */
#include "media/sound/sound_convert.h"

#include "media/sound/sound_channels.h"

void LSoundSourceConvertSampleRate::Apply(LSoundSource& out, const LSoundSource& in) const {
  const int from = in->GetSampleRate();
  if (from == m_rate) {
    out = in;
    return;
  }
  if (in->GetError() != LSoundErrorNone) {
    out.Reset();
    return;
  }
  // From 48000 the limit is 12000: 8000 goes through 16000 first, while 12000 itself takes one
  // resampler.
  if (m_rate < (from >> 2)) {
    LSoundSource half(new LSoundSourceResample(in, m_rate * 2, false, m_approximatePhases));
    out = new LSoundSourceResample(half, m_rate, false, m_approximatePhases);
    return;
  }
  out = new LSoundSourceResample(in, m_rate, false, m_approximatePhases);
}

void LSoundSourceFitToSink(LSoundSource& source, int sinkRate, uchar sinkChannels) {
  const int rate = sinkRate < 1 ? kLSoundDefaultRate : sinkRate;
  if (source->GetSampleRate() != rate) LSoundSourceConvertSampleRate(rate).Apply(source, source);
  if (source->GetChannels() != sinkChannels) LSoundSourceConvertChannels(sinkChannels).Apply(source, source);
}

void LSoundSourceConvertFormat(int rate, uchar channels, LSoundSource& source) {
  if (rate < 1) rate = kLSoundDefaultRate;
  if (channels < source->GetChannels()) LSoundSourceConvertChannels(channels).Apply(source, source);
  if (source->GetSampleRate() != rate) LSoundSourceConvertSampleRate(rate, false).Apply(source, source);
  if (source->GetChannels() != channels) LSoundSourceConvertChannels(channels).Apply(source, source);
}
