/*
 * Checks the tone tables and the alpha feathering against fixed expected values. The table tests
 * take one object through several settings and set changed after editing a setting, since
 * BuildTable may otherwise keep the table it has. The feather tests call Init with a radius before
 * blurring, then check alpha by position and compare bytes where the result has to equal another
 * image.
 */
#include <gtest/gtest.h>

#include "media/image/image_buffer.h"
#include "media/image/ops/alpha_feather.h"
#include "media/image/ops/ops_test_support.h"
#include "media/image/ops/tone_table.h"

TEST(ToneTable, SpotValues) {
  LImgProBCG bcg;
  bcg.BuildTable(true);
  for (int i = 0; i < 256; i++) ASSERT_EQ(bcg.table8[i], i);

  bcg.contrast = 100;
  bcg.changed = true;
  bcg.BuildTable(true);
  // The contrast factor is (200 / 100)^2 = 4 about 127.5: 128 gives 0.5 x 4 + 127.5 = 129.5, which
  // rounds up to 130, while 64 falls to -126.5 and is clamped to 0.
  EXPECT_EQ(bcg.table8[0], 0);
  EXPECT_EQ(bcg.table8[64], 0);
  EXPECT_EQ(bcg.table8[128], 130);
  EXPECT_EQ(bcg.table8[192], 255);
  EXPECT_EQ(bcg.table8[255], 255);

  bcg.contrast = 0;
  bcg.brightness = 50;
  bcg.changed = true;
  bcg.BuildTable(true);
  EXPECT_EQ(bcg.table8[0], 50);
  EXPECT_EQ(bcg.table8[100], 150);
  // 205 is the first input to reach 255 with 50 added; larger ones are clamped there.
  EXPECT_EQ(bcg.table8[205], 255);
  EXPECT_EQ(bcg.table8[255], 255);

  bcg.brightness = -50;
  bcg.changed = true;
  bcg.BuildTable(true);
  EXPECT_EQ(bcg.table8[50], 0);
  EXPECT_EQ(bcg.table8[51], 1);
  EXPECT_EQ(bcg.table8[255], 205);

  bcg.brightness = 0;
  bcg.gamma = 2.0;
  bcg.changed = true;
  bcg.BuildTable(true);
  // Gamma 2 takes a square root: sqrt(64 / 255) x 255 = 127.75, rounded to 128.
  EXPECT_EQ(bcg.table8[64], 128);
  EXPECT_EQ(bcg.table8[128], 181);

  bcg.gamma = 1.0;
  bcg.contrast = -100;
  bcg.changed = true;
  bcg.BuildTable(true);
  // A contrast factor of 0 flattens every input to 127.5, which rounds to 128.
  for (int i = 0; i < 256; i++) ASSERT_EQ(bcg.table8[i], 128);

  // A gamma of 0 would divide by zero: it counts as neutral.
  bcg.contrast = 0;
  bcg.gamma = 0;
  bcg.changed = true;
  bcg.BuildTable(true);
  EXPECT_EQ(bcg.table8[77], 77);
}

TEST(ToneTable, RGB565TableAndRebuilds) {
  LImgProBCG bcg;
  bcg.BuildTable(false);
  EXPECT_FALSE(bcg.eightBitTable);
  // Neutral: every pixel maps to itself.
  for (uint32_t p = 0; p < 65536; p += 257) ASSERT_EQ(bcg.table565[p], p);
  bcg.brightness = 50;
  bcg.changed = true;
  bcg.BuildTable(false);
  // Black: each channel 50 -> red 50 & ~7 = 48 -> 6, green 48 -> 12, blue 50 >> 3 = 6.
  EXPECT_EQ(bcg.table565[0], (6 << 11) | (12 << 5) | 6);
  EXPECT_EQ(bcg.table565[0xFFFF], 0xFFFF);
  // Alternating kinds rebuild; the same kind without a change does not.
  bcg.BuildTable(true);
  EXPECT_TRUE(bcg.eightBitTable);
  EXPECT_EQ(bcg.table8[0], 50);
  // The planted 1 shows whether a rebuild ran: it survives a call with nothing changed and is
  // overwritten once changed is set.
  bcg.table8[0] = 1;
  bcg.BuildTable(true);
  EXPECT_EQ(bcg.table8[0], 1);
  bcg.changed = true;
  bcg.BuildTable(true);
  EXPECT_EQ(bcg.table8[0], 50);
}

TEST(AlphaFeather, Boxes) {
  LAlphaFeather f;
  f.Init(5);
  ASSERT_EQ(f.boxCount, 4);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // In the lists checked here the radii rise and end with the radius given to Init.
  EXPECT_EQ((std::vector<int>(f.boxRadii, f.boxRadii + 4)), (std::vector<int>{2, 3, 4, 5}));
  f.Init(10);
  ASSERT_EQ(f.boxCount, 4);
  EXPECT_EQ((std::vector<int>(f.boxRadii, f.boxRadii + 4)), (std::vector<int>{2, 4, 6, 10}));
  f.Init(100);
  ASSERT_EQ(f.boxCount, 7);
  EXPECT_EQ((std::vector<int>(f.boxRadii, f.boxRadii + 7)), (std::vector<int>{2, 4, 8, 14, 27, 52, 100}));
  f.Init(1);
  ASSERT_EQ(f.boxCount, 1);
  EXPECT_EQ(f.boxRadii[0], 1);
  EXPECT_EQ(f.boxWeights[0], 21845);
  f.Init(2);
  ASSERT_EQ(f.boxCount, 1);
  EXPECT_EQ(f.boxWeights[0], 13107);
  // A huge radius stays within the 50 boxes.
  f.Init(uint64_t(1) << 40);
  EXPECT_LE(f.boxCount, LAlphaFeather::kMaxBoxes);
}

TEST(AlphaFeather, OpaqueAreaEdgesAndTransparency) {
  const int w = 41, h = 31;
  LImageBuffer src(LImageFormat(0, w, h), true), dst(LImageFormat(0, w, h), true);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *p = ops_test::Pixel(src, x, y, 4);
      // Blue and green encode the position, so a colour byte taken from another pixel would show
      // in the comparison below.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
      p[3] = x < 3 ? 0 : 255;  // three transparent columns on the left
    }
  LAlphaFeather f;
  f.Init(5);
  ASSERT_EQ(0, LAlphaFeatherImage(f, dst, src));
  // Far from transparent pixels: 253 after both passes.
  EXPECT_EQ(ops_test::Pixel(dst, 30, 15, 4)[3], 253);
  // Transparent stays transparent; next to them alpha drops.
  EXPECT_EQ(ops_test::Pixel(dst, 2, 15, 4)[3], 0);
  EXPECT_LT(ops_test::Pixel(dst, 3, 15, 4)[3], 200);
  EXPECT_LT(ops_test::Pixel(dst, 3, 15, 4)[3], ops_test::Pixel(dst, 6, 15, 4)[3]);
  // The picture's own borders keep about the middle's alpha.
  EXPECT_GE(ops_test::Pixel(dst, 40, 0, 4)[3], 250);
  // Colour bytes untouched.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_EQ(0, memcmp(ops_test::Pixel(dst, x, y, 4), ops_test::Pixel(src, x, y, 4), 3));

  // The row pass alone gives 254 in an opaque line.
  std::vector<uint8_t> line(4 * 40, 255), out(4 * 40, 0);
  f.Init(5);
  // Pixel 20 of 40, checked next, lies further than the radius of 5 from both ends.
  f.BlurLine(line.data(), out.data(), 40);
  EXPECT_EQ(out[4 * 20 + 3], 254);

  // In place works like into another image.
  LImageBuffer same(LImageFormat(0, w, h), true);
  ASSERT_TRUE(LImageBufferCopyPixels(same, src));
  f.Init(5);
  ASSERT_EQ(0, LAlphaFeatherImage(f, same, same));
  // Rows are compared one by one over w * 4 bytes, so padding between rows would not count.
  for (int y = 0; y < h; y++)
    ASSERT_EQ(0, memcmp(same.GetData() + y * same.GetStride(), dst.GetData() + y * dst.GetStride(), w * 4));
}

TEST(AlphaFeather, RadiusZeroOnePixelAndFormats) {
  LImageBuffer src(LImageFormat(0, 5, 3), true), dst(LImageFormat(0, 5, 3), true);
  ops_test::FillRandom(src, 8);
  LAlphaFeather f;
  f.Init(0);
  ASSERT_EQ(0, LAlphaFeatherImage(f, dst, src));
  // Radius 0 has to return random pixels unchanged, alpha included; 20 bytes are one row of five
  // 4-byte pixels.
  for (int y = 0; y < 3; y++) EXPECT_EQ(0, memcmp(dst.GetData() + y * dst.GetStride(), src.GetData() + y * src.GetStride(), 20));
  LImageBuffer one(LImageFormat(0, 1, 1), true), oneOut(LImageFormat(0, 1, 1), true);
  ops_test::Pixel(one, 0, 0, 4)[3] = 255;
  // A radius of 3 is larger than the one-pixel image, yet its alpha has to stay near 255.
  f.Init(3);
  EXPECT_EQ(0, LAlphaFeatherImage(f, oneOut, one));
  EXPECT_GE(ops_test::Pixel(oneOut, 0, 0, 4)[3], 250);
  LImageBuffer rgba(LImageFormat(5, 5, 3), true), rgbaOut(LImageFormat(5, 5, 3), true);
  EXPECT_EQ(2, LAlphaFeatherImage(f, rgbaOut, rgba));
}
