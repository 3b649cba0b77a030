/*
 * Blends one picture over the middle of another, row by row in the base's own memory. The checks
 * come before the first write, so a refusal leaves the base's pixels as they were.
 */
#include "media/image/image_blend.h"

#include <cstring>

#include "media/image/image_buffer.h"

namespace {

inline void BlendPixel(uint8_t* bottom, const uint8_t* top) {
  const unsigned a = top[3];
  if (a == 255) {
    std::memcpy(bottom, top, 4);
    return;
  }
  // Leaving here also keeps the division below valid: with a of at least 1, total is at least 255.
  if (a == 0) return;
  const unsigned b = bottom[3];
  const unsigned wTop = 255 * a;               // weight of the top colour
  const unsigned wBottom = (255 - a) * b;      // weight of the bottom colour
  const unsigned total = wTop + wBottom;       // 255 x resulting alpha
  // Example: a = 128 over b = 255 gives weights 32640 and 32385, total 65025. Top 255 over bottom
  // 0 becomes (8323200 + 32512) / 65025 = 128.
  for (int c = 0; c < 3; ++c)
    bottom[c] = uint8_t((wTop * top[c] + wBottom * bottom[c] + total / 2) / total);
  bottom[3] = uint8_t((total + 127) / 255);
}

}  // namespace

bool LImageBlendCentered(LImageBuffer& base, const LImageBuffer& overlay) {
  if (!base.IsValid() || !overlay.IsValid()) return false;
  if (base.GetPixelFormat() != kLPixelFormatBGRA32 || overlay.GetPixelFormat() != kLPixelFormatBGRA32) return false;
  if (overlay.GetWidth() > base.GetWidth() || overlay.GetHeight() > base.GetHeight()) return false;
  uint8_t* dst = base.GetWritableData();
  const uint8_t* src = overlay.GetData();
  if (dst == nullptr || src == nullptr) return false;
  const int dx = (base.GetWidth() - overlay.GetWidth()) >> 1;
  const int dy = (base.GetHeight() - overlay.GetHeight()) >> 1;
  for (int y = 0; y < overlay.GetHeight(); ++y) {
    const uint8_t* in = src + uint64_t(y) * overlay.GetStride();
    uint8_t* out = dst + uint64_t(y + dy) * base.GetStride() + uint64_t(dx) * 4;
    for (int x = 0; x < overlay.GetWidth(); ++x) BlendPixel(out + 4 * x, in + 4 * x);
  }
  return true;
}
