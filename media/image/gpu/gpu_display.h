// The placement arithmetic of the OpenGL preview: the display-aspect fit of
// a frame in a view (in float pixels) and the size and coordinates of a
// power-of-two texture. The drawing itself is gl_preview.h's.
#pragma once

#include <cstdint>

// Where a frame of display aspect frameWidth * pixelAspect : frameHeight
// shows in a view of viewWidth x viewHeight, centred: x, y, width, height
// in view pixels (not rounded). All zero when a size is not positive.
struct LGPUFitRect {
  float x = 0, y = 0, width = 0, height = 0;
};
LGPUFitRect LGPUDisplayAspectFit(int frameWidth, int frameHeight, double pixelAspect, int viewWidth, int viewHeight);

// The side of the square 2D texture that holds width x height: the smallest
// power of two not below either (0 when both are 0).
uint64_t LGLTexturePowerOfTwoSide(uint64_t width, uint64_t height);
// The texture coordinates that reach the frame's far corner in a texture of
// textureWidth x textureHeight (1, 1 for a texture of the frame's size).
void LGLTextureFrameCoordinates(int frameWidth, int frameHeight, uint64_t textureWidth, uint64_t textureHeight,
                                double& s, double& t);
