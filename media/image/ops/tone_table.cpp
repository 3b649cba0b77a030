/*
 * Each table entry goes through one channel mapping: brightness, clamp, contrast about the middle,
 * clamp, gamma, rounding. The 8-bit table stores the result directly; the RGB565 table widens each
 * field, maps it and cuts it back. A caller who edits a setting has to set changed before calling
 * BuildTable, or a table of the same kind built last stays in use.
 */
#include "media/image/ops/tone_table.h"

#include <cmath>

int LImgProBCG::MapChannel(int x) const {
  const double k = ((contrast + 100) / 100.0) * ((contrast + 100) / 100.0);
  double c = brightness + x;
  if (c < 0)
    c = 0;
  else if (c > 255)
    c = 255;
  double v = ((c / 255.0 - 0.5) * k + 0.5) * 255.0;
  if (v < 0)
    v = 0;
  else if (v > 255)
    v = 255;
  // A gamma of zero, below zero or not a number would divide by zero or
  // raise to a negative power; such a setting counts as neutral.
  const double g = (gamma > 0 && std::isfinite(gamma)) ? gamma : 1.0;
  return static_cast<int>(std::pow(v / 255.0, 1.0 / g) * 255.0 + 0.5);
}

void LImgProBCG::BuildTable(bool eightBit) {
  const bool built = eightBit ? table8 != nullptr : table565 != nullptr;
  if (built && eightBitTable == eightBit && !changed) return;
  if (eightBit) {
    if (!table8) table8.reset(new uint8_t[256]);
    for (int i = 0; i < 256; i++) {
      const int v = MapChannel(i);
      table8[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  } else {
    if (!table565) table565.reset(new uint16_t[65536]());
    int map[256];
    for (int i = 0; i < 256; i++) {
      const int v = MapChannel(i);
      map[i] = v >= 255 ? 255 : v;
    }
    for (uint32_t p = 0; p < 65536; p++) {
      const int r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
      // Repeating the top bits widens a full field to 255: 31 gives 248 | 7. Zero-filled low bits
      // would stop at 248 and leave white short of full scale.
      const int r = map[(r5 << 3) | (r5 >> 2)];
      const int g = map[(g6 << 2) | (g6 >> 4)];
      const int b = map[(b5 << 3) | (b5 >> 2)];
      table565[p] = static_cast<uint16_t>(((r & ~7) << 8) | ((g & ~3) << 3) | (b >> 3));
    }
  }
  // One changed flag serves both tables; the other kind is still rebuilt when asked for, because
  // eightBitTable no longer matches it.
  eightBitTable = eightBit;
  changed = false;
}
