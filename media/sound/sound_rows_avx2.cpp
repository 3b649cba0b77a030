// AVX2 + FMA versions of the sound rows, compiled for that target only and
// chosen at run time by sound_rows.cpp.
#include <immintrin.h>

#include "media/sound/sound_rows.h"

#define MOVRA_AVX2 __attribute__((target("avx2,fma")))

namespace {
// Folds the vector in half three times: eight lanes to four, to two, to one.
MOVRA_AVX2 inline float HorizontalSum(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}
}  // namespace

MOVRA_AVX2 float LSoundPeakRow_AVX2(const float* samples, int64_t count) {
  // Clears only the sign bit, which gives the absolute value without a branch.
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 m0 = _mm256_setzero_ps();
  // Two running maxima let each step take 16 samples without one max waiting for the other; they
  // are merged after the loop.
  __m256 m1 = _mm256_setzero_ps();
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // max_ps answers its second operand when the first is NaN, so NaN
    // samples leave the running maximum alone, as in the reference.
    m0 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(samples + i), absMask), m0);
    m1 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(samples + i + 8), absMask), m1);
  }
  m0 = _mm256_max_ps(m0, m1);
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(m0), _mm256_extractf128_ps(m0, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  float peak = _mm_cvtss_f32(m);
  // Up to 15 samples remain. The reference handles them and returns 0 when there are none, which
  // cannot raise the peak.
  const float rest = LSoundPeakRow_C(samples + i, count - i);
  return rest > peak ? rest : peak;
}

MOVRA_AVX2 int64_t LSoundResampleRows_AVX2(const LSoundResampleRowArgs& args, int64_t* position, int64_t* phase,
                                           float* out, int64_t count) {
  const int channels = args.channels;
  // Only mono and stereo have vector loops, and a stride that is not a multiple of 8 would leave
  // part of a row unread. Nothing has been changed yet, so the reference can start from the same
  // state.
  if ((channels != 1 && channels != 2) || args.rowStride % 8 != 0)
    return LSoundResampleRows_C(args, position, phase, out, count);
  // Covers the whole stride, padding included: a stride of 64 gives 8 blocks. The zero
  // coefficients cancel the extra history frames, but those frames must exist in memory.
  const int blocks = args.rowStride / 8;
  // The same integer stepping as the reference, so both versions make the same number of frames
  // and end at the same position and phase.
  LSoundResampleStepper step(args, *position, *phase);
  int64_t& pos = step.position;
  int64_t& ph = step.phase;
  int64_t made = 0;
  // Lane numbers that double each coefficient: c0 c0 c1 c1 c2 c2 c3 c3 here, and c4 to c7 in the
  // other. Each pair then lines up with the left and right sample of one frame.
  const __m256i lowPairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i highPairs = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  while (made < count) {
    if (pos >= args.fill) break;
    const float* row = args.table + ph * args.rowStride;
    const float* h = args.history + pos * channels;
    if (channels == 1) {
      __m256 acc = _mm256_setzero_ps();
      for (int b = 0; b < blocks; ++b)
        acc = _mm256_fmadd_ps(_mm256_loadu_ps(row + b * 8), _mm256_loadu_ps(h + b * 8), acc);
      out[0] = HorizontalSum(acc);
      out += 1;
    } else {
      // Each coefficient twice (left, right) against four stereo frames.
      __m256 acc0 = _mm256_setzero_ps();
      __m256 acc1 = _mm256_setzero_ps();
      // Eight coefficients cover eight stereo frames, which are 16 floats, so history moves on by
      // 16 while the row moves on by 8.
      for (int b = 0; b < blocks; ++b) {
        const __m256 c = _mm256_loadu_ps(row + b * 8);
        acc0 = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(c, lowPairs), _mm256_loadu_ps(h + b * 16), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(c, highPairs), _mm256_loadu_ps(h + b * 16 + 8), acc1);
      }
      const __m256 acc = _mm256_add_ps(acc0, acc1);
      __m128 s = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));  // L R L R
      s = _mm_add_ps(s, _mm_movehl_ps(s, s));                                              // L R
      // Stores exactly two floats, so the last frame does not write past the end of out.
      _mm_storel_pi(reinterpret_cast<__m64*>(out), s);
      out += 2;
    }
    step.Next();
    ++made;
  }
  *position = pos;
  *phase = ph;
  return made;
}

MOVRA_AVX2 float LSoundGainRampRow_AVX2(float* dst, const float* src, int64_t frames, int channels, float gain,
                                        float step, float bound) {
  const __m256 hi = _mm256_set1_ps(bound);
  const __m256 lo = _mm256_set1_ps(-bound);
  const __m256 vgain = _mm256_set1_ps(gain);
  const __m256 vstep = _mm256_set1_ps(step);
  int64_t f = 0;
  if (channels == 1) {
    // Offsets of the eight frames from f: at f = 8 the lanes hold frames 8 to 15, each with its
    // own gain.
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    for (; f + 8 <= frames; f += 8) {
      // gain + (float)frame x step, multiplied and added separately to give
      // the reference's values exactly.
      const __m256 idx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(f)), lane);
      const __m256 g = _mm256_add_ps(vgain, _mm256_mul_ps(idx, vstep));
      __m256 v = _mm256_mul_ps(_mm256_loadu_ps(src + f), g);
      v = _mm256_max_ps(_mm256_min_ps(v, hi), lo);
      _mm256_storeu_ps(dst + f, v);
    }
  } else if (channels == 2) {
    // Each frame number stands twice so that left and right get the same gain. One vector holds
    // four frames, hence the step of 4 and the sample offset f * 2.
    const __m256 lane = _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3);
    for (; f + 4 <= frames; f += 4) {
      const __m256 idx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(f)), lane);
      const __m256 g = _mm256_add_ps(vgain, _mm256_mul_ps(idx, vstep));
      __m256 v = _mm256_mul_ps(_mm256_loadu_ps(src + f * 2), g);
      v = _mm256_max_ps(_mm256_min_ps(v, hi), lo);
      _mm256_storeu_ps(dst + f * 2, v);
    }
  }
  // The rest (and other channel counts) as the reference does it, with the
  // frame numbers continued.
  for (; f < frames; ++f) {
    const float g = gain + static_cast<float>(f) * step;
    for (int c = 0; c < channels; ++c) {
      float v = src[f * channels + c] * g;
      if (v > bound) v = bound;
      if (v < -bound) v = -bound;
      dst[f * channels + c] = v;
    }
  }
  // Uses the full frame count, so the next call can take the result as its gain and continue the
  // ramp without a jump.
  return gain + static_cast<float>(frames) * step;
}
