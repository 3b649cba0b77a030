// Smooth resize of I420 pictures (codes 9 and 10), plane by plane, with the
// smooth stepping adapted to 8-bit planes.
#pragma once

#include <cstdint>

#include "media/image/ops/resample_rows.h"

class LImageBuffer;

// The kept tables of an I420 resize: one for the luma plane, one shared by
// the two chroma planes.
struct LI420ResizePlan {
  LSmoothResizePlan luma;
  LSmoothResizePlan chroma;
};

// One row: destination width - 1 and source width - 1 as the spans.
void LResizePlaneRow(const uint8_t* table, uint8_t* dst, const uint8_t* src, int dstSpan, int srcSpan);
// Two rows of the same size (Cb and Cr) with one stepping.
void LResizePlaneRow2(const uint8_t* table, uint8_t* dst0, uint8_t* dst1, const uint8_t* src0, const uint8_t* src1,
                      int dstSpan, int srcSpan);

// Per sample, (a + b) >> 1 when the weight is 127, else (256 a + w (b - a)) >> 8.
void LBlendPlaneRows(uint8_t* dst, const uint8_t* a, const uint8_t* b, int weight, int width);

// One plane. With a plan its tables and rows are kept for the next call;
// without, they are made for this one.
void LResizePlane(const uint8_t* table, uint8_t* dst, int dstWidth, int64_t dstStride, int dstHeight,
                  const uint8_t* src, int srcWidth, int64_t srcStride, int srcHeight,
                  LSmoothResizePlan* plan = nullptr);
// Two planes of the same size and row bytes (Cb and Cr) with one stepping;
// the same samples as two calls of LResizePlane.
void LResizePlane2(const uint8_t* table, uint8_t* dst0, uint8_t* dst1, int dstWidth, int64_t dstStride, int dstHeight,
                   const uint8_t* src0, const uint8_t* src1, int srcWidth, int64_t srcStride, int srcHeight,
                   LSmoothResizePlan* plan = nullptr);

// Does nothing unless both images have the same code, that code is 9 or 10 and
// both have reachable rows; the destination keeps its own size. A plan keeps
// the tables for the next call.
void LImageResizeI420(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src,
                      LI420ResizePlan* plan = nullptr);
