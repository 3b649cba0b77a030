// Reference row routines between the packed RGB codes and YUV, one template
// per direction over the packed pixel layout (media/image/convert/packed_pixel.h).
#pragma once

#include <cstdint>

#include "media/image/convert/packed_pixel.h"
#include "media/image/convert/row_kernels.h"
#include "media/image/ycbcr.h"

namespace yuv_rows {

inline uint8_t LumaOf(const LYCbCrCoefficients& k, int r, int g, int b) {
  return uint8_t((k.yR * r + k.yG * g + k.yB * b + k.yBias) >> 10);
}
// Chroma of the channel sums of 2^s pixels.
inline uint8_t CbOf(const LYCbCrCoefficients& k, int r, int g, int b, int s) {
  return uint8_t(((k.uR * r + k.uG * g + k.uB * b + (512 << s) - 1) >> (10 + s)) + 128);
}
inline uint8_t CrOf(const LYCbCrCoefficients& k, int r, int g, int b, int s) {
  return uint8_t(((k.vR * r + k.vG * g + k.vB * b + (512 << s) - 1) >> (10 + s)) + 128);
}

}  // namespace yuv_rows

// Rows 2j and 2j+1 (the same row twice for a lone last row) to two luma rows
// and one chroma row: chroma from 2 x 2 blocks, from the two pixels of an
// odd last column, and (with the row given twice) from pixel pairs.
// C is the distance between chroma samples: 1 for planes of their own, 2
// for U and V interleaved in one plane (v = u + 1).
template <int S, int C = 1>
void LPackedToI420RowPair(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                          uint8_t* v, int width, const LYCbCrCoefficients& k) {
  using P = LPackedPixel<S>;
  using namespace yuv_rows;
  int x = 0;
  for (; x + 1 < width; x += 2) {
    const LPixelBGRA a0 = P::Read(src0 + x * P::kBytes), a1 = P::Read(src0 + (x + 1) * P::kBytes);
    const LPixelBGRA b0 = P::Read(src1 + x * P::kBytes), b1 = P::Read(src1 + (x + 1) * P::kBytes);
    y0[x] = LumaOf(k, a0.r, a0.g, a0.b);
    y0[x + 1] = LumaOf(k, a1.r, a1.g, a1.b);
    y1[x] = LumaOf(k, b0.r, b0.g, b0.b);
    y1[x + 1] = LumaOf(k, b1.r, b1.g, b1.b);
    const int sr = a0.r + a1.r + b0.r + b1.r, sg = a0.g + a1.g + b0.g + b1.g, sb = a0.b + a1.b + b0.b + b1.b;
    u[x / 2 * C] = CbOf(k, sr, sg, sb, 2);
    v[x / 2 * C] = CrOf(k, sr, sg, sb, 2);
  }
  if (x < width) {
    const LPixelBGRA a = P::Read(src0 + x * P::kBytes), b = P::Read(src1 + x * P::kBytes);
    y0[x] = LumaOf(k, a.r, a.g, a.b);
    y1[x] = LumaOf(k, b.r, b.g, b.b);
    u[x / 2 * C] = CbOf(k, a.r + b.r, a.g + b.g, a.b + b.b, 1);
    v[x / 2 * C] = CrOf(k, a.r + b.r, a.g + b.g, a.b + b.b, 1);
  }
}

// One row to YUY2: chroma from pixel pairs; a lone last pixel repeats its
// luma and takes its chroma alone.
template <int S>
void LPackedToYUY2Row(const uint8_t* src, uint8_t* dst, int width, const LYCbCrCoefficients& k) {
  using P = LPackedPixel<S>;
  using namespace yuv_rows;
  int x = 0;
  for (; x + 1 < width; x += 2) {
    const LPixelBGRA a = P::Read(src + x * P::kBytes), b = P::Read(src + (x + 1) * P::kBytes);
    uint8_t* o = dst + 2 * x;
    o[0] = LumaOf(k, a.r, a.g, a.b);
    o[1] = CbOf(k, a.r + b.r, a.g + b.g, a.b + b.b, 1);
    o[2] = LumaOf(k, b.r, b.g, b.b);
    o[3] = CrOf(k, a.r + b.r, a.g + b.g, a.b + b.b, 1);
  }
  if (x < width) {
    const LPixelBGRA a = P::Read(src + x * P::kBytes);
    uint8_t* o = dst + 2 * x;
    o[0] = o[2] = LumaOf(k, a.r, a.g, a.b);
    o[1] = CbOf(k, a.r, a.g, a.b, 0);
    o[3] = CrOf(k, a.r, a.g, a.b, 0);
  }
}

template <bool Full>
inline LPixelBGRA LYCbCrToPixel(int y, int cb, int cr) {
  const LRGBBytes c = Full ? LYCbCrToRGBFullRange(y, cb, cr) : LYCbCrToRGBVideoRange(y, cb, cr);
  return LPixelBGRA{c.b, c.g, c.r, 0xFF};
}

// Two luma rows and one chroma row to two packed rows (the same rows twice
// for a lone last row); no chroma interpolation. C as in LPackedToI420RowPair.
template <int D, bool Full, int C = 1>
void LI420ToPackedRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* dst0,
                          uint8_t* dst1, int width) {
  using P = LPackedPixel<D>;
  for (int x = 0; x < width; ++x) {
    const int cb = u[x / 2 * C], cr = v[x / 2 * C];
    P::Write(dst0 + x * P::kBytes, LYCbCrToPixel<Full>(y0[x], cb, cr));
    P::Write(dst1 + x * P::kBytes, LYCbCrToPixel<Full>(y1[x], cb, cr));
  }
}

// One YUY2 row (video range) to a packed row; a lone last pixel uses the
// first luma of its group.
template <int D>
void LYUY2ToPackedRow(const uint8_t* src, uint8_t* dst, int width) {
  using P = LPackedPixel<D>;
  int x = 0;
  for (; x + 1 < width; x += 2) {
    const uint8_t* g = src + 2 * x;
    P::Write(dst + x * P::kBytes, LYCbCrToPixel<false>(g[0], g[1], g[3]));
    P::Write(dst + (x + 1) * P::kBytes, LYCbCrToPixel<false>(g[2], g[1], g[3]));
  }
  if (x < width) {
    const uint8_t* g = src + 2 * x;
    P::Write(dst + x * P::kBytes, LYCbCrToPixel<false>(g[0], g[1], g[3]));
  }
}
