/*
 * Holds the plain reference loops and picks between them and the vector versions. The choice
 * depends on a process-wide switch and, for the AVX2 rows, on what the processor offers. Callers
 * go through the dispatch functions, except for resampling, where they get a function pointer to
 * call themselves.
 */
#include "media/sound/sound_rows.h"

#include <atomic>

#include "core/base/cpu_features.h"

void LFloatToPCM16Row_C(int16_t* out, const float* in, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    double v = static_cast<double>(in[i]) * 32767.0;
    // Adding half away from zero makes the truncating cast below round: 0.5 gives 16383.5, then
    // 16384. An input of 1.0 gives 32767.5 and is cut to 32767.
    v += (v < 0.0) ? -0.5 : 0.5;
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (v != v) v = 0.0;
    if (v < -32768.0) v = -32768.0;
    if (v > 32767.0) v = 32767.0;
    out[i] = static_cast<int16_t>(static_cast<int>(v));
  }
}

float LSoundPeakRow_C(const float* samples, int64_t count) {
  float high = 0.0f;
  float low = 0.0f;
  for (int64_t i = 0; i < count; ++i) {
    float x = samples[i];
    if (x > high) high = x;
    if (x < low) low = x;
  }
  return high > -low ? high : -low;
}

int64_t LSoundResampleRows_C(const LSoundResampleRowArgs& args, int64_t* position, int64_t* phase, float* out,
                             int64_t count) {
  const int channels = args.channels;
  LSoundResampleStepper step(args, *position, *phase);
  // References into the stepper, so the fill test and the row lookup see each Next() at once.
  int64_t& pos = step.position;
  int64_t& ph = step.phase;
  int64_t made = 0;
  while (made < count) {
    if (pos >= args.fill) break;
    const float* row = args.table + ph * args.rowStride;
    const float* h = args.history + pos * channels;
    for (int c = 0; c < channels; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < args.taps; ++k) sum += row[k] * h[k * channels + c];
      out[c] = sum;
    }
    out += channels;
    step.Next();
    ++made;
  }
  *position = pos;
  *phase = ph;
  return made;
}

float LSoundGainRampRow_C(float* dst, const float* src, int64_t frames, int channels, float gain, float step,
                          float bound) {
  for (int64_t f = 0; f < frames; ++f) {
    // Worked out from the frame number and not by repeated adding, so rounding errors do not build
    // up and the vector version can form the same values.
    const float g = gain + static_cast<float>(f) * step;
    for (int c = 0; c < channels; ++c) {
      float v = src[f * channels + c] * g;
      if (v > bound) v = bound;
      if (v < -bound) v = -bound;
      dst[f * channels + c] = v;
    }
  }
  return gain + static_cast<float>(frames) * step;
}

// ---------------------------------------------------------------------------

namespace {
// Relaxed order is enough because no other data is published through this flag.
std::atomic<bool> g_vectorRows{true};

bool UseAVX2() { return g_vectorRows.load(std::memory_order_relaxed) && LSoundCPUHasAVX2(); }
}  // namespace

// Both are needed: the AVX2 rows are compiled for the two together and the resampler uses fused
// multiply-add.
bool LSoundCPUHasAVX2() { return LCPUHasFeature(kLCPUFeatureAVX2) && LCPUHasFeature(kLCPUFeatureFMA); }

void LSoundSetVectorRowsEnabled(bool enabled) { g_vectorRows.store(enabled, std::memory_order_relaxed); }

void LSoundFloatToPCM16Dispatch(int16_t* out, const float* in, int64_t count) {
  // SSE2 is part of every x86-64 processor.
  if (g_vectorRows.load(std::memory_order_relaxed))
    LFloatToPCM16Row_SSE2(out, in, count);
  else
    LFloatToPCM16Row_C(out, in, count);
}

float LSoundPeakDispatch(const float* samples, int64_t count) {
  return UseAVX2() ? LSoundPeakRow_AVX2(samples, count) : LSoundPeakRow_C(samples, count);
}

LSoundResampleRowsFunction LSoundGetResampleRows() {
  // A caller that keeps the pointer keeps this choice, even if the switch changes later.
  return UseAVX2() ? LSoundResampleRows_AVX2 : LSoundResampleRows_C;
}

float LSoundGainRampDispatch(float* dst, const float* src, int64_t frames, int channels, float gain, float step,
                             float bound) {
  return UseAVX2() ? LSoundGainRampRow_AVX2(dst, src, frames, channels, gain, step, bound)
                   : LSoundGainRampRow_C(dst, src, frames, channels, gain, step, bound);
}
