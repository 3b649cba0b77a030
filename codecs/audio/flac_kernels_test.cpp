// The vector versions of the lossless encoder's hot loops against their
// plain references: the same bits for every lag count, order and shift.
#include "codecs/audio/flac_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(FlacKernelsTest, VectorVersionsGiveTheSameBits) {
  if (LFlacGetSupportedSIMDLevel() < kLFlacSIMDAVX2) GTEST_SKIP() << "no AVX2 on this processor";
  const LFlacKernels& c = LFlacGetKernelsOfLevel(kLFlacSIMDNone);
  const LFlacKernels& v = LFlacGetKernelsOfLevel(kLFlacSIMDAVX2);
  std::mt19937 rng(7);
  // Block lengths around the vector widths, full-scale 24-bit side channels
  // (25 bits) and the longest block.
  for (int n : {1, 2, 5, 8, 13, 33, 257, 4096, 65535}) {
    for (int bits : {8, 16, 25}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " bits " << bits);
      std::uniform_int_distribution<int32_t> sample(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
      std::vector<int32_t> x(static_cast<size_t>(n));
      for (int32_t& s : x) s = sample(rng);
      std::vector<double> windowed(static_cast<size_t>(n));
      for (int i = 0; i < n; i++) windowed[size_t(i)] = x[size_t(i)] * (0.5 + 0.5 * double(i) / n);
      for (int maxLag : {0, 3, 4, 8, 11, 12, 20, 32}) {
        double r1[33], r2[33];
        c.autocorrelation(windowed.data(), n, maxLag, r1);
        v.autocorrelation(windowed.data(), n, maxLag, r2);
        ASSERT_EQ(memcmp(r1, r2, sizeof(double) * size_t(maxLag + 1)), 0) << "lags " << maxLag;
      }
      std::uniform_int_distribution<int32_t> coefficient(-8192, 8191);
      for (int order = 1; order <= 32 && order < n; order += order < 8 ? 1 : 7) {
        for (int shift : {0, 9, 15}) {
          int32_t q[33] = {};
          for (int j = 1; j <= order; j++) q[j] = coefficient(rng);
          std::vector<int64_t> e1(size_t(n), 0x5555), e2(size_t(n), 0x5555);
          const uint64_t s1 = c.residual(x.data(), n, q, order, shift, e1.data());
          const uint64_t s2 = v.residual(x.data(), n, q, order, shift, e2.data());
          ASSERT_EQ(e1, e2) << "order " << order << " shift " << shift;
          ASSERT_EQ(s1, s2);
        }
      }
    }
  }
}

TEST(FlacKernelsTest, ReferenceSums) {
  // A hand-made case: x = 1, 2, 3, 4 and the order-2 predictor 2x[t-1] -
  // x[t-2] is exact, so every residual is 0; lag sums by hand.
  const int32_t x[] = {1, 2, 3, 4, 6};
  const int32_t q[] = {0, 2, -1};
  int64_t e[5] = {};
  EXPECT_EQ(LFlacResidual_C(x, 5, q, 2, 0, e), 1u);
  EXPECT_EQ(e[2], 0);
  EXPECT_EQ(e[3], 0);
  EXPECT_EQ(e[4], 1);
  // A negative prediction shifts toward minus infinity: (-3 >> 1) = -2.
  const int32_t y[] = {-3, 0};
  const int32_t one[] = {0, 1};
  EXPECT_EQ(LFlacResidual_C(y, 2, one, 1, 1, e), 2u);
  EXPECT_EQ(e[1], 2);
  const double w[] = {1, 2, 3};
  double r[3];
  LFlacAutocorrelation_C(w, 3, 2, r);
  EXPECT_EQ(r[0], 14.0);
  EXPECT_EQ(r[1], 8.0);
  EXPECT_EQ(r[2], 3.0);
}

}  // namespace
