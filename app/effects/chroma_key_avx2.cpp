// AVX2 keying of B,G,R,A rows with a coloured key: eight pixels a step;
// pixels whose distance lies between the thresholds (the soft edge) and
// the pixels after the last whole step go through the plain matcher.
#include <immintrin.h>

#include "app/effects/chroma_key.h"

// GCC takes the target for the rest of the unit, clang per function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// n / 10^7 truncated toward zero, as C++ divides, for any 32-bit n. The
// single-precision quotient errs by less than 3e-5 (|n / 10^7| < 215), so
// it is at most one off; the remainder, which must lie in [0, 10^7) for
// n >= 0 and in (-10^7, 0] for n < 0, puts it right.
inline __m256i DivideByTenMillion(__m256i n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(1e-7f)));
  const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, _mm256_set1_epi32(10000000)));
  const __m256i negative = _mm256_cmpgt_epi32(zero, n);
  const __m256i tooHigh =
      _mm256_blendv_epi8(_mm256_cmpgt_epi32(zero, r), _mm256_cmpgt_epi32(_mm256_set1_epi32(-9999999), r), negative);
  const __m256i tooLow =
      _mm256_blendv_epi8(_mm256_cmpgt_epi32(r, _mm256_set1_epi32(9999999)), _mm256_cmpgt_epi32(r, zero), negative);
  // The masks are -1 where true: adding tooHigh lowers, subtracting tooLow raises.
  return _mm256_sub_epi32(_mm256_add_epi32(q, tooHigh), tooLow);
}

inline __m256i Times(int k, __m256i v) { return _mm256_mullo_epi32(_mm256_set1_epi32(k), v); }

}  // namespace

void LChromaKeyRowBGRAAVX2(const LChromaKeyMatcher& m, uint8_t* p, int n) {
  if (m.greyMode) {
    LChromaKeyRowBGRAPlain(m, p, n);
    return;
  }
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i offset = _mm256_set1_epi32(128);
  const __m256i bias = _mm256_set1_epi32(5000000);
  const __m256i keyCb = _mm256_set1_epi32(m.keyCb), keyCr = _mm256_set1_epi32(m.keyCr);
  const __m256i lowBound = _mm256_set1_epi32(m.low), highBound = _mm256_set1_epi32(m.high - 1);
  int x = 0;
  for (; x + 8 <= n; x += 8, p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i B = _mm256_and_si256(v, low);
    const __m256i G = _mm256_and_si256(_mm256_srli_epi32(v, 8), low);
    const __m256i R = _mm256_and_si256(_mm256_srli_epi32(v, 16), low);
    // The matcher's ChromaCb and ChromaCr.
    const __m256i cbSum = _mm256_sub_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(Times(5000000, B), Times(1687359, R)), Times(3312641, G)), bias);
    const __m256i crSum = _mm256_sub_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(Times(5000000, R), Times(813124, B)), Times(4186876, G)), bias);
    const __m256i cb = _mm256_sub_epi32(keyCb, _mm256_add_epi32(offset, DivideByTenMillion(cbSum)));
    const __m256i cr = _mm256_sub_epi32(keyCr, _mm256_add_epi32(offset, DivideByTenMillion(crSum)));
    const __m256i d = _mm256_add_epi32(_mm256_mullo_epi32(cb, cb), _mm256_mullo_epi32(cr, cr));
    const __m256i keyed = _mm256_cmpgt_epi32(lowBound, d);  // d < low: transparent black
    const __m256i kept = _mm256_cmpgt_epi32(d, highBound);  // d >= high: unchanged
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_andnot_si256(keyed, v));
    int edge = ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(keyed, kept))) & 0xFF;
    if (edge == 0) continue;
    alignas(32) uint8_t before[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(before), v);
    for (; edge; edge &= edge - 1) {
      const int i = __builtin_ctz(unsigned(edge));
      m.MatchPixel(before + 4 * i, p + 4 * i);
    }
  }
  LChromaKeyRowBGRAPlain(m, p, n - x);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
