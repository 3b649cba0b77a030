/*
 * Scales, crops, copies, flattens and draws image buffers. A scaling call first settles the target
 * size, then allocates the destination in the source's pixel format and hands the pixels to a
 * nearest or a smooth resampler. Scaling a rectangle first cuts it out into a buffer of its own
 * through LImageBufferCopyRect. The int results are 0 for done, 1 for stopped and 2 for failed,
 * while the bool ones are true on success.
 */
#include "codecs/image/image_scale.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "codecs/image/image_system.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/copy_rect_convert.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/resample_steps.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/image/pixel_walker.h"

namespace {

// Bytes per pixel for pixel formats 0 to 7. The 0 for other formats would make a copy do nothing,
// but LImageBufferCopyRect rejects those formats before asking.
int SamePixelBytes(int format) {
  switch (format) {
    case 0: case 5: case 7: return 4;
    case 1: case 6: return 3;
    case 2: case 3: case 4: return 2;
    default: return 0;
  }
}

// Allocate is told only the pixel format and size, so resolution and pixel aspect have to be
// carried over separately once the destination exists.
void CopyLayoutFacts(LImageBuffer& destination, const LImageBuffer& source) {
  destination.SetHorizontalResolution(source.GetHorizontalResolution());
  destination.SetVerticalResolution(source.GetVerticalResolution());
  destination.SetPixelAspect(source.GetPixelAspect());
}

// The size to scale to; false when it is below 1 in either direction.
bool TargetSize(int w, int h, int width, int height, bool keepAspect, bool round,
                int& outW, int& outH) {
  outW = width;
  outH = height;
  // Replaces the requested size; without keepAspect the picture is stretched to exactly width x
  // height.
  if (keepAspect) LImageFitSize(w, h, width, height, round, outW, outH);
  return outW >= 1 && outH >= 1;
}

int Nearest(LProcessInterface* job, LImageBuffer& destination, const LImageBuffer& source) {
  LImageResizeRect rect;
  rect.width = source.GetWidth();
  rect.height = source.GetHeight();
  return LImageResizeNearestByFormat(destination, source, rect, job);
}

}  // namespace

void LImageBufferAllocate(LImageBuffer& image, int width, int height, int pixelFormat) {
  image.Allocate(LImageFormat(pixelFormat, width, height));
}

// The smaller of the two ratios sets the scale: 400 x 300 into 100 x 100 uses 0.25 and gives 100 x
// 75. With round the sides go to the nearest pixel, otherwise they are cut: 3 x 2 into 100 x 100
// gives a height of 67 or 66.
void LImageFitSize(int w, int h, int W, int H, bool round, int& outW, int& outH) {
  // Guards the divisions below; the 0 x 0 answer makes TargetSize report failure.
  if (w < 1 || h < 1) {
    outW = outH = 0;
    return;
  }
  const double s = std::min(double(W) / w, double(H) / h);
  outW = int(w * s + (round ? 0.5 : 0.0));
  if (outW == 0) {
    outH = h / w;
    outW = 1;
    return;
  }
  outH = int(s * h + (round ? 0.5 : 0.0));
  if (outH == 0) {
    outH = 1;
    outW = w / h;
  }
}

bool LImageBufferScale(const LImageBuffer& source, LImageBuffer& destination, int width, int height, bool keepAspect,
                       int method) {
  int W, H;
  if (!TargetSize(source.GetWidth(), source.GetHeight(), width, height, keepAspect, true, W, H)) {
    destination.Reset();
    return false;
  }
  if (!source.IsValid() || !destination.Allocate(LImageFormat(source.GetPixelFormat(), W, H))) return false;
  CopyLayoutFacts(destination, source);
  // Only the nearest method is singled out here, so any other value means smooth.
  // LImageBufferScaleRect does the reverse and takes any value but smooth as nearest.
  if (method == kLImageScaleNearest) {
    if (source.GetPixelFormat() <= 5) return Nearest(nullptr, destination, source) == 0;
    return true;  // other formats keep the destination's first content
  }
  // Format 0 has a scaler of its own that is tried first; when it declines, the general resampler
  // does the work.
  if (source.GetPixelFormat() == 0 && LImageBufferScaleInto(destination, source)) return true;
  return LImageResizeByFormat(destination, source, LGetReciprocal255Table()) == 0;
}

int LImageBufferScale(LProcessInterface& job, const LImageBuffer& source, LImageBuffer& destination, int width,
                      int height, bool keepAspect, int method) {
  // A stop is noticed only before the scaling starts, since the call below gets no job.
  if (job.IsToStop()) return 1;
  LImageBufferScale(source, destination, width, height, keepAspect, method);
  return destination.IsValid() ? 0 : 2;
}

int LImageBufferScaleRect(LProcessInterface& job, const LImageBuffer& source, LImageBuffer& destination, int x, int y,
                          int w, int h, int width, int height, bool keepAspect, int method) {
  int W, H;
  // Sizes are cut here, not rounded as in LImageBufferScale, so the same request can come out one
  // pixel smaller.
  if (!TargetSize(w, h, width, height, keepAspect, false, W, H)) {
    destination.Reset();
    // A target size below 1 counts as done, with an emptied destination.
    return 0;
  }
  const bool allocated = source.IsValid() && destination.Allocate(LImageFormat(source.GetPixelFormat(), W, H));
  // Asked before the allocation result is looked at, so a stop returns 1 even when the allocation
  // failed as well.
  if (job.IsToStop()) return 1;
  if (!allocated) return 2;
  CopyLayoutFacts(destination, source);
  LImageBuffer part;
  if (!part.Allocate(LImageFormat(source.GetPixelFormat(), w, h))) return 2;
  // Working on a cut-out keeps pixels outside the rectangle from blending into its edges. The copy
  // clips to the source and still returns 0, so the rectangle should lie inside the source for
  // part to be filled completely.
  if (LImageBufferCopyRect(source, part, 0, 0, x, y, w, h) != 0) return 2;
  if (method == kLImageScaleSmooth) {
    if (job.IsToStop()) return 1;
    // Smooth scaling covers formats 0 to 5; others return 2.
    const int r = source.GetPixelFormat() <= 5 ? LImageResizeByFormat(destination, part, LGetReciprocal255Table()) : 2;
    job.SetProgress(1.0);
    return r;
  }
  return Nearest(&job, destination, part);
}

int LImageBufferScaleRect(const LImageBuffer& source, LImageBuffer& destination, int x, int y, int w, int h,
                          int width, int height, bool keepAspect, int method) {
  LProcessInterfaceVoid job;
  return LImageBufferScaleRect(job, source, destination, x, y, w, h, width, height, keepAspect, method);
}

int LImageBufferCopyRect(const LImageBuffer& source, LImageBuffer& destination, int dstX, int dstY, int srcX,
                         int srcY, int width, int height) {
  if (!source.IsValid() || !destination.IsValid()) return 2;
  const int sf = source.GetPixelFormat(), df = destination.GetPixelFormat();
  if (sf < 0 || sf > 7 || df < 0 || df > 7) return 2;
  // Clip the source rectangle to the source, moving the destination with it.
  int64_t sx0 = srcX, sy0 = srcY, sx1 = int64_t(srcX) + width, sy1 = int64_t(srcY) + height;
  // A rectangle wholly outside the source leaves nothing to copy, which is success. The sums are
  // 64-bit so that srcX + width can't overflow.
  if (sx1 <= 0 || sy1 <= 0 || sx0 >= source.GetWidth() || sy0 >= source.GetHeight()) return 0;
  // Pixels cut off at the left or top move the destination by the same amount. With srcX -3, width
  // 8, dstX 1 and a destination 6 wide, the source range becomes 0 to 5, dx0 becomes 4, and the
  // width below is min(5, 6 - 4) = 2.
  int64_t dx0 = dstX + (std::max<int64_t>(sx0, 0) - sx0), dy0 = dstY + (std::max<int64_t>(sy0, 0) - sy0);
  sx0 = std::max<int64_t>(sx0, 0);
  sy0 = std::max<int64_t>(sy0, 0);
  sx1 = std::min<int64_t>(sx1, source.GetWidth());
  sy1 = std::min<int64_t>(sy1, source.GetHeight());
  // Then the destination rectangle to the destination.
  const int64_t shiftX = std::max<int64_t>(0, -dx0), shiftY = std::max<int64_t>(0, -dy0);
  // A negative destination start skips as many source pixels, so what remains still lands in its
  // proper place.
  sx0 += shiftX;
  sy0 += shiftY;
  dx0 += shiftX;
  dy0 += shiftY;
  const int64_t w = std::min(sx1 - sx0, int64_t(destination.GetWidth()) - dx0);
  const int64_t h = std::min(sy1 - sy0, int64_t(destination.GetHeight()) - dy0);
  if (w <= 0 || h <= 0) return 0;
  const uint8_t* src = source.GetData();
  uint8_t* dst = destination.GetWritableData();
  if (!src || !dst) return 2;
  if (sf == df) {
    const int bpp = SamePixelBytes(sf);
    // Goes row by row because the strides may differ. The two areas must not overlap, as memcpy
    // requires.
    for (int64_t row = 0; row < h; row++)
      memcpy(dst + uint64_t(dy0 + row) * destination.GetStride() + uint64_t(dx0) * bpp,
             src + uint64_t(sy0 + row) * source.GetStride() + uint64_t(sx0) * bpp, uint64_t(w) * bpp);
    return 0;
  }
  // Format 7 can be copied only to itself; there is no conversion from or to it.
  if (sf == 7 || df == 7) return 2;
  const LRectangle dstRect(int32_t(dx0), int32_t(dy0), int32_t(dx0 + w), int32_t(dy0 + h));
  const LRectangle srcRect(int32_t(sx0), int32_t(sy0), int32_t(sx0 + w), int32_t(sy0 + h));
  LProcessInterfaceVoid job;
  return LImageCopyRectConverted(&job, destination, source, dstRect, srcRect) == 0 ? 0 : 2;
}

bool LImageBufferFlattenAlpha(const LImageBuffer& source, LImageBuffer& destination, uint32_t background) {
  if (!source.IsValid() || !destination.Allocate(LImageFormat(0, source.GetWidth(), source.GetHeight()))) return false;
  CopyLayoutFacts(destination, source);
  LImagePixelWalker walker;
  if (!walker.Attach(source, 0)) return false;
  const int bg[3] = {int(background & 255), int(background >> 8 & 255), int(background >> 16 & 255)};
  for (int y = 0; y < source.GetHeight(); y++) {
    uint8_t* p = destination.GetWritableData() + uint64_t(y) * destination.GetStride();
    for (int x = 0; x < source.GetWidth(); x++, p += 4) {
      // The walker is never repositioned at a row's start, so it must be advanced exactly once per
      // pixel to stay in step with the destination.
      const uint32_t v = walker.ReadPixel();
      walker.Advance();
      const int a = int(v >> 24);
      for (int k = 0; k < 3; k++) {
        const int c = int(v >> (8 * k) & 255);
        // The background 0xFFFFFFFF isn't blended as white but means keep the colour and drop the
        // alpha. Otherwise a * 257 stretches 255 to 65535, and the added 255 makes full alpha
        // exact: a difference of 255 gives 255 * 65536, where it would come out as 254 without it.
        // With c 200, bg 100 and a 128 the result is 150.
        p[k] = background == 0xFFFFFFFFu ? uint8_t(c) : uint8_t(bg[k] + (((c - bg[k]) * a * 257 + 255) >> 16));
      }
      p[3] = 255;
    }
  }
  return true;
}

void LImageBufferDrawAt(QPainter& painter, const LImageBuffer& image, int x, int y, float opacity) {
  // Declared outside the branch because source may point to it until the drawing is done.
  LImageBuffer bgra;
  const LImageBuffer* source = &image;
  if (image.GetPixelFormat() != 0) {
    if (!bgra.Allocate(LImageFormat(0, image.GetWidth(), image.GetHeight())) || !bgra.ConvertFrom(image)) return;
    source = &bgra;
  }
  const uint8_t* data = source->GetData();
  if (!data) return;
  // QImage only wraps this memory and doesn't copy it, so the buffer must outlive the view. ARGB32
  // takes the colours as not premultiplied by alpha.
  const QImage view(data, source->GetWidth(), source->GetHeight(), qsizetype(source->GetStride()),
                    QImage::Format_ARGB32);
  const qreal before = painter.opacity();
  // Multiplies with the painter's own opacity, so a fade already set by the caller still applies;
  // the old value is put back afterwards.
  painter.setOpacity(before * opacity);
  painter.drawImage(QPoint(x, y), view);
  painter.setOpacity(before);
}
