/*
 * Measures each block read from the inner source and scales it by a gain that lasts from one read
 * to the next. The peak becomes whole decibels, which decide between opening, holding and closing;
 * opening and closing run the ramp row, in AVX or plain form. The constructor turns times into
 * frames and steps per chunk beforehand, so reads must come in stream order.
 */
#include "media/sound/noise_gate.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "core/base/cpu_features.h"
#include "media/sound/sound_samples.h"

namespace {

struct DecibelTables {
  float amplitude[256];
  float power[256];
};

const DecibelTables& Tables() {
  static DecibelTables tables;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int d = -128; d <= 127; ++d) {
      // Without this case -127 would give a tiny nonzero factor, and a gate set to silence would
      // leak sound.
      const bool silent = d <= kLdBSilence;
      tables.amplitude[d + 128] = silent ? 0.0f : static_cast<float>(std::pow(10.0, d / 20.0));
      tables.power[d + 128] = silent ? 0.0f : static_cast<float>(std::pow(10.0, d / 10.0));
    }
  });
  return tables;
}

// Keeps dB + 128 inside 0..255, and the gate's settings inside a signed char.
int ClampDB(int dB) { return dB < -128 ? -128 : (dB > 127 ? 127 : dB); }

// (1 - floor) spread over frames / 64 chunks; all at once below one chunk.
float StepFor(int64_t frames, float floor) {
  // For example, 100 ms at 44100 Hz is 4410 frames, so 68 chunks, and from floor 0 each step is
  // 1/68.
  const int64_t chunks = frames / LSoundSourceNoiseGate::kChunkFrames;
  if (chunks < 1) return 1.0f - floor;
  return (1.0f - floor) / static_cast<float>(chunks);
}

std::atomic<bool> g_vectorRows{true};

}  // namespace

float LdBToAmplitude(int dB) { return Tables().amplitude[ClampDB(dB) + 128]; }
float LdBToPower(int dB) { return Tables().power[ClampDB(dB) + 128]; }

int LdBFromPeak(float peak) {
  if (!(peak > 0.0f)) return kLdBSilence;  // 0, negative and NaN read as silence
  double level = 20.0 * std::log10(static_cast<double>(peak));
  level += peak >= 1.0f ? 0.5 : -0.5;
  // Tested before the cast, since converting an infinite level to int is undefined.
  if (level >= 127.0) return 127;
  // A peak of 0.5 is -6.02 dB, becomes -6.52 and truncates to -6; 2.0 becomes 6.52 and gives 6.
  const int whole = static_cast<int>(level);  // toward zero
  return whole <= kLdBSilence ? kLdBSilence : whole;
}

float LNoiseGateRampRow_C(float* samples, int64_t count, int64_t chunkSamples, float gain, float step, float limit,
                          bool rising) {
  if (chunkSamples < 1) chunkSamples = count;
  for (int64_t start = 0; start < count; start += chunkSamples) {
    if (rising) {
      gain += step;
      if (gain > limit) gain = limit;
    } else {
      gain -= step;
      if (gain < limit) gain = limit;
    }
    const int64_t end = start + chunkSamples < count ? start + chunkSamples : count;
    for (int64_t i = start; i < end; ++i) samples[i] *= gain;
  }
  return gain;
}

bool LNoiseGateCPUHasAVX() { return LCPUHasFeature(kLCPUFeatureAVX); }

void LNoiseGateSetVectorRowsEnabled(bool enabled) { g_vectorRows.store(enabled, std::memory_order_relaxed); }

float LNoiseGateRampDispatch(float* samples, int64_t count, int64_t chunkSamples, float gain, float step,
                             float limit, bool rising) {
  // Relaxed order is enough, as the flag guards no other data.
  if (g_vectorRows.load(std::memory_order_relaxed) && LNoiseGateCPUHasAVX())
    return LNoiseGateRampRow_AVX(samples, count, chunkSamples, gain, step, limit, rising);
  return LNoiseGateRampRow_C(samples, count, chunkSamples, gain, step, limit, rising);
}

LSoundSourceNoiseGate::LSoundSourceNoiseGate(const LSoundSource& inner, int thresholdDB, int holdMs, int releaseMs,
                                             int attackMs, int reductionDB)
    : LSoundSourceFilter(inner),
      m_threshold(static_cast<signed char>(ClampDB(thresholdDB))),
      m_reduction(static_cast<signed char>(ClampDB(reductionDB))),
      m_holdMs(holdMs),
      m_releaseMs(releaseMs),
      m_attackMs(attackMs) {
  const int rate = GetSampleRate();
  m_holdFrames = LMillisecondsToSamples(holdMs < 0 ? 0 : holdMs, rate);
  m_releaseFrames = LMillisecondsToSamples(releaseMs < 0 ? 0 : releaseMs, rate);
  m_attackFrames = LMillisecondsToSamples(attackMs < 0 ? 0 : attackMs, rate);
  m_floor = LdBToAmplitude(m_reduction);
  // Both steps need m_floor, so it is set first.
  m_releaseStep = StepFor(m_releaseFrames, m_floor);
  m_attackStep = StepFor(m_attackFrames, m_floor);
}

void LSoundSourceNoiseGate::Read(float* buffer, int64_t frames) {
  if (frames <= 0) return;
  m_inner->Read(buffer, frames);
  const int channels = GetChannels();
  const int64_t count = frames * channels;
  // Counted in whole frames, so all channels of a frame share one gain: 128 samples for stereo.
  const int64_t chunk = kChunkFrames * channels;
  const int level = LdBFromPeak(LSoundGetPeak(buffer, frames, channels));

  // One louder block restarts the hold count; a level equal to the threshold counts as below.
  if (level > m_threshold) {
    m_framesBelow = 0;
    if (m_gain >= 1.0f) return;
    m_gain = LNoiseGateRampDispatch(buffer, count, chunk, m_gain, m_attackStep, 1.0f, true);
    return;
  }
  m_framesBelow += frames;
  // The block that reaches the hold is itself faded: with 8820 hold frames and reads of 441, that
  // is the 20th.
  if (m_framesBelow < m_holdFrames) return;
  // Already at the floor, or the floor is above the gain: no ramp is needed and m_gain stays.
  if (m_floor >= m_gain) {
    LSoundApplyGain(buffer, count, m_floor);
    return;
  }
  m_gain = LNoiseGateRampDispatch(buffer, count, chunk, m_gain, m_releaseStep, m_floor, false);
}

void LSPNoiseGateAdvanced::Apply(LSoundSource& out, const LSoundSource& in) {
  // The gate takes the reduction last, while the plug-in's own constructor takes it second.
  out = new LSoundSourceNoiseGate(in, m_threshold, m_hold, m_release, m_attack, m_reduction);
}
