// Brightness, contrast and gamma as a look-up table for 8-bit channels and for
// whole RGB565 pixels.
#pragma once

#include <cstdint>
#include <memory>

class LImgProBCG {
 public:
  int brightness = 0;   // added to each channel before the contrast
  int contrast = 0;     // percent; factor ((contrast + 100) / 100)^2
  double gamma = 1.0;   // output raised to 1 / gamma
  bool changed = true;  // set by the owner when a setting changes
  bool eightBitTable = true;
  std::unique_ptr<uint8_t[]> table8;     // 256 entries
  std::unique_ptr<uint16_t[]> table565;  // 65536 entries

  // Builds the 8-bit table (eightBit true) or the RGB565 table, unless that
  // kind was built last and nothing changed since.
  void BuildTable(bool eightBit);

  // True when any setting differs from its neutral value.
  bool IsNeutral() const { return brightness == 0 && contrast == 0 && gamma == 1.0; }

  // The channel mapping f(x) for x in 0..255.
  int MapChannel(int x) const;
};
