// Operations on whole image buffers around image files and overlays:
// scaling to a size (optionally keeping the aspect ratio), scaling a
// rectangle, copying a rectangle between images of any packed format,
// flattening alpha onto a background, and drawing a buffer with a painter.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProcessInterface;
class QPainter;

// Scaling methods.
enum : int { kLImageScaleNearest = 0, kLImageScaleSmooth = 1 };

void LImageBufferAllocate(LImageBuffer& image, int width, int height, int pixelFormat);

// The size an image of w x h gets when fitted into W x H keeping its aspect;
// round chooses rounding (LImageBufferScale) or truncation (the rectangle
// form).
void LImageFitSize(int w, int h, int W, int H, bool round, int& outW, int& outH);

bool LImageBufferScale(const LImageBuffer& source, LImageBuffer& destination, int width, int height, bool keepAspect,
                       int method);
// 1 stopped before starting, 0 when the destination is valid afterwards, 2 not.
int LImageBufferScale(LProcessInterface& job, const LImageBuffer& source, LImageBuffer& destination, int width,
                      int height, bool keepAspect, int method);
// Scales the rectangle (x, y, w, h) of the source: 0, 1 or 2.
int LImageBufferScaleRect(LProcessInterface& job, const LImageBuffer& source, LImageBuffer& destination, int x, int y,
                          int w, int h, int width, int height, bool keepAspect, int method);
int LImageBufferScaleRect(const LImageBuffer& source, LImageBuffer& destination, int x, int y, int w, int h,
                          int width, int height, bool keepAspect, int method);
// 0 done (also when nothing overlaps), 2 invalid input.
int LImageBufferCopyRect(const LImageBuffer& source, LImageBuffer& destination, int dstX, int dstY, int srcX,
                         int srcY, int width, int height);
// background: 0x00RRGGBB, or 0xFFFFFFFF to make the alpha opaque only.
bool LImageBufferFlattenAlpha(const LImageBuffer& source, LImageBuffer& destination, uint32_t background);
// Draws the image at its natural size at (x, y) with the opacity.
void LImageBufferDrawAt(QPainter& painter, const LImageBuffer& image, int x, int y, float opacity);
