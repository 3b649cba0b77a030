// AVX2 and FMA versions of the Layer III hot loops: eight lines or samples
// per vector, the same sums as the references.
#include <immintrin.h>

#include "codecs/audio/mp3_kernels.h"

namespace {

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

// Builds the 36 windowed outputs as one running sum per lane: each spectral line is broadcast and
// multiplied into its own row of 36 factors, held as four vectors of eight and one of four. Rows
// are 36 floats long, so most do not start on a 32-byte boundary and need unaligned loads.
void IMDCT36(const float* in, const float* table, float* overlap, float* out) {
  __m256 x0 = _mm256_setzero_ps(), x1 = x0, x2 = x0, x3 = x0;
  __m128 x4 = _mm_setzero_ps();
  for (int k = 0; k < 18; k++) {
    const float* row = table + k * 36;
    const __m256 v = _mm256_set1_ps(in[k]);
    x0 = _mm256_fmadd_ps(v, _mm256_loadu_ps(row), x0);
    x1 = _mm256_fmadd_ps(v, _mm256_loadu_ps(row + 8), x1);
    x2 = _mm256_fmadd_ps(v, _mm256_loadu_ps(row + 16), x2);
    x3 = _mm256_fmadd_ps(v, _mm256_loadu_ps(row + 24), x3);
    x4 = _mm_fmadd_ps(_mm256_castps256_ps128(v), _mm_loadu_ps(row + 32), x4);
  }
  alignas(32) float x[36];
  _mm256_store_ps(x, x0);
  _mm256_store_ps(x + 8, x1);
  _mm256_store_ps(x + 16, x2);
  _mm256_store_ps(x + 24, x3);
  _mm_store_ps(x + 32, x4);
  _mm256_storeu_ps(out, _mm256_add_ps(_mm256_load_ps(x), _mm256_loadu_ps(overlap)));
  _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_load_ps(x + 8), _mm256_loadu_ps(overlap + 8)));
  out[16] = x[16] + overlap[16];
  out[17] = x[17] + overlap[17];
  // Must come after the additions above, which still read the previous block's tail from overlap.
  for (int i = 0; i < 18; i++) overlap[i] = x[18 + i];
}

// Reads history up to v[1023], so w may be at most 1024 in the 2048-float buffer.
void Synthesis(float* history, int w, const float* subbands, int32_t* out, int stride) {
  const LMP3KernelTables& t = LMP3GetKernelTables();
  float* v = history + w;
  __m256 s[4];
  for (int i = 0; i < 4; i++) s[i] = _mm256_setzero_ps();
  for (int k = 0; k < 32; k++) {
    const float* row = t.matrix + k * 32;
    const __m256 b = _mm256_set1_ps(subbands[k]);
    for (int i = 0; i < 4; i++) s[i] = _mm256_fmadd_ps(b, _mm256_load_ps(row + 8 * i), s[i]);
  }
  alignas(32) float distinct[32];
  for (int i = 0; i < 4; i++) _mm256_store_ps(distinct + 8 * i, s[i]);
  // Has to precede the output loop, whose first step already reads the new values at v[0] to
  // v[31].
  LMP3ExpandMatrixProduct(distinct, v);
  __m256 acc[4];
  for (int j = 0; j < 4; j++) acc[j] = _mm256_setzero_ps();
  // Each step pairs the first half of one 64-value slot with the second half of the next older
  // one: for i = 1, v[128..159] and v[224..255].
  for (int i = 0; i < 8; i++) {
    const float* d = t.window + 64 * i;
    const float* a = v + 128 * i;
    const float* b = v + 128 * i + 96;
    for (int j = 0; j < 4; j++) {
      acc[j] = _mm256_fmadd_ps(_mm256_load_ps(d + 8 * j), _mm256_loadu_ps(a + 8 * j), acc[j]);
      acc[j] = _mm256_fmadd_ps(_mm256_load_ps(d + 32 + 8 * j), _mm256_loadu_ps(b + 8 * j), acc[j]);
    }
  }
  // 2147483520 is the largest float below 2^31. Without the clamp, the conversion would turn a too
  // large positive sum into the most negative integer.
  const __m256 hi = _mm256_set1_ps(2147483520.0f), lo = _mm256_set1_ps(-2147483520.0f);
  alignas(32) int32_t r[32];
  for (int j = 0; j < 4; j++)
    _mm256_store_si256(reinterpret_cast<__m256i*>(r + 8 * j),
                       _mm256_cvttps_epi32(_mm256_max_ps(lo, _mm256_min_ps(hi, acc[j]))));
  if (stride == 1) {
    for (int j = 0; j < 32; j++) out[j] = r[j];
  } else {
    for (int j = 0; j < 32; j++) out[j * stride] = r[j];
  }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

const LMP3Kernels kLMP3KernelsAVX2 = {"AVX2", IMDCT36, Synthesis};
