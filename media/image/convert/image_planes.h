// Plane pointers and row bytes of an image, taken once per conversion.
#pragma once

#include <cstdint>

#include "media/image/image_buffer.h"

struct LImagePlanes {
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  uint64_t stride[3] = {0, 0, 0};

  uint8_t* Row(int p, int row) const { return plane[p] + uint64_t(row) * stride[p]; }
};

// Pixels of a source (read) or destination (written, made CPU-addressable);
// false when a plane the code needs is missing.
inline bool LGetImagePlanes(const LImageBuffer& image, bool writable, LImagePlanes& out) {
  uint8_t* p0 = writable ? const_cast<LImageBuffer&>(image).GetWritableData() : const_cast<uint8_t*>(image.GetData());
  if (p0 == nullptr || image.GetStride() == 0) return false;
  out.plane[0] = p0;
  out.stride[0] = image.GetStride();
  const int code = image.GetPixelFormat();
  if (code == kLPixelFormatI420 || code == kLPixelFormatI420Full) {
    out.plane[1] = image.GetPlaneUData();
    out.plane[2] = image.GetPlaneVData();
    out.stride[1] = image.GetStrideU();
    out.stride[2] = image.GetStrideV();
    return out.plane[1] != nullptr && out.plane[2] != nullptr;
  }
  if (code == kLPixelFormatNV12) {
    out.plane[1] = image.GetPlaneUData();
    out.stride[1] = image.GetStrideU();
    return out.plane[1] != nullptr;
  }
  return true;
}
