/*
 * Checks rotation with crop, packed and planar, against mappings written out in the tests. The
 * packed tests fill a source, send it with an angle and a crop through Rotate, and compare the
 * result with literal pixels or with Expected, which works back from a destination pixel to its
 * source position. The crop is given in coordinates of the already turned picture and may reach
 * past it, which yields margins. Further tests compare the fast block gather with its C form and
 * read the planes of I420 results directly.
 */
#include "media/image/ops/rotate_crop.h"

#include <gtest/gtest.h>

#include "media/image/image_buffer.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/ops_test_support.h"
#include "media/image/ops/pixel_rows.h"
#include "media/image/ops/cpu_features.h"

namespace {

uint32_t At(LImageBuffer& image, int x, int y) {
  uint32_t v;
  memcpy(&v, ops_test::Pixel(image, x, y, 4), 4);
  return v;
}

void Set(LImageBuffer& image, int x, int y, uint32_t v) { memcpy(ops_test::Pixel(image, x, y, 4), &v, 4); }

// Source filled with pixel value (y << 16 | x) + 1 so that 0 means a margin.
LImageBuffer Numbered(int w, int h) {
  LImageBuffer image(LImageFormat(0, w, h), true);
  // Values differ from pixel to pixel, so a fetch from a wrong place shows: (2, 1) holds 0x10002 +
  // 1 = 0x10003.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) Set(image, x, y, ((y << 16) | x) + 1);
  return image;
}

// The per-pixel mapping of a rotation with crop.
uint32_t Expected(LImageBuffer& src, const LImageRotation& r, int dx, int dy) {
  const int W = src.GetWidth(), H = src.GetHeight();
  const bool turned = r.angle == 90 || r.angle == 270;
  const int RW = turned ? H : W, RH = turned ? W : H;
  // X and Y are positions in the turned picture. With a crop left of -2, destination columns 0 and
  // 1 give X = -2 and -1 and are margin, and column 2 is the picture's first column.
  const int X = r.crop.left + dx, Y = r.crop.top + dy;
  if (X < 0 || Y < 0 || X >= RW || Y >= RH) return 0;
  switch (r.angle) {
    case 0:
      return At(src, X, Y);
    case 90:
      // A clockwise quarter turn reads a source column from the bottom up. With W = 2 and H = 1,
      // turned (0, 1) comes from source (1, 0).
      return At(src, Y, H - 1 - X);
    case 180:
      return At(src, W - 1 - X, H - 1 - Y);
    default:
      return At(src, W - 1 - Y, X);
  }
}

LImageBuffer Rotate(LImageBuffer& src, int angle, LRectangle crop) {
  LImageRotation r;
  r.angle = angle;
  r.SetCrop(crop);
  int32_t w, h;
  r.GetOutputSize(w, h);
  LImageBuffer dst;
  dst.SetFormat(LImageFormat(0, w, h));
  EXPECT_EQ(0, LImageRotateCropBGRA(r, dst, src));
  return dst;
}

}  // namespace

TEST(RotateCrop, NormalizeAngleAndRectangle) {
  // Whole turns are added or taken off: -90 + 360 = 270, 450 - 360 = 90.
  EXPECT_EQ(LNormalizeAngle(-90), 270);
  EXPECT_EQ(LNormalizeAngle(450), 90);
  EXPECT_EQ(LNormalizeAngle(-360), 0);
  LRectangle r(5, 6, 1, 2);
  LNormalizeRectangle(r);
  EXPECT_EQ(r, LRectangle(1, 2, 5, 6));
  EXPECT_TRUE(LImageRotation::IsPackedFormatSupported(kLPixelFormatARGB1555));
  EXPECT_FALSE(LImageRotation::IsPackedFormatSupported(kLPixelFormatRGB555));
  EXPECT_FALSE(LImageRotation::IsPackedFormatSupported(kLPixelFormatRGB24));
  EXPECT_TRUE(LImageRotation::IsPlanarFormat(kLPixelFormatNV12));
  LImageRotationPlanar p;
  p.Init(1);
  EXPECT_EQ(p.fillY, 16);
  EXPECT_EQ(p.fillU, 128);
}

TEST(RotateCrop, TwoByOne) {
  LImageBuffer src(LImageFormat(0, 2, 1), true);
  Set(src, 0, 0, 0xA);
  Set(src, 1, 0, 0xB);
  // The 2 x 1 source is 1 x 2 after a quarter turn, so the crop that covers it swaps the sides
  // too.
  LImageBuffer d90 = Rotate(src, 90, LRectangle(0, 0, 1, 2));
  EXPECT_EQ(At(d90, 0, 0), 0xAu);
  EXPECT_EQ(At(d90, 0, 1), 0xBu);
  LImageBuffer d270 = Rotate(src, 270, LRectangle(0, 0, 1, 2));
  EXPECT_EQ(At(d270, 0, 0), 0xBu);
  EXPECT_EQ(At(d270, 0, 1), 0xAu);
  LImageBuffer d180 = Rotate(src, 180, LRectangle(0, 0, 2, 1));
  EXPECT_EQ(At(d180, 0, 0), 0xBu);
  EXPECT_EQ(At(d180, 1, 0), 0xAu);
}

TEST(RotateCrop, CropsAndMarginsFollowTheMapping) {
  LImageBuffer src = Numbered(13, 7);
  // The 13 x 7 source is 7 x 13 when turned, so one crop means different things per angle. The
  // first covers a quarter turn exactly but runs six rows past the bottom at 0 and 180; (6, 0, 8,
  // 1) keeps one column and one margin column of a quarter turn; (10, 0, 12, 3) lies wholly
  // outside a quarter turn yet inside at 0 and 180.
  const LRectangle crops[] = {LRectangle(0, 0, 7, 13), LRectangle(-2, -1, 9, 12),  LRectangle(3, 2, 20, 16),
                              LRectangle(0, 2, 2, 4),  LRectangle(-5, -5, 30, 30), LRectangle(6, 0, 8, 1),
                              LRectangle(10, 0, 12, 3)};
  for (int angle : {0, 90, 180, 270})
    for (const LRectangle& crop : crops) {
      LImageRotation r;
      r.angle = angle;
      r.SetCrop(crop);
      LImageBuffer dst = Rotate(src, angle, crop);
      for (int y = 0; y < dst.GetHeight(); y++)
        for (int x = 0; x < dst.GetWidth(); x++)
          ASSERT_EQ(At(dst, x, y), Expected(src, r, x, y))
              << "angle " << angle << " crop " << crop.left << "," << crop.top << " at " << x << "," << y;
    }
}

TEST(RotateCrop, WhollyOutsideIsBlackAndDone) {
  LImageBuffer src = Numbered(3, 2);
  // Left and right both beyond the rotated width.
  LImageBuffer dst = Rotate(src, 0, LRectangle(3, 0, 5, 2));
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 2; x++) EXPECT_EQ(At(dst, x, y), 0u);
  // Turned by 90 the 3 x 2 source is 2 x 3: a crop at x 2..3 lies outside,
  // one at y 2..3 is inside the turned picture although beyond the source height.
  LImageBuffer inside = Rotate(src, 90, LRectangle(0, 2, 2, 3));
  EXPECT_NE(At(inside, 0, 0), 0u);
  // The turned picture has rows 0 to 2, so row 0 of this result is its last row and row 1, turned
  // row 3, is margin.
  LImageBuffer last = Rotate(src, 90, LRectangle(0, 2, 2, 4));
  EXPECT_NE(At(last, 1, 0), 0u);
  EXPECT_EQ(At(last, 0, 1), 0u);
  EXPECT_EQ(At(last, 1, 1), 0u);
}

TEST(RotateCrop, FormatChecks) {
  LImageBuffer src = Numbered(4, 4);
  LImageRotation r;
  r.SetCrop(LRectangle(0, 0, 4, 4));
  LImageBuffer wrong;
  wrong.SetFormat(LImageFormat(5, 4, 4));
  // Result 2 is a refusal: here the destination has code 5 where the entry wants code 0, below it
  // has no format set.
  EXPECT_EQ(2, LImageRotateCropBGRA(r, wrong, src));
  LImageBuffer none;
  EXPECT_EQ(2, LImageRotateCropBGRA(r, none, src));
  // RGB555 is accepted by the per-format entry.
  LImageBuffer s555(LImageFormat(4, 4, 4), true), d555;
  d555.SetFormat(LImageFormat(4, 4, 4));
  EXPECT_EQ(0, LImageRotateByFormat(r, d555, s555));
  // The destination is code 4 and the source code 0; the per-format entry does not convert between
  // codes.
  EXPECT_EQ(2, LImageRotateByFormat(r, d555, src));
}

TEST(RotateCrop, GatherFastFormEqualsReference) {
  std::vector<uint8_t> src(64 * 64 * 4);
  for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>(i * 7 + 3);
  const int64_t stride = 64 * 4;
  for (int rows : {1, 3, 4, 13, 37})
    for (int cols : {1, 4, 6, 13, 29})
      for (int64_t rowStep : {int64_t(4), int64_t(-4)}) {
        // The two sign pairs are the two quarter turns of Expected. By 90 the next destination row
        // is one pixel to the right in the source and the next column one source row up; by 270
        // both directions are reversed.
        const int64_t colStep = rowStep > 0 ? -stride : stride;
        // The starts keep the largest block, 37 rows by 29 columns, inside the 64 x 64 source:
        // from row 60 it goes up to row 32, from pixel 50 left to pixel 14.
        const uint8_t* start = rowStep > 0 ? src.data() + 60 * stride : src.data() + 50 * 4;
        std::vector<uint8_t> ref(rows * cols * 4), fast(rows * cols * 4);
        LGatherBlock_C(ref.data(), cols * 4, start, rowStep, colStep, rows, cols, 4);
        LGatherBlock(fast.data(), cols * 4, start, rowStep, colStep, rows, cols, 4);
        ASSERT_EQ(ref, fast) << rows << "x" << cols << " step " << rowStep;
      }
}

TEST(RotateCropPlanar, FillsStopAndRanges) {
  for (int code : {9, 10}) {
    LImageBuffer src(LImageFormat(code, 5, 3), true);
    ops_test::FillRandom(src, 3);
    LImageRotationPlanar r;
    r.Init(1);
    r.angle = 90;
    r.SetCrop(LRectangle(-2, 0, 3, 5));
    LImageBuffer dst;
    dst.SetFormat(LImageFormat(code, 5, 5));
    ASSERT_EQ(0, LImageRotateCropPlanarQuiet(r, dst, src));
    // Init left 16 here, as the first test shows; the rotation itself sets the luma fill to 0 for
    // full-range code 10.
    EXPECT_EQ(r.fillY, code == 10 ? 0 : 16);
    // Luma margin: the two left columns.
    for (int y = 0; y < 5; y++) {
      EXPECT_EQ(dst.GetData()[y * dst.GetStride()], code == 10 ? 0 : 16);
      EXPECT_EQ(dst.GetData()[y * dst.GetStride() + 1], code == 10 ? 0 : 16);
    }
    // Luma copy: destination (2, y) is rotated (0, y) = source (y, H - 1).
    for (int y = 0; y < 5; y++)
      EXPECT_EQ(dst.GetData()[y * dst.GetStride() + 2], src.GetData()[2 * src.GetStride() + y]);
    // Chroma margin: crop left -2 >> 1 = -1: first chroma column is 128.
    EXPECT_EQ(dst.GetPlaneUData()[0], 128);
    EXPECT_EQ(dst.GetPlaneVData()[0], 128);
  }
  // A stop after the luma plane: 1, chroma untouched.
  LImageBuffer src(LImageFormat(9, 8, 8), true);
  ops_test::FillRandom(src, 4);
  LImageBuffer dst(LImageFormat(9, 8, 8), true);
  // The pattern marks the first chroma row, so that a write to it after the stop would show.
  memset(dst.GetPlaneUData(), 0x55, dst.GetStrideU() * 4);
  LImageRotationPlanar r;
  r.angle = 180;
  r.SetCrop(LRectangle(0, 0, 8, 8));
  ops_test::CountingJob job(1);
  EXPECT_EQ(1, LImageRotateCropPlanar(r, &job, dst, src));
  // Luma was finished before the stop: under a half turn the first pixel is the source's last, (7,
  // 7).
  EXPECT_EQ(dst.GetData()[0], src.GetData()[7 * src.GetStride() + 7]);
  EXPECT_EQ(dst.GetPlaneUData()[0], 0x55);
  // Mismatched codes.
  LImageBuffer other(LImageFormat(10, 8, 8), true);
  EXPECT_EQ(2, LImageRotateCropPlanarQuiet(r, other, src));
}

TEST(RotateCropPlanar, HalfTurnOf20WideMatchesMapping) {
  LImageBuffer src(LImageFormat(9, 20, 3), true);
  ops_test::FillRandom(src, 9);
  LImageRotationPlanar r;
  r.angle = 180;
  r.SetCrop(LRectangle(0, 0, 20, 3));
  LImageBuffer dst;
  dst.SetFormat(LImageFormat(9, 20, 3));
  ASSERT_EQ(0, LImageRotateCropPlanarQuiet(r, dst, src));
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 20; x++)
      ASSERT_EQ(dst.GetData()[y * dst.GetStride() + x], src.GetData()[(2 - y) * src.GetStride() + 19 - x]);
  // Three luma rows have (3 + 1) / 2 = 2 chroma rows, so chroma is mirrored within its own 10 x 2
  // size.
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 10; x++) {
      ASSERT_EQ(dst.GetPlaneUData()[y * dst.GetStrideU() + x], src.GetPlaneUData()[(1 - y) * src.GetStrideU() + 9 - x]);
      ASSERT_EQ(dst.GetPlaneVData()[y * dst.GetStrideV() + x], src.GetPlaneVData()[(1 - y) * src.GetStrideV() + 9 - x]);
    }
  // Wholly outside: opaque black.
  r.SetCrop(LRectangle(30, 0, 40, 3));
  LImageBuffer black;
  black.SetFormat(LImageFormat(9, 10, 3));
  ASSERT_EQ(0, LImageRotateCropPlanarQuiet(r, black, src));
  EXPECT_EQ(black.GetData()[0], 16);
  EXPECT_EQ(black.GetPlaneUData()[0], 128);
}
