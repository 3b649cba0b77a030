// AVX2 butterflies of the FFT: four butterflies of one pass per register
// (the first two passes, with fewer than four butterflies per group, go
// through the reference loop). Compiled for that target only, without fused
// multiply-add, so that the results equal the reference passes bit for bit.
#include <immintrin.h>

#include <vector>

#include "media/sound/fft.h"

__attribute__((target("avx2"))) void LFFTButterflies_AVX2(const LFFTPlan& plan, double* re, double* im, int sign) {
  const uint64_t N = plan.size;
  // The twiddles of one pass, gathered once so that the groups load them in
  // order.
  thread_local std::vector<double> twiddles;
  if (twiddles.size() < N) twiddles.resize(N);
  for (uint64_t half = 1; half < N; half <<= 1) {
    const uint64_t stride = N / (half << 1);
    double* passCos = twiddles.data();
    double* passSin = twiddles.data() + N / 2;
    if (half >= 4) {
      for (uint64_t k = 0; k < half; ++k) {
        passCos[k] = plan.cosine[k * stride];
        passSin[k] = sign * plan.sine[k * stride];
      }
    }
    for (uint64_t start = 0; start < N; start += half << 1) {
      uint64_t k = 0;
      if (half >= 4) {
        for (; k + 4 <= half; k += 4) {
          const __m256d wr = _mm256_loadu_pd(passCos + k);
          const __m256d wi = _mm256_loadu_pd(passSin + k);
          double* ra = re + start + k;
          double* ia = im + start + k;
          double* rb = ra + half;
          double* ib = ia + half;
          const __m256d xr = _mm256_loadu_pd(rb);
          const __m256d xi = _mm256_loadu_pd(ib);
          const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(xr, wr), _mm256_mul_pd(xi, wi));
          const __m256d ti = _mm256_add_pd(_mm256_mul_pd(xr, wi), _mm256_mul_pd(xi, wr));
          const __m256d ar = _mm256_loadu_pd(ra);
          const __m256d ai = _mm256_loadu_pd(ia);
          _mm256_storeu_pd(rb, _mm256_sub_pd(ar, tr));
          _mm256_storeu_pd(ib, _mm256_sub_pd(ai, ti));
          _mm256_storeu_pd(ra, _mm256_add_pd(ar, tr));
          _mm256_storeu_pd(ia, _mm256_add_pd(ai, ti));
        }
      }
      for (; k < half; ++k) {
        const double wr = plan.cosine[k * stride];
        const double wi = sign * plan.sine[k * stride];
        const uint64_t a = start + k;
        const uint64_t b = a + half;
        const double tr = re[b] * wr - im[b] * wi;
        const double ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] = re[a] + tr;
        im[a] = im[a] + ti;
      }
    }
  }
}
