// The vector versions of the Layer III hot loops against their plain
// references, and the constant tables they and the decoder read.
#include "codecs/audio/mp3_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

#include "codecs/audio/mp3_tables.inc"

std::vector<float> Noise(size_t n, float scale, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-scale, scale);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

TEST(MP3KernelsTest, VectorVersionsAgreeWithTheReferences) {
  if (LMP3GetSupportedSIMDLevel() < kLMP3SIMDAVX2) GTEST_SKIP() << "no AVX2 on this processor";
  const LMP3Kernels& c = LMP3GetKernelsOfLevel(kLMP3SIMDNone);
  const LMP3Kernels& v = LMP3GetKernelsOfLevel(kLMP3SIMDAVX2);
  const LMP3KernelTables& t = LMP3GetKernelTables();
  for (int type : {0, 1, 3}) {
    const std::vector<float> in = Noise(18, 3000.0f, unsigned(type));
    std::vector<float> ovC = Noise(18, 100.0f, 7), ovV = ovC, outC(18), outV(18);
    c.imdct36(in.data(), t.imdct[type], ovC.data(), outC.data());
    v.imdct36(in.data(), t.imdct[type], ovV.data(), outV.data());
    for (int i = 0; i < 18; i++) {
      EXPECT_NEAR(outC[size_t(i)], outV[size_t(i)], 0.05f) << type << " " << i;
      EXPECT_NEAR(ovC[size_t(i)], ovV[size_t(i)], 0.05f) << type << " " << i;
    }
  }
  // Synthesis over a run of slots through the wrap of the history, for
  // both output strides; out-of-range sums clamp the same way.
  for (float scale : {1.0f, 1e6f}) {
    std::vector<float> histC(2048, 0.0f), histV(2048, 0.0f);
    int w = 1088;
    for (int slot = 0; slot < 40; slot++) {
      w -= 64;
      if (w < 0) {
        std::copy(histC.begin(), histC.begin() + 1024, histC.begin() + 1024);
        std::copy(histV.begin(), histV.begin() + 1024, histV.begin() + 1024);
        w += 1024;
      }
      const std::vector<float> s = Noise(32, scale, unsigned(slot));
      const int stride = 1 + slot % 2;
      std::vector<int32_t> outC(64, 0), outV(64, 0);
      c.synthesis(histC.data(), w, s.data(), outC.data(), stride);
      v.synthesis(histV.data(), w, s.data(), outV.data(), stride);
      for (int j = 0; j < 32 * stride; j++) {
        const double tolerance = scale > 1 ? std::abs(double(outC[size_t(j)])) * 1e-5 + 2 : 2;
        ASSERT_NEAR(double(outC[size_t(j)]), double(outV[size_t(j)]), tolerance) << slot << " " << j;
      }
    }
  }
}

// Every Huffman table is a complete prefix code: no code is the start of
// another and the lengths fill the code space exactly.
TEST(MP3KernelsTest, HuffmanTablesArePrefixFreeAndComplete) {
  std::vector<std::pair<const uint16_t*, int>> tables = {{kHuffQuadA, 16}};
  for (const LMP3PairTable& p : kPairTables)
    if (p.codes) tables.push_back({p.codes, p.size * p.size});
  for (const auto& [codes, count] : tables) {
    double kraft = 0;
    for (int i = 0; i < count; i++) {
      const int li = codes[2 * i + 1];
      kraft += std::ldexp(1.0, -li);
      for (int j = 0; j < count; j++) {
        const int lj = codes[2 * j + 1];
        if (i == j || lj < li) continue;
        ASSERT_NE(codes[2 * j] >> (lj - li), codes[2 * i]) << "table of " << count << ": " << i << " " << j;
      }
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "table of " << count;
  }
}

}  // namespace
