/*
 * Checks flattening over black at two levels: whole images through LImageFlattenAlpha with
 * hand-worked pixels, and raw rows, where the SSE2 and AVX2 versions must match the plain one byte
 * for byte. The plain result is in turn compared with an integer rounding formula, which ties the
 * vector versions to the same definition.
 */
#include "media/image/ops/alpha_flatten.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base/cpu_features.h"
#include "media/image/image_buffer.h"

// The third case shows the rounding: 51 x 128 / 255 is 25.6 and becomes 26, where truncation would
// give 25.
TEST(AlphaFlatten, CompositesOverOpaqueBlack) {
  struct Case {
    uint8_t in[4];
    uint8_t out[4];
  } cases[] = {{{200, 100, 50, 255}, {200, 100, 50, 255}},
               {{200, 100, 50, 0}, {0, 0, 0, 255}},
               {{200, 100, 51, 128}, {100, 50, 26, 255}},
               {{255, 255, 255, 1}, {1, 1, 1, 255}}};
  for (int code : {0, 5, 7}) {
    LImageBuffer image(LImageFormat(code, 4, 1), true);
    for (int i = 0; i < 4; ++i) std::memcpy(image.GetWritableData() + 4 * i, cases[i].in, 4);
    ASSERT_EQ(LImageFlattenAlpha(image), 0);
    for (int i = 0; i < 4; ++i)
      for (int b = 0; b < 4; ++b) EXPECT_EQ(image.GetData()[4 * i + b], cases[i].out[b]) << code << " " << i;
  }
}

TEST(AlphaFlatten, ARGB1555TransparentPixelsBecomeBlack) {
  LImageBuffer image(LImageFormat(3, 2, 1), true);
  uint16_t* p = reinterpret_cast<uint16_t*>(image.GetWritableData());
  p[0] = 0x7FFF;  // white, transparent
  p[1] = 0xFC00;  // red, opaque
  ASSERT_EQ(LImageFlattenAlpha(image), 0);
  EXPECT_EQ(p[0], 0x8000);
  EXPECT_EQ(p[1], 0xFC00);
}

TEST(AlphaFlatten, OtherCodesAndEmptyImagesFail) {
  LImageBuffer bgr(LImageFormat(1, 2, 2), true);
  EXPECT_EQ(LImageFlattenAlpha(bgr), 2);
  LImageBuffer empty;
  EXPECT_EQ(LImageFlattenAlpha(empty), 2);
}

TEST(AlphaFlatten, VectorRowMatchesTheReferenceForEveryAlphaAndWidth) {
  // Every (colour, alpha) pair, against the exact rounding formula.
  std::vector<uint8_t> all(256 * 256 * 4);
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      uint8_t* p = &all[(a * 256 + c) * 4];
      p[0] = uint8_t(c);
      p[1] = uint8_t(255 - c);
      p[2] = uint8_t(c ^ 0x55);
      p[3] = uint8_t(a);
    }
  // The row functions work in place, so each gets its own copy of the same input.
  std::vector<uint8_t> plain = all, sse2 = all, avx2 = all;
  LFlattenAlphaRow_C(plain.data(), 256 * 256);
  LFlattenAlphaRow_SSE2(sse2.data(), 256 * 256);
  ASSERT_EQ(plain, sse2);
  // AVX2 instructions would fault on a processor without them, hence the run-time question.
  if (LCPUHasFeature(kLCPUFeatureAVX2)) {
    LFlattenAlphaRow_AVX2(avx2.data(), 256 * 256);
    ASSERT_EQ(plain, avx2);
  }
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      const uint8_t* p = &plain[(a * 256 + c) * 4];
      // Adding 127 before the division rounds to nearest; 255 is odd, so no exact half can occur.
      ASSERT_EQ(p[0], uint8_t((c * a + 127) / 255)) << c << " " << a;
      ASSERT_EQ(p[3], 255);
    }
  // Widths that leave a tail after the groups of four.
  for (int width : {1, 3, 5, 7, 13}) {
    // 37 is odd, so the counts 37, 111, 185, 259 and 481 leave 1 or 3 pixels over after groups of
    // four.
    std::vector<uint8_t> a(all.begin(), all.begin() + width * 4 * 37);
    std::vector<uint8_t> b = a, c = a;
    LFlattenAlphaRow_C(a.data(), width * 37);
    LFlattenAlphaRow_SSE2(b.data(), width * 37);
    EXPECT_EQ(a, b) << width;
    if (LCPUHasFeature(kLCPUFeatureAVX2)) {
      LFlattenAlphaRow_AVX2(c.data(), width * 37);
      EXPECT_EQ(a, c) << width;
    }
  }
}
