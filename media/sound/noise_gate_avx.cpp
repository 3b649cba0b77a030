// AVX version of the gate's gain ramp, compiled for that target only and
// chosen at run time by noise_gate.cpp.
#include <immintrin.h>

#include "media/sound/noise_gate.h"

__attribute__((target("avx"))) float LNoiseGateRampRow_AVX(float* samples, int64_t count, int64_t chunkSamples,
                                                           float gain, float step, float limit, bool rising) {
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
    const __m256 g = _mm256_set1_ps(gain);
    int64_t i = start;
    for (; i + 8 <= end; i += 8) _mm256_storeu_ps(samples + i, _mm256_mul_ps(_mm256_loadu_ps(samples + i), g));
    for (; i < end; ++i) samples[i] *= gain;
  }
  return gain;
}
