// LImageFormat: the value type describing one image (pixel format code, size,
// pixel aspect, resolution and the row layout of up to three planes).
#pragma once

#include <cstdint>

#include "core/base/rational.h"

// Pixel format codes. Codes 9, 10 and 11 are planar; all others are packed
// (one plane). Any value outside 0..13 counts as 0 bits per pixel.
enum LPixelFormat : int {
  kLPixelFormatNone = -1,
  kLPixelFormatBGRA32 = 0,    // bytes B, G, R, A; the pivot of all conversions
  kLPixelFormatBGR24 = 1,     // bytes B, G, R
  kLPixelFormatRGB565 = 2,    // 16-bit LE word: R 15-11, G 10-5, B 4-0
  kLPixelFormatARGB1555 = 3,  // 16-bit LE word: A 15, R 14-10, G 9-5, B 4-0
  kLPixelFormatRGB555 = 4,    // as ARGB1555 with bit 15 outside the colour
  kLPixelFormatRGBA32 = 5,    // bytes R, G, B, A
  kLPixelFormatRGB24 = 6,     // bytes R, G, B
  kLPixelFormatOther32 = 7,   // 32-bit pixels that convert only to themselves
  kLPixelFormatYUY2 = 8,      // Y0 U Y1 V, packed 4:2:2, video range
  kLPixelFormatI420 = 9,      // planar 4:2:0, video range
  kLPixelFormatI420Full = 10, // planar 4:2:0, full range
  kLPixelFormatNV12 = 11,     // Y plane + interleaved U,V plane, video range
  kLPixelFormatPal4 = 12,     // 4-bit palettised
  kLPixelFormatGray8 = 13,    // 8 bits per pixel
  kLPixelFormatCount = 14
};

// Bits per pixel for the packed row rule (0 for planar codes and codes
// outside 0..13).
int LPixelFormatBitsPerPixel(LPixelFormat format);
// Bytes per pixel for aligned rows (0 for planar codes and unknown codes).
int LPixelFormatBytesPerPixel(LPixelFormat format);
// True for codes 9, 10 and 11.
inline bool LPixelFormatIsPlanar(LPixelFormat format) {
  return format == kLPixelFormatI420 || format == kLPixelFormatI420Full || format == kLPixelFormatNV12;
}
// The four-character code an encoder asks for when it makes frames of this
// code ('BGRA', 24, 'yuvs', 'y420', 'f420', '420v'), as a big-endian value.
uint32_t LPixelFormatGetFourCC(LPixelFormat format);

// The range of the luma and chroma codes of YUV formats: video range (Y 16 to
// 235) or full range (0 to 255). Only I420Full is full range.
enum LColorRange : int {
  kLColorRangeVideo = 0,
  kLColorRangeFull = 1,
};
inline LColorRange LPixelFormatGetColorRange(LPixelFormat format) {
  return format == kLPixelFormatI420Full ? kLColorRangeFull : kLColorRangeVideo;
}

class LImageFormat {
 public:
  LImageFormat();
  LImageFormat(int format, int width, int height);
  LImageFormat(int format, int width, int height, uint64_t stride);
  LImageFormat(int format, int width, int height, const uint64_t strides[3], int indirect);

  void Set(int format, int width, int height);
  void Set(int format, int width, int height, uint64_t stride);
  void Set(int format, int width, int height, const uint64_t strides[3], int indirect);
  // Invalid format, size 0, layout 0; the pixel aspect is kept.
  void Reset();

  bool IsValid() const { return m_pixelFormat != kLPixelFormatNone && m_width >= 1 && m_height >= 1; }
  bool IsSameSize(const LImageFormat& other) const {
    return m_width == other.m_width && m_height == other.m_height;
  }
  bool IsSamePixelFormat(const LImageFormat& other) const { return m_pixelFormat == other.m_pixelFormat; }
  bool IsPlanar() const { return LPixelFormatIsPlanar(m_pixelFormat); }

  LPixelFormat GetPixelFormat() const { return m_pixelFormat; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  uint64_t GetStride() const { return m_rowBytes[0]; }
  uint64_t GetStrideU() const { return m_rowBytes[1]; }
  uint64_t GetStrideV() const { return m_rowBytes[2]; }
  uint64_t GetPlaneStride(int plane) const { return m_rowBytes[plane]; }
  unsigned GetHorizontalResolution() const { return m_resolutionX; }
  unsigned GetVerticalResolution() const { return m_resolutionY; }
  void SetHorizontalResolution(unsigned dpi) { m_resolutionX = dpi; }
  void SetVerticalResolution(unsigned dpi) { m_resolutionY = dpi; }
  int GetIndirect() const { return m_indirect; }
  void SetIndirect(int indirect) { m_indirect = indirect; }

  // Chroma plane sizes: the stored value, or half the size rounded up.
  int GetChromaWidth() const;
  int GetChromaWidthV() const;
  int GetChromaHeight() const;
  int GetChromaHeightV() const;

  // Default row bytes from the code and size alone.
  uint64_t GetDefaultStride() const;
  uint64_t GetDefaultStrideU() const;
  uint64_t GetDefaultStrideV() const;
  // Bytes of the stored layout; the 32-bit form is 0 at 2^32 and above.
  uint64_t GetImageSize() const;
  uint32_t GetImageSize32() const;
  // Bytes of the default layout.
  uint64_t GetDefaultImageSize() const;
  uint32_t GetDefaultImageSize32() const;

  // Default layout for the code and size.
  void UpdateStrides();
  // Planar layout with explicit strides; 0 means the default.
  void SetPlaneLayout(uint64_t stride0, uint64_t stride1, uint64_t stride2);
  // Row bytes rounded up to a multiple of alignment (a power of two).
  void AlignStrides(uint64_t alignment);

  LRational GetPixelAspect() const { return m_pixelAspect; }
  bool HasSquarePixels() const { return m_pixelAspect.numerator == m_pixelAspect.denominator; }
  // Accepted only when both terms are above 0; stored reduced.
  void SetPixelAspect(LRational aspect);
  void SetSquarePixels() { m_pixelAspect = LRational{1, 1}; }
  // Stretches the size so that pixels become square, then aspect 1:1.
  void MakeSquarePixels();
  // Display aspect ratio reduced to lowest terms; 0:0 for an empty size.
  LRational GetDisplayAspectRatio() const;
  static bool IsSameDisplayAspectRatio(const LImageFormat& a, const LImageFormat& b);

 protected:
  LPixelFormat m_pixelFormat;
  int m_width;
  int m_height;
  LRational m_pixelAspect;
  unsigned m_resolutionX;
  unsigned m_resolutionY;
  uint64_t m_rowBytes[3];
  int m_chromaWidth[2];   // planes 1 and 2
  int m_chromaHeight[2];  // planes 1 and 2
  int m_indirect;
};

// Sets the row bytes of an image format from the line sizes of a decoder's
// picture: packed codes take |lineSizes[0]|; the planar codes 9, 10 and 11
// take |lineSizes[0]| for plane 0 and |lineSizes[1]|, |lineSizes[2]| for the
// chroma planes (bottom-up pictures have negative line sizes). Pixel code,
// width, height and the indirect mark stay as they are.
void LImageFormatSetFromLineSizes(LImageFormat& format, const int lineSizes[3]);
