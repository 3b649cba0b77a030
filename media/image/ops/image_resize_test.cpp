/*
 * Checks the packed resizes, the rotation by format and the I420 plane resize. Some expectations
 * are worked out by hand or with Lerp; others compare two routes that must give the same bytes,
 * such as one plane against two at once, SIMD against plain rows, or a kept plan against a fresh
 * one. Pictures are mostly compared row by row over their visible bytes, so strides may differ
 * from widths. The SIMD test changes the level that the row functions run at and puts it back.
 */
#include "media/image/ops/image_resize.h"

#include <gtest/gtest.h>

#include "media/image/image_buffer.h"
#include "media/image/ops/cpu_features.h"
#include "media/image/ops/ops_test_support.h"
#include "media/image/ops/resize_i420.h"
#include "media/image/ops/rotate_crop.h"

namespace {

// Weights count in 256ths and the result is truncated: 40 and 80 at weight 127 give (10240 + 5080)
// >> 8 = 59.
int Lerp(int a, int b, int w) { return (256 * a + w * (b - a)) >> 8; }

}  // namespace

TEST(ImageResize, SmoothTwoDimensionalMatchesTheStepping) {
  // 4 x 6 B,G,R,A -> 3 x 3 (shrinking rows: first and last rows are source
  // rows 0 and 5 resampled; the middle one blends rows 1 and 2 at 127).
  LImageBuffer src(LImageFormat(0, 4, 6), true), dst(LImageFormat(0, 3, 3), true);
  // The largest value is 5 * 40 + 30 = 230, so nothing wraps in a byte. The four channels are
  // equal, which is why reading channel 0 is enough below.
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 4; x++) memset(ops_test::Pixel(src, x, y, 4), y * 40 + x * 10, 4);
  ASSERT_EQ(0, LImageResizeByFormat(dst, src, LGetReciprocal255Table()));
  // The expected value of column k when source row y is resampled on its own. The steps come from
  // LBuildSmoothSteps itself, so this test covers how they are applied in both directions, not how
  // they are chosen.
  auto h = [](int y, int k) {
    const int s[4] = {y * 40, y * 40 + 10, y * 40 + 20, y * 40 + 30};
    std::vector<LResampleStep> steps;
    LBuildSmoothSteps(LGetReciprocal255Table(), 4, 3, steps);
    const LResampleStep &st = steps[k];
    return st.mode == kResampleCopy ? s[st.index] : Lerp(s[st.index], s[st.index + 1], st.weight);
  };
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(ops_test::Pixel(dst, k, 0, 4)[0], h(0, k));
    // The horizontal pass comes first and the vertical blend second. Each truncates, so swapping
    // the two could change the last bit.
    EXPECT_EQ(ops_test::Pixel(dst, k, 1, 4)[0], Lerp(h(1, k), h(2, k), 127));
    EXPECT_EQ(ops_test::Pixel(dst, k, 2, 4)[0], h(5, k));
  }
}

TEST(ImageResize, EqualSizesCopyEveryFormat) {
  for (LPixelFormat code : {kLPixelFormatBGRA32, kLPixelFormatBGR24, kLPixelFormatRGB565, kLPixelFormatARGB1555, kLPixelFormatRGB555, kLPixelFormatRGBA32}) {
    LImageBuffer src(LImageFormat(code, 7, 5), true), dst(LImageFormat(code, 7, 5), true);
    ops_test::FillRandom(src, code);
    ASSERT_EQ(0, LImageResizeByFormat(dst, src, LGetReciprocal255Table())) << code;
    const int n = LPixelFormatBytesPerPixel(code);
    // Only the 7 * n bytes of pixels in a row are compared, leaving out padding up to the stride.
    for (int y = 0; y < 5; y++)
      ASSERT_EQ(0, memcmp(dst.GetData() + y * dst.GetStride(), src.GetData() + y * src.GetStride(), 7 * n)) << code;
  }
}

TEST(ImageResize, FailuresAndOnePixelPictures) {
  LImageBuffer src(LImageFormat(0, 5, 5), true);
  // Each size has a side of 1, below the smooth resize's minimum of 2. The small picture serves as
  // destination first and as source second.
  for (auto size : {std::make_pair(1, 4), std::make_pair(4, 1), std::make_pair(1, 1)}) {
    LImageBuffer dst(LImageFormat(0, size.first, size.second), true);
    EXPECT_EQ(2, LImageResizeByFormat(dst, src, LGetReciprocal255Table()));
    EXPECT_EQ(2, LImageResizeByFormat(src, dst, LGetReciprocal255Table()));
  }
  LImageBuffer invalid, dst(LImageFormat(0, 3, 3), true);
  // An invalid image is answered with 0 by this entry, unlike the 2 of the single-format members.
  EXPECT_EQ(0, LImageResizeByFormat(dst, invalid, LGetReciprocal255Table()));
  // Code 8 lies outside 0..5, so the code check refuses it although both pictures are valid and
  // agree.
  LImageBuffer yuy2(LImageFormat(8, 4, 4), true), yuy2d(LImageFormat(8, 2, 2), true);
  EXPECT_EQ(2, LImageResizeByFormat(yuy2d, yuy2, LGetReciprocal255Table()));
  // A destination of another code would be written with the wrong pixel size.
  LImageBuffer rgb(LImageFormat(1, 3, 3), true);
  EXPECT_EQ(2, LImageResizeByFormat(rgb, src, LGetReciprocal255Table()));
}

TEST(ImageResize, LargeRatiosWork) {
  // 300 times wider: run counters beyond 8 bits.
  LImageBuffer src(LImageFormat(0, 2, 2), true), dst(LImageFormat(0, 600, 3), true);
  // The left column is 0 and the right one 255 in both rows, so the vertical blend changes nothing
  // and row 1 shows the horizontal ramp alone.
  memset(ops_test::Pixel(src, 0, 0, 4), 0, 4);
  memset(ops_test::Pixel(src, 1, 0, 4), 255, 4);
  memset(ops_test::Pixel(src, 0, 1, 4), 0, 4);
  memset(ops_test::Pixel(src, 1, 1, 4), 255, 4);
  ASSERT_EQ(0, LImageResizeByFormat(dst, src, LGetReciprocal255Table()));
  int previous = 0;
  // The ramp may stay level but not fall, and its last column must reach the right source pixel
  // exactly.
  for (int x = 0; x < 600; x++) {
    const int v = ops_test::Pixel(dst, x, 1, 4)[1];
    EXPECT_GE(v, previous);
    previous = v;
  }
  EXPECT_EQ(previous, 255);
  // The same strain on the vertical pass: 350 times taller, then back down. Only the status is
  // checked.
  LImageBuffer tall(LImageFormat(0, 2, 700), true);
  ASSERT_EQ(0, LImageResizeByFormat(tall, src, LGetReciprocal255Table()));
  LImageBuffer back(LImageFormat(0, 2, 2), true);
  ASSERT_EQ(0, LImageResizeByFormat(back, tall, LGetReciprocal255Table()));
}

TEST(ImageResize, NearestSpotValuesAndJob) {
  LImageBuffer src(LImageFormat(1, 4, 1), true), dst(LImageFormat(1, 2, 1), true);
  for (int x = 0; x < 4; x++) memset(ops_test::Pixel(src, x, 0, 3), x + 1, 3);
  // The two columns fall at 0.5 * 4 / 2 = 1 and 1.5 * 4 / 2 = 3, and those pixels hold 2 and 4.
  ASSERT_EQ(0, LImageResizeNearestWhole(dst, src));
  EXPECT_EQ(ops_test::Pixel(dst, 0, 0, 3)[0], 2);
  EXPECT_EQ(ops_test::Pixel(dst, 1, 0, 3)[0], 4);
  LImageBuffer two(LImageFormat(1, 2, 1), true), four(LImageFormat(1, 4, 1), true);
  memset(ops_test::Pixel(two, 0, 0, 3), 1, 3);
  memset(ops_test::Pixel(two, 1, 0, 3), 2, 3);
  ASSERT_EQ(0, LImageResizeNearestPacked(four, two));
  // Enlarging two pixels to four puts the columns at 0.25, 0.75, 1.25 and 1.75, so each source
  // pixel is used twice.
  for (int x = 0; x < 4; x++) EXPECT_EQ(ops_test::Pixel(four, x, 0, 3)[0], x < 2 ? 1 : 2);

  // This job asks to stop at the first question, so the status is 1 before a pixel is copied.
  ops_test::CountingJob stopped(1);
  LImageResizeRect rect;
  rect.width = 4;
  rect.height = 1;
  EXPECT_EQ(1, LImageResizeNearestByFormat(dst, src, rect, &stopped));
  ops_test::CountingJob job;
  EXPECT_EQ(0, LImageResizeNearestByFormat(dst, src, rect, &job));
  EXPECT_EQ(job.progress, 1.0);
  // A rectangle reaching left of the source fails instead of reading outside it.
  rect.x = -3;
  // The first column falls at 0.5 * 4 / 2 - 3 = -2, which is left of the source.
  EXPECT_EQ(2, LImageResizeNearestByFormat(dst, src, rect, &job));
  // Rows beyond the source end the copy.
  rect.x = 0;
  rect.y = 0.5;
  rect.height = 3;
  LImageBuffer rows(LImageFormat(1, 2, 3), true);
  // The height is cut at the bottom edge to 1 - 0.5 = 0.5, so the three rows fall at about 0.58,
  // 0.75 and 0.92 and read source row 0.
  EXPECT_EQ(0, LImageResizeNearestByFormat(rows, src, rect, &job));
  LImageBuffer nv(LImageFormat(11, 2, 2), true);
  // Code 11 is above 6 and is refused before the resize starts.
  EXPECT_EQ(2, LImageResizeNearestPacked(nv, nv));
  // One pixel in, one out.
  LImageBuffer one(LImageFormat(0, 1, 1), true), oneOut(LImageFormat(0, 1, 1), true);
  // A single pixel is fine here, as 0.5 * 1 / 1 truncates to 0; the smooth resize would refuse
  // this size.
  EXPECT_EQ(0, LImageResizeNearestWhole(oneOut, one));
}

TEST(ImageResize, ResizeEntryAndRotationByFormat) {
  LImageBuffer src(LImageFormat(0, 8, 8), true), dst(LImageFormat(0, 3, 5), true);
  ops_test::FillRandom(src, 1);
  // Two pictures of code 0 try the dispatch's scale first. Either route may do the work, so only
  // the status is checked.
  EXPECT_EQ(0, LImageResize(nullptr, dst, src));
  LImageBuffer r565(LImageFormat(2, 8, 8), true), d565(LImageFormat(2, 3, 5), true);
  // Code 2 skips that attempt and goes straight to LImageResizeByFormat.
  EXPECT_EQ(0, LImageResize(nullptr, d565, r565));
  LImageRotation rotation;
  rotation.angle = 90;
  // The crop is the whole square, so the turned picture is again 8 x 8 and matches the format set
  // below.
  rotation.SetCrop(LRectangle(0, 0, 8, 8));
  LImageBuffer turned;
  turned.SetFormat(LImageFormat(2, 8, 8));
  EXPECT_EQ(0, LImageRotateByFormat(rotation, turned, r565));
  LImageBuffer bgra;
  bgra.SetFormat(LImageFormat(0, 8, 8));
  // Both codes agree, yet 0 has no rotation member, so the result is 2.
  EXPECT_EQ(2, LImageRotateByFormat(rotation, bgra, src));
}

TEST(ResizeI420, PlanesAndOddSizes) {
  for (auto sizes :
       {std::make_tuple(7, 5, 3, 2), std::make_tuple(3, 3, 9, 7), std::make_tuple(1, 1, 5, 3), std::make_tuple(6, 4, 6, 4)}) {
    const auto [sw, sh, dw, dh] = sizes;
    LImageBuffer src(LImageFormat(9, sw, sh), true), dst(LImageFormat(9, dw, dh), true);
    ops_test::FillRandom(src, sw * 31 + dw);
    LImageResizeI420(LGetReciprocal255Table(), dst, src);
    // Each plane equals LResizePlane of that plane on its own.
    std::vector<uint8_t> y(dw * dh);
    // Each side is passed as width, stride, height. The reference is packed tightly, so its width
    // and stride are both dw.
    LResizePlane(LGetReciprocal255Table(), y.data(), dw, dw, dh, src.GetData(), sw, src.GetStride(), sh);
    for (int r = 0; r < dh; r++) ASSERT_EQ(0, memcmp(dst.GetData() + r * dst.GetStride(), &y[r * dw], dw));
    // Chroma sizes round up: a 7 x 5 picture has 4 x 3 chroma, and its 3 x 2 destination has 2 x
    // 1.
    const int cw = (dw + 1) / 2, ch = (dh + 1) / 2;
    std::vector<uint8_t> u(cw * ch);
    LResizePlane(LGetReciprocal255Table(), u.data(), cw, cw, ch, src.GetPlaneUData(), (sw + 1) / 2, src.GetStrideU(),
                 (sh + 1) / 2);
    for (int r = 0; r < ch; r++) ASSERT_EQ(0, memcmp(dst.GetPlaneUData() + r * dst.GetStrideU(), &u[r * cw], cw));
    std::vector<uint8_t> v(cw * ch);
    LResizePlane(LGetReciprocal255Table(), v.data(), cw, cw, ch, src.GetPlaneVData(), (sw + 1) / 2, src.GetStrideV(),
                 (sh + 1) / 2);
    for (int r = 0; r < ch; r++) ASSERT_EQ(0, memcmp(dst.GetPlaneVData() + r * dst.GetStrideV(), &v[r * cw], cw));
    // For the 6 x 4 pair, which keeps its size, luma must also equal the source itself and not
    // just the reference call.
    if (sw == dw && sh == dh) {
      for (int r = 0; r < sh; r++)
        ASSERT_EQ(0, memcmp(dst.GetData() + r * dst.GetStride(), src.GetData() + r * src.GetStride(), sw));
    }
  }
  // Mismatched codes: untouched.
  LImageBuffer a(LImageFormat(9, 4, 4), true), b(LImageFormat(10, 2, 2), true);
  // The first two luma rows are marked with 9, so that a write to the first sample would show
  // after the refused call.
  memset(b.GetWritableData(), 9, b.GetStride() * 2);
  LImageResizeI420(LGetReciprocal255Table(), b, a);
  EXPECT_EQ(b.GetData()[0], 9);
}

// The two-plane and two-row forms give the samples of one plane at a time,
// with padded rows on both sides.
TEST(ResizeI420, TwinFormsEqualSinglePlanes) {
  for (auto sizes : {std::make_tuple(5, 3, 9, 7), std::make_tuple(2, 2, 6, 6), std::make_tuple(1, 1, 4, 3),
                     std::make_tuple(9, 7, 4, 3), std::make_tuple(4, 4, 4, 4), std::make_tuple(3, 1, 1, 5)}) {
    const auto [sw, sh, dw, dh] = sizes;
    // Different padding on the two sides makes a mix-up of width and stride, or of source and
    // destination stride, show in the samples.
    const int ss = sw + 3, ds = dw + 5;
    std::vector<uint8_t> s0(ss * sh), s1(ss * sh);
    for (size_t i = 0; i < s0.size(); i++) {
      s0[i] = static_cast<uint8_t>(i * 37 + 11);
      s1[i] = static_cast<uint8_t>(i * 101 + 3);
    }
    // The four outputs start with the same filler, so comparing whole vectors also compares the
    // padding after each row.
    std::vector<uint8_t> a0(ds * dh, 0xEE), a1(ds * dh, 0xEE), b0(ds * dh, 0xEE), b1(ds * dh, 0xEE);
    LResizePlane(LGetReciprocal255Table(), a0.data(), dw, ds, dh, s0.data(), sw, ss, sh);
    LResizePlane(LGetReciprocal255Table(), a1.data(), dw, ds, dh, s1.data(), sw, ss, sh);
    LResizePlane2(LGetReciprocal255Table(), b0.data(), b1.data(), dw, ds, dh, s0.data(), s1.data(), sw, ss, sh);
    EXPECT_EQ(a0, b0) << sw << "x" << sh << " -> " << dw << "x" << dh;
    EXPECT_EQ(a1, b1) << sw << "x" << sh << " -> " << dw << "x" << dh;
    // The padding of each row is left alone.
    for (int r = 0; r < dh; r++) EXPECT_EQ(b0[r * ds + dw], 0xEE);

    std::vector<uint8_t> r0(dw), r1(dw), t0(dw), t1(dw);
    // The row forms take the last index of each side, one less than the count, while the plane
    // forms take counts.
    LResizePlaneRow(LGetReciprocal255Table(), r0.data(), s0.data(), dw - 1, sw - 1);
    LResizePlaneRow(LGetReciprocal255Table(), r1.data(), s1.data(), dw - 1, sw - 1);
    LResizePlaneRow2(LGetReciprocal255Table(), t0.data(), t1.data(), s0.data(), s1.data(), dw - 1, sw - 1);
    EXPECT_EQ(r0, t0);
    EXPECT_EQ(r1, t1);
  }
}

// The whole resize with the SIMD rows and with the plain ones gives the same bytes.
TEST(ImageResize, SimdAndPlainRowsAgree) {
  // Remembered so that the fast run uses the starting level and later tests find it again.
  const LSimdLevel level = LGetSimdLevel();
  for (auto sizes : {std::make_tuple(97, 61, 40, 23), std::make_tuple(33, 20, 70, 41), std::make_tuple(64, 48, 64, 47),
                     std::make_tuple(1920, 8, 640, 3)}) {
    const auto [sw, sh, dw, dh] = sizes;
    for (int code : {0, 9}) {
      LImageBuffer src(LImageFormat(code, sw, sh), true);
      ops_test::FillRandom(src, sw + sh + code);
      LImageBuffer fast(LImageFormat(code, dw, dh), true), plain(LImageFormat(code, dw, dh), true);
      LSetSimdLevel(level);
      if (code == 0)
        ASSERT_EQ(0, LImageResizeByFormat(fast, src, LGetReciprocal255Table()));
      else
        LImageResizeI420(LGetReciprocal255Table(), fast, src);
      LSetSimdLevel(kSimdNone);
      if (code == 0)
        ASSERT_EQ(0, LImageResizeByFormat(plain, src, LGetReciprocal255Table()));
      else
        LImageResizeI420(LGetReciprocal255Table(), plain, src);
      // Put back before the comparison, because a failed ASSERT leaves the test at once.
      LSetSimdLevel(level);
      const uint64_t bytes = fast.GetRequiredSize();
      ASSERT_EQ(bytes, plain.GetRequiredSize());
      ASSERT_EQ(0, memcmp(fast.GetData(), plain.GetData(), bytes)) << code << " " << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
  }
}

// One kept plan through pictures whose sizes, stepping and content change
// from call to call gives the bytes of a resize that builds its tables for
// the one call: nothing of an earlier size or picture is used again.
TEST(ImageResize, KeptPlanGivesTheBytesOfAFreshOne) {
  // 97 x 61 to 40 x 23 comes back twice after other sizes, so tables must be right both after a
  // change and on a return. Enlarging and shrinking alternate, which switches the plan between its
  // one-buffer and two-buffer use.
  const struct {
    int sw, sh, dw, dh;
  } sizes[] = {{97, 61, 40, 23},  {33, 20, 70, 41}, {97, 61, 40, 23}, {64, 48, 64, 47},
               {65, 47, 131, 95}, {40, 23, 97, 61}, {8, 5, 3, 2},     {97, 61, 40, 23}};
  // Both plans live outside the loops, so the packed one is carried across pixel sizes of 4, 3 and
  // 2 bytes as well as across picture sizes.
  LSmoothResizePlan packed;
  LI420ResizePlan planes;
  uint32_t seed = 1;
  for (int code : {0, 1, 2, 3, 4, 5, 9}) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(testing::Message() << code << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
      LImageBuffer src(LImageFormat(code, s.sw, s.sh), true);
      // A new seed for each picture makes a row left over from an earlier one differ from what is
      // expected now.
      ops_test::FillRandom(src, seed++);
      LImageBuffer kept(LImageFormat(code, s.dw, s.dh), true), fresh(LImageFormat(code, s.dw, s.dh), true);
      if (code == 9) {
        LImageResizeI420(LGetReciprocal255Table(), kept, src, &planes);
        LImageResizeI420(LGetReciprocal255Table(), fresh, src);
      } else {
        ASSERT_EQ(0, LImageResizeByFormat(kept, src, LGetReciprocal255Table(), &packed));
        // No plan is passed, so this resize builds its tables from nothing and serves as the
        // reference.
        ASSERT_EQ(0, LImageResizeByFormat(fresh, src, LGetReciprocal255Table()));
      }
      ASSERT_EQ(kept.GetRequiredSize(), fresh.GetRequiredSize());
      EXPECT_EQ(0, memcmp(kept.GetData(), fresh.GetData(), kept.GetRequiredSize()));
    }
  }
}
