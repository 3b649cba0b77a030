// Maps every pixel of an image to an entry of a palette and writes the entry
// numbers into a new 8-bit image (pixel format 13): error diffusion (mode 1)
// or the nearest colour.
#pragma once

#include "codecs/image/palette.h"

class LImageBuffer;
class LProcessInterface;

struct LIndexedConversion {
  const LImageBuffer* source = nullptr;
  const LColorPalette* palette = nullptr;
  LImageBuffer* destination = nullptr;
  int mode = 1;
};

// The entry nearest to (B, G, R) in squared distance, the transparent entry
// left out; the lowest index wins a tie; -1 for an empty palette.
int FindNearestPaletteColor(const LColorPalette& palette, int b, int g, int r);

// 0 done, 1 stopped, 2 failed ("Invalid source image", "Invalid color
// palette", "Invalid destination image").
int ConvertToIndexed(LProcessInterface& job, const LIndexedConversion& conversion);
