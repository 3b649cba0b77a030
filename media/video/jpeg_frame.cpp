/*
 * Turns outside picture data into frames: a JPEG is decoded into full-range I420, raw YUY2 or NV12
 * rows are copied into the same layout. The three entry points share one path: check the size,
 * allocate a local frame, fill it, mark it progressive, then move it into the caller's frame.
 * Because the move comes last, a failure at an earlier step leaves the caller's frame as it was.
 */
#include "media/video/jpeg_frame.h"

#include <cstring>

#include "platform/sys/imagelibs/imagelibs.h"

// Both sides are checked before the product is taken, so the casts see positive values and the
// product stays within 2^28. The pixel limit is tighter than the side limits: 16384x4096 is
// exactly 2^26 and passes, 16384x4097 does not.
bool LCameraSizeIsAcceptable(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kCameraMaxSide && height <= kCameraMaxSide &&
         uint64_t(width) * uint64_t(height) <= kCameraMaxPixels;
}

bool LDecodeJPEGFrame(const uint8_t* data, size_t size, int64_t timeMs, LVideoFrame& frame) {
  int width = 0, height = 0;
  if (!data || size < 4 || !LSysJPEGGetSize(data, size, &width, &height)) return false;
  if (!LCameraSizeIsAcceptable(width, height)) return false;
  LVideoFrame decoded;
  if (!decoded.Allocate(LImageFormat(kLPixelFormatI420Full, width, height), timeMs, true)) return false;
  LImageBuffer& image = decoded.GetImage();
  uint8_t* const planes[3] = {image.GetWritableData(), image.GetPlaneUData(), image.GetPlaneVData()};
  if (!planes[0] || !planes[1] || !planes[2]) return false;
  const size_t strides[3] = {size_t(image.GetStride()), size_t(image.GetStrideU()), size_t(image.GetStrideV())};
  if (!LSysDecodeJPEGToI420(data, size, width, height, planes, strides)) return false;
  decoded.SetFlags(kVideoFrameFlagProgressive);
  frame = std::move(decoded);
  return true;
}

namespace {

// Copies rows of rowBytes from a buffer of rows stride apart.
bool CopyRows(const uint8_t* data, size_t size, size_t stride, size_t rowBytes, int rows, uint8_t* out,
              size_t outStride) {
  if (rows < 1) return true;
  // The last row needs its rowBytes but no padding after it. Three rows of 80 bytes at a stride of
  // 100 need 2 * 100 + 80 = 280 bytes, so a buffer that ends with the last pixel is accepted.
  const uint64_t need = uint64_t(stride) * uint64_t(rows - 1) + rowBytes;
  if (need > size) return false;
  for (int y = 0; y < rows; ++y) memcpy(out + outStride * size_t(y), data + stride * size_t(y), rowBytes);
  return true;
}

}  // namespace

bool LCopyYUYVFrame(const uint8_t* data, size_t size, int width, int height, size_t stride, int64_t timeMs,
                    LVideoFrame& frame) {
  // Two neighbouring pixels share one U and one V in this layout, so an odd width would split a
  // pair.
  if (!data || !LCameraSizeIsAcceptable(width, height) || (width & 1)) return false;
  const size_t rowBytes = size_t(width) * 2;
  if (stride == 0) stride = rowBytes;
  if (stride < rowBytes) return false;
  LVideoFrame copy;
  if (!copy.Allocate(LImageFormat(kLPixelFormatYUY2, width, height), timeMs, true)) return false;
  LImageBuffer& image = copy.GetImage();
  uint8_t* out = image.GetWritableData();
  if (!out || !CopyRows(data, size, stride, rowBytes, height, out, size_t(image.GetStride()))) return false;
  copy.SetFlags(kVideoFrameFlagProgressive);
  frame = std::move(copy);
  return true;
}

bool LCopyNV12Frame(const uint8_t* data, size_t size, int width, int height, size_t stride, int64_t timeMs,
                    LVideoFrame& frame) {
  if (!data || !LCameraSizeIsAcceptable(width, height)) return false;
  const size_t rowBytes = size_t(width);
  if (stride == 0) stride = rowBytes;
  if (stride < rowBytes) return false;
  const size_t lumaBytes = stride * size_t(height);
  // Also keeps size - lumaBytes below from wrapping around.
  if (lumaBytes > size) return false;
  LVideoFrame copy;
  if (!copy.Allocate(LImageFormat(kLPixelFormatNV12, width, height), timeMs, true)) return false;
  LImageBuffer& image = copy.GetImage();
  uint8_t* y = image.GetWritableData();
  uint8_t* uv = image.GetPlaneUData();
  // An odd height rounds up: 5 luma rows are followed by 3 chroma rows.
  const int chromaRows = (height + 1) / 2;
  const size_t chromaBytes = size_t((width + 1) / 2) * 2;
  if (!y || !uv || !CopyRows(data, size, stride, rowBytes, height, y, size_t(image.GetStride())) ||
      !CopyRows(data + lumaBytes, size - lumaBytes, stride, chromaBytes, chromaRows, uv, size_t(image.GetStrideU())))
    return false;
  copy.SetFlags(kVideoFrameFlagProgressive);
  frame = std::move(copy);
  return true;
}
