// Float to 16-bit PCM, eight samples per step, with exactly the reference's
// rounding: the products are formed in double precision.
#include <emmintrin.h>

#include "media/sound/sound_rows.h"

namespace {
inline __m128i ConvertFour(const float* in) {
  const __m128 x = _mm_loadu_ps(in);
  const __m128d scale = _mm_set1_pd(32767.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d low = _mm_set1_pd(-32768.0);
  const __m128d high = _mm_set1_pd(32767.0);
  const __m128d zero = _mm_setzero_pd();
  __m128d a = _mm_mul_pd(_mm_cvtps_pd(x), scale);
  __m128d b = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), scale);
  // +0.5, or -0.5 where the product is negative.
  a = _mm_add_pd(a, _mm_xor_pd(half, _mm_and_pd(_mm_cmplt_pd(a, zero), _mm_set1_pd(-0.0))));
  b = _mm_add_pd(b, _mm_xor_pd(half, _mm_and_pd(_mm_cmplt_pd(b, zero), _mm_set1_pd(-0.0))));
  // NaN to 0, then saturate before truncating.
  a = _mm_and_pd(a, _mm_cmpord_pd(a, a));
  b = _mm_and_pd(b, _mm_cmpord_pd(b, b));
  a = _mm_min_pd(_mm_max_pd(a, low), high);
  b = _mm_min_pd(_mm_max_pd(b, low), high);
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
}
}  // namespace

void LFloatToPCM16Row_SSE2(int16_t* out, const float* in, int64_t count) {
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i lo = ConvertFour(in + i);
    const __m128i hi = ConvertFour(in + i + 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(lo, hi));
  }
  LFloatToPCM16Row_C(out + i, in + i, count - i);
}
