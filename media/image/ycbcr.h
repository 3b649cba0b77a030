// Per-pixel ITU-R BT.601 arithmetic in fixed point with 10 fractional bits.
// R, G, B are bytes or sums of 1, 2 or 4 pixels' bytes; s = 0, 1 or 2 says
// how many were summed. Right shifts round towards minus infinity.
#pragma once

#include <cstdint>

constexpr uint8_t LRGBToYVideoRange(int r, int g, int b) {
  return uint8_t((263 * r + 516 * g + 100 * b + 16896) >> 10);
}
constexpr uint8_t LRGBToCbVideoRange(int r, int g, int b, int s) {
  return uint8_t(((450 * b - 152 * r - 298 * g + (512 << s) - 1) >> (10 + s)) + 128);
}
constexpr uint8_t LRGBToCrVideoRange(int r, int g, int b, int s) {
  return uint8_t(((450 * r - 377 * g - 73 * b + (512 << s) - 1) >> (10 + s)) + 128);
}
constexpr uint8_t LRGBToYFullRange(int r, int g, int b) {
  return uint8_t((306 * r + 601 * g + 117 * b + 512) >> 10);
}
constexpr uint8_t LRGBToCbFullRange(int r, int g, int b, int s) {
  return uint8_t(((512 * b - 173 * r - 339 * g + (512 << s) - 1) >> (10 + s)) + 128);
}
constexpr uint8_t LRGBToCrFullRange(int r, int g, int b, int s) {
  return uint8_t(((512 * r - 429 * g - 83 * b + (512 << s) - 1) >> (10 + s)) + 128);
}

constexpr uint8_t LClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : uint8_t(v)); }

// YCbCr to R, G, B bytes (u = Cb - 128, v = Cr - 128 folded in).
struct LRGBBytes {
  uint8_t r, g, b;
};
constexpr LRGBBytes LYCbCrToRGBVideoRange(int y, int cb, int cr) {
  const int t = 1192 * y - 18560;
  const int u = cb - 128, v = cr - 128;
  return LRGBBytes{LClampByte((t + 1634 * v) >> 10), LClampByte((t - 401 * u - 832 * v) >> 10),
                   LClampByte((t + 2066 * u) >> 10)};
}
constexpr LRGBBytes LYCbCrToRGBFullRange(int y, int cb, int cr) {
  const int t = 1024 * y + 512;
  const int u = cb - 128, v = cr - 128;
  return LRGBBytes{LClampByte((t + 1436 * v) >> 10), LClampByte((t - 352 * u - 731 * v) >> 10),
                   LClampByte((t + 1815 * u) >> 10)};
}
