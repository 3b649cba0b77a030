// Copy of a rectangle between images of different packed layouts, converting
// every pixel, under a job context that can cancel the work. The loop times
// its first row and from that decides how many rows it copies between two
// questions to the job, about every tenth of a second.
//
// Status: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "core/base/rectangle.h"

class LImageBuffer;
class LProcessInterface;

// Dispatcher of one source code (0, 5, 1, 6, 2, 4, 3). 2 unless both images
// are valid and of packed codes 0..6, the source is of the member's code and
// both rectangles lie inside their images; the source rectangle's size is
// copied. The destination's code chooses the loop.
int LImageCopyRectConvertedBGRA(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src,
                                const LRectangle& dstRect, const LRectangle& srcRect);
int LImageCopyRectConvertedRGBA(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src,
                                const LRectangle& dstRect, const LRectangle& srcRect);
int LImageCopyRectConvertedBGR(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src,
                               const LRectangle& dstRect, const LRectangle& srcRect);
int LImageCopyRectConvertedRGB(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src,
                               const LRectangle& dstRect, const LRectangle& srcRect);
int LImageCopyRectConvertedRGB565(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src,
                                  const LRectangle& dstRect, const LRectangle& srcRect);
int LImageCopyRectConvertedRGB555(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src,
                                  const LRectangle& dstRect, const LRectangle& srcRect);
int LImageCopyRectConvertedARGB1555(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src,
                                    const LRectangle& dstRect, const LRectangle& srcRect);

// The member of the source image's code.
int LImageCopyRectConverted(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src,
                            const LRectangle& dstRect, const LRectangle& srcRect);

// One of the 49 copy loops, chosen by the two codes, on raw rows (width >= 1,
// height >= 1): 0 done, 1 cancelled, 2 for codes outside 0..6.
int LCopyRectPixels(int srcCode, int dstCode, LProcessInterface* job, uint8_t* dst, int64_t dstStride,
                    const uint8_t* src, int64_t srcStride, int width, int height);

// For tests: the microsecond clock that the loops measure with (null restores
// the monotonic clock).
void LCopyRectSetClock(uint32_t (*tick)());
