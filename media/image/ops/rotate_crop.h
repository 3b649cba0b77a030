// Quarter turns with a crop of the turned picture, in one pass: the
// destination receives the crop rectangle of the rotated source; parts of the
// rectangle outside the rotated source are filled (zero bytes for packed
// pixels, black for planar YUV).
#pragma once

#include <cstdint>

#include "core/base/rectangle.h"
#include "media/image/image_format.h"

class LImageBuffer;
class LProcessInterface;

// The remainder of angle / 360, made non-negative: a value in [0, 360).
int32_t LNormalizeAngle(int32_t angle);

// Swaps top and bottom when bottom < top, then left and right when right < left.
void LNormalizeRectangle(LRectangle& rectangle);

struct LImageRotation {
  int32_t angle = 0;  // degrees clockwise as seen (y downwards): 0, 90, 180, 270
  LRectangle crop;    // in the rotated picture's coordinates, normalised

  void SetCrop(const LRectangle& rectangle) {
    crop = rectangle;
    LNormalizeRectangle(crop);
  }
  void GetOutputSize(int32_t& width, int32_t& height) const {
    width = crop.right - crop.left;
    height = crop.bottom - crop.top;
  }
  static bool IsPackedFormatSupported(LPixelFormat code) {
    return code == kLPixelFormatBGRA32 || code == kLPixelFormatBGR24 || code == kLPixelFormatRGB565 ||
           code == kLPixelFormatARGB1555 || code == kLPixelFormatRGBA32;
  }
  static bool IsPlanarFormat(LPixelFormat code) { return LPixelFormatIsPlanar(code); }
};

struct LImageRotationPlanar : LImageRotation {
  int32_t fillY = 16;
  int32_t fillU = 128;
  int32_t fillV = 128;

  void Init(int32_t level) {
    fillY = level * 16;
    fillU = 128;
    fillV = 128;
  }
};

// One plane (or packed image) on raw rows: destination pixel (x, y) receives
// the rotated source pixel (left + x, top + y), or fill bytes outside the
// rotated source. Angles other than 0, 90, 180, 270 fill the whole plane.
void LRotateCropRows(uint8_t* dst, int64_t dstStride, int dstWidth, int dstHeight, const uint8_t* src,
                     int64_t srcStride, int srcWidth, int srcHeight, int32_t angle, int32_t left, int32_t top,
                     int bytesPerPixel, uint8_t fill);

// B,G,R,A: 2 when the destination's format is invalid, the source has no
// valid store or either image is not code 0; the GPU form when available and
// either image is GPU-held; otherwise the packed CPU form.
int LImageRotateCropBGRA(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src);

// GPU form: true when the destination holds the result on the GPU.
bool LImageRotateCropGPU(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src);

// Packed CPU form for 1 to 4 bytes per pixel: always 0 (see the source).
int LImageRotateCropPacked(LImageBuffer& dst, const LImageBuffer& src, const LImageRotation& rotation,
                           int bytesPerPixel);

// Planar form (I420 codes 9 and 10; NV12 on the GPU, else on the CPU):
// 0 done, 1 stopped between the luma and the chroma planes, 2 failed. Sets
// the three fill values from the code.
int LImageRotateCropPlanar(LImageRotationPlanar& rotation, LProcessInterface* job, LImageBuffer& dst,
                           const LImageBuffer& src);
int LImageRotateCropPlanarQuiet(LImageRotationPlanar& rotation, LImageBuffer& dst, const LImageBuffer& src);
