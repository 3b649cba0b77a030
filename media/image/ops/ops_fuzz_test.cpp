// The image operations at awkward sizes: 1 x 1, 1-pixel rows and columns,
// odd sizes, tight rows (so the address sanitizer sees any read or write past
// the last row) and padded rows whose padding must stay as it was. Crops and
// rectangles reach outside the pictures on every side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/image/image_blend.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/alpha_feather.h"
#include "media/image/ops/copy_rect_convert.h"
#include "media/image/ops/flip.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/resize_i420.h"
#include "media/image/ops/rotate_crop.h"
#include "media/image/ops/scale_dispatch.h"

namespace {

// Value the Image constructor writes after the pixels of each row and ExpectPaddingKept compares
// against. A stray write that happens to store this same byte goes unnoticed.
constexpr uint8_t kPadding = 0xCD;

// View of one plane: `rows` rows of `stride` bytes, of which the first `used` hold pixels and the
// rest is padding. The pointer is borrowed from an LImageBuffer, so a view must not outlive that
// buffer's store.
struct Plane {
  uint8_t* data;
  uint64_t stride;
  uint64_t used;
  int rows;
};

// Lists the planes by format code: 9 and 10 have three, 11 has two, every other code has one.
// `tight` supplies the pixel bytes of each row, because the buffer itself only knows its stride
// with padding included.
std::vector<Plane> Planes(LImageBuffer& image, const uint64_t tight[3]) {
  const int code = image.GetPixelFormat();
  // Chroma rows round up, so a height of 5 has 3 of them and a height of 1 still has one.
  const int ch = (image.GetHeight() + 1) / 2;
  std::vector<Plane> planes{{image.GetWritableData(), image.GetStride(), tight[0], image.GetHeight()}};
  if (code == 9 || code == 10) {
    planes.push_back({image.GetPlaneUData(), image.GetStrideU(), tight[1], ch});
    planes.push_back({image.GetPlaneVData(), image.GetStrideV(), tight[2], ch});
  } else if (code == 11)
    planes.push_back({image.GetPlaneUData(), image.GetStrideU(), tight[1], ch});
  return planes;
}

// An image of random pixels with pad bytes of kPadding after the default row
// bytes of every plane.
struct Image {
  // The order of use is fixed: `tight` holds the default row bytes of each plane, measured on a
  // second buffer, and `strides` the row bytes this buffer ended up with. ExpectPaddingKept needs
  // both to find the padding.
  LImageBuffer buffer;
  uint64_t tight[3] = {};
  uint64_t strides[3] = {};

  // Allocates twice: a probe to learn the default strides, then the real buffer with `pad` bytes
  // more per row. The generator is shared by reference, so each image advances it; adding or
  // removing one shifts all later pixels and rectangles of the same test.
  Image(int code, int w, int h, int pad, std::mt19937& rng) {
    LImageBuffer probe;
    // EXPECT_ macros are used because the ASSERT_ ones return from the function, which gtest does
    // not support in a constructor.
    EXPECT_TRUE(probe.Allocate(LImageFormat(code, w, h)));
    tight[0] = probe.GetStride();
    tight[1] = probe.GetStrideU();
    tight[2] = probe.GetStrideV();
    // Packed formats pass 0 for both chroma strides; adding the pad to them would ask for planes
    // they do not have.
    const bool planar = code == 9 || code == 10 || code == 11;
    EXPECT_TRUE(buffer.AllocateWithStrides(LImageFormat(code, w, h), tight[0] + pad, planar ? tight[1] + pad : 0,
                                           planar ? tight[2] + pad : 0));
    strides[0] = buffer.GetStride();
    strides[1] = buffer.GetStrideU();
    strides[2] = buffer.GetStrideV();
    // Pixels and padding are written in one sweep over the whole stride. Only pixel bytes draw
    // from the generator, so the same generator state gives the same pixels whatever the padding.
    for (const Plane& plane : Planes(buffer, tight))
      for (int y = 0; y < plane.rows; y++)
        for (uint64_t x = 0; x < plane.stride; x++)
          plane.data[y * plane.stride + x] = x < plane.used ? uint8_t(rng()) : kPadding;
  }

  // The padding is intact (when the layout is still the one made here).
  void ExpectPaddingKept() {
    // An operation may have given the buffer another layout or moved it to the GPU. Then `tight`
    // and the padding bytes no longer describe it, and the check passes without looking at
    // anything.
    if (buffer.GetStride() != strides[0] || buffer.GetStrideU() != strides[1] || buffer.GetStrideV() != strides[2] ||
        buffer.IsOnGPU())
      return;
    // Where a plane has no bytes beyond `tight`, the inner loop is empty. ASSERT_EQ leaves only
    // this function at the first wrong byte, so one overrun gives one message and the calling test
    // carries on.
    for (const Plane& plane : Planes(buffer, tight))
      for (int y = 0; y < plane.rows; y++)
        for (uint64_t x = plane.used; x < plane.stride; x++)
          ASSERT_EQ(plane.data[y * plane.stride + x], kPadding) << "row " << y << " byte " << x;
  }
};

// Width and height pairs. 17 is one more than a 16-pixel vector step, so such a row runs a full
// step and then a tail of one pixel.
const int kSizes[][2] = {{1, 1}, {1, 3}, {3, 1}, {2, 2}, {3, 5}, {7, 4}, {17, 9}, {2, 33}};

// Draws each edge from -2 to n + 2, so rectangles may lie inside, straddle a border or miss the
// picture. For n = 3 the remainder is 0 to 7, which gives -2 to 5.
LRectangle RandomRect(std::mt19937& rng, int w, int h) {
  auto pick = [&](int n) { return int(rng() % uint32_t(n + 5)) - 2; };
  LRectangle r(pick(w), pick(h), pick(w), pick(h));
  LNormalizeRectangle(r);
  // Equal edges are pushed apart by one, since callers size images from right - left and bottom -
  // top, and neither may be zero.
  if (r.right == r.left) r.right++;
  if (r.bottom == r.top) r.bottom++;
  return r;
}

}  // namespace

// Checks the returned status and the padding, not the pixels. The seed is fixed, so every run sees
// the same crops in the same order.
TEST(OpsFuzz, RotationsWithCropsOutsideThePicture) {
  std::mt19937 rng(11);
  for (const auto& size : kSizes)
    for (LPixelFormat code : {kLPixelFormatBGRA32, kLPixelFormatBGR24, kLPixelFormatRGB565, kLPixelFormatARGB1555,
                              kLPixelFormatRGBA32, kLPixelFormatI420, kLPixelFormatI420Full, kLPixelFormatNV12})
      for (int pad : {0, 5})
        for (int angle : {0, 90, 180, 270, 45}) {
          // Adds the current combination to any failure message inside this scope, including those
          // raised in the helper functions.
          SCOPED_TRACE(::testing::Message()
                       << code << " " << size[0] << "x" << size[1] << " pad " << pad << " angle " << angle);
          Image src(code, size[0], size[1], pad, rng);
          // The crop is given in the coordinates of the turned picture, so a quarter turn
          // exchanges the sides: a 17 x 9 source turned by 90 is 9 wide and 17 high.
          const int rw = (angle == 90 || angle == 270) ? size[1] : size[0];
          const int rh = (angle == 90 || angle == 270) ? size[0] : size[1];
          LRectangle crop = RandomRect(rng, rw, rh);
          // The destination has exactly the size of the crop, even where the crop covers area
          // outside the picture.
          Image dst(code, crop.right - crop.left, crop.bottom - crop.top, pad, rng);
          // Codes from 9 up are planar and take the rotation that knows about chroma planes; the
          // others are handled as plain pixels of a given byte size.
          if (code >= 9) {
            LImageRotationPlanar rotation;
            rotation.angle = angle;
            rotation.SetCrop(crop);
            EXPECT_EQ(0, LImageRotateCropPlanarQuiet(rotation, dst.buffer, src.buffer));
          } else {
            LImageRotation rotation;
            rotation.angle = angle;
            rotation.SetCrop(crop);
            EXPECT_EQ(0, LImageRotateCropPacked(dst.buffer, src.buffer, rotation, LPixelFormatBytesPerPixel(code)));
          }
          // A crop wholly outside the turned picture, or an angle that is not
          // a quarter turn, clears the whole store (padding included).
          const bool cleared = angle % 90 != 0 || (crop.left < 0 && crop.right < 0) ||
                               (crop.top < 0 && crop.bottom < 0) || (crop.left >= rw && crop.right >= rw) ||
                               (crop.top >= rh && crop.bottom >= rh);
          // The right and bottom edges are exclusive, yet a crop from -2 to 0 does not count as
          // cleared, because 0 is not below 0. It holds no picture column, and its padding must
          // still be intact.
          if (!cleared) dst.ExpectPaddingKept();
          src.ExpectPaddingKept();
        }
}

// Flips first into a second image and then in place. The in-place call comes last because it
// overwrites the source the first call reads.
TEST(OpsFuzz, FlipsIntoAnotherImageAndInPlace) {
  std::mt19937 rng(12);
  for (const auto& size : kSizes)
    for (int code : {0, 1, 2, 3, 4, 5, 8, 9, 10})
      for (int pad : {0, 3})
        for (uint32_t mode : {1u, 2u, 3u}) {
          SCOPED_TRACE(::testing::Message()
                       << code << " " << size[0] << "x" << size[1] << " pad " << pad << " mode " << mode);
          Image src(code, size[0], size[1], pad, rng);
          Image dst(code, size[0], size[1], pad, rng);
          const int status = LImageFlip(mode, dst.buffer, src.buffer);
          // The formats 9 and 10 may refuse modes other than 2 with status 2; every other
          // combination has to succeed.
          EXPECT_TRUE(status == 0 || ((code == 9 || code == 10) && mode != 2 && status == 2)) << status;
          dst.ExpectPaddingKept();
          // RGB555 has no in-place form of its own here (LImageFlipPackedInPlace);
          // a single packed row has no vertical in-place flip but in B,G,R,A.
          const bool singleRow = mode == kImageFlipVertical && size[1] < 2 && code >= 1 && code <= 5;
          // The conditional binds more loosely than ||, so this expects 2 when either the format
          // is 4 or the row is single, and 0 otherwise.
          EXPECT_EQ(code == 4 || singleRow ? 2 : 0, LImageBufferFlipInPlace(mode, src.buffer));
          src.ExpectPaddingKept();
        }
}

// Runs every pair of the eight sizes, growing and shrinking and also equal, through the smooth,
// nearest and drawing resizes.
TEST(OpsFuzz, ResizesBetweenAwkwardSizes) {
  std::mt19937 rng(13);
  for (const auto& from : kSizes)
    for (const auto& to : kSizes)
      for (int pad : {0, 6}) {
        for (int code : {0, 1, 2, 3, 4, 5}) {
          SCOPED_TRACE(::testing::Message() << code << " " << from[0] << "x" << from[1] << " -> " << to[0] << "x"
                                            << to[1] << " pad " << pad);
          Image src(code, from[0], from[1], pad, rng);
          Image dst(code, to[0], to[1], pad, rng);
          const int status = LImageResizeByFormat(dst.buffer, src.buffer, LGetReciprocal255Table());
          // The smooth resize refuses pictures with a side of 1 pixel.
          const bool sides = from[0] > 1 && from[1] > 1 && to[0] > 1 && to[1] > 1;
          EXPECT_EQ(status, sides ? 0 : 2);
          // The padding is compared after a refusal too, so a call that returns 2 must not have
          // written there either.
          dst.ExpectPaddingKept();
          Image near(code, to[0], to[1], pad, rng);
          // The source rectangle starts between -2 and 2 and is from 1 pixel smaller to 3 pixels
          // larger than the picture. A side of 1 can therefore become 0, and the check accepts
          // success as well as status 2.
          LImageResizeRect rect;
          rect.x = double(int(rng() % 5)) - 2;
          rect.y = double(int(rng() % 5)) - 2;
          rect.width = from[0] + double(int(rng() % 5)) - 1;
          rect.height = from[1] + double(int(rng() % 5)) - 1;
          LProcessInterfaceVoid job;
          const int nearStatus = LImageResizeNearestByFormat(near.buffer, src.buffer, rect, &job);
          EXPECT_TRUE(nearStatus == 0 || nearStatus == 2);
          near.ExpectPaddingKept();
          Image smooth(code, to[0], to[1], pad, rng);
          LImageBufferScaleIntoSmooth(smooth.buffer, src.buffer);
          smooth.ExpectPaddingKept();
          // The drawing-context path, rows of any length included.
          Image drawn(code, to[0], to[1], pad, rng);
          EXPECT_TRUE(LImageBufferScaleInto(drawn.buffer, src.buffer));
          drawn.ExpectPaddingKept();
        }
        for (int code : {9, 10}) {
          SCOPED_TRACE(::testing::Message() << code << " " << from[0] << "x" << from[1] << " -> " << to[0] << "x"
                                            << to[1] << " pad " << pad);
          Image src(code, from[0], from[1], pad, rng);
          Image dst(code, to[0], to[1], pad, rng);
          LImageResizeI420(LGetReciprocal255Table(), dst.buffer, src.buffer);
          dst.ExpectPaddingKept();
          // The I420 scalers (libswscale, else the resize above).
          Image bilinear(code, to[0], to[1], pad, rng);
          // The outcome of this call and of the smooth one below is not examined, so only a crash
          // or a sanitizer report can make them fail.
          LImageBufferScaleInto(bilinear.buffer, src.buffer);
          Image bicubic(code, to[0], to[1], pad, rng);
          LImageBufferScaleIntoSmooth(bicubic.buffer, src.buffer);
        }
      }
}

TEST(OpsFuzz, RectangleCopiesWithRectanglesOnTheEdges) {
  std::mt19937 rng(14);
  // Counts accepted copies, to prove at the end that the test did not consist mainly of refusals.
  int copied = 0;
  for (const auto& size : kSizes)
    for (int from = 0; from <= 6; from++)
      for (int to = 0; to <= 6; to++)
        for (int pad : {0, 2}) {
          SCOPED_TRACE(::testing::Message()
                       << from << " -> " << to << " " << size[0] << "x" << size[1] << " pad " << pad);
          Image src(from, size[0], size[1], pad, rng);
          // The destination is shaped differently from the source, 10 x 17 for a 17 x 9 picture,
          // so code that takes one image's sides for the other's goes out of bounds.
          Image dst(to, size[1] + 1, size[0], pad, rng);
          // Rectangles of one size, each inside its picture or reaching out of it.
          // Mostly inside, one in four reaching out.
          LRectangle srcRect = RandomRect(rng, size[0], size[1]);
          // Replaces the rectangle by one wholly inside, at least one pixel large. With a width of
          // 3 and l = 2 the remainder is taken modulo 1, so the right edge is 3, exactly the
          // border.
          if (rng() % 4 != 0) {
            const int l = int(rng() % uint32_t(size[0])), t = int(rng() % uint32_t(size[1]));
            srcRect = LRectangle(l, t, l + 1 + int(rng() % uint32_t(size[0] - l)),
                                 t + 1 + int(rng() % uint32_t(size[1] - t)));
          }
          const int w = srcRect.right - srcRect.left, h = srcRect.bottom - srcRect.top;
          // The first draw may start one pixel before the destination or run past its far side.
          int dx = int(rng() % uint32_t(size[1] + 4)) - 1, dy = int(rng() % uint32_t(size[0] + 3)) - 1;
          // When the rectangle fits, three draws in four move it inside. The size test also keeps
          // both divisors below at 1 or more: with w = size[1] + 1 the only choice is dx = 0.
          if (rng() % 4 != 0 && w <= size[1] + 1 && h <= size[0]) {
            dx = int(rng() % uint32_t(size[1] + 2 - w));
            dy = int(rng() % uint32_t(size[0] + 1 - h));
          }
          const LRectangle dstRect(dx, dy, dx + w, dy + h);
          // The expected verdict is worked out from the edges alone. One edge outside either
          // picture must make the copy refuse with 2; it is not allowed to clip.
          const bool inside = srcRect.left >= 0 && srcRect.top >= 0 && srcRect.right <= size[0] &&
                              srcRect.bottom <= size[1] && dstRect.left >= 0 && dstRect.top >= 0 &&
                              dstRect.right <= size[1] + 1 && dstRect.bottom <= size[0];
          LProcessInterfaceVoid job;
          const int status = LImageCopyRectConverted(&job, dst.buffer, src.buffer, dstRect, srcRect);
          EXPECT_EQ(status, inside ? 0 : 2);
          copied += status == 0;
          dst.ExpectPaddingKept();
        }
  // There are 8 x 7 x 7 x 2 = 784 combinations, and more than 200 must have been copied.
  EXPECT_GT(copied, 200);
}

TEST(OpsFuzz, FeatherAndCentredBlendAtSmallSizes) {
  std::mt19937 rng(15);
  for (const auto& size : kSizes)
    for (int pad : {0, 4}) {
      // Radius 40 is larger than the longest side in kSizes, 33, so the feather then reaches
      // across the whole picture.
      for (uint64_t radius : {0, 1, 2, 5, 40}) {
        SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << " pad " << pad << " r " << radius);
        Image src(0, size[0], size[1], pad, rng);
        Image dst(0, size[0], size[1], pad, rng);
        LAlphaFeather feather;
        feather.Init(radius);
        EXPECT_EQ(0, LAlphaFeatherImage(feather, dst.buffer, src.buffer));
        dst.ExpectPaddingKept();
      }
      for (const auto& over : kSizes) {
        // Only overlays that fit in both directions are blended. The 1 x 1 overlay fits every
        // base, so no size is left without a blend.
        if (over[0] > size[0] || over[1] > size[1]) continue;
        Image base(0, size[0], size[1], pad, rng);
        Image overlay(0, over[0], over[1], pad, rng);
        EXPECT_TRUE(LImageBlendCentered(base.buffer, overlay.buffer));
        base.ExpectPaddingKept();
      }
    }
}
