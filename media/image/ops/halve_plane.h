// Halving 8-bit planes in both directions: each destination sample is the
// rounded mean of its 2 x 2 source samples (a box filter), the exact
// antialiasing of a 2:1 reduction. I420 pictures of exactly half the size
// (4K to 1080p, 1080p to 540p) take this path.
#pragma once

#include <cstdint>

class LImageBuffer;

// One destination row of `width` samples from two source rows of 2 x width.
void LHalveRow_C(uint8_t* dst, const uint8_t* src0, const uint8_t* src1, int width);
void LHalveRow_SSSE3(uint8_t* dst, const uint8_t* src0, const uint8_t* src1, int width);
void LHalveRow_AVX2(uint8_t* dst, const uint8_t* src0, const uint8_t* src1, int width);
// The form the processor has.
void LHalveRow(uint8_t* dst, const uint8_t* src0, const uint8_t* src1, int width);

// One plane of dstWidth x dstHeight from one of twice that in each direction.
void LHalvePlane(uint8_t* dst, int64_t dstStride, int dstWidth, int dstHeight, const uint8_t* src, int64_t srcStride);

// Both I420 of one code, the source exactly twice the destination in width
// and height (chroma planes included): halves the three planes and answers
// true. False, with nothing written, otherwise.
bool LImageHalveI420(LImageBuffer& dst, const LImageBuffer& src);
