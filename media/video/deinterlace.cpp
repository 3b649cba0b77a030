/*
 * Blends the odd lines of a picture from their neighbours in place and leaves the even lines
 * alone. The node reads a frame from its upstream, LDeinterlaceFrame picks the planes from the
 * pixel format, and LDeinterlacePlane walks each plane downwards, carrying the unfiltered odd line
 * that the row routine has just overwritten.
 */
#include "media/video/deinterlace.h"

#include <cstring>
#include <vector>

#include "media/video/deinterlace_row.h"

bool LDeinterlacePlane(uint8_t* plane, uint64_t stride, int rowBytes, int height) {
  if (plane == nullptr || rowBytes <= 0 || height < 2 || (height & 1) != 0) return false;
  std::vector<uint8_t> saved;
  try {
    saved.assign(plane, plane + rowBytes);
  } catch (...) {
    return false;
  }
  auto row = [&](int y) { return plane + uint64_t(y) * stride; };
  // Odd lines with two lines below them.
  int y = 1;
  for (; y + 2 < height; y += 2) LDeinterlaceRow(saved.data(), row(y - 1), row(y), row(y + 1), row(y + 2), rowBytes);
  // The last line has none below: its own value stands in for both.
  LDeinterlaceRow(saved.data(), row(y - 1), row(y), row(y), row(y), rowBytes);
  return true;
}

bool LDeinterlaceFrame(LVideoFrame& frame) {
  if ((frame.GetFlags() & kVideoFrameFlagProgressive) != 0) return false;
  LImageBuffer& image = frame.GetImage();
  if (!image.IsValid()) return false;
  const int width = image.GetWidth();
  const int height = image.GetHeight();
  // Multiples of 4 keep the halved chroma height even, as LDeinterlacePlane requires (20 gives
  // 10).
  if (width % 4 != 0 || height % 4 != 0) return false;
  const LPixelFormat format = image.GetPixelFormat();
  switch (format) {
    case kLPixelFormatBGRA32:
    case kLPixelFormatBGR24:
    case kLPixelFormatYUY2: {
      uint8_t* data = image.GetWritableData();
      if (data == nullptr) return false;
      const int rowBytes = int(uint64_t(width) * uint64_t(LPixelFormatBitsPerPixel(format)) / 8);
      return LDeinterlacePlane(data, image.GetStride(), rowBytes, height);
    }
    case kLPixelFormatI420:
    case kLPixelFormatI420Full: {
      uint8_t* y = image.GetWritableData();
      uint8_t* u = image.GetPlaneUData();
      uint8_t* v = image.GetPlaneVData();
      if (y == nullptr || u == nullptr || v == nullptr) return false;
      bool ok = LDeinterlacePlane(y, image.GetStride(), width, height);
      ok = LDeinterlacePlane(u, image.GetStrideU(), width / 2, height / 2) && ok;
      ok = LDeinterlacePlane(v, image.GetStrideV(), width / 2, height / 2) && ok;
      return ok;
    }
    default:
      return false;
  }
}

bool LVideoSourceDeinterlace::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  // The result is not needed: a frame left unfiltered still passes on.
  LDeinterlaceFrame(frame);
  return true;
}
