// HSV conversions against Python's colorsys on an 8-bit grid, and the
// hexadecimal colour text.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/testing/test_support.h"
#include "gui/paint/colour.h"

namespace {

// colorsys's answers for every 17th value of each channel: "r g b h s v" and
// for the same h, s, v back to RGB (times 255, rounded).
std::string ReferenceTable() {
  // Steps of 17 give 16 values per channel, with both 0 and 255 included. The script reaches the
  // shell in single quotes, so it must not contain one itself.
  const std::string script =
      "import colorsys\n"
      "for r in range(0, 256, 17):\n"
      "  for g in range(0, 256, 17):\n"
      "    for b in range(0, 256, 17):\n"
      "      h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)\n"
      "      back = colorsys.hsv_to_rgb(h, s, v)\n"
      "      print(r, g, b, h, s, v, *[round(c * 255) for c in back])\n";
  int status = -1;
  const std::string out = movra_testing::ReadCommand("/usr/bin/python3 -c '" + script + "'", &status);
  EXPECT_EQ(status, 0);
  return out;
}

}  // namespace

// Checks both directions to within one 8-bit step. The way back starts from colorsys's h, s, v and
// not from ours, so errors of the two conversions don't mix.
TEST(Colour, HSVAgreesWithColorsys) {
  std::istringstream table(ReferenceTable());
  int rows = 0;
  int r, g, b, br, bg, bb;
  double h, s, v;
  while (table >> r >> g >> b >> h >> s >> v >> br >> bg >> bb) {
    ++rows;
    const LHSV ours = LRGBToHSV(r, g, b);
    // Hue is circular: 0 and 1 are the same.
    double dh = std::fabs(ours.hue - h);
    // A difference of 0.999 becomes 0.001, the short way round.
    dh = std::min(dh, 1 - dh);
    EXPECT_LE(dh * 255, 1.0) << r << "," << g << "," << b;
    EXPECT_LE(std::fabs(ours.saturation - s) * 255, 1.0) << r << "," << g << "," << b;
    // Our value is already on the 0 to 255 scale, unlike hue and saturation.
    EXPECT_LE(std::abs(ours.value - int(std::lround(v * 255))), 1) << r << "," << g << "," << b;
    const LGuiColor back = LHSVToRGB(float(h), float(s), float(v));
    EXPECT_LE(std::abs(back.GetRed8() - br), 1) << r << "," << g << "," << b;
    EXPECT_LE(std::abs(back.GetGreen8() - bg), 1) << r << "," << g << "," << b;
    EXPECT_LE(std::abs(back.GetBlue8() - bb), 1) << r << "," << g << "," << b;
  }
  // The loop also ends at an empty or malformed table; the count keeps such a run from passing.
  EXPECT_EQ(rows, 16 * 16 * 16);
}

TEST(Colour, HueOneIsRedAndGreyKeepsValue) {
  const LGuiColor red = LHSVToRGB(1.0f, 1, 1);
  EXPECT_EQ(red, LGuiColor::FromBytes(255, 0, 0));
  // Without saturation the hue has no effect, and 0.5 * 255 = 127.5 rounds up to 128.
  EXPECT_EQ(LHSVToRGB(0.3f, 0, 0.5f), LGuiColor::FromBytes(128, 128, 128));
  EXPECT_FLOAT_EQ(LRGBToHSV(0, 0, 255).hue, 2.0f / 3.0f);
}

TEST(Colour, HexText) {
  struct Case {
    const char* text;
    bool valid;
    int r, g, b;
    char bad;
  };
  // Digits fill red first, those after the sixth are ignored, and an x drops what stands before
  // it.
  const Case cases[] = {
      {"0xff", true, 255, 0, 0, 0},
      {"ff", true, 255, 0, 0, 0},
      {"0X12aBcD", true, 0x12, 0xab, 0xcd, 0},
      {"", true, 0, 0, 0, 0},
      {"123456789", true, 0x12, 0x34, 0x56, 0},
      {"12x3456", true, 0x34, 0x56, 0, 0},
      {"12G456", false, 0, 0, 0, 'G'},
      {"#fff", false, 0, 0, 0, '#'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting at 1 shows that channels without digits are really set to 0.
    uint8_t r = 1, g = 1, b = 1;
    char bad = 0;
    EXPECT_EQ(LParseHexColorText(c.text, r, g, b, &bad), c.valid);
    if (c.valid) {
      EXPECT_EQ(r, c.r);
      EXPECT_EQ(g, c.g);
      EXPECT_EQ(b, c.b);
    } else {
      EXPECT_EQ(bad, c.bad);
    }
  }
}
