/*
 * Converts interleaved float samples between channel counts and weaves two sources into one stereo
 * stream. A mix is chosen once, when a converter is built; each read then pulls blocks from the
 * inner source into a work buffer and runs the chosen row function over them. Converters keep no
 * position of their own, so a source must be read in order or repositioned first. The work buffers
 * belong to the object, which means that one object cannot serve two reads at the same time.
 */
#include "media/sound/sound_channels.h"

#include <cstring>
#include <new>

#include "media/sound/sound_convert.h"

// Pairs without a matrix fall through to the wrap: 3 to 2 keeps the first two channels and 2 to 6
// repeats the pair. Towards mono the fallback is a sum instead, so 3 to 1 loses no channel.
LSoundChannelMix LSoundChooseChannelMix(int from, int to) {
  if (to == 6 && from == 8) return LSoundMix71To51;
  if (to == 2) {
    switch (from) {
      case 1: return LSoundMixMonoToStereo;
      case 4: return LSoundMixQuadToStereo;
      case 6: return LSoundMix51ToStereo;
      case 8: return LSoundMix71ToStereo;
      default: break;
    }
  }
  if (to == 1) {
    switch (from) {
      case 2: return LSoundMixStereoToMono;
      case 6: return LSoundMix51ToMono;
      case 8: return LSoundMix71ToMono;
      default: return LSoundMixSumToMono;
    }
  }
  return LSoundMixWrap;
}

// The mix must fit the channel counts: the fixed matrices use their own strides, and just the sum
// and the wrap look at `from` or `to`. Results are not clipped, so loud input can leave the range
// of the source.
void LSoundMixChannelsRow_C(LSoundChannelMix mix, const float* in, int from, float* out, int to, int64_t frames) {
  const float k = kLSoundMinus3dB;
  switch (mix) {
    case LSoundMixMonoToStereo:
      for (int64_t f = 0; f < frames; ++f) out[2 * f] = out[2 * f + 1] = in[f];
      return;
    case LSoundMixStereoToMono:
      // A plain sum without halving: 0.5 and 0.5 give 1.0.
      for (int64_t f = 0; f < frames; ++f) out[f] = in[2 * f] + in[2 * f + 1];
      return;
    case LSoundMixQuadToStereo:
      for (int64_t f = 0; f < frames; ++f) {
        // Four channels are treated as two left/right pairs, 0 with 2 and 1 with 3. Halving keeps
        // the result within the input's range.
        const float* i = in + 4 * f;
        out[2 * f] = (i[0] + i[2]) * 0.5f;
        out[2 * f + 1] = (i[1] + i[3]) * 0.5f;
      }
      return;
    case LSoundMix51ToStereo:
      for (int64_t f = 0; f < frames; ++f) {
        const float* i = in + 6 * f;
        // For a frame of 1, 2, 3, 4, 5, 6 the left output is 1 + k * (3 + 5) + 0.5 * 4, about
        // 8.66.
        out[2 * f] = i[0] + k * (i[2] + i[4]) + 0.5f * i[3];
        out[2 * f + 1] = i[1] + k * (i[2] + i[5]) + 0.5f * i[3];
      }
      return;
    case LSoundMix71ToStereo:
      for (int64_t f = 0; f < frames; ++f) {
        const float* i = in + 8 * f;
        out[2 * f] = i[0] + k * (i[2] + i[4]) + 0.5f * (i[3] + i[6]);
        out[2 * f + 1] = i[1] + k * (i[2] + i[5]) + 0.5f * (i[3] + i[7]);
      }
      return;
    case LSoundMix51ToMono:
      for (int64_t f = 0; f < frames; ++f) {
        const float* i = in + 6 * f;
        // Equals half the sum of the two outputs of the 5.1 to stereo mix. The centre is in both
        // of them, so it keeps the full factor k.
        out[f] = k * i[2] + 0.5f * (i[0] + i[1] + i[3] + k * (i[4] + i[5]));
      }
      return;
    case LSoundMix71ToMono:
      for (int64_t f = 0; f < frames; ++f) {
        const float* i = in + 8 * f;
        // Again half the sum of the stereo outputs, which leaves the side channels at a quarter.
        out[f] = k * i[2] + 0.5f * (i[0] + i[1] + i[3] + 0.5f * (i[6] + i[7]) + k * (i[4] + i[5]));
      }
      return;
    case LSoundMixSumToMono:
      for (int64_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < from; ++c) sum += in[f * from + c];
        out[f] = sum;
      }
      return;
    case LSoundMix71To51:
      for (int64_t f = 0; f < frames; ++f) {
        const float* i = in + 8 * f;
        float* o = out + 6 * f;
        o[0] = i[0];
        o[1] = i[1];
        o[2] = i[2];
        o[3] = i[3];
        // Rear and side channels of the same side merge; the four front channels pass unchanged.
        o[4] = k * (i[4] + i[6]);
        o[5] = k * (i[5] + i[7]);
      }
      return;
    case LSoundMixWrap:
      // `from` must not be 0 because of the modulo; LSoundSourceConvertChannels::Apply passes such
      // sources through unconverted.
      for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < to; ++c) out[f * to + c] = in[f * from + c % from];
      return;
  }
}

// ---------------------------------------------------------------------------

LSoundSourceChannelMixer::LSoundSourceChannelMixer(const LSoundSource& inner, uchar channels)
    : LSoundSourceFilter(inner), m_inputChannels(inner->GetChannels()) {
  m_mix = LSoundChooseChannelMix(m_inputChannels, channels);
  SetChannels(channels);
  // Sized for the input side, since samples are mixed straight into the caller's buffer. A failed
  // allocation becomes an error on the source, and Read then leaves the buffer untouched.
  m_work.reset(new (std::nothrow) float[static_cast<size_t>(kLSoundBlockFrames) * m_inputChannels]);
  if (!m_work) SetError(LSoundErrorMemory);
}

LSoundSourceChannelMixer::~LSoundSourceChannelMixer() = default;

void LSoundSourceChannelMixer::Read(float* buffer, int64_t frames) {
  if (!buffer || !m_work || frames < 1) return;
  const int out = GetChannels();
  while (frames > 0) {
    // A read of 20000 frames runs as 8192, 8192 and 3616.
    const int64_t n = frames < kLSoundBlockFrames ? frames : kLSoundBlockFrames;
    m_inner->Read(m_work.get(), n);
    LSoundMixChannelsRow_C(m_mix, m_work.get(), m_inputChannels, buffer, out, n);
    buffer += n * out;
    frames -= n;
  }
}

void LSoundSourceConvertChannels::Apply(LSoundSource& out, const LSoundSource& in) const {
  const int from = in->GetChannels();
  if (in->GetError() != LSoundErrorNone || from == 0 || m_channels == 0 || from == m_channels) {
    out = in;
    return;
  }
  // `out` and `in` may be the same variable: the converter is built from `in` before the
  // assignment replaces it.
  out = new LSoundSourceChannelMixer(in, m_channels);
}

// ---------------------------------------------------------------------------

LSoundSourceMonoPairToStereo::LSoundSourceMonoPairToStereo(const LSoundSource& left, const LSoundSource& right)
    : LSoundSourceBase(left.IsNull() ? kLSoundDefaultRate : left->GetSampleRate(), 2,
                       left.IsNull() ? kLSoundUnknownPeak : left->GetPeakBound()),
      m_left(left),
      m_right(right) {
  // One working source is enough, and the other side then plays whatever its failed source
  // delivers.
  if (left->GetError() != LSoundErrorNone && right->GetError() != LSoundErrorNone) {
    SetError(LSoundErrorInner);
  } else {
    // Reducing to mono first leaves the resampler a single channel to process. The left source
    // sets the pair's rate, so it needs no conversion.
    LSoundSourceConvertChannels mono(1);
    mono.Apply(m_left, m_left);
    mono.Apply(m_right, m_right);
    LSoundSourceConvertSampleRate rate(GetSampleRate(), false);
    rate.Apply(m_right, m_right);
  }
  // A failed source keeps its own channel count: the work buffer takes the
  // wider of the two, and only its first channel is used.
  m_workChannels = m_left->GetChannels() > m_right->GetChannels() ? m_left->GetChannels() : m_right->GetChannels();
  m_work.reset(new (std::nothrow) float[static_cast<size_t>(kLSoundBlockFrames) * m_workChannels]);
  if (!m_work) SetError(LSoundErrorMemory);
}

LSoundSourceMonoPairToStereo::~LSoundSourceMonoPairToStereo() = default;

// Writes every second sample of the buffer, starting at `offset`. The stride through the work
// buffer picks the source's first channel.
void LSoundSourceMonoPairToStereo::Spread(LSoundSource& source, float* buffer, int64_t frames, int offset) {
  const int channels = source->GetChannels();
  source->Read(m_work.get(), frames);
  for (int64_t f = 0; f < frames; ++f) buffer[2 * f + offset] = m_work[f * channels];
}

void LSoundSourceMonoPairToStereo::Read(float* buffer, int64_t frames) {
  if (!buffer || !m_work || frames < 1) return;
  while (frames > 0) {
    const int64_t n = frames < kLSoundBlockFrames ? frames : kLSoundBlockFrames;
    // Both calls share the work buffer, so the left samples must be copied out before the right
    // ones are read. Equal frame counts keep the two sources in step.
    Spread(m_left, buffer, n, 0);
    Spread(m_right, buffer, n, 1);
    buffer += 2 * n;
    frames -= n;
  }
}

void LSoundSourceMonoPairToStereo::SetPosition(int64_t frame) {
  // Both sources must move together: GetPosition reports the left one, so a right source left
  // behind would go unnoticed.
  m_left->SetPosition(frame);
  m_right->SetPosition(frame);
}
