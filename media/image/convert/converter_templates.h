// Table entries that are one template over the pixel codes they join.
#pragma once

#include "media/image/convert/convert.h"
#include "media/image/convert/image_planes.h"
#include "media/image/convert/packed_pixel.h"
#include "media/image/convert/yuv_row_templates.h"

// Packed to packed (codes 0 to 6): the vector rows where a pair has one.
template <int S, int D>
LPixelRowConverter LPackedRowFor(const LConvertRowKernels& k) {
  if constexpr ((S == 0 && D == 1) || (S == 5 && D == 6)) return k.bgraToBGR;
  else if constexpr ((S == 0 && D == 6) || (S == 5 && D == 1)) return k.bgraToRGB;
  else if constexpr ((S == 1 && D == 0) || (S == 6 && D == 5)) return k.bgrToBGRA;
  else if constexpr ((S == 1 && D == 5) || (S == 6 && D == 0)) return k.bgrToRGBA;
  else if constexpr ((S == 0 && D == 5) || (S == 5 && D == 0)) return k.swapRB32;
  else if constexpr (S == 0 && D == 2) return k.bgraToRGB565;
  else {
    (void)k;
    return LPackedRow<S, D>;
  }
}

template <int S, int D>
bool LConvertPackedEntry(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertPackedPixels(destination, source, LPackedRowFor<S, D>(LGetConvertRowKernels()));
}

// Runs rowPair over pairs of rows (a lone last row is passed twice).
template <typename F>
inline void LForEachRowPair(int height, F&& rowPair) {
  for (int j = 0; j < height; j += 2) rowPair(j, j + 1 < height ? j + 1 : j);
}

// Packed (code S) to I420; the destination code (9 or 10) picks the range.
// Rows [top, bottom) only (bottom -1: to the end; top even, bottom even or the height):
// whole 2 x 2 chroma blocks, the same bytes as the whole conversion there.
template <int S>
bool LConvertPackedToI420Rows(LImageBuffer& destination, const LImageBuffer& source, int top, int bottom) {
  const int code = destination.GetPixelFormat();
  if (source.GetPixelFormat() != S || !source.IsSameSize(destination) ||
      (code != kLPixelFormatI420 && code != kLPixelFormatI420Full))
    return false;
  LImagePlanes s, d;
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  const LYCbCrCoefficients& k =
      LPixelFormatGetColorRange(LPixelFormat(code)) == kLColorRangeFull ? kLYCbCrFullRange : kLYCbCrVideoRange;
  LBGRAToI420RowPairFn row;
  if constexpr (S == 0)
    row = LGetConvertRowKernels().bgraToI420;
  else
    row = LPackedToI420RowPair<S>;
  const int width = source.GetWidth(), height = source.GetHeight();
  if (bottom < 0 || bottom > height) bottom = height;
  if (top < 0 || (top & 1) != 0 || ((bottom & 1) != 0 && bottom != height)) return false;
  for (int j0 = top; j0 < bottom; j0 += 2) {
    const int j1 = j0 + 1 < height ? j0 + 1 : j0;
    row(s.Row(0, j0), s.Row(0, j1), d.Row(0, j0), d.Row(0, j1), d.Row(1, j0 / 2), d.Row(2, j0 / 2), width, k);
  }
  return true;
}

template <int S>
bool LConvertPackedToI420(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertPackedToI420Rows<S>(destination, source, 0, -1);
}

// Packed (code S) to YUY2, video range.
template <int S>
bool LConvertPackedToYUY2(LImageBuffer& destination, const LImageBuffer& source) {
  if (source.GetPixelFormat() != S || destination.GetPixelFormat() != kLPixelFormatYUY2 ||
      !source.IsSameSize(destination))
    return false;
  LImagePlanes s, d;
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  LBGRAToYUY2RowFn row;
  if constexpr (S == 0)
    row = LGetConvertRowKernels().bgraToYUY2;
  else
    row = LPackedToYUY2Row<S>;
  for (int j = 0; j < source.GetHeight(); ++j) row(s.Row(0, j), d.Row(0, j), source.GetWidth(), kLYCbCrVideoRange);
  return true;
}

// The row routine from I420 (video or full range) to packed code D.
template <int D, bool Full>
LI420ToBGRARowPairFn LI420RowPairFor(const LConvertRowKernels& k) {
  if constexpr (D == 0) return Full ? k.i420FullToBGRA : k.i420ToBGRA;
  else if constexpr (D == 1) return Full ? k.i420FullToBGR24 : k.i420ToBGR24;
  else if constexpr (D == 6) return Full ? k.i420FullToRGB24 : k.i420ToRGB24;
  else {
    (void)k;
    return LI420ToPackedRowPair<D, Full>;
  }
}

// NV12 (video range) to packed code D.
template <int D>
bool LConvertNV12ToPacked(LImageBuffer& destination, const LImageBuffer& source) {
  static_assert(D == kLPixelFormatBGRA32 || D == kLPixelFormatBGR24 || D == kLPixelFormatRGB24);
  if (source.GetPixelFormat() != kLPixelFormatNV12 || destination.GetPixelFormat() != D ||
      !source.IsSameSize(destination))
    return false;
  LImagePlanes s, d;
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  const LConvertRowKernels& k =
      LGetConvertRowKernelsForOutput(size_t(destination.GetStride()) * size_t(destination.GetHeight()));
  const LNV12ToPackedRowPairFn row =
      D == kLPixelFormatBGRA32 ? k.nv12ToBGRA : (D == kLPixelFormatBGR24 ? k.nv12ToBGR24 : k.nv12ToRGB24);
  const int width = source.GetWidth();
  LForEachRowPair(source.GetHeight(), [&](int j0, int j1) {
    row(s.Row(0, j0), s.Row(0, j1), s.Row(1, j0 / 2), d.Row(0, j0), d.Row(0, j1), width);
  });
  return true;
}

// I420 (video or full range) to packed code D.
template <int D, bool Full>
bool LConvertI420ToPacked(LImageBuffer& destination, const LImageBuffer& source) {
  const int code = Full ? kLPixelFormatI420Full : kLPixelFormatI420;
  if (source.GetPixelFormat() != code || destination.GetPixelFormat() != D || !source.IsSameSize(destination))
    return false;
  LImagePlanes s, d;
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  const LI420ToBGRARowPairFn row = LI420RowPairFor<D, Full>(
      LGetConvertRowKernelsForOutput(size_t(destination.GetStride()) * size_t(destination.GetHeight())));
  const int width = source.GetWidth();
  LForEachRowPair(source.GetHeight(), [&](int j0, int j1) {
    row(s.Row(0, j0), s.Row(0, j1), s.Row(1, j0 / 2), s.Row(2, j0 / 2), d.Row(0, j0), d.Row(0, j1), width);
  });
  return true;
}

// YUY2 (video range) to packed code D.
template <int D>
bool LConvertYUY2ToPacked(LImageBuffer& destination, const LImageBuffer& source) {
  if (source.GetPixelFormat() != kLPixelFormatYUY2 || destination.GetPixelFormat() != D ||
      !source.IsSameSize(destination))
    return false;
  LImagePlanes s, d;
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  LYUY2ToBGRARowFn row;
  if constexpr (D == 0)
    row = LGetConvertRowKernels().yuy2ToBGRA;
  else
    row = [](const uint8_t* src, uint8_t* dst, int width) { LYUY2ToPackedRow<D>(src, dst, width); };
  for (int j = 0; j < source.GetHeight(); ++j) row(s.Row(0, j), d.Row(0, j), source.GetWidth());
  return true;
}
