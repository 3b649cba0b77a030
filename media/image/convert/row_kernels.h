// Row routines of the per-frame converters: a plain C++ reference for each
// and vector versions (SSSE3, AVX2) chosen at run time. Every vector version
// gives exactly the bytes of its reference for any width; vector code does
// the bulk of a row and hands the last pixels to the reference.
#pragma once

#include <cstddef>
#include <cstdint>

// RGB to YCbCr coefficients in 10-bit fixed point (video or full range).
struct LYCbCrCoefficients {
  int16_t yR, yG, yB;
  int32_t yBias;  // added before the shift (16.5 x 1024 for video range)
  int16_t uR, uG, uB;
  int16_t vR, vG, vB;
};
extern const LYCbCrCoefficients kLYCbCrVideoRange;
extern const LYCbCrCoefficients kLYCbCrFullRange;

// B,G,R,A rows 2j and 2j+1 to luma rows and chroma row j. For a lone last
// row pass the same row twice (the result equals chroma from pairs).
using LBGRAToI420RowPairFn = void (*)(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                                      uint8_t* u, uint8_t* v, int width, const LYCbCrCoefficients& k);
// Two luma rows and one chroma row to two B,G,R,A rows (pass the same luma
// and destination row twice for a lone last row).
using LI420ToBGRARowPairFn = void (*)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                                      uint8_t* dst0, uint8_t* dst1, int width);
// As LBGRAToI420RowPairFn with the chroma row interleaved U,V (NV12).
using LBGRAToNV12RowPairFn = void (*)(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                                      uint8_t* uv, int width, const LYCbCrCoefficients& k);
// As LI420ToBGRARowPairFn (video range) with the chroma row interleaved U,V.
using LNV12ToPackedRowPairFn = void (*)(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* dst0,
                                        uint8_t* dst1, int width);
using LBGRAToYUY2RowFn = void (*)(const uint8_t* src, uint8_t* dst, int width, const LYCbCrCoefficients& k);
// Chroma comes from the first row of the pair only.
using LYUY2ToI420RowPairFn = void (*)(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                                      uint8_t* u, uint8_t* v, int width);
using LYUY2ToBGRARowFn = void (*)(const uint8_t* src, uint8_t* dst, int width);
using LI420ToYUY2RowFn = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
using LSplitUVRowFn = void (*)(const uint8_t* uv, uint8_t* u, uint8_t* v, int count);
using LMergeUVRowFn = void (*)(const uint8_t* u, const uint8_t* v, uint8_t* uv, int count);
// Packed row routine: destination row, source row, pixel count.
using LPixelRowConverter = void (*)(uint8_t* dst, const uint8_t* src, int width);

// The steps of the scaler's B,G,R,A to I420 (bgra_i420_bilinear.h), with its
// BT.601 video-range coefficients in 15-bit fixed point.
inline constexpr int kLScalerYR = 8414, kLScalerYG = 16519, kLScalerYB = 3208;
inline constexpr int kLScalerUR = -4865, kLScalerUG = -9528, kLScalerUB = 14392;
inline constexpr int kLScalerVR = 14392, kLScalerVG = -12061, kLScalerVB = -2332;
// Luma of a row: (YR R + YG G + YB B + 0x84100) >> 15.
using LBGRAToLumaRowFn = void (*)(const uint8_t* src, uint8_t* y, int width);
// Cb and Cr of `count` pixel pairs at 15 bits: 2 ((UR Rs + UG Gs + UB Bs +
// 2^23 + 2^9) >> 10) with Rs, Gs, Bs the pair's sums (Cr alike).
using LBGRAPairsToChromaRowFn = void (*)(const uint8_t* src, int16_t* u, int16_t* v, int count);
// One chroma row from `taps` rows of 15-bit chroma and their coefficients
// (non-negative, summing to 4096), rounded as the scaler's vector filter
// does: each product's upper 16 bits, summed in 16 bits from
// (64 + 8 (taps - 1)) >> 4, shifted right by 3 and saturated to 0..255.
using LChromaTapsRowFn = void (*)(const int16_t* const* rows, const int16_t* coefficients, int taps, uint8_t* out,
                                  int count);

struct LConvertRowKernels {
  const char* name;
  LBGRAToI420RowPairFn bgraToI420;
  LI420ToBGRARowPairFn i420ToBGRA;         // video range
  LI420ToBGRARowPairFn i420FullToBGRA;     // full range
  LBGRAToYUY2RowFn bgraToYUY2;
  LYUY2ToI420RowPairFn yuy2ToI420;
  LYUY2ToBGRARowFn yuy2ToBGRA;             // video range
  LI420ToYUY2RowFn i420ToYUY2;
  LSplitUVRowFn splitUV;
  LMergeUVRowFn mergeUV;
  // Byte-order packed rows among codes 0, 1, 5, 6 and 0 to RGB565.
  LPixelRowConverter bgraToBGR;    // [0][1], [5][6]
  LPixelRowConverter bgraToRGB;    // [0][6], [5][1]
  LPixelRowConverter bgrToBGRA;    // [1][0], [6][5]
  LPixelRowConverter bgrToRGBA;    // [1][5], [6][0]
  LPixelRowConverter swapRB32;     // [0][5], [5][0]
  LPixelRowConverter bgraToRGB565; // [0][2]
  // I420 to 3-byte pixels: B,G,R (code 1) and R,G,B (code 6).
  LI420ToBGRARowPairFn i420ToBGR24;
  LI420ToBGRARowPairFn i420ToRGB24;
  LI420ToBGRARowPairFn i420FullToBGR24;
  LI420ToBGRARowPairFn i420FullToRGB24;
  LBGRAToNV12RowPairFn bgraToNV12;        // video range
  LNV12ToPackedRowPairFn nv12ToBGRA;
  LNV12ToPackedRowPairFn nv12ToBGR24;
  LNV12ToPackedRowPairFn nv12ToRGB24;
  // The scaler's B,G,R,A to I420 steps.
  LBGRAToLumaRowFn bgraToScalerLuma;
  LBGRAPairsToChromaRowFn bgraPairsToScalerChroma;
  LChromaTapsRowFn scalerChromaTaps;
};

enum LConvertSIMDLevel : int { kLConvertSIMDNone = 0, kLConvertSIMDSSSE3 = 1, kLConvertSIMDAVX2 = 2 };

// The kernels of a level (never null; a level the processor lacks must not
// be run).
const LConvertRowKernels& LGetConvertRowKernelsOfLevel(int level);
// The kernels in use: the best level the processor has, or the level set by
// LSetConvertSIMDLevel (lowered to what the processor has).
const LConvertRowKernels& LGetConvertRowKernels();
// As the two above, with the video-range YUV to RGB rows storing past the
// cache: for destinations of at least kLConvertStreamingBytes, far larger
// than a last-level cache, where the stores would only evict the source.
const LConvertRowKernels& LGetStreamingConvertRowKernelsOfLevel(int level);
const LConvertRowKernels& LGetConvertRowKernelsForOutput(size_t destinationBytes);
constexpr size_t kLConvertStreamingBytes = size_t(16) << 20;
int LGetSupportedConvertSIMDLevel();
void LSetConvertSIMDLevel(int level);  // -1 restores the best level

// The references (also the tails of the vector versions).
void LBGRAToI420RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                          uint8_t* v, int width, const LYCbCrCoefficients& k);
void LI420ToBGRARowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* dst0,
                          uint8_t* dst1, int width);
void LI420FullToBGRARowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                              uint8_t* dst0, uint8_t* dst1, int width);
void LBGRAToYUY2Row_C(const uint8_t* src, uint8_t* dst, int width, const LYCbCrCoefficients& k);
void LYUY2ToI420RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                          uint8_t* v, int width);
void LYUY2ToBGRARow_C(const uint8_t* src, uint8_t* dst, int width);
void LI420ToYUY2Row_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
void LSplitUVRow_C(const uint8_t* uv, uint8_t* u, uint8_t* v, int count);
void LMergeUVRow_C(const uint8_t* u, const uint8_t* v, uint8_t* uv, int count);
void LBGRAToBGRRow_C(uint8_t* dst, const uint8_t* src, int width);
void LBGRAToRGBRow_C(uint8_t* dst, const uint8_t* src, int width);
void LBGRToBGRARow_C(uint8_t* dst, const uint8_t* src, int width);
void LBGRToRGBARow_C(uint8_t* dst, const uint8_t* src, int width);
void LSwapRB32Row_C(uint8_t* dst, const uint8_t* src, int width);
void LBGRAToRGB565Row_C(uint8_t* dst, const uint8_t* src, int width);
void LI420ToBGR24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* dst0,
                           uint8_t* dst1, int width);
void LI420ToRGB24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* dst0,
                           uint8_t* dst1, int width);
void LI420FullToBGR24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                               uint8_t* dst0, uint8_t* dst1, int width);
void LI420FullToRGB24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                               uint8_t* dst0, uint8_t* dst1, int width);
void LBGRAToNV12RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int width,
                          const LYCbCrCoefficients& k);
void LNV12ToBGRARowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* dst0, uint8_t* dst1,
                          int width);
void LNV12ToBGR24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* dst0, uint8_t* dst1,
                           int width);
void LNV12ToRGB24RowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* dst0, uint8_t* dst1,
                           int width);
void LBGRAToScalerLumaRow_C(const uint8_t* src, uint8_t* y, int width);
void LBGRAPairsToScalerChromaRow_C(const uint8_t* src, int16_t* u, int16_t* v, int count);
void LScalerChromaTapsRow_C(const int16_t* const* rows, const int16_t* coefficients, int taps, uint8_t* out,
                            int count);

extern const LConvertRowKernels kLConvertRowKernelsC;
extern const LConvertRowKernels kLConvertRowKernelsSSSE3;
extern const LConvertRowKernels kLConvertRowKernelsAVX2;
extern const LConvertRowKernels kLConvertRowKernelsSSSE3Streaming;
extern const LConvertRowKernels kLConvertRowKernelsAVX2Streaming;
