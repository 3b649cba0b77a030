#include "media/image/ops/alpha_flatten.h"

#include <cstdint>

#include "media/image/image_buffer.h"

namespace {

inline uint8_t Scale(unsigned c, unsigned a) { return uint8_t((c * a + 127) / 255); }

}  // namespace

int LImageFlattenAlpha(LImageBuffer& image) {
  const int code = image.GetPixelFormat();
  if (!image.IsValid() || (code != 0 && code != 3 && code != 5 && code != 7)) return 2;
  uint8_t* data = image.GetWritableData();
  if (data == nullptr) return 2;
  const int width = image.GetWidth();
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* p = data + uint64_t(y) * image.GetStride();
    if (code == 3) {
      for (int x = 0; x < width; ++x, p += 2)
        if ((p[1] & 0x80) == 0) {
          p[0] = 0;
          p[1] = 0x80;
        }
      continue;
    }
    for (int x = 0; x < width; ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      p[0] = Scale(p[0], a);
      p[1] = Scale(p[1], a);
      p[2] = Scale(p[2], a);
      p[3] = 255;
    }
  }
  return 0;
}
