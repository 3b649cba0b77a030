/*
 * Turns a pair of run-time layout codes into one compiled copy loop and runs it on a checked
 * rectangle. The image-level functions meet in Member, which validates both images, both
 * rectangles and their strides and reduces them to raw row pointers; LCopyRectPixels then picks
 * the loop and supplies a job when the caller has none. The loops ask that job whether to stop and
 * take their timing from Clock, whose source is a process-wide setting.
 */
#include "media/image/ops/copy_rect_convert.h"

#include <atomic>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/copy_convert_pixels.h"

namespace {

// Null means the monotonic clock. The atomic lets the pointer be swapped while copies run on other
// threads; relaxed order is enough for the pointer itself but publishes no other data.
std::atomic<uint32_t (*)()> g_clock{nullptr};

uint32_t Clock() {
  uint32_t (*tick)() = g_clock.load(std::memory_order_relaxed);
  return tick ? tick() : LCopyConvert::TickMicro();
}

using LoopFn = int (*)(LProcessInterface*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);

// Gives each layout pair the one signature of LoopFn, so that the selectors can return it as a
// plain pointer; the lambda hides the job from CopyRows.
template <int Src, int Dst>
int Loop(LProcessInterface* job, uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, int width,
         int height) {
  return LCopyConvert::CopyRows<Src, Dst>(
      dst, dstStride, src, srcStride, width, height, [job] { return job->IsToStop(); }, Clock);
}

template <int Src>
LoopFn LoopFor(int dstCode) {
  switch (dstCode) {
    case 0:
      return Loop<Src, 0>;
    case 1:
      return Loop<Src, 1>;
    case 2:
      return Loop<Src, 2>;
    case 3:
      return Loop<Src, 3>;
    case 4:
      return Loop<Src, 4>;
    case 5:
      return Loop<Src, 5>;
    case 6:
      return Loop<Src, 6>;
    default:
      return nullptr;
  }
}

// Two nested switches turn the codes into template arguments, source first: codes 2 and 0 give the
// Loop with Src 2 and Dst 0. A code outside 0..6 on either side yields null, which LCopyRectPixels
// reports as 2.
LoopFn Select(int srcCode, int dstCode) {
  switch (srcCode) {
    case 0:
      return LoopFor<0>(dstCode);
    case 1:
      return LoopFor<1>(dstCode);
    case 2:
      return LoopFor<2>(dstCode);
    case 3:
      return LoopFor<3>(dstCode);
    case 4:
      return LoopFor<4>(dstCode);
    case 5:
      return LoopFor<5>(dstCode);
    case 6:
      return LoopFor<6>(dstCode);
    default:
      return nullptr;
  }
}

// Rows of a rectangle that lies inside the image; false otherwise.
bool RectRows(int64_t width, int64_t height, uint64_t stride, int bytesPerPixel, const LRectangle& r, int64_t& offset) {
  // Edges are half-open, so right may equal width, while an empty or reversed rectangle is
  // refused.
  if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > width || r.bottom > height)
    return false;
  if (stride < static_cast<uint64_t>(width) * bytesPerPixel) return false;
  // Byte offset of the top-left pixel: left 2, top 1, stride 28 and 4 bytes per pixel give 28 + 8
  // = 36. Widening before the multiplication keeps large images from overflowing int.
  offset = static_cast<int64_t>(r.top) * static_cast<int64_t>(stride) + static_cast<int64_t>(r.left) * bytesPerPixel;
  return true;
}

int Member(int code, LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src, const LRectangle& dstRect,
           const LRectangle& srcRect) {
  // The loop reads pixels in the layout of code, so a source of another layout has to be turned
  // away here.
  if (!dst.IsValid() || !src.IsValid() || src.GetPixelFormat() != code) return 2;
  const int dstCode = dst.GetPixelFormat();
  if (dstCode < 0 || dstCode > 6) return 2;
  // The two rectangles are of one size (the caller clips them).
  if (dstRect.GetWidth() != srcRect.GetWidth() || dstRect.GetHeight() != srcRect.GetHeight()) return 2;
  const LRectangle& copy = dstRect;
  LImageBuffer::ConstRowIterator in(src);
  LImageBuffer::RowIterator out(dst);
  if (!in.IsValid() || !out.IsValid()) return 2;
  int64_t inOffset = 0, outOffset = 0;
  if (!RectRows(src.GetWidth(), src.GetHeight(), in.GetStep(), LCopyConvert::BytesPerPixel(code), srcRect, inOffset) ||
      !RectRows(dst.GetWidth(), dst.GetHeight(), out.GetStep(), LCopyConvert::BytesPerPixel(dstCode), copy, outOffset))
    return 2;
  return LCopyRectPixels(code, dstCode, job, out.GetRow() + outOffset, static_cast<int64_t>(out.GetStep()),
                         in.GetRow() + inOffset, static_cast<int64_t>(in.GetStep()), srcRect.GetWidth(),
                         srcRect.GetHeight());
}

}  // namespace

void LCopyRectSetClock(uint32_t (*tick)()) { g_clock.store(tick, std::memory_order_relaxed); }

int LCopyRectPixels(int srcCode, int dstCode, LProcessInterface* job, uint8_t* dst, int64_t dstStride,
                    const uint8_t* src, int64_t srcStride, int width, int height) {
  LoopFn loop = Select(srcCode, dstCode);
  // CopyRows converts the first row before it looks at height, so a zero height has to stop here.
  if (!loop || !dst || !src || width <= 0 || height <= 0) return 2;
  // Takes the place of a null job, since the loop calls IsToStop without testing the pointer; it
  // lives until the loop returns.
  LProcessInterfaceVoid quiet;
  return loop(job ? job : &quiet, dst, dstStride, src, srcStride, width, height);
}

int LImageCopyRectConvertedBGRA(LProcessInterface* j, LImageBuffer& d, const LImageBuffer& s, const LRectangle& dr,
                                const LRectangle& sr) {
  return Member(0, j, d, s, dr, sr);
}
int LImageCopyRectConvertedRGBA(LProcessInterface* j, LImageBuffer& d, const LImageBuffer& s, const LRectangle& dr,
                                const LRectangle& sr) {
  return Member(5, j, d, s, dr, sr);
}
int LImageCopyRectConvertedBGR(LProcessInterface* j, LImageBuffer& d, const LImageBuffer& s, const LRectangle& dr,
                               const LRectangle& sr) {
  return Member(1, j, d, s, dr, sr);
}
int LImageCopyRectConvertedRGB(LProcessInterface* j, LImageBuffer& d, const LImageBuffer& s, const LRectangle& dr,
                               const LRectangle& sr) {
  return Member(6, j, d, s, dr, sr);
}
int LImageCopyRectConvertedRGB565(LProcessInterface* j, LImageBuffer& d, const LImageBuffer& s, const LRectangle& dr,
                                  const LRectangle& sr) {
  return Member(2, j, d, s, dr, sr);
}
int LImageCopyRectConvertedRGB555(LProcessInterface* j, LImageBuffer& d, const LImageBuffer& s, const LRectangle& dr,
                                  const LRectangle& sr) {
  return Member(4, j, d, s, dr, sr);
}
int LImageCopyRectConvertedARGB1555(LProcessInterface* j, LImageBuffer& d, const LImageBuffer& s, const LRectangle& dr,
                                    const LRectangle& sr) {
  return Member(3, j, d, s, dr, sr);
}

int LImageCopyRectConverted(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src,
                            const LRectangle& dstRect, const LRectangle& srcRect) {
  const int code = src.GetPixelFormat();
  // Member compares the source with this very code and range-checks the destination's alone, so
  // the source's range is tested here.
  if (code < 0 || code > 6) return 2;
  return Member(code, job, dst, src, dstRect, srcRect);
}
