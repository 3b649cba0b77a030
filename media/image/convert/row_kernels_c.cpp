/*
 * Converts pixel rows between packed RGB layouts, YUY2, I420 and NV12 in plain scalar code, and
 * does the colour and chroma filter steps of a scaler. Conversions that need colour arithmetic
 * mostly hand over to row templates, whose arguments pick the packed layout, the range and the
 * chroma step; pure byte moves are loops written out here. Nothing is kept between calls, so each
 * call depends only on its arguments. Callers reach the functions through the table at the end.
 * The tests hold the vector rows to these results byte for byte, so a rounding change here must be
 * made there too.
 */
#include <cstring>

#include "media/image/convert/row_kernels.h"
#include "media/image/convert/yuv_row_templates.h"

// In both sets the three values after the fourth sum to 0 (-152 - 298 + 450), and so do the last
// three (450 - 377 - 73). Change one of them and its two neighbours must make up for it, or the
// balance is lost.
const LYCbCrCoefficients kLYCbCrVideoRange = {263, 516, 100, 16896, -152, -298, 450, 450, -377, -73};
const LYCbCrCoefficients kLYCbCrFullRange = {306, 601, 117, 512, -173, -339, 512, 512, -429, -83};

void LBGRAToI420RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                          uint8_t* v, int width, const LYCbCrCoefficients& k) {
  LPackedToI420RowPair<0>(src0, src1, y0, y1, u, v, width, k);
}

void LI420ToBGRARowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* dst0,
                          uint8_t* dst1, int width) {
  LI420ToPackedRowPair<0, false>(y0, y1, u, v, dst0, dst1, width);
}

void LI420FullToBGRARowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                              uint8_t* dst0, uint8_t* dst1, int width) {
  LI420ToPackedRowPair<0, true>(y0, y1, u, v, dst0, dst1, width);
}

void LBGRAToYUY2Row_C(const uint8_t* src, uint8_t* dst, int width, const LYCbCrCoefficients& k) {
  LPackedToYUY2Row<0>(src, dst, width, k);
}

// Chroma comes from src0 alone; the chroma bytes of src1 are dropped, not averaged in. Both rows
// still give their own luma.
void LYUY2ToI420RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                          uint8_t* v, int width) {
  int x = 0;
  for (; x + 1 < width; x += 2) {
    const uint8_t* a = src0 + 2 * x;
    const uint8_t* b = src1 + 2 * x;
    y0[x] = a[0];
    y0[x + 1] = a[2];
    y1[x] = b[0];
    y1[x + 1] = b[2];
    u[x / 2] = a[1];
    v[x / 2] = a[3];
  }
  // An odd width still needs a whole last group in the source: with width 5, x is 4 and byte 11 of
  // src0 is read, so the row must hold 12 bytes.
  if (x < width) {
    y0[x] = src0[2 * x];
    y1[x] = src1[2 * x];
    u[x / 2] = src0[2 * x + 1];
    v[x / 2] = src0[2 * x + 3];
  }
}

void LYUY2ToBGRARow_C(const uint8_t* src, uint8_t* dst, int width) { LYUY2ToPackedRow<0>(src, dst, width); }

void LI420ToYUY2Row_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  int x = 0;
  for (; x + 1 < width; x += 2) {
    uint8_t* o = dst + 2 * x;
    o[0] = y[x];
    o[1] = u[x / 2];
    o[2] = y[x + 1];
    o[3] = v[x / 2];
  }
  // The whole group is written even for one pixel, so dst needs 4 * ((width + 1) / 2) bytes: 12
  // for width 5.
  if (x < width) {
    // The second luma of the last group lies outside the picture; repeat
    // the last one.
    uint8_t* o = dst + 2 * x;
    o[0] = o[2] = y[x];
    o[1] = u[x / 2];
    o[3] = v[x / 2];
  }
}

// The count is in chroma pairs, not bytes or luma pixels; uv holds twice as many bytes.
void LSplitUVRow_C(const uint8_t* uv, uint8_t* u, uint8_t* v, int count) {
  for (int i = 0; i < count; ++i) {
    u[i] = uv[2 * i];
    v[i] = uv[2 * i + 1];
  }
}

void LMergeUVRow_C(const uint8_t* u, const uint8_t* v, uint8_t* uv, int count) {
  for (int i = 0; i < count; ++i) {
    uv[2 * i] = u[i];
    uv[2 * i + 1] = v[i];
  }
}

// From here to the RGB565 row the destination comes first, unlike in the planar rows. Both are
// byte pointers, so swapped arguments compile.
void LBGRAToBGRRow_C(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x) {
    dst[3 * x] = src[4 * x];
    dst[3 * x + 1] = src[4 * x + 1];
    dst[3 * x + 2] = src[4 * x + 2];
  }
}

void LBGRAToRGBRow_C(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x) {
    dst[3 * x] = src[4 * x + 2];
    dst[3 * x + 1] = src[4 * x + 1];
    dst[3 * x + 2] = src[4 * x];
  }
}

void LBGRToBGRARow_C(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x) {
    dst[4 * x] = src[3 * x];
    dst[4 * x + 1] = src[3 * x + 1];
    dst[4 * x + 2] = src[3 * x + 2];
    dst[4 * x + 3] = 255;
  }
}

void LBGRToRGBARow_C(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x) {
    dst[4 * x] = src[3 * x + 2];
    dst[4 * x + 1] = src[3 * x + 1];
    dst[4 * x + 2] = src[3 * x];
    dst[4 * x + 3] = 255;
  }
}

void LSwapRB32Row_C(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x) {
    // All four bytes are read before any is written, so this loop also works with dst equal to
    // src.
    const uint8_t b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2], a = src[4 * x + 3];
    dst[4 * x] = r;
    dst[4 * x + 1] = g;
    dst[4 * x + 2] = b;
    dst[4 * x + 3] = a;
  }
}

void LBGRAToRGB565Row_C(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = src + 4 * x;
    // Low bits are cut, not rounded. Blue 255, green 128, red 8 give 31 | 32 << 5 | 1 << 11 =
    // 0x0C1F, stored below as 0x1F, 0x0C whatever the byte order of the machine.
    const uint16_t w = uint16_t(((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3));
    dst[2 * x] = uint8_t(w);
    dst[2 * x + 1] = uint8_t(w >> 8);
  }
}

void LI420ToBGR24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* dst0,
                           uint8_t* dst1, int width) {
  LI420ToPackedRowPair<1, false>(y0, y1, u, v, dst0, dst1, width);
}

void LI420ToRGB24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* dst0,
                           uint8_t* dst1, int width) {
  LI420ToPackedRowPair<6, false>(y0, y1, u, v, dst0, dst1, width);
}

void LI420FullToBGR24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                               uint8_t* dst0, uint8_t* dst1, int width) {
  LI420ToPackedRowPair<1, true>(y0, y1, u, v, dst0, dst1, width);
}

void LI420FullToRGB24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                               uint8_t* dst0, uint8_t* dst1, int width) {
  LI420ToPackedRowPair<6, true>(y0, y1, u, v, dst0, dst1, width);
}

void LBGRAToNV12RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int width,
                          const LYCbCrCoefficients& k) {
  // Interleaved chroma is handled as two planes one byte apart, each stepped by 2, so the
  // arithmetic is shared with I420.
  LPackedToI420RowPair<0, 2>(src0, src1, y0, y1, uv, uv + 1, width, k);
}

void LNV12ToBGRARowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* dst0, uint8_t* dst1,
                          int width) {
  LI420ToPackedRowPair<0, false, 2>(y0, y1, uv, uv + 1, dst0, dst1, width);
}

void LNV12ToBGR24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* dst0, uint8_t* dst1,
                           int width) {
  LI420ToPackedRowPair<1, false, 2>(y0, y1, uv, uv + 1, dst0, dst1, width);
}

void LNV12ToRGB24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* dst0, uint8_t* dst1,
                           int width) {
  LI420ToPackedRowPair<6, false, 2>(y0, y1, uv, uv + 1, dst0, dst1, width);
}

void LBGRAToScalerLumaRow_C(const uint8_t* src, uint8_t* y, int width) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = src + 4 * x;
    // The constant holds both the offset and the rounding: black gives 0x84100 >> 15 = 16.
    y[x] = uint8_t((kLScalerYR * p[2] + kLScalerYG * p[1] + kLScalerYB * p[0] + 0x84100) >> 15);
  }
}

void LBGRAPairsToScalerChromaRow_C(const uint8_t* src, int16_t* u, int16_t* v, int count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = src + 8 * i;
    // Two neighbouring pixels are summed, not averaged, so each channel runs to 510 and the shift
    // below has to take up the factor of two.
    const int b = p[0] + p[4], g = p[1] + p[5], r = p[2] + p[6];
    // Black gives (2^23 + 2^9) >> 10 = 8192, doubled to 16384, the neutral level that the tap
    // filter brings back to 128. The doubling comes after the shift, so each result is even.
    u[i] = int16_t(((kLScalerUR * r + kLScalerUG * g + kLScalerUB * b + (1 << 23) + (1 << 9)) >> 10) * 2);
    v[i] = int16_t(((kLScalerVR * r + kLScalerVG * g + kLScalerVB * b + (1 << 23) + (1 << 9)) >> 10) * 2);
  }
}

void LScalerChromaTapsRow_C(const int16_t* const* rows, const int16_t* coefficients, int taps, uint8_t* out,
                            int count) {
  // Summed in 32 bits, tap after tap over a run of samples (the compiler's
  // vectors take such loops), and cut to 16 bits at the end: the same as
  // adding in 16 bits throughout, since both wrap alike modulo 2^16.
  constexpr int kRun = 256;
  int sums[kRun];
  // Holds the rounding half for the final >> 3 (64 >> 4 = 4), plus about a half for each further
  // tap, against what each >> 16 cuts off. One tap of 4096 on 16384 gives 1024 + 4 = 1028, and
  // 1028 >> 3 = 128.
  const int start = (64 + 8 * (taps - 1)) >> 4;
  for (int at = 0; at < count; at += kRun) {
    const int n = count - at < kRun ? count - at : kRun;
    for (int i = 0; i < n; ++i) sums[i] = start;
    for (int j = 0; j < taps; ++j) {
      const int16_t* row = rows[j] + at;
      const int c = coefficients[j];
      // The shift is done per tap, before the sum. Shifting the total instead would keep fractions
      // that are dropped here and change the output.
      for (int i = 0; i < n; ++i) sums[i] += (row[i] * c) >> 16;
    }
    for (int i = 0; i < n; ++i) {
      const int value = int16_t(sums[i]) >> 3;
      out[at + i] = uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
    }
  }
}

// Filled by position, so the order must follow the struct's members. Several neighbours share one
// function type, such as the 24-bit I420 rows, and two of them swapped would still compile.
const LConvertRowKernels kLConvertRowKernelsC = {
    "C",
    LBGRAToI420RowPair_C,
    LI420ToBGRARowPair_C,
    LI420FullToBGRARowPair_C,
    LBGRAToYUY2Row_C,
    LYUY2ToI420RowPair_C,
    LYUY2ToBGRARow_C,
    LI420ToYUY2Row_C,
    LSplitUVRow_C,
    LMergeUVRow_C,
    LBGRAToBGRRow_C,
    LBGRAToRGBRow_C,
    LBGRToBGRARow_C,
    LBGRToRGBARow_C,
    LSwapRB32Row_C,
    LBGRAToRGB565Row_C,
    LI420ToBGR24RowPair_C,
    LI420ToRGB24RowPair_C,
    LI420FullToBGR24RowPair_C,
    LI420FullToRGB24RowPair_C,
    LBGRAToNV12RowPair_C,
    LNV12ToBGRARowPair_C,
    LNV12ToBGR24RowPair_C,
    LNV12ToRGB24RowPair_C,
    LBGRAToScalerLumaRow_C,
    LBGRAPairsToScalerChromaRow_C,
    LScalerChromaTapsRow_C,
};
