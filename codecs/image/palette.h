// Palette generation for indexed pictures: median cut (over a 6-bit colour
// histogram, or over the pixels when they have few colours) and an octree.
// Both add one entry for fully transparent pixels.
#pragma once

#include <cstdint>
#include <vector>

class LImageBuffer;
class LProcessInterface;

struct LColorPalette {
  std::vector<uint8_t> entries;  // B,G,R triplets
  uint64_t count = 0;
  int transparentIndex = -1;
};

struct LPaletteRequest {
  const LImageBuffer* source = nullptr;
  uint64_t maxColours = 256;
  int method = 1;  // 1 median cut, otherwise octree
  bool ignoreTransparency = false;
  LColorPalette* palette = nullptr;
};

// 0 done, 1 stopped, 2 failed ("Invalid source image" for an invalid
// source). The entry for transparency is reserved within maxColours for
// every source whose pixel format carries alpha, so the palette never holds
// more than maxColours entries.
int GeneratePalette(LProcessInterface& job, const LPaletteRequest& request);

