// AVX2 rows of the colour effects: eight B,G,R,A pixels a step, widened to
// 16 bits, weighted with one multiply-add per pair of channels; the pixels
// after the last whole step go through the plain rows.
#include <immintrin.h>

#include "app/effects/color_rows.h"

// GCC takes the target for the rest of the unit, clang per function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// The weighted sums of the eight pixels of v, one 32-bit value a pixel in
// pixel order, for weights (b, g, r, a) of 16 bits.
inline __m256i WeightedSums(__m256i v, __m256i weights) {
  const __m256i zero = _mm256_setzero_si256();
  // Within each 128-bit half: pixels 0 and 1 (4 and 5), then 2 and 3 (6 and 7).
  const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), weights);
  const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), weights);
  return _mm256_hadd_epi32(low, high);
}

inline __m256i Weights(int b, int g, int r) {
  return _mm256_setr_epi16(short(b), short(g), short(r), 0, short(b), short(g), short(r), 0, short(b), short(g),
                           short(r), 0, short(b), short(g), short(r), 0);
}

}  // namespace

void LGreyRowBGRAAVX2(uint8_t* p, int n) {
  const __m256i weights = Weights(25, 155, 76);
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i spread = _mm256_set1_epi32(0x010101);
  int x = 0;
  for (; x + 8 <= n; x += 8, p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i grey = _mm256_srli_epi32(WeightedSums(v, weights), 8);
    const __m256i out = _mm256_or_si256(_mm256_mullo_epi32(grey, spread), _mm256_and_si256(v, alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
  }
  LGreyRowBGRAPlain(p, n - x);
}

void LHueRowBGRAAVX2(uint8_t* p, int n, const uint8_t w[3][3]) {
  // Output channel to takes w[from][to] of red (from 0), green (1), blue (2).
  const __m256i toBlue = Weights(w[2][2], w[1][2], w[0][2]);
  const __m256i toGreen = Weights(w[2][1], w[1][1], w[0][1]);
  const __m256i toRed = Weights(w[2][0], w[1][0], w[0][0]);
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i limit = _mm256_set1_epi32(255);
  int x = 0;
  for (; x + 8 <= n; x += 8, p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_min_epi32(_mm256_srli_epi32(WeightedSums(v, toBlue), 8), limit);
    const __m256i g = _mm256_min_epi32(_mm256_srli_epi32(WeightedSums(v, toGreen), 8), limit);
    const __m256i r = _mm256_min_epi32(_mm256_srli_epi32(WeightedSums(v, toRed), 8), limit);
    __m256i out = _mm256_or_si256(b, _mm256_slli_epi32(g, 8));
    out = _mm256_or_si256(out, _mm256_slli_epi32(r, 16));
    out = _mm256_or_si256(out, _mm256_and_si256(v, alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
  }
  LHueRowBGRAPlain(p, n - x, w);
}

namespace {

// One output channel of four pixels: min(255, a R + b G + c B) moved from
// the input channel own by the intensity k, summed in the plain row's order
// (no fused multiply-add: the target has none).
inline __m128i SepiaChannel(__m256d R, __m256d G, __m256d B, __m256d own, double a, double b, double c, __m256d k) {
  const __m256d sum =
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(a), R), _mm256_mul_pd(_mm256_set1_pd(b), G)),
                    _mm256_mul_pd(_mm256_set1_pd(c), B));
  const __m256d toned = _mm256_min_pd(_mm256_set1_pd(255.0), sum);
  return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(toned, own), k), own));
}

}  // namespace

void LSepiaRowBGRAAVX2(uint8_t* p, int n, double intensity) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  const __m256d k = _mm256_set1_pd(intensity);
  int x = 0;
  for (; x + 4 <= n; x += 4, p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m256d B = _mm256_cvtepi32_pd(_mm_and_si128(v, low));
    const __m256d G = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 8), low));
    const __m256d R = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 16), low));
    const __m128i r = SepiaChannel(R, G, B, R, 0.311, 0.623, 0.156, k);
    const __m128i g = SepiaChannel(R, G, B, G, 0.24, 0.56, 0.16, k);
    const __m128i b = SepiaChannel(R, G, B, B, 0.237, 0.394, 0.079, k);
    __m128i out = _mm_or_si128(b, _mm_slli_epi32(g, 8));
    out = _mm_or_si128(out, _mm_slli_epi32(r, 16));
    out = _mm_or_si128(out, _mm_and_si128(v, alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
  }
  LSepiaRowBGRAPlain(p, n - x, intensity);
}

namespace {

// Eight premultiplied pixels ov over eight base pixels bv: each colour byte
// o + b x a / 255 with a the overlay's alpha byte (Invert: 255 minus it),
// limited to 255; alpha bytes 255.
template <bool Invert>
inline __m256i OverPixels(__m256i bv, __m256i ov) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i full = _mm256_set1_epi16(255);
  __m256i halves[2];
  for (int h = 0; h < 2; ++h) {
    // Pixels 0, 1 (4, 5) and then 2, 3 (6, 7) of each 128-bit half.
    const __m256i base = h == 0 ? _mm256_unpacklo_epi8(bv, zero) : _mm256_unpackhi_epi8(bv, zero);
    const __m256i over = h == 0 ? _mm256_unpacklo_epi8(ov, zero) : _mm256_unpackhi_epi8(ov, zero);
    // Each pixel's alpha to its four 16-bit places.
    __m256i alpha =
        _mm256_shuffle_epi8(over, _mm256_setr_epi8(6, -1, 6, -1, 6, -1, 6, -1, 14, -1, 14, -1, 14, -1, 14, -1, 6, -1, 6,
                                                   -1, 6, -1, 6, -1, 14, -1, 14, -1, 14, -1, 14, -1));
    if (Invert) alpha = _mm256_sub_epi16(full, alpha);
    // t = b x a (at most 65025); t / 255 = (t + 1 + (t >> 8)) >> 8 below 65536.
    const __m256i t = _mm256_mullo_epi16(base, alpha);
    const __m256i q = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, one), _mm256_srli_epi16(t, 8)), 8);
    halves[h] = _mm256_add_epi16(over, q);
  }
  return _mm256_or_si256(_mm256_packus_epi16(halves[0], halves[1]), _mm256_set1_epi32(int(0xFF000000u)));
}

}  // namespace

void LWatermarkRowBGRAAVX2(uint8_t* f, const uint8_t* o, int n) {
  int x = 0;
  for (; x + 8 <= n; x += 8, f += 32, o += 32) {
    const __m256i fv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f));
    const __m256i ov = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f), OverPixels<false>(fv, ov));
  }
  LWatermarkRowBGRAPlain(f, o, n - x);
}

void LOverRow32AVX2(uint8_t* d, const uint8_t* b, const uint8_t* o, int n) {
  int x = 0;
  for (; x + 8 <= n; x += 8, d += 32, b += 32, o += 32) {
    const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i ov = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), OverPixels<true>(bv, ov));
  }
  LOverRow32Plain(d, b, o, n - x);
}

void LBlendRow32AVX2(uint8_t* d, const uint8_t* b, const uint8_t* o, int n, int A) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i full = _mm256_set1_epi32(65025);
  const __m256i last = _mm256_set1_epi32(65024);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i opacity = _mm256_set1_epi32(A);
  const __m256 inverse = _mm256_set1_ps(1.0f / 65025.0f);
  int x = 0;
  for (; x + 8 <= n; x += 8, d += 32, b += 32, o += 32) {
    const __m256i ov = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o));
    const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i e = _mm256_mullo_epi32(_mm256_srli_epi32(ov, 24), opacity);
    const __m256i f = _mm256_sub_epi32(full, e);
    __m256i out = _mm256_set1_epi32(int(0xFF000000u));
    for (int c = 0; c < 3; ++c) {
      const __m256i oc = _mm256_and_si256(_mm256_srli_epi32(ov, 8 * c), low);
      const __m256i bc = _mm256_and_si256(_mm256_srli_epi32(bv, 8 * c), low);
      // t < 2^24 is exact as a float; the quotient from the reciprocal is
      // at most one off, and the remainder puts it right.
      const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(e, oc), _mm256_mullo_epi32(f, bc));
      __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(t), inverse));
      const __m256i r = _mm256_sub_epi32(t, _mm256_mullo_epi32(q, full));
      q = _mm256_add_epi32(q, _mm256_and_si256(_mm256_cmpgt_epi32(r, last), one));
      q = _mm256_sub_epi32(q, _mm256_and_si256(_mm256_cmpgt_epi32(zero, r), one));
      out = _mm256_or_si256(out, _mm256_slli_epi32(q, 8 * c));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
  }
  LBlendRow32Plain(d, b, o, n - x, A);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
