// The GPU forms of the quarter-turn rotation with crop and of the flips:
// the source texture is drawn once into a GPU-held destination. False when
// the GPU cannot do it; callers then take their CPU paths.
#pragma once

#include "core/base/rectangle.h"

#include <cstdint>

class LImageBuffer;

// destination (whose format carries the crop size) receives the crop
// rectangle of the source turned clockwise by angle (0, 90, 180, 270);
// parts of the crop outside the turned picture are transparent black (B,G,R,A)
// or video-range black (YUV).
bool LGPURotateCrop(int angle, const LRectangle& crop, LImageBuffer& destination, const LImageBuffer& source);
// The model matrix (16 floats, column order) that places the crop of the
// turned picture on the destination.
void LGPURotationMatrix(int angle, const LRectangle& crop, int sourceWidth, int sourceHeight,
                        int destinationWidth, int destinationHeight, float matrix[16]);

// Mirrors source into destination (mode 1 horizontal, 2 vertical, 3 both,
// 0 copy); in place when destination is the source. The destination becomes
// a GPU image of the source's format.
bool LGPUFlip(uint32_t mode, LImageBuffer& destination, const LImageBuffer& source);
