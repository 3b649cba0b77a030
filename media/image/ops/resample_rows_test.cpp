/*
 * Checks the smooth resize row routines in two ways: small rows with results worked out by hand,
 * and random rows where the SSE2 and AVX2 routines must match the plain ones byte for byte. Data
 * takes one path throughout: the reciprocal table feeds a step builder, the steps become an
 * LRowPlan, and a row routine reads the source through that plan, so the plan has to be built for
 * the same sample counts as the buffers. The hand-worked tests fix the plain results that the
 * random comparison then relies on.
 */
#include "media/image/ops/resample_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/base/cpu_features.h"
#include "media/image/ops/cpu_features.h"
#include "media/image/ops/resize_i420.h"

namespace {

const uint8_t* T() { return LGetReciprocal255Table(); }

// One channel per pixel through the 4-byte routine: every byte of a pixel the same.
std::vector<int> Resample(const std::vector<int>& s, int dstCount) {
  std::vector<uint8_t> src;
  for (int v : s)
    for (int c = 0; c < 4; c++) src.push_back(static_cast<uint8_t>(v));
  std::vector<LResampleStep> steps;
  LBuildSmoothSteps(T(), static_cast<int>(s.size()), dstCount, steps);
  LRowPlan plan;
  LBuildRowPlan(steps, static_cast<int>(s.size()), plan);
  std::vector<uint8_t> dst(dstCount * 4);
  LResampleRowPacked_C(kPacked32, dst.data(), src.data(), plan);
  std::vector<int> out;
  // Byte 0 of each pixel stands for the whole pixel, because the source repeats one value in all
  // four bytes.
  for (int k = 0; k < dstCount; k++) out.push_back(dst[k * 4]);
  return out;
}

// Restates the interpolation formula so expected values do not come from the header under test.
// Lerp(10, 200, 127) is 26690 >> 8 = 104, one below the true middle of 105.
int Lerp(int a, int b, int w) { return (256 * a + w * (b - a)) >> 8; }

std::vector<int> PlaneRow(const std::vector<uint8_t>& s, int dstCount) {
  std::vector<uint8_t> d(dstCount);
  // The row function is given the last index of each side, not the count, hence the two
  // subtractions.
  LResizePlaneRow(T(), d.data(), s.data(), dstCount - 1, static_cast<int>(s.size()) - 1);
  return std::vector<int>(d.begin(), d.end());
}

}  // namespace

TEST(ReciprocalTable, Values) {
  const uint8_t* t = T();
  EXPECT_EQ(t[0], 0);
  // These are 255 / k rounded down, for example 255 / 7 = 36. The entry for 2 is 127, the same
  // weight the half-way positions below expect.
  const int expected[] = {255, 127, 85, 63, 51, 42, 36, 31};
  for (int k = 1; k <= 8; k++) EXPECT_EQ(t[k], expected[k - 1]);
  EXPECT_EQ(t[255], 1);
}

TEST(SmoothSteps, SpotValues) {
  const int a = 10, b = 200, c = 50, d = 90, e = 250, f = 0;
  // 2 -> 4: s0, weight 127, s1, s1.
  EXPECT_EQ(Resample({a, b}, 4), (std::vector<int>{a, Lerp(a, b, 127), b, b}));
  // 2 -> 3: s0, s1, s1.
  EXPECT_EQ(Resample({a, b}, 3), (std::vector<int>{a, b, b}));
  // 6 -> 3: s0, s1->s2 at 127, s4->s5 at 127.
  EXPECT_EQ(Resample({a, b, c, d, e, f}, 3), (std::vector<int>{a, Lerp(b, c, 127), Lerp(e, f, 127)}));
  // 4 -> 2: s0, s2->s3 at 127.
  EXPECT_EQ(Resample({a, b, c, d}, 2), (std::vector<int>{a, Lerp(c, d, 127)}));
  // Equal sizes copy.
  EXPECT_EQ(Resample({a, b, c, d, e}, 5), (std::vector<int>{a, b, c, d, e}));
}

TEST(SmoothSteps, RunsOf256AndMoreGiveARamp) {
  // 2 samples into 1000 positions: runs far beyond what 8 bits could count.
  const std::vector<int> out = Resample({0, 255}, 1000);
  ASSERT_EQ(out.size(), 1000u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out.back(), 255);
  for (size_t i = 1; i < out.size(); i++) EXPECT_GE(out[i], out[i - 1]) << i;
  // The anchor of s1 falls half way (Bresenham), the ramp before it.
  EXPECT_GT(out[250], 100);
  EXPECT_LT(out[250], 160);
  // Index 600 lies past the half-way anchor, where positions repeat the last sample, so the value
  // is exact instead of a range.
  EXPECT_EQ(out[600], 255);
  // And shrinking by more than 256: 2000 samples into 3.
  std::vector<int> many(2000);
  for (int i = 0; i < 2000; i++) many[i] = i % 256;
  const std::vector<int> small = Resample(many, 3);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small.size(), 3u);
}

TEST(SmoothSteps, SixteenBitChannels) {
  // RGB555: interpolated pixels get bit 15, copies keep theirs.
  const uint16_t a = 0x0000, b = 0x7FFF;
  std::vector<LResampleStep> steps;
  LBuildSmoothSteps(T(), 2, 4, steps);
  LRowPlan plan;
  LBuildRowPlan(steps, 2, plan);
  uint16_t src[2] = {a, b};
  uint16_t dst[4];
  LResampleRowPacked_C(kPackedRGB555, reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src), plan);
  EXPECT_EQ(dst[0], a);
  EXPECT_EQ(dst[1] & 0x8000, 0x8000);
  // A copy must bypass LLerpRGB555: even at weight 256 it would set bit 15 and give 0xFFFF here
  // instead of 0x7FFF.
  EXPECT_EQ(dst[2], b);
  EXPECT_EQ(dst[3], b);
  // Channel arithmetic: widened 0 and 255, weight 127 -> 126, top 5 bits 15.
  EXPECT_EQ(dst[1] & 0x7FFF, (15 << 10) | (15 << 5) | 15);

  // ARGB1555 alpha: bit 15 set when 256 a + w (b - a) >= 32768.
  EXPECT_EQ(LLerpARGB1555(0x0000, 0x8000, 127) & 0x8000, 0);  // 127 * 255 = 32385
  // 129 * 255 = 32895 reaches the threshold while 128 * 255 = 32640 does not, so 129 is the
  // smallest weight that turns alpha on.
  EXPECT_EQ(LLerpARGB1555(0x0000, 0x8000, 129) & 0x8000, 0x8000);
  // RGB565 narrowing keeps bits 11-15 / 10-15 of the product.
  EXPECT_EQ(LLerpRGB565(0x0000, 0xFFFF, 256), 0xFFFF);
  EXPECT_EQ(LLerpRGB565(0xFFFF, 0x0000, 0), 0xFFFF);
}

TEST(PlaneRowSteps, SpotValues) {
  const uint8_t s0 = 20, s1 = 101, s2 = 7;
  EXPECT_EQ(PlaneRow({s0, s1}, 3), (std::vector<int>{s0, s1, s1}));
  // Enlarging a plane row uses plain averages, here (20 + 101) >> 1 = 60, not the weight 127
  // formula.
  EXPECT_EQ(PlaneRow({s0, s1}, 4), (std::vector<int>{(s0 + s1) >> 1, s1, s1, s1}));
  {
    const int g = s0, diff = s1 - s0, h = diff >> 1, q = h / 2;
    // With 20 and 101, h is 40 and q is 20, which gives 40 and 80 before s1 repeats.
    EXPECT_EQ(PlaneRow({s0, s1}, 6), (std::vector<int>{g + h - q, g + h + q, s1, s1, s1, s1}));
  }
  {
    // Quarter points of a falling pair: h rounds down, q towards zero.
    const int g = s1, diff = s0 - s1, h = diff >> 1, q = h / 2;
    // Here diff is -81, h is -41 and q is -20, giving 80 and 40. Rounding q down to -21 would give
    // 81 and 39.
    EXPECT_EQ(PlaneRow({s1, s0}, 6), (std::vector<int>{g + h - q, g + h + q, s0, s0, s0, s0}));
  }
  EXPECT_EQ(PlaneRow({s0, s1, s2}, 4), (std::vector<int>{s0, s1, (s1 + s2) >> 1, s2}));
  // Shrinking is the packed stepping.
  EXPECT_EQ(PlaneRow({1, 2, 3, 4, 5, 6}, 3), (std::vector<int>{1, Lerp(2, 3, 127), Lerp(5, 6, 127)}));
}

TEST(PlaneBlend, AverageAtWeight127) {
  uint8_t a[5] = {0, 1, 255, 100, 3}, b[5] = {255, 2, 0, 101, 3}, d[5];
  LBlendPlaneRows(d, a, b, 127, 5);
  // Weight 127 has to act as an exact average: for 0 and 255 the general formula gives 126, but
  // 127 is expected. Other weights, such as 85 below, follow the formula.
  for (int i = 0; i < 5; i++) EXPECT_EQ(d[i], (a[i] + b[i]) >> 1);
  LBlendPlaneRows(d, a, b, 85, 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(d[i], Lerp(a[i], b[i], 85));
}

TEST(PlaneResize, EnlargingHeight2To3RepeatsLastRow) {
  const uint8_t src[2][2] = {{10, 20}, {30, 40}};
  uint8_t dst[3][2];
  LResizePlane(T(), &dst[0][0], 2, 2, 3, &src[0][0], 2, 2, 2);
  EXPECT_EQ(dst[0][0], 10);
  EXPECT_EQ(dst[1][0], 30);
  EXPECT_EQ(dst[2][0], 30);
  EXPECT_EQ(dst[2][1], 40);
}

// The SIMD routines against their plain references.
TEST(RowKernels, FastFormsEqualReferences) {
  // The fixed seed repeats the same bytes on every run, so a failing size pair can be reproduced.
  std::mt19937 rng(7);
  // AVX2 routines may run only where the processor supports them, otherwise their instructions
  // would fault.
  const bool avx2 = LCPUHasFeature(kLCPUFeatureAVX2);
  const int sizes[] = {2, 3, 5, 17, 64, 255, 640, 1280, 1921};
  for (int sw : sizes)
    for (int dw : sizes) {
      std::vector<uint8_t> src(sw * 4 + 8);
      for (auto& v : src) v = static_cast<uint8_t>(rng());
      std::vector<LResampleStep> steps;
      LBuildSmoothSteps(T(), sw, dw, steps);
      LRowPlan plan;
      LBuildRowPlan(steps, sw, plan);
      std::vector<uint8_t> ref(dw * 4), fast(dw * 4);
      LResampleRowPacked_C(kPacked32, ref.data(), src.data(), plan);
      LResampleRow32_SSE2(fast.data(), src.data(), plan);
      ASSERT_EQ(ref, fast) << sw << " -> " << dw;
      if (avx2) {
        LResampleRow32_AVX2(fast.data(), src.data(), plan);
        ASSERT_EQ(ref, fast) << "avx2 " << sw << " -> " << dw;
      }
      // Two rows resampled and blended at once.
      std::vector<uint8_t> other(sw * 4 + 8), scratch(dw * 4);
      for (auto& v : other) v = static_cast<uint8_t>(rng());
      // The ends matter: 0 must return the first resampled row and 256 the second, and 256 does
      // not fit in a byte.
      for (int w : {0, 85, 127, 128, 256}) {
        LResampleBlendRowsPacked_C(kPacked32, ref.data(), src.data(), other.data(), w, plan, scratch.data());
        LResampleBlendRows32_SSE2(fast.data(), src.data(), other.data(), w, plan);
        ASSERT_EQ(ref, fast) << "blend " << sw << " -> " << dw;
        if (avx2) {
          LResampleBlendRows32_AVX2(fast.data(), src.data(), other.data(), w, plan);
          ASSERT_EQ(ref, fast) << "blend avx2 " << sw << " -> " << dw;
        }
      }

      std::vector<uint8_t> pref(dw), pfast(dw);
      std::vector<LResampleStep> psteps;
      // Plane steps differ from packed ones when enlarging, so they need a plan of their own.
      LBuildPlaneRowSteps(T(), sw, dw, psteps);
      LRowPlan pplan;
      LBuildRowPlan(psteps, sw, pplan);
      LResampleRowPlane_C(pref.data(), src.data(), pplan);
      LResampleRowPlane_SSE2(pfast.data(), src.data(), pplan);
      ASSERT_EQ(pref, pfast) << "plane " << sw << " -> " << dw;
      std::vector<uint8_t> pscratch(dw);
      for (int w : {0, 128, 200, 256}) {
        // The second row is the first shifted by one byte. It ends at index sw, well inside the sw
        // * 4 + 8 bytes allocated.
        LResampleBlendRowsPlane_C(pref.data(), src.data(), src.data() + 1, w, pplan, pscratch.data());
        LResampleBlendRowsPlane_SSE2(pfast.data(), src.data(), src.data() + 1, w, pplan);
        ASSERT_EQ(pref, pfast) << "plane blend " << sw << " -> " << dw;
      }
    }
  // Lengths sit around the 16 and 32 byte register widths to exercise leftover bytes; 7681 is 240
  // * 32 + 1, leaving a single one.
  for (int bytes : {1, 15, 16, 31, 32, 33, 100, 7681})
    for (int w : {0, 1, 127, 128, 200, 256}) {
      std::vector<uint8_t> a(bytes), b(bytes), r(bytes), s(bytes), x(bytes);
      for (int i = 0; i < bytes; i++) {
        a[i] = static_cast<uint8_t>(rng());
        b[i] = static_cast<uint8_t>(rng());
      }
      LBlendRows8_C(r.data(), a.data(), b.data(), w, bytes);
      LBlendRows8_SSE2(s.data(), a.data(), b.data(), w, bytes);
      ASSERT_EQ(r, s);
      if (LCPUHasFeature(kLCPUFeatureAVX2)) {
        LBlendRows8_AVX2(x.data(), a.data(), b.data(), w, bytes);
        ASSERT_EQ(r, x);
      }
    }
}
