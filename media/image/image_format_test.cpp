/*
 * Pins down the layout arithmetic, aspect handling and format codes of LImageFormat with small odd
 * sizes, where rounding shows. Expected values are written out as numbers instead of being
 * computed by the code under test. The last test also covers the ranking of LVideoFormat values.
 */
#include "media/image/image_format.h"

#include <gtest/gtest.h>

#include "media/image/video_format.h"

TEST(ImageFormat, DefaultIsInvalidWithSquarePixels) {
  LImageFormat f;
  EXPECT_FALSE(f.IsValid());
  EXPECT_EQ(f.GetPixelFormat(), -1);
  EXPECT_EQ(f.GetPixelAspect(), (LRational{1, 1}));
  // A zero in either dimension is enough to make the format invalid.
  EXPECT_FALSE(LImageFormat(0, 0, 5).IsValid());
  EXPECT_FALSE(LImageFormat(0, 5, 0).IsValid());
  EXPECT_TRUE(LImageFormat(20, 5, 5).IsValid());  // codes above 13 pass
}

// A 4-bit row of width 9 needs 4.5 bytes: the half byte is rounded up, so
// the row takes 8 bytes rather than 4 that would lose the last pixel.
TEST(ImageFormat, PackedRowRule) {
  struct Case {
    int code, width;
    uint64_t stride;
  } cases[] = {{1, 3, 12}, {1, 1, 4}, {0, 5, 20}, {2, 3, 8}, {13, 5, 8}, {12, 9, 8}, {12, 8, 4}, {8, 3, 8}};
  for (const Case& c : cases) {
    LImageFormat f(c.code, c.width, 2);
    EXPECT_EQ(f.GetStride(), c.stride) << c.code << " " << c.width;
    EXPECT_EQ(f.GetStrideU(), 0u);
  }
}

TEST(ImageFormat, PlanarLayouts) {
  // Three luma rows of 5 bytes and two rows of 3 in both chroma planes: 15 + 6 + 6 = 27.
  LImageFormat i420(9, 5, 3);
  EXPECT_EQ(i420.GetStride(), 5u);
  EXPECT_EQ(i420.GetStrideU(), 3u);
  EXPECT_EQ(i420.GetStrideV(), 3u);
  EXPECT_EQ(i420.GetChromaWidth(), 3);
  EXPECT_EQ(i420.GetChromaHeight(), 2);
  EXPECT_EQ(i420.GetImageSize(), 27u);
  EXPECT_EQ(i420.GetDefaultImageSize(), 27u);

  // Luma counts as four rows here because NV12 rounds them up to even, so the total is 20 + 12 =
  // 32.
  LImageFormat nv12(11, 5, 3);
  EXPECT_EQ(nv12.GetStride(), 5u);
  EXPECT_EQ(nv12.GetStrideU(), 6u);
  EXPECT_EQ(nv12.GetStrideV(), 0u);
  EXPECT_EQ(nv12.GetChromaWidth(), 3);
  EXPECT_EQ(nv12.GetChromaHeight(), 2);
  EXPECT_EQ(nv12.GetImageSize(), 32u);

  // A width of 0 clears the planar layout although the height is 3.
  LImageFormat empty(11, 0, 3);
  EXPECT_EQ(empty.GetStride(), 0u);
  EXPECT_EQ(empty.GetStrideU(), 0u);
  EXPECT_EQ(empty.GetChromaWidth(), 0);

  // A single stride keeps the chroma fields at 0 (derived on demand).
  LImageFormat given(9, 7, 5, uint64_t(32));
  EXPECT_EQ(given.GetStride(), 32u);
  EXPECT_EQ(given.GetStrideU(), 0u);
  EXPECT_EQ(given.GetChromaWidth(), 4);
  EXPECT_EQ(given.GetChromaHeightV(), 3);

  // Rows of 5 and 3 bytes both round up to 16.
  LImageFormat aligned(9, 5, 3);
  aligned.AlignStrides(16);
  EXPECT_EQ(aligned.GetStride(), 16u);
  EXPECT_EQ(aligned.GetStrideU(), 16u);
  LImageFormat packedAligned(1, 5, 3);
  packedAligned.AlignStrides(64);
  EXPECT_EQ(packedAligned.GetStride(), 64u);
}

TEST(ImageFormat, PixelAspect) {
  LImageFormat f(0, 720, 480);
  f.SetPixelAspect(LRational{0, 1});
  EXPECT_EQ(f.GetPixelAspect(), (LRational{1, 1}));
  // A negative term is refused like a zero one, so the aspect stays 1:1.
  f.SetPixelAspect(LRational{4, -3});
  EXPECT_EQ(f.GetPixelAspect(), (LRational{1, 1}));
  f.SetPixelAspect(LRational{16, 12});
  EXPECT_EQ(f.GetPixelAspect(), (LRational{4, 3}));
  f.Reset();
  EXPECT_EQ(f.GetPixelAspect(), (LRational{4, 3}));
  EXPECT_FALSE(f.IsValid());

  LImageFormat tall(0, 720, 480);
  // The aspect is below 1, so the height grows: 480 x 11 / 10 = 528.
  tall.SetPixelAspect(LRational{10, 11});
  tall.MakeSquarePixels();
  EXPECT_EQ(tall.GetWidth(), 720);
  EXPECT_EQ(tall.GetHeight(), 528);
  EXPECT_TRUE(tall.HasSquarePixels());
  LImageFormat wide(0, 720, 480);
  // Here the width grows instead, and 872.7 is cut to 872.
  wide.SetPixelAspect(LRational{40, 33});
  wide.MakeSquarePixels();
  EXPECT_EQ(wide.GetWidth(), 872);
  EXPECT_EQ(wide.GetHeight(), 480);
}

TEST(ImageFormat, DisplayAspectRatio) {
  EXPECT_EQ(LImageFormat(0, 720, 480).GetDisplayAspectRatio(), (LRational{3, 2}));
  EXPECT_EQ(LImageFormat(0, 0, 480).GetDisplayAspectRatio(), (LRational{0, 0}));
  // The stored size alone would give 5:4; the pixel aspect turns it into 16:9.
  LImageFormat dv(0, 720, 576);
  dv.SetPixelAspect(LRational{64, 45});
  EXPECT_EQ(dv.GetDisplayAspectRatio(), (LRational{16, 9}));
  // Both are empty, through different dimensions, and still compare as equal.
  EXPECT_TRUE(LImageFormat::IsSameDisplayAspectRatio(LImageFormat(0, 0, 4), LImageFormat(0, 5, 0)));
  EXPECT_FALSE(LImageFormat::IsSameDisplayAspectRatio(LImageFormat(0, 0, 4), LImageFormat(0, 4, 4)));
  EXPECT_TRUE(LImageFormat::IsSameDisplayAspectRatio(LImageFormat(0, 1920, 1080), LImageFormat(0, 1280, 720)));
  EXPECT_FALSE(LImageFormat::IsSameDisplayAspectRatio(LImageFormat(0, 1920, 1080), LImageFormat(0, 640, 480)));
}

TEST(ImageFormat, FourCCAndVideoOrder) {
  EXPECT_EQ(LPixelFormatGetFourCC(kLPixelFormatI420), 0x79343230u);   // 'y420'
  EXPECT_EQ(LPixelFormatGetFourCC(kLPixelFormatNV12), 0x34323076u);  // '420v'
  EXPECT_EQ(LPixelFormatGetFourCC(kLPixelFormatBGR24), 24u);
  EXPECT_EQ(LPixelFormatGetFourCC(kLPixelFormatNone), 0x42475241u);  // 'BGRA'
  // At 1920x1080, 30 must rank above 640x480 with 120, so size counts before the second argument;
  // between equal sizes the higher second argument ranks first.
  LVideoFormat hd(LImageFormat(0, 1920, 1080), 30), hd60(LImageFormat(0, 1920, 1080), 60),
      sd(LImageFormat(0, 640, 480), 120);
  EXPECT_TRUE(LVideoFormat::IsPreferredOver(hd, sd));
  EXPECT_TRUE(LVideoFormat::IsPreferredOver(hd60, hd));
  EXPECT_FALSE(LVideoFormat::IsPreferredOver(sd, hd));
}
