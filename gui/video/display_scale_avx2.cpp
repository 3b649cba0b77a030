// AVX2 forms of the display scale's rows; same arithmetic as the plain ones.
#include <immintrin.h>

#include "gui/video/display_scale.h"

// GCC takes the target for the rest of the unit, clang per function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

void LDisplayBlendRowsAVX2(const uint8_t* a, const uint8_t* b, int wa, int wb, int16_t* sum, int bytes) {
  int i = 0;
  if (wb == 0 || wa == 0) {
    // One row whole (a weight of 128 does not fit the signed bytes below).
    const uint8_t* row = wb == 0 ? a : b;
    for (; i + 16 <= bytes; i += 16) {
      const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + i), _mm256_slli_epi16(x, 7));
    }
  } else {
    // Bytes of the two rows side by side, weighed and added in one
    // multiply-add of unsigned bytes by signed ones (both weights 1..127).
    const __m256i w = _mm256_set1_epi16(int16_t((wb << 8) | wa));
    for (; i + 32 <= bytes; i += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
      // Per 128-bit lane: low holds bytes 0-7 and 16-23, high 8-15 and 24-31.
      const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), w);
      const __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), w);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + i), _mm256_permute2x128_si256(low, high, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + i + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
  }
  for (; i < bytes; ++i) sum[i] = int16_t(a[i] * wa + b[i] * wb);
}

void LDisplayBlendColumnsAVX2(const int16_t* sum, const int32_t* columns, const int16_t* weights, uint8_t* out,
                              int width) {
  // Each 128-bit lane holds one output pixel's two neighbours, channel by
  // channel ([b0 g0 r0 a0 b1 g1 r1 a1]); pairing the channels
  // ([b0 b1 g0 g1 ...]) lets one multiply-add weigh and add them.
  const __m256i pair = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                        4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i round = _mm256_set1_epi32(8192);
  // After the packs lane 0 holds pixels 0 and 2, lane 1 pixels 1 and 3.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
  const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
  const auto load = [&](int x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + columns[x])); };
  const auto weigh = [&](int x, __m128i first, __m128i second) {
    const __m256i pixels = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), pair);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8 * x));
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pixels, w), round), 14);
  };
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m256i p01 = weigh(x, load(x), load(x + 1));
    const __m256i p23 = weigh(x + 2, load(x + 2), load(x + 3));
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_setzero_si256());
    const __m128i four = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(four, opaque));
  }
  for (; x < width; ++x) {
    const int16_t* s = sum + columns[x];
    const int w0 = weights[8 * x], w1 = weights[8 * x + 1];
    for (int c = 0; c < 3; ++c) out[4 * x + c] = uint8_t((s[c] * w0 + s[4 + c] * w1 + 8192) >> 14);
    out[4 * x + 3] = 255;
  }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
