// Noise gate: a filter source that measures the level of every block it
// reads and fades the sound down to a floor gain while the level stays at or
// below a threshold longer than a hold time, and back up as soon as the level
// rises above it. Also the decibel tables of LdB<signed char>.
#pragma once

#include <cstdint>

#include "media/sound/sound_plugin.h"
#include "media/sound/sound_source.h"

// Amplitude 10^(d/20) and power 10^(d/10) of d = -128 .. 127 whole decibels,
// built once on first use; -127 and -128 are silence (0).
float LdBToAmplitude(int dB);
float LdBToPower(int dB);

// A level in whole decibels; -127 is silence and -128 means no reading.
template <typename T>
struct LdB {
  LdB() = default;
  LdB(int v) : value(static_cast<T>(v)) {}
  operator int() const { return value; }
  float GetAmplitude() const { return LdBToAmplitude(value); }
  float GetPower() const { return LdBToPower(value); }

  T value = -127;
};

enum { kLdBSilence = -127, kLdBNoReading = -128 };

// The level of a peak in whole decibels: 20 log10(peak) plus 0.5 (peak of at
// least 1) or minus 0.5 (below 1), truncated toward zero, at most 127; -127
// for 0 and for anything at or below -127.
int LdBFromPeak(float peak);

// The gain ramp of the gate: the samples go in chunks of chunkSamples
// (the last one shorter); before each chunk the gain moves by step towards
// limit (rising: up, not above it; falling: down, not below it), then the
// chunk is multiplied by it. Returns the gain after the last chunk.
float LNoiseGateRampRow_C(float* samples, int64_t count, int64_t chunkSamples, float gain, float step, float limit,
                          bool rising);
float LNoiseGateRampRow_AVX(float* samples, int64_t count, int64_t chunkSamples, float gain, float step, float limit,
                            bool rising);
float LNoiseGateRampDispatch(float* samples, int64_t count, int64_t chunkSamples, float gain, float step,
                             float limit, bool rising);
// False makes the dispatch use the reference row (tests).
void LNoiseGateSetVectorRowsEnabled(bool enabled);
bool LNoiseGateCPUHasAVX();

class LSoundSourceNoiseGate : public LSoundSourceFilter {
public:
  LSoundSourceNoiseGate(const LSoundSource& inner, int thresholdDB, int holdMs, int releaseMs, int attackMs,
                        int reductionDB);

  void Read(float* buffer, int64_t frames) override;

  float GetPresentGain() const { return m_gain; }
  float GetFloorGain() const { return m_floor; }
  float GetReleaseStep() const { return m_releaseStep; }
  float GetAttackStep() const { return m_attackStep; }
  int64_t GetFramesBelow() const { return m_framesBelow; }
  int64_t GetHoldFrames() const { return m_holdFrames; }

  static constexpr int64_t kChunkFrames = 64;

private:
  signed char m_threshold;
  signed char m_reduction;
  int m_holdMs;
  int m_releaseMs;
  int m_attackMs;
  int64_t m_framesBelow = 0;
  int64_t m_holdFrames;
  int64_t m_releaseFrames;
  int64_t m_attackFrames;
  float m_gain = 1.0f;
  float m_floor;
  float m_releaseStep;
  float m_attackStep;
};

// "Automatic background noise reduction" as a plug-in.
class LSPNoiseGateAdvanced : public LSoundPlugin {
public:
  LSPNoiseGateAdvanced() = default;
  LSPNoiseGateAdvanced(int thresholdDB, int reductionDB, int holdMs, int releaseMs, int attackMs)
      : m_threshold(thresholdDB), m_reduction(reductionDB), m_hold(holdMs), m_release(releaseMs), m_attack(attackMs) {}

  // A new gate over in with the five settings.
  void Apply(LSoundSource& out, const LSoundSource& in) override;

  LdB<signed char> m_threshold = -30;
  LdB<signed char> m_reduction = -127;
  int m_hold = 200;
  int m_release = 0;
  int m_attack = 0;
};
