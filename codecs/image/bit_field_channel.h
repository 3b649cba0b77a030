// One colour channel of a bit-field pixel: its mask and the span of its bits.
#pragma once

#include <cstdint>

class LBitFieldChannel {
 public:
  int lowestBit = 0;
  int highestBit = 0;
  uint32_t mask = 0;

  void Clear() {
    lowestBit = highestBit = 0;
    mask = 0;
  }
  // Lowest bit 33 and highest bit 0 for an empty mask.
  void SetMask(uint32_t value) {
    mask = value;
    if (!value) {
      lowestBit = 33;
      highestBit = 0;
      return;
    }
    lowestBit = __builtin_ctz(value);
    highestBit = 31 - __builtin_clz(value);
  }
  bool IsSet() const { return mask != 0; }
  // The channel's bits (gathered from the lowest up, gaps skipped) scaled to
  // 0..255 with rounding. Only for a set mask.
  uint8_t Extract(uint32_t pixel) const {
    uint64_t v = 0;
    int n = 0;
    for (int bit = lowestBit; bit <= highestBit; bit++)
      if (mask >> bit & 1) v |= uint64_t(pixel >> bit & 1) << n++;
    const uint64_t top = (uint64_t(1) << n) - 1;
    return uint8_t((v * 255 + top / 2) / top);
  }
};
