// Pixel-format conversion: the converter table between the fourteen pixel
// formats and the converters that fill it. LImageBuffer::ConvertFrom (in
// converter_table.cpp) is the one entry point; the converters themselves are
// declared here for callers that need one step alone (the GPU layer).
#pragma once

#include "media/image/image_buffer.h"
#include "media/image/convert/row_kernels.h"

// Takes the destination (writable) and the source; true when the
// destination now holds the source's pixels in its own format.
using LImageBufferConverter = bool (*)(LImageBuffer& destination, const LImageBuffer& source);

// 14 x 14 entries, index source code x 14 + destination code; null where no
// converter of its own exists. A constant: complete before any code runs.
extern const LImageBufferConverter LImageBufferConverterTable[kLPixelFormatCount * kLPixelFormatCount];
LImageBufferConverter LGetImageBufferConverter(int sourceCode, int destinationCode);

// The GPU colour-matrix dispatcher (media/image/gpu) that ConvertFrom offers
// every pair first; null (the default) means none.
void LImageBufferSetYUVMatrixConverter(LImageBufferConverter converter);

// Packed RGB converters (codes 0 to 6).
bool LConvertPackedPixels(LImageBuffer& destination, const LImageBuffer& source, LPixelRowConverter row);
bool LConvertPacked24To32(LImageBuffer& destination, const LImageBuffer& source);
// B,G,R 24-bit to B,G,R,A 32-bit (entry [1][0]).
bool LConvertBGRToBGRA(LImageBuffer& destination, const LImageBuffer& source);

// Planar YUV and YUY2 converters.
bool LConvertBGRAToYUY2(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertBGRAToI420VideoRange(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertBGRAToI420FullRange(LImageBuffer& destination, const LImageBuffer& source);
// B,G,R,A into rows [top, bottom) of an I420 picture (code 9 or 10, the
// destination's code picks the range) of the same size, leaving its other
// rows as they are; top is even, bottom even or the height, so that each
// 2 x 2 chroma block is made whole. Those rows get the bytes the whole
// conversion gives them. False for other codes, sizes or rows.
bool LConvertBGRAToI420Rows(LImageBuffer& destination, const LImageBuffer& source, int top, int bottom);
bool LConvertI420VideoRangeToBGRA(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertI420FullRangeToBGRA(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertRGB555ToYUY2(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertYUY2ToI420(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertI420ToYUY2(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertI420VideoToFullRange(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertI420FullToVideoRange(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertNV12ToI420(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertI420ToNV12(LImageBuffer& destination, const LImageBuffer& source);

// One-pass NV12 converters, outside the table (ConvertFrom keeps its pairs;
// the video nodes call these before going through I420): B,G,R,A to NV12,
// its chroma made in runs that stay in the first-level cache and merged at
// once, and NV12 to B,G,R,A, B,G,R and R,G,B, its chroma split in such runs.
// Video range; the destination is allocated in its format and size.
bool LConvertBGRAToNV12(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertNV12ToBGRA(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertNV12ToBGR24(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertNV12ToRGB24(LImageBuffer& destination, const LImageBuffer& source);
// The one of these from code `from` to code `to`; null when none.
LImageBufferConverter LGetNV12Converter(int from, int to);
