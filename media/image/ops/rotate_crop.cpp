/*
 * Produces a crop of a picture turned by a multiple of 90 degrees without building the whole
 * turned picture. The packed and planar entry points check formats, normalise the angle, blank the
 * destination when the crop misses the picture, and otherwise reach LRotateCropRows once per
 * plane. That function clips the crop to the turned source, fills the margins, and expresses the
 * turn as a start address and two byte steps for LGatherBlock. A GPU hook may take over the work
 * first; if it declines, the CPU path runs.
 */
#include "media/image/ops/rotate_crop.h"

#include <algorithm>
#include <cstring>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/image/ops/pixel_rows.h"

int32_t LNormalizeAngle(int32_t angle) {
  // The remainder takes the sign of the dividend, so -90 stays -90 and becomes 270 here, while 450
  // gives 90.
  int32_t r = angle % 360;
  if (r < 0) r += 360;
  return r;
}

void LNormalizeRectangle(LRectangle& r) { r.Normalize(); }

namespace {

void RotatedExtent(int32_t angle, int w, int h, int64_t& rw, int64_t& rh) {
  if (angle == 90 || angle == 270) {
    rw = h;
    rh = w;
  } else {
    rw = w;
    rh = h;
  }
}

// Testing both edges on each side gives the same answer for a rectangle whose edges are swapped. A
// crop that merely touches the picture, such as left -10 and right 0, is not caught here;
// LRotateCropRows finds its block empty and fills everything.
bool WhollyOutside(const LRectangle& c, int64_t rw, int64_t rh) {
  return (c.left < 0 && c.right < 0) || (c.top < 0 && c.bottom < 0) || (c.left >= rw && c.right >= rw) ||
         (c.top >= rh && c.bottom >= rh);
}

// The destination may arrive with a format but no store; it is then allocated from that format.
// Callers do this before asking for row iterators or clearing.
bool EnsureStore(LImageBuffer& image) {
  if (image.GetStore()) return true;
  const LImageFormat format = image.GetFormat();
  return image.Allocate(format);
}

}  // namespace

void LRotateCropRows(uint8_t* dst, int64_t dstStride, int dstWidth, int dstHeight, const uint8_t* src,
                     int64_t srcStride, int srcWidth, int srcHeight, int32_t angle, int32_t left, int32_t top,
                     int bytesPerPixel, uint8_t fill) {
  if (dstWidth <= 0 || dstHeight <= 0) return;
  const int n = bytesPerPixel;
  const size_t rowBytes = static_cast<size_t>(dstWidth) * n;
  const int64_t W = srcWidth, H = srcHeight;
  int64_t RW, RH;
  RotatedExtent(angle, srcWidth, srcHeight, RW, RH);
  // RotatedExtent treats an unlisted angle as unturned, so it has to be caught here; this is also
  // why the default case of the switch below can only be 270.
  const bool known = angle == 0 || angle == 90 || angle == 180 || angle == 270;
  // The copied block in rotated coordinates, clipped to the rotated source.
  const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(static_cast<int64_t>(left) + dstWidth, RW);
  // The sums are made in 64 bits so that a large crop offset cannot overflow. With left = -2,
  // width 8 and a turned width of 5, x runs from 0 to 5, the block starts at destination column 2,
  // and one column remains to its right.
  const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(static_cast<int64_t>(top) + dstHeight, RH);
  if (!known || x1 <= x0 || y1 <= y0 || !src) {
    for (int y = 0; y < dstHeight; y++) memset(dst + y * dstStride, fill, rowBytes);
    return;
  }
  const int rows = static_cast<int>(y1 - y0), cols = static_cast<int>(x1 - x0);
  const int64_t bx = x0 - left, by = y0 - top;  // block origin in the destination
  // Margins: rows above and below whole, columns left and right of the block.
  for (int64_t y = 0; y < dstHeight; y++) {
    uint8_t* d = dst + y * dstStride;
    // Only the margins are filled; the block itself is left for LGatherBlock. Bytes between the
    // end of a row and the next stride stay untouched.
    if (y < by || y >= by + rows)
      memset(d, fill, rowBytes);
    else {
      if (bx > 0) memset(d, fill, static_cast<size_t>(bx) * n);
      const int64_t after = dstWidth - (bx + cols);
      if (after > 0) memset(d + (bx + cols) * n, fill, static_cast<size_t>(after) * n);
    }
  }
  // Source address of rotated pixel (x0, y0) and the steps along a
  // destination row (colStep) and down a destination column (rowStep).
  int64_t sx, sy, rowStep, colStep;
  switch (angle) {
    case 0:
      sx = x0;
      sy = y0;
      rowStep = srcStride;
      colStep = n;
      break;
    case 90:
      // Turned pixel (0, 0) comes from the bottom left of the source. Moving right in the
      // destination climbs a source column, and moving down goes one pixel right in the source.
      sx = y0;
      sy = H - 1 - x0;
      rowStep = n;
      colStep = -srcStride;
      break;
    case 180:
      sx = W - 1 - x0;
      sy = H - 1 - y0;
      rowStep = -srcStride;
      colStep = -n;
      break;
    default:  // 270
      // Turned pixel (0, 0) comes from the top right; moving right in the destination descends a
      // source column.
      sx = W - 1 - y0;
      sy = x0;
      rowStep = -n;
      colStep = srcStride;
      break;
  }
  LGatherBlock(dst + by * dstStride + bx * n, dstStride, src + sy * srcStride + sx * n, rowStep, colStep, rows, cols,
               n);
}

bool LImageRotateCropGPU(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src) {
  // The source needs a valid store, but the destination only a valid format, so this can be called
  // before the destination is allocated. False, also returned when no hook is set, tells callers
  // to use the CPU.
  if (!src.IsValid() || !dst.IsFormatValid()) return false;
  const LImageOpsGPUHooks* hooks = LImageOpsGetGPUHooks();
  return hooks->rotateCrop && hooks->rotateCrop(rotation, dst, src);
}

int LImageRotateCropPacked(LImageBuffer& dst, const LImageBuffer& src, const LImageRotation& rotation,
                           int bytesPerPixel) {
  if (bytesPerPixel < 1 || bytesPerPixel > 4) return 0;
  if (!EnsureStore(dst)) return 0;
  const int32_t angle = LNormalizeAngle(rotation.angle);
  int64_t RW, RH;
  RotatedExtent(angle, src.GetWidth(), src.GetHeight(), RW, RH);
  // The crop is compared with the turned size, so a 90 degree turn of a 4 x 3 picture is tested
  // against 3 x 4.
  if (WhollyOutside(rotation.crop, RW, RH)) {
    dst.ClearToBlack();
    return 0;
  }
  LImageBuffer::ConstRowIterator in(src);
  LImageBuffer::RowIterator out(dst);
  if (!in.IsValid() || !out.IsValid()) return 0;
  // Rows must hold the pixels the widths promise.
  if (static_cast<uint64_t>(dst.GetWidth()) * bytesPerPixel > out.GetStep() ||
      static_cast<uint64_t>(src.GetWidth()) * bytesPerPixel > in.GetStep())
    return 0;
  LRotateCropRows(out.GetRow(), static_cast<int64_t>(out.GetStep()), dst.GetWidth(), dst.GetHeight(), in.GetRow(),
                  static_cast<int64_t>(in.GetStep()), src.GetWidth(), src.GetHeight(), angle, rotation.crop.left,
                  rotation.crop.top, bytesPerPixel, 0);
  return 0;
}

int LImageRotateCropBGRA(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src) {
  if (!dst.IsFormatValid() || !src.IsValid() || dst.GetPixelFormat() != 0 || src.GetPixelFormat() != 0) return 2;
  // A hook that returns false falls through to the packed form, so the GPU attempt is not final.
  if (LIsGPUProcessingAvailable() && (dst.IsOnGPU() || src.IsOnGPU()) && LImageRotateCropGPU(rotation, dst, src))
    return 0;
  return LImageRotateCropPacked(dst, src, rotation, 4);
}

namespace {

// A view into an image's rows, owning nothing. The sizes come from the caller because chroma
// planes are smaller than the image.
struct Plane {
  const uint8_t* data;
  int64_t stride;
  int width;
  int height;
};

bool SourcePlane(const LImageBuffer& image, int plane, int width, int height, Plane& out) {
  uint64_t step = 0;
  const uint8_t* row = nullptr;
  if (plane == 0) {
    LImageBuffer::ConstRowIterator it(image);
    row = it.GetRow();
    step = it.GetStep();
  } else if (plane == 1) {
    LImageBuffer::PlaneURowIterator it(image);
    row = it.GetRow();
    step = it.GetStep();
  } else {
    LImageBuffer::PlaneVRowIterator it(image);
    row = it.GetRow();
    step = it.GetStep();
  }
  out = Plane{row, static_cast<int64_t>(step), width, height};
  return row != nullptr && step != 0;
}

bool DestinationPlane(LImageBuffer& image, int plane, uint8_t*& row, int64_t& stride) {
  uint64_t step = 0;
  if (plane == 0) {
    LImageBuffer::RowIterator it(image);
    row = it.GetRow();
    step = it.GetStep();
  } else if (plane == 1) {
    LImageBuffer::PlaneURowIterator it(image);
    row = it.GetRow();
    step = it.GetStep();
  } else {
    LImageBuffer::PlaneVRowIterator it(image);
    row = it.GetRow();
    step = it.GetStep();
  }
  stride = static_cast<int64_t>(step);
  return row != nullptr && step != 0;
}

// Plane copy with the crop (left, top) and the given sizes; false when a
// plane's rows cannot be reached.
bool CopyPlane(LImageBuffer& dst, int dstPlane, int dw, int dh, const LImageBuffer& src, int sw, int sh, int32_t angle,
               int32_t left, int32_t top, int bytesPerPixel, uint8_t fill) {
  Plane in;
  uint8_t* out = nullptr;
  int64_t outStride = 0;
  // One plane number selects both source and destination, so planes are never exchanged. The
  // stride test that follows keeps a row of the given width from running into the next one.
  if (!SourcePlane(src, dstPlane, sw, sh, in) || !DestinationPlane(dst, dstPlane, out, outStride)) return false;
  if (static_cast<int64_t>(dw) * bytesPerPixel > outStride || static_cast<int64_t>(sw) * bytesPerPixel > in.stride)
    return false;
  LRotateCropRows(out, outStride, dw, dh, in.data, in.stride, sw, sh, angle, left, top, bytesPerPixel, fill);
  return true;
}

}  // namespace

int LImageRotateCropPlanar(LImageRotationPlanar& rotation, LProcessInterface* job, LImageBuffer& dst,
                           const LImageBuffer& src) {
  const LPixelFormat code = src.GetPixelFormat();
  if (code != dst.GetPixelFormat() || !LImageRotation::IsPlanarFormat(code)) return 2;
  // Whatever fill values the caller or Init set are replaced. This happens before the GPU attempt,
  // so the hook sees the values that belong to the format.
  rotation.fillY = code == 10 ? 0 : 16;
  rotation.fillU = 128;
  rotation.fillV = 128;
  const int32_t angle = LNormalizeAngle(rotation.angle);
  const int W = src.GetWidth(), H = src.GetHeight();
  int64_t RW, RH;
  RotatedExtent(angle, W, H, RW, RH);
  if (WhollyOutside(rotation.crop, RW, RH)) {
    if (!EnsureStore(dst)) return 2;
    dst.FillOpaqueBlack();
    return 0;
  }
  // Tried before EnsureStore, so no destination store is allocated here when the hook does the
  // work.
  if (code == 11 && LImageRotateCropGPU(rotation, dst, src)) return 0;
  if (!EnsureStore(dst)) return 2;
  const int DW = dst.GetWidth(), DH = dst.GetHeight();
  if (DW <= 0 || DH <= 0) return 0;
  const int32_t left = rotation.crop.left, top = rotation.crop.top;
  if (!CopyPlane(dst, 0, DW, DH, src, W, H, angle, left, top, 1, static_cast<uint8_t>(rotation.fillY))) return 2;
  LProcessInterfaceVoid quiet;
  // The only stop check: a result of 1 leaves the luma plane written and the chroma untouched. A
  // null job is replaced by the void one.
  if ((job ? job : &quiet)->IsToStop()) return 1;
  // Sizes round up while the crop origin below is halved downwards: a width of 5 gives 3 chroma
  // samples, a left of 5 gives 2, and a left of -3 gives -2.
  const int cdw = (DW + 1) >> 1, cdh = (DH + 1) >> 1, csw = (W + 1) >> 1, csh = (H + 1) >> 1;
  if (code == 11) {
    // NV12 on the CPU: the interleaved U,V plane turns as 2-byte pixels
    // (both fill bytes are 128).
    if (!CopyPlane(dst, 1, cdw, cdh, src, csw, csh, angle, left >> 1, top >> 1, 2,
                   static_cast<uint8_t>(rotation.fillU)))
      return 2;
    return 0;
  }
  // U is finished before V starts, so a failure on V returns 2 with the other two planes already
  // written.
  if (!CopyPlane(dst, 1, cdw, cdh, src, csw, csh, angle, left >> 1, top >> 1, 1, static_cast<uint8_t>(rotation.fillU)))
    return 2;
  if (!CopyPlane(dst, 2, cdw, cdh, src, csw, csh, angle, left >> 1, top >> 1, 1, static_cast<uint8_t>(rotation.fillV)))
    return 2;
  return 0;
}

int LImageRotateCropPlanarQuiet(LImageRotationPlanar& rotation, LImageBuffer& dst, const LImageBuffer& src) {
  LProcessInterfaceVoid quiet;
  return LImageRotateCropPlanar(rotation, &quiet, dst, src);
}
