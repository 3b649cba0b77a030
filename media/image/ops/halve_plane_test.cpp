// The 2:1 box filter: its vector rows give the reference's bytes, and I420
// pictures of exactly half the size take it through the scaling dispatch.
#include "media/image/ops/halve_plane.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/image/image_buffer.h"
#include "media/image/ops/cpu_features.h"
#include "media/image/ops/scale_dispatch.h"

namespace {

TEST(HalvePlane, VectorRowsMatchReference) {
  std::mt19937 rng(5);
  const struct {
    const char* name;
    void (*row)(uint8_t*, const uint8_t*, const uint8_t*, int);
    LSimdLevel level;
  } rows[] = {{"SSSE3", LHalveRow_SSSE3, kSimdSSSE3}, {"AVX2", LHalveRow_AVX2, kSimdAVX2}};
  const LSimdLevel have = LGetSimdLevel();
  for (const auto& r : rows) {
    // A form above the processor's level is skipped, since running its instructions would fault.
    if (r.level > have) continue;
    // Many of the widths sit on or beside 16, 32 and 64, so whole vectors, leftover samples and an
    // empty row each get a turn. The extra source byte keeps the vectors non-empty at width 0.
    for (int width : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 960, 1921}) {
      std::vector<uint8_t> a(2 * width + 1), b(2 * width + 1);
      for (auto& v : a) v = uint8_t(rng());
      for (auto& v : b) v = uint8_t(rng());
      // Extremes, where a 16-bit sum or a rounding slip would show.
      if (width > 2) a[0] = a[1] = b[0] = b[1] = 255, a[2] = a[3] = b[2] = 255, b[3] = 254;
      // Eight guard bytes of 0xA5 follow the row. Comparing the whole vectors therefore also shows
      // a form that writes just past width, not only a wrong sample.
      std::vector<uint8_t> ours(width + 8, 0xA5), ref(width + 8, 0xA5);
      r.row(ours.data(), a.data(), b.data(), width);
      LHalveRow_C(ref.data(), a.data(), b.data(), width);
      EXPECT_EQ(ours, ref) << r.name << " " << width;
    }
  }
  uint8_t out = 0;
  const uint8_t top[2] = {1, 2}, bottom[2] = {2, 2};
  // Plain truncation would give 7 >> 2 = 1, so the 2 shows that the rounding term is added.
  LHalveRow_C(&out, top, bottom, 1);
  EXPECT_EQ(out, 2);  // (7 + 2) / 4, rounded
}

TEST(HalvePlane, HalfSizeI420GoesThroughTheBoxFilter) {
  std::mt19937 rng(9);
  LImageBuffer src(LImageFormat(9, 64, 36), true);
  for (uint32_t i = 0; i < src.GetSize32(); ++i) src.GetWritableData()[i] = uint8_t(rng());
  LImageBuffer dst(LImageFormat(9, 32, 18), true);
  ASSERT_TRUE(LImageBufferScaleInto(dst, src));
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t* s = src.GetData() + 2 * y * src.GetStride() + 2 * x;
      const int mean = (s[0] + s[1] + s[src.GetStride()] + s[src.GetStride() + 1] + 2) >> 2;
      ASSERT_EQ(dst.GetData()[y * dst.GetStride() + x], mean) << x << "," << y;
    }
  }
  const uint8_t* u = src.GetPlaneUData();
  EXPECT_EQ(dst.GetPlaneUData()[0], (u[0] + u[1] + u[src.GetStrideU()] + u[src.GetStrideU() + 1] + 2) >> 2);
  // Not exactly half, odd halves, or mixed codes: not this path.
  const struct {
    // The first case misses on height alone. 66 x 36 to 33 x 18 is exact for luma, but the chroma
    // widths round up to 33 and 17, and 33 is not twice 17. The third differs only in its code,
    // and the last is no reduction.
    int srcW, srcH, dstW, dstH, dstCode;
  } refused[] = {{64, 36, 32, 17, 9}, {66, 36, 33, 18, 9}, {64, 36, 32, 18, 10}, {64, 36, 64, 36, 9}};
  for (const auto& c : refused) {
    LImageBuffer a(LImageFormat(9, c.srcW, c.srcH), true), b(LImageFormat(c.dstCode, c.dstW, c.dstH), true);
    EXPECT_FALSE(LImageHalveI420(b, a)) << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH;
  }
}

}  // namespace
