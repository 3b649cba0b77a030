// Row and block routines of the turns and mirrors: reversing a row of pixels,
// gathering a block of pixels with arbitrary row and column steps (the quarter
// turns), and mirroring a YUY2 row. Each fast routine has its plain reference.
#pragma once

#include <cstdint>

// dst receives the count pixels of src in reverse order (dst != src).
void LReverseRow_C(uint8_t* dst, const uint8_t* src, int count, int bytesPerPixel);
void LReverseRow32_SSE2(uint8_t* dst, const uint8_t* src, int count);
void LReverseRow32_AVX2(uint8_t* dst, const uint8_t* src, int count);
void LReverseRow8_SSSE3(uint8_t* dst, const uint8_t* src, int count);
void LReverseRow(uint8_t* dst, const uint8_t* src, int count, int bytesPerPixel);

// Reverses a row in place.
void LReverseRowInPlace(uint8_t* row, int count, int bytesPerPixel);

// Exchanges pixel k of a with pixel count - 1 - k of b for every k (a != b).
void LSwapReversedRows(uint8_t* a, uint8_t* b, int count, int bytesPerPixel);

// Exchanges two rows of bytes.
void LSwapRows(uint8_t* a, uint8_t* b, int64_t bytes);

// Block gather: for y < rows and x < cols, the pixel at dst + y * dstStride +
// x * bytesPerPixel receives the pixel at src + y * rowStep + x * colStep.
// The quarter turns are gathers whose column step is a row of the source.
void LGatherBlock_C(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t rowStep, int64_t colStep,
                    int rows, int cols, int bytesPerPixel);
// The same in cache-friendly tiles, with 4 x 4 SSE2 transposes for 4-byte
// pixels and 8 x 8 transposes for bytes when rowStep is +/- one pixel.
void LGatherBlock(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t rowStep, int64_t colStep,
                  int rows, int cols, int bytesPerPixel);

// YUY2 mirror of one row of macro pixels: macro pixel k of dst is macro pixel
// count - 1 - k of src with its two luma bytes exchanged (dst != src).
void LMirrorRowYUY2(uint8_t* dst, const uint8_t* src, int macroPixels);
void LMirrorRowYUY2InPlace(uint8_t* row, int macroPixels);
