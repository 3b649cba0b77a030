/*
 * Fits and centres a picture in a view, and sizes a square texture and its frame coordinates, by
 * plain arithmetic without GL calls or shared state.
 */
#include "media/image/gpu/gpu_display.h"

LGPUFitRect LGPUDisplayAspectFit(int frameWidth, int frameHeight, double pixelAspect, int viewWidth, int viewHeight) {
  LGPUFitRect fit;
  // Written as a negated comparison so that a NaN aspect is rejected too.
  if (frameWidth <= 0 || frameHeight <= 0 || viewWidth <= 0 || viewHeight <= 0 || !(pixelAspect > 0)) return fit;
  const float w = float(viewWidth), h = float(viewHeight);
  // For 1920 x 1080 in 1000 x 700, 1.778 exceeds 1.429, so the height shrinks to 562.5 and y
  // becomes 68.75.
  const float picture = float(frameWidth * pixelAspect / frameHeight);
  const float view = w / h;
  fit.width = w;
  fit.height = h;
  if (picture > view)
    fit.height = h * (view / picture);
  else if (picture < view)
    fit.width = w * (picture / view);
  fit.x = (w - fit.width) / 2;
  fit.y = (h - fit.height) / 2;
  return fit;
}

uint64_t LGLTexturePowerOfTwoSide(uint64_t width, uint64_t height) {
  const uint64_t side = width > height ? width : height;
  if (side == 0) return 0;
  uint64_t s = 1;
  while (s < side) s <<= 1;
  return s;
}

void LGLTextureFrameCoordinates(int frameWidth, int frameHeight, uint64_t textureWidth, uint64_t textureHeight,
                                double& s, double& t) {
  s = textureWidth ? double(frameWidth) / double(textureWidth) : 0;
  t = textureHeight ? double(frameHeight) / double(textureHeight) : 0;
}
