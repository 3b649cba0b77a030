// Mirroring left to right (horizontal flip), top to bottom (vertical flip) or
// both (a half turn), from a source image into a destination or in place.
//
// Modes: 0 none, 1 horizontal, 2 vertical, 3 both. Status: 0 done, 1 stopped,
// 2 failed or not supported.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProcessInterface;

enum LImageFlipMode : uint32_t {
  kImageFlipNone = 0,
  kImageFlipHorizontal = 1,
  kImageFlipVertical = 2,
  kImageFlipBoth = 3,
};

// 1 when the job asks to stop before any work; otherwise LImageFlip.
int LImageFlipJob(uint32_t mode, LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src);

// 2 unless both images are valid and the destination has the source's code
// and size; then the routine of the source's format: packed codes 0 to 5,
// YUY2 (8) and I420 (9, 10; vertical only between two images). When dst is
// src, the in-place form runs.
int LImageFlip(uint32_t mode, LImageBuffer& dst, const LImageBuffer& src);

// In place for codes 0, 1, 2, 3, 5, 8, 9 and 10; other codes give 2.
int LImageBufferFlipInPlace(uint32_t mode, LImageBuffer& image);

// In place for the packed codes 0 to 5 (the in-place path for RGB555).
int LImageFlipPackedInPlace(uint32_t mode, LImageBuffer& image);
