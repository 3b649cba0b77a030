/*
 * Checks placement against a direct per-byte model: in the filled cases the test works out which
 * source position, if any, should land at each destination position and compares bytes. Images
 * hold repeatable pseudo-random data, so a border left unfilled or a copy off by a pixel shows up.
 * The cases cover packed and planar formats, offsets partly or wholly outside, copying without
 * fill, and refusals.
 */
#include "media/image/ops/copy_rect_fill.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>

#include "media/image/image_buffer.h"

namespace {

// Same arguments give the same bytes, since the generator starts from seed. Whole strides are
// filled, padding included.
LImageBuffer Random(int code, int width, int height, uint32_t seed) {
  LImageBuffer image(LImageFormat(code, width, height), true);
  std::mt19937 rng(seed);
  auto fill = [&](uint8_t* data, uint64_t stride, int rows) {
    for (uint64_t i = 0; i < stride * uint64_t(rows); ++i) data[i] = uint8_t(rng());
  };
  fill(image.GetWritableData(), image.GetStride(), height);
  if (image.IsPlanar()) {
    fill(image.GetPlaneUData(), image.GetStrideU(), image.GetChromaHeight());
    // For code 11 the U plane already holds the V samples, interleaved.
    if (code != 11) fill(image.GetPlaneVData(), image.GetStrideV(), image.GetChromaHeightV());
  }
  return image;
}

}  // namespace

TEST(CopyRectPlaced, PackedPixelsLandAtTheOffsetOnZeroBytes) {
  // With 7 x 5 placed in 9 x 8, x = -4 keeps three columns, 2 ends flush with the right edge and 9
  // misses entirely; y = 6 keeps two rows.
  for (LPixelFormat code : {kLPixelFormatBGRA32, kLPixelFormatBGR24, kLPixelFormatRGB565, kLPixelFormatARGB1555, kLPixelFormatRGB555, kLPixelFormatRGBA32, kLPixelFormatRGB24, kLPixelFormatOther32})
    for (int x : {-4, -1, 0, 2, 9})
      for (int y : {-3, 0, 1, 6}) {
        SCOPED_TRACE(testing::Message() << code << " at " << x << "," << y);
        const LImageBuffer src = Random(code, 7, 5, code + 1);
        // The old contents are random, not zero, so zeros throughout the border show that the fill
        // ran.
        LImageBuffer dst = Random(code, 9, 8, 99);
        ASSERT_EQ(LImageCopyRectPlaced(dst, src, x, y, true), 0);
        const int bpp = LPixelFormatBytesPerPixel(code);
        for (int dy = 0; dy < 8; ++dy)
          for (int dx = 0; dx < 9; ++dx) {
            const uint8_t* d = dst.GetData() + dy * dst.GetStride() + dx * bpp;
            const int sx = dx - x, sy = dy - y;
            const bool inside = sx >= 0 && sx < 7 && sy >= 0 && sy < 5;
            for (int b = 0; b < bpp; ++b) {
              const uint8_t want = inside ? src.GetData()[sy * src.GetStride() + sx * bpp + b] : 0;
              ASSERT_EQ(d[b], want) << dx << "," << dy;
            }
          }
      }
}

TEST(CopyRectPlaced, WithoutFillTheRestIsLeftAlone) {
  const LImageBuffer src = Random(0, 2, 2, 1);
  LImageBuffer dst = Random(0, 4, 4, 2);
  LImageBuffer before;
  // The snapshot must come before the placement, which changes dst.
  before.CopyFrom(dst);
  ASSERT_EQ(LImageCopyRectPlaced(dst, src, 1, 1, false), 0);
  EXPECT_EQ(0, std::memcmp(dst.GetData(), before.GetData(), 16));  // first row untouched
  // Row 1 from pixel 1: 4 bytes in, then 8 bytes for two pixels.
  EXPECT_EQ(0, std::memcmp(dst.GetData() + dst.GetStride() + 4, src.GetData(), 8));
}

TEST(CopyRectPlaced, YUVPlanesGetBlackBordersAndHalvedChromaOffsets) {
  for (int code : {9, 10, 11}) {
    SCOPED_TRACE(code);
    const LImageBuffer src = Random(code, 6, 4, 5);
    LImageBuffer dst = Random(code, 12, 10, 6);
    // Even offsets halve exactly, so luma at (4, 2) puts chroma at (2, 1).
    ASSERT_EQ(LImageCopyRectPlaced(dst, src, 4, 2, true), 0);
    const uint8_t black = code == 10 ? 0 : 16;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        const uint8_t v = dst.GetData()[y * dst.GetStride() + x];
        if (x >= 4 && x < 10 && y >= 2 && y < 6)
          ASSERT_EQ(v, src.GetData()[(y - 2) * src.GetStride() + x - 4]);
        else
          ASSERT_EQ(v, black) << x << "," << y;
      }
    // Chroma: the 3 x 2 source block lands at (2, 1) of the 6 x 5 plane.
    const int samples = code == 11 ? 2 : 1;
    for (int plane = 1; plane <= (code == 11 ? 1 : 2); ++plane) {
      const uint8_t* d = plane == 1 ? dst.GetPlaneUData() : dst.GetPlaneVData();
      const uint8_t* s = plane == 1 ? src.GetPlaneUData() : src.GetPlaneVData();
      const uint64_t ds = plane == 1 ? dst.GetStrideU() : dst.GetStrideV();
      const uint64_t ss = plane == 1 ? src.GetStrideU() : src.GetStrideV();
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6 * samples; ++x) {
          // Columns are counted in bytes: for code 11 the block spans 4 to 9, for the others 2 to
          // 4.
          const bool inside = x >= 2 * samples && x < 5 * samples && y >= 1 && y < 3;
          ASSERT_EQ(d[y * ds + x], inside ? s[(y - 1) * ss + x - 2 * samples] : 128) << plane << " " << x << "," << y;
        }
    }
  }
}

TEST(CopyRectPlaced, RefusesMixedCodesAndYUY2) {
  LImageBuffer a(LImageFormat(0, 4, 4), true), b(LImageFormat(1, 4, 4), true);
  EXPECT_EQ(LImageCopyRectPlaced(a, b, 0, 0, true), 2);
  // Both codes agree here, so the refusal comes from code 8 itself.
  LImageBuffer c(LImageFormat(8, 4, 4), true), d(LImageFormat(8, 4, 4), true);
  EXPECT_EQ(LImageCopyRectPlaced(c, d, 0, 0, true), 2);
  LImageBuffer empty;
  EXPECT_EQ(LImageCopyRectPlaced(a, empty, 0, 0, true), 2);
}
