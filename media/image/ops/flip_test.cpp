/*
 * Checks the flips on small images whose expected bytes can be worked out by hand, and compares
 * the fast row reversals with the plain one. Most cases run a flip between two images or in place
 * and then read rows back through the stride, so padding is not compared. Status values are tested
 * together with the pixels, because some requests succeed without writing and one fails after part
 * of the work is done.
 */
#include "media/image/ops/flip.h"

#include <gtest/gtest.h>

#include "core/base/cpu_features.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/cpu_features.h"
#include "media/image/ops/ops_test_support.h"
#include "media/image/ops/pixel_rows.h"

namespace {

// Copies the bytes out, so a row saved before a flip can still be compared after the image has
// changed.
std::vector<uint8_t> Row(LImageBuffer &image, int y, int bytes) {
  const uint8_t *p = image.GetData() + y * image.GetStride();
  return std::vector<uint8_t>(p, p + bytes);
}

void SetRow(LImageBuffer &image, int y, const std::vector<uint8_t> &bytes) {
  memcpy(image.GetWritableData() + y * image.GetStride(), bytes.data(), bytes.size());
}

}  // namespace

TEST(Flip, OddWidthRowKeepsItsMiddle) {
  LImageBuffer src(LImageFormat(1, 3, 1), true), dst(LImageFormat(1, 3, 1), true);
  // Three pixels of 3 bytes: the outer two change places, 4 5 6 stays, and the bytes inside each
  // pixel keep their order.
  SetRow(src, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  ASSERT_EQ(0, LImageFlip(kImageFlipHorizontal, dst, src));
  EXPECT_EQ(Row(dst, 0, 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
}

TEST(Flip, BothOnRGB565InBothForms) {
  LImageBuffer src(LImageFormat(2, 2, 2), true), dst(LImageFormat(2, 2, 2), true);
  // Pixels A B over C D must become D C over B A. The zero second byte would reveal a reversal of
  // bytes instead of whole pixels.
  SetRow(src, 0, {0xA, 0, 0xB, 0});
  SetRow(src, 1, {0xC, 0, 0xD, 0});
  ASSERT_EQ(0, LImageFlip(kImageFlipBoth, dst, src));
  EXPECT_EQ(Row(dst, 0, 4), (std::vector<uint8_t>{0xD, 0, 0xC, 0}));
  EXPECT_EQ(Row(dst, 1, 4), (std::vector<uint8_t>{0xB, 0, 0xA, 0}));
  // src still holds the original pixels, so the in-place result can be compared directly with the
  // two-image result in dst.
  ASSERT_EQ(0, LImageBufferFlipInPlace(kImageFlipBoth, src));
  EXPECT_EQ(Row(src, 0, 4), Row(dst, 0, 4));
  EXPECT_EQ(Row(src, 1, 4), Row(dst, 1, 4));
}

TEST(Flip, SingleRowVerticalInPlace) {
  // B,G,R,A flips a single row vertically (nothing to move); every other
  // packed code refuses it with 2 and leaves the row as it was, through
  // either in-place entry (RGB555 only through the packed one).
  struct Case {
    int code;
    int pixelBytes;
    int status;
  } cases[] = {{0, 4, 0}, {1, 3, 2}, {2, 2, 2}, {3, 2, 2}, {4, 2, 2}, {5, 4, 2}};
  for (const Case& c : cases) {
    for (bool packedEntry : {false, true}) {
      // The other entry refuses code 4 for every mode, so its 2 would say nothing about the
      // single-row rule.
      if (c.code == 4 && !packedEntry) continue;
      LImageBuffer image(LImageFormat(c.code, 3, 1), true);
      ops_test::FillRandom(image, 1);
      const int bytes = 3 * c.pixelBytes;
      const std::vector<uint8_t> before = Row(image, 0, bytes);
      const int status = packedEntry ? LImageFlipPackedInPlace(kImageFlipVertical, image)
                                     : LImageBufferFlipInPlace(kImageFlipVertical, image);
      EXPECT_EQ(status, c.status) << c.code << " packed entry " << packedEntry;
      // Holds for both outcomes: a refused flip must not write, and a successful flip of one row
      // has nothing to move.
      EXPECT_EQ(Row(image, 0, bytes), before) << c.code;
      // The same image as both source and destination takes the in-place form.
      EXPECT_EQ(LImageFlip(kImageFlipVertical, image, image), c.status) << c.code;
    }
  }
  // Mirroring a single row stays possible for every code.
  LImageBuffer row(LImageFormat(5, 2, 1), true);
  SetRow(row, 0, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(0, LImageBufferFlipInPlace(kImageFlipHorizontal, row));
  EXPECT_EQ(Row(row, 0, 8), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(Flip, ModesAndCodes) {
  LImageBuffer a(LImageFormat(1, 4, 3), true), b(LImageFormat(1, 4, 3), true);
  ops_test::FillRandom(a, 2);
  // Mode 0 between two packed images copies.
  ASSERT_EQ(0, LImageFlip(kImageFlipNone, b, a));
  for (int y = 0; y < 3; y++) EXPECT_EQ(Row(a, y, 12), Row(b, y, 12));
  // A mode above 3 is an error for packed images, both between two images and in place.
  EXPECT_EQ(2, LImageFlip(4, b, a));
  EXPECT_EQ(2, LImageBufferFlipInPlace(4, a));
  // RGB555: not through LImageBufferFlipInPlace, but through the packed entry.
  LImageBuffer c(LImageFormat(4, 2, 1), true);
  SetRow(c, 0, {1, 0, 2, 0});
  EXPECT_EQ(2, LImageBufferFlipInPlace(kImageFlipHorizontal, c));
  EXPECT_EQ(0, LImageFlipPackedInPlace(kImageFlipHorizontal, c));
  EXPECT_EQ(Row(c, 0, 4), (std::vector<uint8_t>{2, 0, 1, 0}));
  // Unserved codes and mismatched sizes.
  LImageBuffer nv(LImageFormat(11, 4, 4), true), nv2(LImageFormat(11, 4, 4), true);
  // Code 11 matches no branch of LImageFlip, so valid images of equal layout still give 2.
  EXPECT_EQ(2, LImageFlip(kImageFlipVertical, nv2, nv));
  LImageBuffer small(LImageFormat(1, 2, 3), true);
  // The heights agree and only the widths differ, 2 against 4, which is enough for a refusal.
  EXPECT_EQ(2, LImageFlip(kImageFlipVertical, small, a));
  // A stopped job does nothing.
  ops_test::CountingJob stopped(1);
  // The same images would flip with status 0, so the 1 can only come from the job's request to
  // stop.
  EXPECT_EQ(1, LImageFlipJob(kImageFlipVertical, &stopped, b, a));
}

TEST(FlipYUY2, MirrorExchangesLumas) {
  LImageBuffer src(LImageFormat(8, 4, 1), true), dst(LImageFormat(8, 4, 1), true);
  // (Y0 U0 Y1 V0)(Y2 U1 Y3 V1)
  SetRow(src, 0, {10, 20, 11, 30, 12, 21, 13, 31});
  ASSERT_EQ(0, LImageFlip(kImageFlipHorizontal, dst, src));
  // Lumas 10 to 13 come out as 13 to 10. Each chroma pair travels with its group and keeps U
  // before V, so 21 31 now comes ahead of 20 30.
  EXPECT_EQ(Row(dst, 0, 8), (std::vector<uint8_t>{13, 21, 12, 31, 11, 20, 10, 30}));
  ASSERT_EQ(0, LImageBufferFlipInPlace(kImageFlipHorizontal, src));
  EXPECT_EQ(Row(src, 0, 8), Row(dst, 0, 8));

  // Six pixels: the middle macro pixel stays with its lumas exchanged.
  LImageBuffer six(LImageFormat(8, 6, 1), true);
  SetRow(six, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ASSERT_EQ(0, LImageBufferFlipInPlace(kImageFlipHorizontal, six));
  // The last group, 9 10 11 12, arrives first as 11 10 9 12: bytes 0 and 2 of a group are
  // exchanged, bytes 1 and 3 are not.
  EXPECT_EQ(Row(six, 0, 12), (std::vector<uint8_t>{11, 10, 9, 12, 7, 6, 5, 8, 3, 2, 1, 4}));

  // Mode 3 into another image is the half turn; mode 0 and 4 write nothing.
  LImageBuffer tall(LImageFormat(8, 4, 2), true), turned(LImageFormat(8, 4, 2), true);
  SetRow(tall, 0, {10, 20, 11, 30, 12, 21, 13, 31});
  SetRow(tall, 1, {40, 50, 41, 60, 42, 51, 43, 61});
  ASSERT_EQ(0, LImageFlip(kImageFlipBoth, turned, tall));
  // Source row 0 lands in row 1 and is mirrored on the way.
  EXPECT_EQ(Row(turned, 1, 8), (std::vector<uint8_t>{13, 21, 12, 31, 11, 20, 10, 30}));
  EXPECT_EQ(Row(turned, 0, 8), (std::vector<uint8_t>{43, 51, 42, 61, 41, 50, 40, 60}));
  // Modes 0 and 4 both return 0, so the status cannot show whether anything was written. The saved
  // row does.
  const std::vector<uint8_t> before = Row(turned, 0, 8);
  EXPECT_EQ(0, LImageFlip(kImageFlipNone, turned, tall));
  EXPECT_EQ(0, LImageFlip(4, turned, tall));
  EXPECT_EQ(Row(turned, 0, 8), before);
}

TEST(FlipI420, OddHeightAndTwoImageLimits) {
  LImageBuffer image(LImageFormat(9, 3, 5), true);
  ops_test::FillRandom(image, 5);
  LImageBuffer copy(LImageFormat(9, 3, 5), true);
  ASSERT_TRUE(LImageBufferCopyPixels(copy, image));
  ASSERT_EQ(0, LImageBufferFlipInPlace(kImageFlipVertical, image));
  // Chroma has 3 rows: 0 and 2 exchanged, 1 kept.
  EXPECT_EQ(0, memcmp(image.GetPlaneUData(), copy.GetPlaneUData() + 2 * copy.GetStrideU(), 2));
  EXPECT_EQ(0, memcmp(image.GetPlaneUData() + image.GetStrideU(), copy.GetPlaneUData() + copy.GetStrideU(), 2));
  EXPECT_EQ(0, memcmp(image.GetPlaneVData() + 2 * image.GetStrideV(), copy.GetPlaneVData(), 2));
  // Luma has 5 rows, so the old row 0 must now be row 4. Only the 3 pixel bytes are compared.
  EXPECT_EQ(0, memcmp(image.GetData() + 4 * image.GetStride(), copy.GetData(), 3));

  // Horizontal in place reverses every plane row.
  ASSERT_EQ(0, LImageBufferFlipInPlace(kImageFlipVertical, image));
  // The vertical flip just above undid the first one, so image equals copy again and only the
  // mirror is measured.
  ASSERT_EQ(0, LImageBufferFlipInPlace(kImageFlipHorizontal, image));
  EXPECT_EQ(image.GetData()[0], copy.GetData()[2]);
  // Chroma is (3 + 1) / 2 = 2 bytes wide, so its first byte comes from index 1, while luma's comes
  // from index 2.
  EXPECT_EQ(image.GetPlaneUData()[0], copy.GetPlaneUData()[1]);

  // Between two images: horizontal gives 2 with the destination unchanged;
  // both gives 2 with the vertical flip done.
  LImageBuffer dst(LImageFormat(9, 3, 5), true);
  // A known fill makes a write by the refused horizontal flip visible.
  memset(dst.GetWritableData(), 7, dst.GetStride() * 5);
  EXPECT_EQ(2, LImageFlip(kImageFlipHorizontal, dst, copy));
  EXPECT_EQ(dst.GetData()[0], 7);
  EXPECT_EQ(2, LImageFlip(kImageFlipBoth, dst, copy));
  // Row 0 holds source row 4 unmirrored: the vertical half of mode 3 was carried out before the
  // refusal.
  EXPECT_EQ(0, memcmp(dst.GetData(), copy.GetData() + 4 * copy.GetStride(), 3));
  EXPECT_EQ(0, LImageFlip(4, dst, copy));
}

TEST(FlipRows, FastFormsEqualReferences) {
  std::vector<uint8_t> src(4 * 1000);
  // The step 13 is odd, so values repeat only after 256 bytes and a misplaced neighbour shows up.
  for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>(i * 13 + 1);
  // The counts lie below, on and just above block sizes such as 4, 8 and 16, so both the vector
  // loops and the leftovers are exercised.
  for (int count : {1, 3, 4, 7, 8, 15, 16, 17, 33, 999}) {
    std::vector<uint8_t> ref(count * 4), fast(count * 4);
    LReverseRow_C(ref.data(), src.data(), count, 4);
    LReverseRow32_SSE2(fast.data(), src.data(), count);
    ASSERT_EQ(ref, fast) << count;
    // AVX2 instructions would fault on a processor without them, so this form runs only where the
    // feature is reported.
    if (LCPUHasFeature(kLCPUFeatureAVX2)) {
      LReverseRow32_AVX2(fast.data(), src.data(), count);
      ASSERT_EQ(ref, fast) << count;
    }
    std::vector<uint8_t> ref1(count), fast1(count);
    LReverseRow_C(ref1.data(), src.data(), count, 1);
    LReverseRow8_SSSE3(fast1.data(), src.data(), count);
    ASSERT_EQ(ref1, fast1) << count;
  }
}
