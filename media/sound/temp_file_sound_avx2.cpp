// AVX2 forms of the cache-file sink's peak row and the 20-bit sample row,
// compiled for that target only and chosen at run time.
#include <immintrin.h>

#include "media/sound/temp_file_sound.h"

#define MOVRA_AVX2 __attribute__((target("avx2")))

// Interleaved samples repeat their channel order every 8 floats when the
// channel count divides 8, so lane i always holds channel i % channels.
MOVRA_AVX2 void LSoundMinMaxRow_AVX2(const float* frames, int64_t count, int channels, float* maximum,
                                     float* minimum) {
  if (channels <= 0 || 8 % channels != 0) {
    LSoundMinMaxRow_C(frames, count, channels, maximum, minimum);
    return;
  }
  const int64_t samples = count * channels;
  const int64_t vectorSamples = samples & ~int64_t(7);
  if (vectorSamples > 0) {
    // Start from the running values and keep them in the second operand:
    // max/min then pass over NaN samples as the reference row does.
    alignas(32) float startMax[8];
    alignas(32) float startMin[8];
    for (int i = 0; i < 8; ++i) {
      startMax[i] = maximum[i % channels];
      startMin[i] = minimum[i % channels];
    }
    __m256 mx = _mm256_load_ps(startMax);
    __m256 mn = _mm256_load_ps(startMin);
    for (int64_t i = 0; i < vectorSamples; i += 8) {
      const __m256 v = _mm256_loadu_ps(frames + i);
      mx = _mm256_max_ps(v, mx);
      mn = _mm256_min_ps(v, mn);
    }
    alignas(32) float lanesMax[8];
    alignas(32) float lanesMin[8];
    _mm256_store_ps(lanesMax, mx);
    _mm256_store_ps(lanesMin, mn);
    for (int i = 0; i < 8; ++i) {
      const int c = i % channels;
      if (lanesMax[i] > maximum[c]) maximum[c] = lanesMax[i];
      if (lanesMin[i] < minimum[c]) minimum[c] = lanesMin[i];
    }
  }
  LSoundMinMaxRow_C(frames + vectorSamples, (samples - vectorSamples) / channels, channels, maximum, minimum);
}

MOVRA_AVX2 void LSoundIntToFloat20_AVX2(float* out, const int32_t* in, int64_t count) {
  const __m256 divisor = _mm256_set1_ps(524287.0f);
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_ps(out + i, _mm256_div_ps(_mm256_cvtepi32_ps(v), divisor));
  }
  LSoundIntToFloat20_C(out + i, in + i, count - i);
}
