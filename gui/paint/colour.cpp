/*
 * Converts colours between RGB and HSV and reads hexadecimal colour text. The two directions use
 * different scales: LRGBToHSV takes 8-bit channels and returns the value in 0..255, while
 * LHSVToRGB expects a value in 0..1 and returns 16-bit channels. A caller going there and back
 * must divide the value by 255.
 */
#include "gui/paint/colour.h"

#include <algorithm>
#include <cmath>

int LRoundHalfAway(float x) { return int(x < 0 ? std::ceil(x - 0.5f) : std::floor(x + 0.5f)); }

LHSV LRGBToHSV(int red, int green, int blue) {
  LHSV out;
  const int mx = std::max(red, std::max(green, blue));
  const int mn = std::min(red, std::min(green, blue));
  out.value = mx;
  // Greys keep hue and saturation 0; leaving here also avoids dividing by zero, for black too.
  if (mx == mn) return out;
  const float delta = float(mx - mn);
  out.saturation = delta / float(mx);
  auto d = [&](int c) { return ((float(mx - c)) / 6.0f + delta / 2.0f) / delta; };
  const float dr = d(red), dg = d(green), db = d(blue);
  float h;
  if (red == mx)
    h = db - dg;
  else if (green == mx)
    h = 1.0f / 3.0f + dr - db;
  else
    h = 2.0f / 3.0f + dg - dr;
  // Hue is a circle, so negative results wrap. For (255, 0, 128), db is about 0.583 and dg 0.667,
  // giving -0.084, which becomes 0.916.
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  out.hue = h;
  return out;
}

static uint16_t ChannelFromUnit(float x) {
  int v = LRoundHalfAway(x * 255.0f);
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return uint16_t(v << 8);
}

LGuiColor LHSVToRGB(float h, float s, float v) {
  if (s == 0) {
    const uint16_t c = ChannelFromUnit(v);
    return LGuiColor(c, c, c);
  }
  // The integer part picks one of six sectors and the fraction blends within it. Hue 0.5 with full
  // saturation and value gives sector 3, fraction 0, hence (0, 1, 1), cyan.
  const float h6 = h >= 1 ? 0.0f : h * 6.0f;
  const int i = int(h6);
  const float f = h6 - float(i);
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  float r, g, b;
  switch (i) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  return LGuiColor(ChannelFromUnit(r), ChannelFromUnit(g), ChannelFromUnit(b));
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool LParseHexColorText(const char* text, uint8_t& red, uint8_t& green, uint8_t& blue, char* badCharacter) {
  char digits[7] = "000000";
  int count = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == 'x' || *p == 'X') {
      // For "0x1F" the leading 0 is dropped here, the digits become "1F0000" and red is 31.
      count = 0;
      for (int i = 0; i < 6; ++i) digits[i] = '0';
      continue;
    }
    if (HexDigit(*p) < 0) {
      if (badCharacter) *badCharacter = *p;
      return false;
    }
    // Digits past the sixth are dropped but still checked, so a bad character there fails too. On
    // failure the three outputs stay untouched.
    if (count < 6) digits[count++] = *p;
  }
  red = uint8_t(HexDigit(digits[0]) * 16 + HexDigit(digits[1]));
  green = uint8_t(HexDigit(digits[2]) * 16 + HexDigit(digits[3]));
  blue = uint8_t(HexDigit(digits[4]) * 16 + HexDigit(digits[5]));
  return true;
}
