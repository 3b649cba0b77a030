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

// min(255, s / 1000) of the sums s = wR R + wG G + wB B of eight pixels, and
// the lanes where s / 1000 is whole. Every product and sum is an integer
// below 2^19, exact in single precision; the quotient from the product with
// 0.001f errs by less than 3.3e-5, so it truncates right unless s / 1000 is
// whole, where it may come out one less: the remainder is then 1000 (and
// the quotient is put right) or 0.
inline __m256i SepiaQuotient(__m256 R, __m256 G, __m256 B, const int w[3], __m256& whole) {
  const __m256 s = _mm256_add_ps(
      _mm256_add_ps(_mm256_mul_ps(R, _mm256_set1_ps(float(w[0]))), _mm256_mul_ps(G, _mm256_set1_ps(float(w[1])))),
      _mm256_mul_ps(B, _mm256_set1_ps(float(w[2]))));
  __m256 q = _mm256_round_ps(_mm256_mul_ps(s, _mm256_set1_ps(0.001f)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256 r = _mm256_sub_ps(s, _mm256_mul_ps(q, _mm256_set1_ps(1000.0f)));
  const __m256 over = _mm256_cmp_ps(r, _mm256_set1_ps(1000.0f), _CMP_EQ_OQ);
  q = _mm256_add_ps(q, _mm256_and_ps(over, _mm256_set1_ps(1.0f)));
  whole = _mm256_or_ps(over, _mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_EQ_OQ));
  return _mm256_cvttps_epi32(_mm256_min_ps(q, _mm256_set1_ps(255.0f)));
}

}  // namespace

void LSepiaFullRowBGRAAVX2(uint8_t* p, int n) {
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i low = _mm256_set1_epi32(0xFF);
  int x = 0;
  for (; x + 8 <= n; x += 8, p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256 Bf = _mm256_cvtepi32_ps(_mm256_and_si256(v, low));
    const __m256 Gf = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), low));
    const __m256 Rf = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), low));
    __m256 redWhole, greenWhole, blueWhole;
    const __m256i r = SepiaQuotient(Rf, Gf, Bf, kLSepiaWeights[0], redWhole);
    __m256i g = SepiaQuotient(Rf, Gf, Bf, kLSepiaWeights[1], greenWhole);  // at most 244
    const __m256i b = SepiaQuotient(Rf, Gf, Bf, kLSepiaWeights[2], blueWhole);
    // Whole green quotients (one colour in 25): the double form's green for
    // those eight pixels.
    if (!_mm256_testz_ps(greenWhole, greenWhole)) {
      const __m128i halves[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
      __m128i greens[2];
      for (int h = 0; h < 2; ++h) {
        const __m128i lowBytes = _mm_set1_epi32(0xFF);
        const __m256d Bd = _mm256_cvtepi32_pd(_mm_and_si128(halves[h], lowBytes));
        const __m256d Gd = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(halves[h], 8), lowBytes));
        const __m256d Rd = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(halves[h], 16), lowBytes));
        greens[h] = SepiaChannel(Rd, Gd, Bd, Gd, 0.24, 0.56, 0.16, _mm256_set1_pd(1.0));
      }
      g = _mm256_blendv_epi8(g, _mm256_set_m128i(greens[1], greens[0]), _mm256_castps_si256(greenWhole));
    }
    __m256i out = _mm256_or_si256(b, _mm256_slli_epi32(g, 8));
    out = _mm256_or_si256(out, _mm256_slli_epi32(r, 16));
    out = _mm256_or_si256(out, _mm256_and_si256(v, alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
    // Whole red or blue quotients (one pixel in 500) take the double form.
    int mask = _mm256_movemask_ps(_mm256_or_ps(redWhole, blueWhole));
    if (__builtin_expect(mask == 0, 1)) continue;
    alignas(32) uint8_t before[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(before), v);
    for (; mask; mask &= mask - 1) {
      const int i = __builtin_ctz(unsigned(mask));
      int red = before[4 * i + 2], green = before[4 * i + 1], blue = before[4 * i];
      LSepiaPixel(red, green, blue, 1.0);
      p[4 * i] = uint8_t(blue), p[4 * i + 1] = uint8_t(green), p[4 * i + 2] = uint8_t(red);
    }
  }
  LSepiaRowBGRAPlain(p, n - x, 1.0);
}

void LSaturationRowBGRAAVX2(uint8_t* p, int n, const uint8_t* table, int32_t factorQ20) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i factor = _mm256_set1_epi32(factorQ20);
  const __m256i half = _mm256_set1_epi32(1 << 19);
  const __m256i third = _mm256_set1_epi32(43691);  // s / 3 = (s x 43691) >> 17 for s below 3 x 2^14
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 8 <= n; x += 8, p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i c[3];
    for (int i = 0; i < 3; ++i) c[i] = _mm256_and_si256(_mm256_srli_epi32(v, 8 * i), low);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(c[0], c[1]), c[2]);
    const __m256i m = _mm256_srli_epi32(_mm256_mullo_epi32(sum, third), 17);
    __m256i out = _mm256_and_si256(v, alpha);
    for (int i = 0; i < 3; ++i) {
      const __m256i moved =
          _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(c[i], m), factor), half), 20);
      const __m256i value = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(m, moved), zero), low);
      out = _mm256_or_si256(out, _mm256_slli_epi32(value, 8 * i));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
  }
  LSaturationRowBGRAPlain(p, n - x, table, factorQ20);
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
  const __m256i opacity = _mm256_set1_epi32(A);
  const __m256i multiplier = _mm256_set1_epi64x(int64_t(kLDivide65025Multiplier));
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
      const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(e, oc), _mm256_mullo_epi32(f, bc));
      // t / 65025 (LDivide65025) on the even lanes, then on the odd ones
      // (their quotient lands in the upper half of each 64-bit product
      // shifted by 8).
      const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(t, multiplier), kLDivide65025Shift);
      const __m256i odd =
          _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(t, 32), multiplier), kLDivide65025Shift - 32);
      const __m256i q = _mm256_blend_epi32(even, odd, 0xAA);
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
