/*
 * Adapts sound to the rate or channel count of another sink by standing in front of it as a sink
 * itself. The two functions at the end return the given sink when nothing needs changing, else a
 * converter holding a handle to it. Write converts in blocks and passes them on before it returns.
 * The resampler keeps some input frames between writes, so its tail goes downstream only on
 * Truncate or destruction.
 */
#include "media/sound/sound_sink_convert.h"

#include <cstring>
#include <new>

#include "media/sound/sound_channels.h"
#include "media/sound/sound_rows.h"
#include "media/sound/sound_samples.h"

namespace {
constexpr int64_t kHistoryFrames = kLSoundBlockFrames + LSoundSinkResample::kTaps;
}

LSoundSinkResample::LSoundSinkResample(const LSoundSink& downstream, int inputRate, bool approximatePhases)
    : LSoundSinkBase(inputRate, downstream->GetChannels(), -1), m_downstream(downstream) {
  m_flags |= downstream->GetFlags() & LSoundSinkFlagRefuses;
  m_filter.Design(inputRate, downstream->GetSampleRate(), kTaps, false, approximatePhases);
  const size_t channels = m_channels;
  m_history.reset(new (std::nothrow) float[static_cast<size_t>(kHistoryFrames) * channels]);
  m_output.reset(new (std::nothrow) float[static_cast<size_t>(kLSoundBlockFrames) * channels]);
  if (!m_history || !m_output || !m_filter.GetTable()) {
    m_flags |= LSoundSinkFlagRefuses;
  } else {
    // Seven zeros put the first input frame under the middle of the 15 taps, so the output starts
    // in step with the input.
    AppendZeros(kHalf);
  }
  // The count carries on from the downstream position, in input frames: 48000 frames already
  // written at 48 kHz become 44100 for a 44.1 kHz input.
  m_framesWritten = LMillisecondsToSamples(
      LSamplesToMilliseconds(downstream->GetFramesWritten(), downstream->GetSampleRate()), inputRate);
}

LSoundSinkResample::~LSoundSinkResample() {
  if (m_history && m_output && m_filter.GetTable()) {
    // Seven zeros bring the last input frame to the middle tap; the eighth covers the extra frame
    // the vector rows read. This must run while m_downstream is still held, as the tail is written
    // there.
    AppendZeros(kHalf + 1);
    Process();
  }
}

void LSoundSinkResample::AppendZeros(int64_t count) {
  // The history always has room for the 8 zero frames of a flush: at most
  // 15 frames stay in it between writes.
  const int64_t drop = m_skip < count ? m_skip : count;
  m_skip -= drop;
  count -= drop;
  memset(m_history.get() + m_fill * m_channels, 0, static_cast<size_t>(count) * m_channels * sizeof(float));
  m_fill += count;
}

void LSoundSinkResample::Append(const float* frames, int64_t count) {
  // Frames the filter stepped past on a large down-sampling step are
  // dropped from the new input before it is kept.
  if (m_skip > 0) {
    const int64_t drop = m_skip < count ? m_skip : count;
    frames += drop * m_channels;
    count -= drop;
    m_skip -= drop;
  }
  memcpy(m_history.get() + m_fill * m_channels, frames, static_cast<size_t>(count) * m_channels * sizeof(float));
  m_fill += count;
}

void LSoundSinkResample::Process() {
  const int channels = m_channels;
  LSoundResampleRowArgs args = m_filter.MakeRowArgs(m_history.get(), channels);
  // Windows that start before this end lie wholly in the history (the vector
  // rows read a block of 16 frames: the 15 taps and a zero coefficient).
  args.fill = m_fill - kTaps;
  const LSoundResampleRowsFunction rows = LSoundGetResampleRows();
  int64_t g = 0;
  while (true) {
    const int64_t room = kLSoundBlockFrames - m_outputFrames;
    const int64_t made = rows(args, &g, &m_phase, m_output.get() + m_outputFrames * channels, room);
    m_outputFrames += made;
    // A full block may mean that more windows are waiting, so it is written and the rows run
    // again; a short one means the history is used up.
    if (m_outputFrames < kLSoundBlockFrames) break;
    m_downstream->Write(m_output.get(), m_outputFrames);
    m_outputFrames = 0;
  }
  // Nothing waits in m_output between calls. The count can be 0 here, so downstream sinks must
  // accept an empty write.
  m_downstream->Write(m_output.get(), m_outputFrames);
  m_outputFrames = 0;
  if (g >= m_fill) {
    // With 16 frames held and a step of 20, one window is made and g ends at 20: the history
    // empties and the next 4 input frames are dropped. Adding keeps the rest of an earlier skip
    // when a short write was dropped whole.
    m_skip += g - m_fill;
    m_fill = 0;
  } else {
    memmove(m_history.get(), m_history.get() + g * channels, static_cast<size_t>(m_fill - g) * channels * sizeof(float));
    m_fill -= g;
  }
}

void LSoundSinkResample::Write(const float* frames, int64_t count) {
  if (count < 1) return;
  m_framesWritten += count;
  if (!frames || !m_history || !m_output || !m_filter.GetTable()) return;
  while (count > 0) {
    const int64_t room = kHistoryFrames - m_fill;
    const int64_t n = count < room ? count : room;
    Append(frames, n);
    Process();
    frames += n * m_channels;
    count -= n;
  }
}

void LSoundSinkResample::Truncate(int64_t frames) {
  const int64_t m = m_filter.GetStep();
  const int64_t l = m_filter.GetPhases();
  if (m == 0 || !m_history || !m_output) return;
  // The frames still held go downstream first, so that a cut near the end finds them there.
  AppendZeros(kHalf + 1);
  Process();
  m_framesWritten = frames;
  // This is frames * l / m, split to keep the product small: with l 160 and m 147, 1000 frames
  // give 6 * 160 + 160 * 118 / 147 = 960 + 128 = 1088.
  m_downstream->Truncate((frames / m) * l + (l * (frames % m)) / m);
  m_phase = 0;
  m_fill = 0;
  m_skip = 0;
  AppendZeros(kHalf);
}

// ---------------------------------------------------------------------------

LSoundSinkChannelMixer::LSoundSinkChannelMixer(const LSoundSink& downstream, uchar channels, LSoundSinkChannelMix mix)
    : LSoundSinkBase(downstream->GetSampleRate(), channels, -1), m_downstream(downstream), m_mix(mix) {
  m_flags |= downstream->GetFlags() & LSoundSinkFlagRefuses;
  m_framesWritten = downstream->GetFramesWritten();
  const size_t samples = static_cast<size_t>(kLSoundBlockFrames) * downstream->GetChannels();
  m_buffer.reset(new (std::nothrow) float[samples]);
  if (m_buffer.get())
    memset(m_buffer.get(), 0, samples * sizeof(float));
  else
    m_flags |= LSoundSinkFlagRefuses;
}

LSoundSinkChannelMixer::~LSoundSinkChannelMixer() = default;

void LSoundSinkChannelMixer::Write(const float* frames, int64_t count) {
  if (!frames || !m_buffer || count < 1) return;
  const float k = kLSoundMinus3dB;
  m_framesWritten += count;
  while (count > 0) {
    // m_buffer holds one block in the downstream channel count, so longer writes go out in pieces.
    const int64_t n = count < kLSoundBlockFrames ? count : kLSoundBlockFrames;
    const float* in = frames;
    float* out = m_buffer.get();
    switch (m_mix) {
      case LSoundSinkMixStereoToMono:
        for (int64_t f = 0; f < n; ++f) out[f] = (in[2 * f] + in[2 * f + 1]) * 0.5f;
        break;
      case LSoundSinkMixMonoToStereo:
        for (int64_t f = 0; f < n; ++f) out[2 * f] = out[2 * f + 1] = in[f];
        break;
      case LSoundSinkMixStereoToQuad:
        for (int64_t f = 0; f < n; ++f) {
          out[4 * f] = out[4 * f + 2] = in[2 * f];
          out[4 * f + 1] = out[4 * f + 3] = in[2 * f + 1];
        }
        break;
      case LSoundSinkMixStereoTo51:
        for (int64_t f = 0; f < n; ++f) {
          float* o = out + 6 * f;
          o[0] = in[2 * f];
          o[1] = in[2 * f + 1];
          o[2] = o[3] = o[4] = o[5] = in[2 * f];
        }
        break;
      case LSoundSinkMix51ToStereo:
        // Sums are neither scaled nor clamped: with k about 0.71, six channels at 1.0 give about
        // 2.9 on each side.
        for (int64_t f = 0; f < n; ++f) {
          const float* i = in + 6 * f;
          out[2 * f] = i[0] + k * (i[2] + i[4]) + 0.5f * i[3];
          out[2 * f + 1] = i[1] + k * (i[2] + i[5]) + 0.5f * i[3];
        }
        break;
      case LSoundSinkMix71ToStereo:
        for (int64_t f = 0; f < n; ++f) {
          const float* i = in + 8 * f;
          out[2 * f] = i[0] + k * (i[2] + i[4]) + 0.5f * (i[3] + i[6]);
          out[2 * f + 1] = i[1] + k * (i[2] + i[5]) + 0.5f * (i[3] + i[7]);
        }
        break;
    }
    m_downstream->Write(m_buffer.get(), n);
    frames += n * m_channels;
    count -= n;
  }
}

void LSoundSinkChannelMixer::Truncate(int64_t frames) {
  m_downstream->Truncate(frames);
  // The count is read back rather than set to frames, because a downstream sink that keeps the
  // base Truncate does not move.
  m_framesWritten = m_downstream->GetFramesWritten();
}

// ---------------------------------------------------------------------------

LSoundSink LSoundSinkConvertSampleRate(const LSoundSink& sink, int inputRate, bool approximatePhases) {
  if (sink->GetSampleRate() == inputRate) return sink;
  return LSoundSink(new LSoundSinkResample(sink, inputRate, approximatePhases));
}

// The channels argument is what the caller will write; the sink's own count is what comes out. A
// pair without a mix here, such as 6 into 1, gives the null handle, which discards what is
// written.
LSoundSink LSoundSinkConvertChannels(const LSoundSink& sink, uchar channels) {
  const int to = sink->GetChannels();
  if (to == channels) return sink;
  LSoundSinkChannelMix mix;
  if (channels == 2 && to == 1)
    mix = LSoundSinkMixStereoToMono;
  else if (channels == 1 && to == 2)
    mix = LSoundSinkMixMonoToStereo;
  else if (channels == 2 && to == 4)
    mix = LSoundSinkMixStereoToQuad;
  else if (channels == 2 && to == 6)
    mix = LSoundSinkMixStereoTo51;
  else if (channels == 6 && to == 2)
    mix = LSoundSinkMix51ToStereo;
  else if (channels == 8 && to == 2)
    mix = LSoundSinkMix71ToStereo;
  else
    return LSoundSink();
  return LSoundSink(new LSoundSinkChannelMixer(sink, channels, mix));
}
