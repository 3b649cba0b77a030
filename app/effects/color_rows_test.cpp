// The AVX2 rows of the colour effects give the plain rows' bytes on random
// rows of many widths (around and between the eight-pixel step), with
// random hue weights and those of the panel's angles. The integer forms
// give the double and dividing forms' bytes over their whole input range.
#include "app/effects/color_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/effects/color_ops.h"
#include "core/base/cpu_features.h"

namespace {

TEST(ColorRows, AVX2RowsGiveThePlainRowsBytes) {
  if (!LCPUHasFeature(kLCPUFeatureAVX2)) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(7);
  for (int width : {1, 7, 8, 9, 15, 16, 17, 31, 33, 64, 67, 1366, 1921}) {
    std::vector<uint8_t> row(size_t(width) * 4);
    for (auto& b : row) b = uint8_t(rng());
    std::vector<uint8_t> plain = row, fast = row;
    LGreyRowBGRAPlain(plain.data(), width);
    LGreyRowBGRAAVX2(fast.data(), width);
    ASSERT_EQ(plain, fast) << "grey, width " << width;
    for (double k : {1.0, 0.0, 0.37, 0.5}) {
      plain = row, fast = row;
      LSepiaRowBGRAPlain(plain.data(), width, k);
      LSepiaRowBGRAAVX2(fast.data(), width, k);
      ASSERT_EQ(plain, fast) << "sepia, width " << width << ", intensity " << k;
    }
    for (int angle : {-1, 0, 40, 119, 120, 200, 359}) {
      uint8_t w[3][3];
      if (angle < 0) {
        for (auto& line : w)
          for (auto& v : line) v = uint8_t(rng());  // sums above 255 are limited
      } else {
        LImgProHue hue;
        hue.SetAngle(angle);
        memcpy(w, hue.GetWeights(), sizeof w);
      }
      plain = row, fast = row;
      LHueRowBGRAPlain(plain.data(), width, w);
      LHueRowBGRAAVX2(fast.data(), width, w);
      ASSERT_EQ(plain, fast) << "hue, width " << width << ", angle " << angle;
    }
  }
  // The watermark's blend: every frame byte under every share of the frame
  // (exact division by 255 across the whole product range), then random
  // prepared pixels (colour c x v / 255, share 255 - v) on random frames.
  {
    std::vector<uint8_t> frame(65536 * 4), over(65536 * 4, 0);
    for (int i = 0; i < 65536; ++i) {
      frame[4 * i] = frame[4 * i + 1] = frame[4 * i + 2] = uint8_t(i & 255);
      over[4 * i + 3] = uint8_t(i >> 8);
    }
    std::vector<uint8_t> plain = frame, fast = frame;
    LWatermarkRowBGRAPlain(plain.data(), over.data(), 65536);
    LWatermarkRowBGRAAVX2(fast.data(), over.data(), 65536);
    ASSERT_EQ(plain, fast) << "watermark, every product";
    for (int width : {1, 7, 8, 9, 17, 401, 1921}) {
      std::vector<uint8_t> base(size_t(width) * 4), mark(size_t(width) * 4);
      for (auto& b : base) b = uint8_t(rng());
      for (int x = 0; x < width; ++x) {
        const int v = int(rng() & 255);
        for (int c = 0; c < 3; ++c) mark[4 * x + c] = uint8_t(int(rng() & 255) * v / 255);
        mark[4 * x + 3] = uint8_t(255 - v);
      }
      plain = base, fast = base;
      LWatermarkRowBGRAPlain(plain.data(), mark.data(), width);
      LWatermarkRowBGRAAVX2(fast.data(), mark.data(), width);
      ASSERT_EQ(plain, fast) << "watermark, width " << width;
    }
  }
  // The overlay blend: every overlay alpha and colour over frame bytes at
  // several opacities, then random rows.
  for (int A : {0, 1, 77, 128, 254, 255}) {
    std::vector<uint8_t> over(65536 * 4), base(65536 * 4);
    for (int i = 0; i < 65536; ++i) {
      over[4 * i] = over[4 * i + 1] = over[4 * i + 2] = uint8_t(i & 255);
      over[4 * i + 3] = uint8_t(i >> 8);
      for (int c = 0; c < 4; ++c) base[4 * i + c] = uint8_t(rng());
    }
    std::vector<uint8_t> plain(base.size()), fast(base.size());
    LBlendRow32Plain(plain.data(), base.data(), over.data(), 65536, A);
    LBlendRow32AVX2(fast.data(), base.data(), over.data(), 65536, A);
    ASSERT_EQ(plain, fast) << "blend, opacity " << A;
    // In place, as the blend runs on frames.
    for (int width : {1, 9, 17, 1921}) {
      std::vector<uint8_t> row(size_t(width) * 4);
      for (auto& v : row) v = uint8_t(rng());
      std::vector<uint8_t> p1 = row, p2 = row;
      LBlendRow32Plain(p1.data(), p1.data(), over.data(), width, A);
      LBlendRow32AVX2(p2.data(), p2.data(), over.data(), width, A);
      ASSERT_EQ(p1, p2) << "blend in place, width " << width << ", opacity " << A;
    }
  }
  // Premultiplied pixels over a frame: every alpha and colour (colours
  // above the alpha too, where the sum passes 255) over random frames.
  {
    std::vector<uint8_t> over(65536 * 4), base(65536 * 4);
    for (int i = 0; i < 65536; ++i) {
      over[4 * i] = over[4 * i + 1] = over[4 * i + 2] = uint8_t(i & 255);
      over[4 * i + 3] = uint8_t(i >> 8);
      for (int c = 0; c < 4; ++c) base[4 * i + c] = uint8_t(rng());
    }
    std::vector<uint8_t> plain(base.size()), fast(base.size());
    LOverRow32Plain(plain.data(), base.data(), over.data(), 65536);
    LOverRow32AVX2(fast.data(), base.data(), over.data(), 65536);
    ASSERT_EQ(plain, fast) << "over";
    plain = base, fast = base;
    LOverRow32Plain(plain.data(), plain.data(), over.data(), 65536);
    LOverRow32AVX2(fast.data(), fast.data(), over.data(), 65536);
    ASSERT_EQ(plain, fast) << "over in place";
  }
  // Grey and white stay; alpha is kept.
  uint8_t pixels[8 * 4];
  for (int i = 0; i < 8; ++i)
    pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = 255, pixels[4 * i + 3] = uint8_t(i);
  LGreyRowBGRAAVX2(pixels, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(pixels[4 * i], 255);
    EXPECT_EQ(pixels[4 * i + 3], i);
  }
}

// Every colour (2^24 pixels, alpha varied) through the full sepia: the
// integer AVX2 row gives the double row's bytes. (R, G, B) = (11, 237, 4)
// weighs exactly 136 in green, where the double form gives 135.
TEST(ColorRows, FullSepiaInIntegersGivesTheDoubleFormsBytes) {
  uint8_t pixels[9 * 4];
  for (int i = 0; i < 9; ++i) pixels[4 * i] = 4, pixels[4 * i + 1] = 237, pixels[4 * i + 2] = 11, pixels[4 * i + 3] = 9;
  LSepiaRowBGRAPlain(pixels, 1, 1.0);
  EXPECT_EQ(pixels[1], 135);
  if (!LCPUHasFeature(kLCPUFeatureAVX2)) GTEST_SKIP() << "no AVX2 on this processor";
  LSepiaFullRowBGRAAVX2(pixels + 4, 8);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(memcmp(pixels, pixels + 4 * i, 4), 0) << "pixel " << i;
  const int kPixels = 1 << 16;
  std::vector<uint8_t> row(size_t(kPixels) * 4);
  for (int red = 0; red < 256; ++red) {
    for (int i = 0; i < kPixels; ++i) {
      row[4 * i] = uint8_t(i & 255), row[4 * i + 1] = uint8_t(i >> 8), row[4 * i + 2] = uint8_t(red);
      row[4 * i + 3] = uint8_t(i * 7 + red);
    }
    std::vector<uint8_t> reference = row, fast = row;
    LSepiaRowBGRAPlain(reference.data(), kPixels, 1.0);
    // Odd widths put the plain tail at every place in the step.
    LSepiaFullRowBGRAAVX2(fast.data(), kPixels - red % 8);
    LSepiaFullRowBGRAAVX2(fast.data() + size_t(kPixels - red % 8) * 4, red % 8);
    ASSERT_EQ(fast, reference) << "red " << red;
  }
}

// The blend's multiply-shift division is exact over its whole range
// (0 .. 65025 x 255), and the AVX2 blend gives the plain bytes at opacity
// 255 for every overlay alpha and colour over every frame byte.
TEST(ColorRows, BlendDivisionIsExactOverItsWholeRange) {
  uint32_t wrong = 0;
  for (uint32_t t = 0; t <= 65025u * 255u; ++t)
    if (LDivide65025(t) != t / 65025u) ++wrong;
  EXPECT_EQ(wrong, 0u);
  if (!LCPUHasFeature(kLCPUFeatureAVX2)) GTEST_SKIP() << "no AVX2 on this processor";
  std::vector<uint8_t> over(65536 * 4), base(65536 * 4);
  for (int frame = 0; frame < 256; ++frame) {
    for (int i = 0; i < 65536; ++i) {
      over[4 * i] = over[4 * i + 1] = over[4 * i + 2] = uint8_t(i & 255);
      over[4 * i + 3] = uint8_t(i >> 8);
      base[4 * i] = base[4 * i + 1] = base[4 * i + 2] = uint8_t(frame);
      base[4 * i + 3] = 0;
    }
    std::vector<uint8_t> plain(base.size()), fast(base.size());
    LBlendRow32Plain(plain.data(), base.data(), over.data(), 65536, 255);
    LBlendRow32AVX2(fast.data(), base.data(), over.data(), 65536, 255);
    ASSERT_EQ(plain, fast) << "frame byte " << frame;
  }
}

}  // namespace
