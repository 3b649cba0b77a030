// Helpers shared by the GPU layer's tests (header only; not part of the
// library's sources).
#pragma once

#include "media/image/image_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gputest {

// Mesa's own one-time allocations (driver screens, LLVM) outlive the
// process's last GL call; they are not ours to free.
inline const char* MesaLeakSuppressions()
{
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n"
         "leak:swrast_dri\nleak:libdrm\nleak:libexpat\n";
}

struct PlaneView
{
  uint8_t* data;
  uint64_t rowBytes;
  int widthBytes;
  int rows;
};

inline int PlaneCount(int code)
{
  return code == 9 || code == 10 ? 3 : code == 11 ? 2 : 1;
}

inline PlaneView GetPlane(LImageBuffer& image, int plane)
{
  const int code = image.GetPixelFormat();
  const int w = image.GetWidth(), h = image.GetHeight();
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (plane == 0) {
    const int bpp = code == 0 || code == 5 ? 4 : code == 1 ? 3 : 1;
    return {image.GetWritableData(), image.GetStride(), w * bpp, h};
  }
  if (plane == 1)
    return {image.GetPlaneUData(), image.GetStrideU(), code == 11 ? cw * 2 : cw, ch};
  return {image.GetPlaneVData(), image.GetStrideV(), cw, ch};
}

// Fills the visible bytes of every plane with a pattern (and the row
// padding with 0xEE so that a sheared upload shows).
inline void FillPattern(LImageBuffer& image, uint32_t seed)
{
  for (int plane = 0; plane < PlaneCount(image.GetPixelFormat()); ++plane) {
    PlaneView view = GetPlane(image, plane);
    for (int y = 0; y < view.rows; ++y) {
      uint8_t* row = view.data + y * view.rowBytes;
      for (uint64_t x = 0; x < view.rowBytes; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[x] = x < uint64_t(view.widthBytes) ? uint8_t(seed >> 24) : 0xEE;
      }
    }
  }
}

// Visible bytes equal, plane by plane.
inline ::testing::AssertionResult SamePixels(LImageBuffer& a, LImageBuffer& b)
{
  if (a.GetPixelFormat() != b.GetPixelFormat() || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
    return ::testing::AssertionFailure() << "formats differ";
  for (int plane = 0; plane < PlaneCount(a.GetPixelFormat()); ++plane) {
    PlaneView va = GetPlane(a, plane), vb = GetPlane(b, plane);
    if (!va.data || !vb.data)
      return ::testing::AssertionFailure() << "plane " << plane << " missing";
    for (int y = 0; y < va.rows; ++y) {
      if (memcmp(va.data + y * va.rowBytes, vb.data + y * vb.rowBytes, va.widthBytes) != 0) {
        return ::testing::AssertionFailure() << "plane " << plane << " row " << y << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Largest absolute difference of visible bytes.
inline int MaxDifference(LImageBuffer& a, LImageBuffer& b, int plane = -1)
{
  int worst = 0;
  for (int p = 0; p < PlaneCount(a.GetPixelFormat()); ++p) {
    if (plane >= 0 && p != plane)
      continue;
    PlaneView va = GetPlane(a, p), vb = GetPlane(b, p);
    for (int y = 0; y < va.rows; ++y) {
      for (int x = 0; x < va.widthBytes; ++x) {
        const int d = std::abs(int(va.data[y * va.rowBytes + x]) - int(vb.data[y * vb.rowBytes + x]));
        if (d > worst)
          worst = d;
      }
    }
  }
  return worst;
}

}  // namespace gputest
