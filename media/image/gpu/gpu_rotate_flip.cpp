/*
 * Turns, crops and mirrors pictures by drawing the source once as a textured quad into a GPU
 * destination. A rotation pairs a position rectangle chosen per angle with a model matrix that
 * turns, scales and shifts it, while a flip only swaps texture edges. Both hand the draw to the
 * program runner. A false result can come after the destination was already reallocated or
 * cleared.
 */
#include "media/image/gpu/gpu_rotate_flip.h"

#include "media/image/gpu/gpu_runner.h"
#include "media/image/gpu/gpu_texture.h"
#include "media/image/image_buffer.h"

#include <cmath>

void LGPURotationMatrix(int angle, const LRectangle& crop, int sourceWidth, int sourceHeight, int destinationWidth,
                        int destinationHeight, float matrix[16])
{
  // With y pointing up, a positive angle turns anticlockwise, so the sign is reversed to turn
  // clockwise.
  const float a = -float(angle) * 0.017453292f;
  const float c = std::cos(a), s = std::sin(a);
  const float fx = float(sourceWidth) / float(crop.right - crop.left);
  const float fy = float(sourceHeight) / float(crop.bottom - crop.top);
  float kx = fx, ky = fy;
  // A quarter turn lays the source height along x, so kx becomes sourceHeight / crop width and ky
  // sourceWidth / crop height: 1920x1080 with a 1080x1920 crop gives 1 for both.
  if (angle == 90 || angle == 270) {
    kx = fx * float(sourceHeight) / float(sourceWidth);
    ky = fy * float(sourceWidth) / float(sourceHeight);
  }
  // Puts the turned picture's corner at the top left, less the crop offset: left 100 in a
  // destination 400 wide gives -1.5, which is 100 pixels beyond the edge.
  const float tx = crop.left == 0 ? -1.0f : -1.0f - 2.0f * float(crop.left) / float(destinationWidth);
  const float ty = crop.top == 0 ? 1.0f : 1.0f + 2.0f * float(crop.top) / float(destinationHeight);
  const float columns[16] = {kx * c, ky * s, 0, 0, -kx * s, ky * c, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1};
  for (int i = 0; i < 16; ++i)
    matrix[i] = columns[i];
}

bool LGPURotateCrop(int angle, const LRectangle& crop, LImageBuffer& destination, const LImageBuffer& source)
{
  if (!source.IsValid() || !destination.GetFormat().IsValid() || &destination == &source)
    return false;
  if (!LGPUProcessingAvailable())
    return false;
  const int W = source.GetWidth(), H = source.GetHeight();
  if (crop.right - crop.left == W && crop.bottom - crop.top == H && crop.left == 0 && crop.top == 0 && angle == 0)
    return destination.CopyOnGPU(source);
  const int DW = destination.GetWidth(), DH = destination.GetHeight();
  // An empty crop would make LGPURotationMatrix divide by zero.
  if (DW <= 0 || DH <= 0 || crop.right <= crop.left || crop.bottom <= crop.top)
    return false;
  // The destination takes the source's code before it is cleared.
  LImageFormat format = destination.GetFormat();
  format.Set(source.GetPixelFormat(), DW, DH);
  if (destination.GetPixelFormat() != source.GetPixelFormat() || !destination.IsOnGPU()) {
    if (!LGPUAllocateOnGPUDevice(destination, LGPUDeviceRef::FromImage(source), format, false))
      return false;
  }
  // The runner clears only a store it has just placed, so without this old pixels would stay
  // around the turned picture.
  if (!LImageBufferClearGPU(destination, 0, 0, 0, 0))
    return false;
  LGPURect position;
  // Each rectangle lies in the quadrant that its turn carries to x 0..2, y 0..-2. At 90 the
  // source's top-left (0, 2) lands on (2, 0), the top right.
  switch (angle) {
    case 90:
      position = LGPURect{0, 2, 2, 0};
      break;
    case 180:
      position = LGPURect{-2, 2, 0, 0};
      break;
    case 270:
      position = LGPURect{-2, 0, 0, -2};
      break;
    default:
      position = LGPURect{0, 0, 2, -2};
      break;
  }
  float model[16];
  LGPURotationMatrix(angle, crop, W, H, DW, DH, model);
  return LGPUDrawImageTransformed(destination, source, LGPURect{0, 0, 1, 1}, position, model, format);
}

bool LGPUFlip(uint32_t mode, LImageBuffer& destination, const LImageBuffer& source)
{
  if (!LGPUProcessingAvailable() || !source.IsValid() || mode > 3)
    return false;
  LGPURect texture;
  // Bit 0 swaps left and right, bit 1 top and bottom; mode 1 thus samples u from 1 down to 0.
  switch (mode) {
    case 1:
      texture = LGPURect{1, 0, 0, 1};
      break;
    case 2:
      texture = LGPURect{0, 1, 1, 0};
      break;
    case 3:
      texture = LGPURect{1, 1, 0, 0};
      break;
    default:
      texture = LGPURect{0, 0, 1, 1};
      break;
  }
  const LGPURect whole{-1, 1, 1, -1};
  LImageFormat format = source.GetFormat();
  format.Set(source.GetPixelFormat(), source.GetWidth(), source.GetHeight());
  format.SetIndirect(0);
  // The runner refuses an input that is also the destination, so the result replaces the source
  // only after a successful draw.
  if (&destination == &source) {
    LImageBuffer temporary;
    if (!LGPUDrawImage(temporary, source, texture, whole, format))
      return false;
    destination.TakeFrom(temporary);
    return true;
  }
  LGPUDeviceRef ref;
  LGPUDeviceRef::FromImages(ref, source, destination);
  if (!LGPUAllocateOnGPUDevice(destination, ref, format, false))
    return false;
  return LGPUDrawImage(destination, source, texture, whole, format);
}
