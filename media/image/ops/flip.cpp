/*
 * Turns each flip request into row copies, reversals and exchanges chosen by the image's pixel
 * layout. LImageFlip checks validity and equal layout first, and the routines behind it rely on
 * that, because they take width and height from the source alone. Given the same object twice,
 * they hand over to their in-place forms, which exchange rows instead of copying them. Only the
 * packed routines try the GPU hook, and they go on to the CPU rows when it declines.
 */
#include "media/image/ops/flip.h"

#include <cstring>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/image/ops/pixel_rows.h"

namespace {

// Zero doubles as the answer for a code that is not packed, so callers test it before they use it
// as a size.
int PackedBytes(int code) {
  static const int kBytes[6] = {4, 3, 2, 2, 2, 4};
  return code >= 0 && code <= 5 ? kBytes[code] : 0;
}

struct Rows {
  uint8_t* data = nullptr;
  int64_t stride = 0;
};

// Plane rows of an image (0 luma or packed, 1 U, 2 V) for writing.
bool PlaneRows(LImageBuffer& image, int plane, Rows& rows) {
  uint64_t step = 0;
  if (plane == 0) {
    LImageBuffer::RowIterator it(image);
    rows.data = it.GetRow();
    step = it.GetStep();
  } else if (plane == 1) {
    LImageBuffer::PlaneURowIterator it(image);
    rows.data = it.GetRow();
    step = it.GetStep();
  } else {
    LImageBuffer::PlaneVRowIterator it(image);
    rows.data = it.GetRow();
    step = it.GetStep();
  }
  // The stride is kept signed so that it can be multiplied by signed 64-bit row numbers.
  rows.stride = static_cast<int64_t>(step);
  return rows.data != nullptr && step != 0;
}

// The reading counterpart of PlaneRows. The U and V iterators also accept a const image, so only
// plane 0 needs a different iterator type here.
bool ConstPlaneRows(const LImageBuffer& image, int plane, const uint8_t*& data, int64_t& stride) {
  uint64_t step = 0;
  if (plane == 0) {
    LImageBuffer::ConstRowIterator it(image);
    data = it.GetRow();
    step = it.GetStep();
  } else if (plane == 1) {
    LImageBuffer::PlaneURowIterator it(image);
    data = it.GetRow();
    step = it.GetStep();
  } else {
    LImageBuffer::PlaneVRowIterator it(image);
    data = it.GetRow();
    step = it.GetStep();
  }
  stride = static_cast<int64_t>(step);
  return data != nullptr && step != 0;
}

// Rows of width x height units of n bytes, flipped from src into dst.
void FlipRows(uint32_t mode, uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, int width,
              int height, int n) {
  const size_t bytes = static_cast<size_t>(width) * n;
  for (int64_t i = 0; i < height; i++) {
    const uint8_t* s = src + i * srcStride;
    // With a vertical flip of height 3, source row 0 goes to row 2, row 1 stays and row 2 goes to
    // row 0. The source must not share memory with the destination, or rows would be overwritten
    // before they are read.
    uint8_t* d = dst + (mode & kImageFlipVertical ? (height - 1 - i) : i) * dstStride;
    if (mode & kImageFlipHorizontal)
      LReverseRow(d, s, width, n);
    else
      memcpy(d, s, bytes);
  }
}

// The same in place.
void FlipRowsInPlace(uint32_t mode, uint8_t* rows, int64_t stride, int width, int height, int n) {
  // Mode must be 1, 2 or 3. The tests below compare for equality, so 0 would end in the reversed
  // exchange and turn the image.
  const int64_t bytes = static_cast<int64_t>(width) * n;
  if (mode == kImageFlipHorizontal) {
    for (int64_t i = 0; i < height; i++) LReverseRowInPlace(rows + i * stride, width, n);
    return;
  }
  // Stopping at half the height keeps a pair from being exchanged twice, which would restore it.
  // Height 5 exchanges rows 0 and 4, then 1 and 3.
  for (int64_t i = 0; i < height / 2; i++) {
    uint8_t* a = rows + i * stride;
    uint8_t* b = rows + (height - 1 - i) * stride;
    if (mode == kImageFlipVertical)
      LSwapRows(a, b, bytes);
    else
      LSwapReversedRows(a, b, width, n);
  }
  // The middle row of an odd height has no partner. A vertical flip leaves it alone, but a half
  // turn must still reverse it: for height 5 that is row 2.
  if (mode == kImageFlipBoth && height % 2)
    LReverseRowInPlace(rows + static_cast<int64_t>(height / 2) * stride, width, n);
}

// The product is taken in 64 bits so a large width cannot overflow it. Padding after the pixels is
// allowed.
bool RowsHold(int64_t stride, int width, int n) { return stride >= static_cast<int64_t>(width) * n; }

int PackedInPlace(uint32_t mode, LImageBuffer& image) {
  const int n = PackedBytes(image.GetPixelFormat());
  if (n == 0 || !image.IsValid()) return 2;
  if (mode > 3) return 2;
  if (mode == kImageFlipNone) return 0;
  // A false answer is no error here: the same image then goes through the checks and the CPU rows
  // below.
  if (image.IsOnGPU() && LImageFlipGPU(mode, image, image)) return 0;
  Rows rows;
  if (!PlaneRows(image, 0, rows) || !RowsHold(rows.stride, image.GetWidth(), n)) return 2;
  // The vertical routine of the formats other than B,G,R,A needs two rows to
  // exchange; a single row is refused (B,G,R,A has no such limit).
  if (mode == kImageFlipVertical && image.GetHeight() < 2 && image.GetPixelFormat() != 0) return 2;
  FlipRowsInPlace(mode, rows.data, rows.stride, image.GetWidth(), image.GetHeight(), n);
  return 0;
}

int PackedTwoImages(uint32_t mode, LImageBuffer& dst, const LImageBuffer& src) {
  // FlipRows cannot work on one buffer, so the same object takes the exchanging form.
  if (&dst == &src) return PackedInPlace(mode, dst);
  const int n = PackedBytes(src.GetPixelFormat());
  if (n == 0 || mode > 3) return 2;
  if (mode == kImageFlipNone) return LImageBufferCopyPixels(dst, src) ? 0 : 2;
  // One GPU-held image is enough to try the hook. If it declines, dst is allocated in the source's
  // format before its rows are requested, and the row checks below still decide whether the CPU
  // can go on.
  if (dst.IsOnGPU() || src.IsOnGPU()) {
    if (LImageFlipGPU(mode, dst, src)) return 0;
    const LImageFormat format = src.GetFormat();
    if (!dst.Allocate(format)) return 2;
  }
  const uint8_t* in = nullptr;
  int64_t inStride = 0;
  Rows out;
  if (!ConstPlaneRows(src, 0, in, inStride) || !PlaneRows(dst, 0, out)) return 2;
  if (!RowsHold(inStride, src.GetWidth(), n) || !RowsHold(out.stride, src.GetWidth(), n)) return 2;
  FlipRows(mode, out.data, out.stride, in, inStride, src.GetWidth(), src.GetHeight(), n);
  return 0;
}

int YUY2InPlace(uint32_t mode, LImageBuffer& image) {
  // A mode above 3 counts as nothing to do and gives 0, whereas the packed routines answer 2.
  if (mode == kImageFlipNone || mode > 3) return 0;
  Rows rows;
  if (!PlaneRows(image, 0, rows)) return 2;
  const int W = image.GetWidth(), H = image.GetHeight();
  // A macro pixel is 4 bytes for two pixels, so width 6 gives 3 of them and needs a stride of at
  // least 12 bytes.
  const int macro = W / 2;
  if (!RowsHold(rows.stride, macro, 4)) return 2;
  // Rows are exchanged over the full stride, padding included. Mirroring then works inside each
  // row, so the order of the two steps does not change the result.
  if ((mode & kImageFlipVertical) && H > 1)
    for (int64_t i = 0; i < H / 2; i++)
      LSwapRows(rows.data + i * rows.stride, rows.data + (H - 1 - i) * rows.stride, rows.stride);
  if (mode & kImageFlipHorizontal)
    for (int64_t i = 0; i < H; i++) LMirrorRowYUY2InPlace(rows.data + i * rows.stride, macro);
  return 0;
}

int YUY2TwoImages(uint32_t mode, LImageBuffer& dst, const LImageBuffer& src) {
  // Success without a copy: unlike the packed form, dst keeps its old pixels.
  if (mode == kImageFlipNone) return 0;
  if (&dst == &src) return YUY2InPlace(mode, dst);
  if (mode > 3) return 0;
  const uint8_t* in = nullptr;
  int64_t inStride = 0;
  Rows out;
  if (!ConstPlaneRows(src, 0, in, inStride) || !PlaneRows(dst, 0, out)) return 2;
  const int W = src.GetWidth(), H = src.GetHeight();
  const int macro = W / 2;
  // The smaller stride bounds the copy so that it stays inside both rows. Strides of 64 and 48
  // copy 48 bytes.
  const int64_t rowBytes = inStride < out.stride ? inStride : out.stride;
  if (!RowsHold(rowBytes, macro, 4)) return 2;
  for (int64_t i = 0; i < H; i++) {
    const uint8_t* s = in + i * inStride;
    uint8_t* d = out.data + (mode & kImageFlipVertical ? (H - 1 - i) : i) * out.stride;
    if (mode & kImageFlipHorizontal)
      LMirrorRowYUY2(d, s, macro);
    else
      memcpy(d, s, static_cast<size_t>(rowBytes));
  }
  return 0;
}

int I420InPlace(uint32_t mode, LImageBuffer& image) {
  if (mode == kImageFlipNone || mode > 3) return 0;
  const int W = image.GetWidth(), H = image.GetHeight();
  // Chroma sizes round up, so a 3 x 5 image has chroma planes of 2 x 3.
  const int cw = (W + 1) / 2, ch = (H + 1) / 2;
  Rows planes[3];
  // All three planes are checked before the first exchange, so a failure here leaves the image
  // unchanged.
  for (int p = 0; p < 3; p++)
    if (!PlaneRows(image, p, planes[p]) || !RowsHold(planes[p].stride, p == 0 ? W : cw, 1)) return 2;
  if (mode & kImageFlipVertical) {
    for (int64_t i = 0; i < H / 2; i++)
      LSwapRows(planes[0].data + i * planes[0].stride, planes[0].data + (H - 1 - i) * planes[0].stride, W);
    // (H + 1) / 4 equals half of ch, rounded down. For H = 5, ch is 3 and one exchange moves rows
    // 0 and 2.
    for (int p = 1; p < 3; p++)
      for (int64_t i = 0; i < (H + 1) / 4; i++)
        LSwapRows(planes[p].data + i * planes[p].stride, planes[p].data + (ch - 1 - i) * planes[p].stride, cw);
  }
  if (mode & kImageFlipHorizontal) {
    for (int64_t i = 0; i < H; i++) LReverseRowInPlace(planes[0].data + i * planes[0].stride, W, 1);
    for (int p = 1; p < 3; p++)
      for (int64_t i = 0; i < ch; i++) LReverseRowInPlace(planes[p].data + i * planes[p].stride, cw, 1);
  }
  return 0;
}

int I420TwoImages(uint32_t mode, LImageBuffer& dst, const LImageBuffer& src) {
  if (mode == kImageFlipNone) return 0;
  if (&dst == &src) return I420InPlace(mode, dst);
  if (mode > 3) return 0;
  const int W = src.GetWidth(), H = src.GetHeight();
  const int cw = (W + 1) / 2, ch = (H + 1) / 2;
  // Mode 3 also runs this part before it ends in 2, so that status does not mean dst is untouched.
  // Planes are checked one at a time, just before each is written.
  if (mode & kImageFlipVertical) {
    for (int p = 0; p < 3; p++) {
      const uint8_t* in = nullptr;
      int64_t inStride = 0;
      Rows out;
      const int width = p == 0 ? W : cw, height = p == 0 ? H : ch;
      if (!ConstPlaneRows(src, p, in, inStride) || !PlaneRows(dst, p, out) || !RowsHold(inStride, width, 1) ||
          !RowsHold(out.stride, width, 1))
        return 2;
      FlipRows(kImageFlipVertical, out.data, out.stride, in, inStride, width, height, 1);
    }
  }
  // A horizontal mirror between two different I420 images is not offered.
  if (mode & kImageFlipHorizontal) return 2;
  return 0;
}

bool SameLayout(const LImageBuffer& a, const LImageBuffer& b) {
  // Codes must match exactly: 9 into 10 is refused although both use the I420 routine.
  return a.GetPixelFormat() == b.GetPixelFormat() && a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

}  // namespace

int LImageFlipJob(uint32_t mode, LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src) {
  // A null job means the flip cannot be stopped. The question is asked once, so a flip that has
  // begun runs to its end.
  if (job && job->IsToStop()) return 1;
  return LImageFlip(mode, dst, src);
}

int LImageFlip(uint32_t mode, LImageBuffer& dst, const LImageBuffer& src) {
  if (!dst.IsValid() || !src.IsValid()) return 2;
  // The routines write the source's size in the source's layout.
  if (!SameLayout(dst, src)) return 2;
  const int code = src.GetPixelFormat();
  // Code 4 is served here even when dst is src, because PackedTwoImages calls the packed in-place
  // form directly.
  if (code >= 0 && code <= 5) return PackedTwoImages(mode, dst, src);
  if (code == 8) return YUY2TwoImages(mode, dst, src);
  if (code == 9 || code == 10) return I420TwoImages(mode, dst, src);
  return 2;
}

int LImageBufferFlipInPlace(uint32_t mode, LImageBuffer& image) {
  if (!image.IsValid()) return 2;
  switch (image.GetPixelFormat()) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
      return PackedInPlace(mode, image);
    case 8:
      return YUY2InPlace(mode, image);
    case 9:
    case 10:
      return I420InPlace(mode, image);
    default:
      return 2;
  }
}

int LImageFlipPackedInPlace(uint32_t mode, LImageBuffer& image) { return PackedInPlace(mode, image); }
