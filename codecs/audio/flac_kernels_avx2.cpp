// AVX2 versions of the lossless encoder's hot loops: four lags or four
// samples per vector, the same results as the references. No fused
// multiply-adds: each product is rounded before it is added, as in the
// reference.
#include <immintrin.h>

#include "codecs/audio/flac_kernels.h"

namespace {

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Lags first..first + 4 x groups - 1 (groups 1 to 3) in one pass over the
// block: vector lanes hold four lags, each summed in ascending k.
template <int groups>
void Lags(const double* x, int n, int first, int maxLag, double* r) {
  __m256d acc[groups];
  for (int g = 0; g < groups; g++) acc[g] = _mm256_setzero_pd();
  const int top = first + 4 * groups - 1;
  int k = 0;
  for (; k + top < n; k++) {
    const __m256d xk = _mm256_broadcast_sd(x + k);
    for (int g = 0; g < groups; g++)
      acc[g] = _mm256_add_pd(acc[g], _mm256_mul_pd(xk, _mm256_loadu_pd(x + k + first + 4 * g)));
  }
  alignas(32) double lanes[4 * groups];
  for (int g = 0; g < groups; g++) _mm256_store_pd(lanes + 4 * g, acc[g]);
  // The rest of each sum in the same order.
  for (int i = 0; i < 4 * groups && first + i <= maxLag; i++) {
    const int j = first + i;
    double sum = lanes[i];
    for (int m = k; m + j < n; m++) sum += x[m] * x[m + j];
    r[j] = sum;
  }
}

void Autocorrelation(const double* x, int n, int maxLag, double* r) {
  for (int first = 0; first <= maxLag;) {
    const int left = (maxLag - first) / 4 + 1;
    if (left >= 3) {
      Lags<3>(x, n, first, maxLag, r);
      first += 12;
    } else if (left == 2) {
      Lags<2>(x, n, first, maxLag, r);
      first += 8;
    } else {
      Lags<1>(x, n, first, maxLag, r);
      first += 4;
    }
  }
}

// Arithmetic right shift of four 64-bit lanes: the bits of negative values
// are inverted around a logical shift.
inline __m256i ShiftRight64(__m256i v, __m128i shift) {
  const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), v);
  return _mm256_xor_si256(_mm256_srl_epi64(_mm256_xor_si256(v, sign), shift), sign);
}

inline __m256i Load4(const int32_t* p) {
  return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// |v| of four 64-bit lanes.
inline __m256i Abs64(__m256i v) {
  const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), v);
  return _mm256_sub_epi64(_mm256_xor_si256(v, sign), sign);
}

// Eight samples a round in two vectors that share each coefficient.
uint64_t Residual(const int32_t* x, int n, const int32_t* c, int order, int shift, int64_t* e) {
  const __m128i count = _mm_cvtsi32_si128(shift);
  __m256i total = _mm256_setzero_si256();
  int t = order;
  for (; t + 8 <= n; t += 8) {
    __m256i a = _mm256_setzero_si256(), b = a;
    for (int j = 1; j <= order; j++) {
      const __m256i cj = _mm256_set1_epi64x(c[j]);
      a = _mm256_add_epi64(a, _mm256_mul_epi32(Load4(x + t - j), cj));
      b = _mm256_add_epi64(b, _mm256_mul_epi32(Load4(x + t + 4 - j), cj));
    }
    const __m256i ea = _mm256_sub_epi64(Load4(x + t), ShiftRight64(a, count));
    const __m256i eb = _mm256_sub_epi64(Load4(x + t + 4), ShiftRight64(b, count));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + t), ea);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + t + 4), eb);
    total = _mm256_add_epi64(total, _mm256_add_epi64(Abs64(ea), Abs64(eb)));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
  uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (; t < n; t++) {
    int64_t p = 0;
    for (int j = 1; j <= order; j++) p += int64_t(c[j]) * x[t - j];
    e[t] = x[t] - (p >> shift);
    sum += uint64_t(e[t] < 0 ? -e[t] : e[t]);
  }
  return sum;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

const LFlacKernels kLFlacKernelsAVX2 = {"AVX2", Autocorrelation, Residual};
