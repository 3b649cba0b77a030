// Colours of the toolkit and the conversions the colour picker uses.
//
// Channels of LRGBColor are 16 bits wide and hold an 8-bit value shifted left
// by 8; everything that hands a colour to the painter uses the high byte.
#pragma once

#include <cstdint>

struct LRGBColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;

  LRGBColor() = default;
  LRGBColor(uint16_t r, uint16_t g, uint16_t b) : red(r), green(g), blue(b) {}
  uint8_t GetRed8() const { return uint8_t(red >> 8); }
  uint8_t GetGreen8() const { return uint8_t(green >> 8); }
  uint8_t GetBlue8() const { return uint8_t(blue >> 8); }
  bool operator==(const LRGBColor& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

struct LGuiColor : LRGBColor {
  LGuiColor() = default;
  LGuiColor(uint16_t r, uint16_t g, uint16_t b) : LRGBColor(r, g, b) {}
  // From 8-bit channel values.
  static LGuiColor FromBytes(int r, int g, int b) {
    return LGuiColor(uint16_t((r & 255) << 8), uint16_t((g & 255) << 8), uint16_t((b & 255) << 8));
  }
};

struct LGuiColorAlpha : LGuiColor {
  uint8_t alpha = 255;

  LGuiColorAlpha() = default;
  LGuiColorAlpha(uint16_t r, uint16_t g, uint16_t b, uint8_t a) : LGuiColor(r, g, b), alpha(a) {}
  LGuiColorAlpha(const LGuiColor& c, uint8_t a = 255) : LGuiColor(c), alpha(a) {}
  static LGuiColorAlpha FromBytes(int r, int g, int b, int a = 255) {
    return LGuiColorAlpha(LGuiColor::FromBytes(r, g, b), uint8_t(a));
  }
  bool operator==(const LGuiColorAlpha& o) const { return LRGBColor::operator==(o) && alpha == o.alpha; }
};

// Round half away from zero in single precision, then truncated.
int LRoundHalfAway(float x);

// Hue and saturation 0..1, value the largest of the three 8-bit channels.
struct LHSV {
  float hue = 0;
  float saturation = 0;
  int value = 0;
};
LHSV LRGBToHSV(int red, int green, int blue);
// h, s, v in 0..1; hue 1 is hue 0.
LGuiColor LHSVToRGB(float hue, float saturation, float value);

// The hexadecimal colour text of the colour dialog: digits 0-9, a-f, A-F; an
// x or X starts the collection again (so a "0x" prefix is skipped); at most
// six digits are taken and missing digits read as "0" on the right. Returns
// false with *badCharacter set at the first other character.
bool LParseHexColorText(const char* text, uint8_t& red, uint8_t& green, uint8_t& blue, char* badCharacter);
