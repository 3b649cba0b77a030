/*
 * Places a picture in another by clipping plane by plane: each plane is reduced to pointer, stride
 * and size, and PlacePlane copies the overlap and, on request, fills the rest with one byte value.
 * Packed formats take one pass, I420 three, and NV12 two, the second over two-byte U,V pairs.
 */
#include "media/image/ops/copy_rect_fill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "media/image/image_buffer.h"

namespace {

struct Plane {
  uint8_t* data;
  int64_t stride;
  int width;
  int height;
};

// One plane; bytes per pixel bpp, fill byte value.
void PlacePlane(const Plane& d, const Plane& s, int x, int y, int bpp, bool fill, uint8_t value) {
  // Overlap in destination columns: for widths 9 and 7, x = -4 gives 0 up to 3, copied from source
  // column 4, while x = 9 leaves left equal to right and nothing to copy.
  const int left = std::max(0, x);
  const int right = std::min(d.width, x + s.width);
  for (int row = 0; row < d.height; ++row) {
    uint8_t* out = d.data + row * d.stride;
    const int sourceRow = row - y;
    if (sourceRow < 0 || sourceRow >= s.height || left >= right) {
      if (fill) std::memset(out, value, size_t(d.width) * bpp);
      continue;
    }
    if (fill && left > 0) std::memset(out, value, size_t(left) * bpp);
    std::memcpy(out + size_t(left) * bpp, s.data + sourceRow * s.stride + size_t(left - x) * bpp,
                size_t(right - left) * bpp);
    if (fill && right < d.width) std::memset(out + size_t(right) * bpp, value, size_t(d.width - right) * bpp);
  }
}

// Plain division rounds toward zero and would turn -3 into -1; this gives -2, so chroma shifts the
// same way on both sides of zero.
int FloorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

int LImageCopyRectPlaced(LImageBuffer& dst, const LImageBuffer& src, int x, int y, bool fill) {
  const LPixelFormat code = src.GetPixelFormat();
  if (code != dst.GetPixelFormat() || !src.IsValid() || !dst.IsValid()) return 2;
  if (code == 8 || code < 0 || code > 11) return 2;
  const uint8_t* sourceData = src.GetData();
  uint8_t* destData = dst.GetWritableData();
  if (sourceData == nullptr || destData == nullptr) return 2;

  const Plane d0{destData, int64_t(dst.GetStride()), dst.GetWidth(), dst.GetHeight()};
  // The cast just serves the shared Plane type; PlacePlane does not write through its source.
  const Plane s0{const_cast<uint8_t*>(sourceData), int64_t(src.GetStride()), src.GetWidth(), src.GetHeight()};
  if (code <= 7) {
    PlacePlane(d0, s0, x, y, LPixelFormatBytesPerPixel(code), fill, 0);
    return 0;
  }
  const uint8_t luma = code == 10 ? 0 : 16;
  PlacePlane(d0, s0, x, y, 1, fill, luma);
  const int cx = FloorHalf(x), cy = FloorHalf(y);
  if (dst.GetPlaneUData() == nullptr || src.GetPlaneUData() == nullptr) return 2;
  const Plane du{dst.GetPlaneUData(), int64_t(dst.GetStrideU()), dst.GetChromaWidth(), dst.GetChromaHeight()};
  const Plane su{src.GetPlaneUData(), int64_t(src.GetStrideU()), src.GetChromaWidth(), src.GetChromaHeight()};
  if (code == 11) {
    // Here cx counts U,V pairs, so two bytes per pixel move both samples together, and 128 is
    // neutral for each.
    PlacePlane(du, su, cx, cy, 2, fill, 128);
    return 0;
  }
  if (dst.GetPlaneVData() == nullptr || src.GetPlaneVData() == nullptr) return 2;
  PlacePlane(du, su, cx, cy, 1, fill, 128);
  const Plane dv{dst.GetPlaneVData(), int64_t(dst.GetStrideV()), dst.GetChromaWidthV(), dst.GetChromaHeightV()};
  const Plane sv{src.GetPlaneVData(), int64_t(src.GetStrideV()), src.GetChromaWidthV(), src.GetChromaHeightV()};
  PlacePlane(dv, sv, cx, cy, 1, fill, 128);
  return 0;
}
