// The colour chain: node order, the settings of section "VideoEffects",
// the colour effect choice, flips by capture mode, hue and saturation, the
// mirror, and a panel change after the chain is gone.
#include "app/effects/color_effect_chain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/effects/effects_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using effects_test::MakeSource;
using effects_test::Pixel;
using effects_test::Solid;

namespace {

// Points the home and both XDG folders at a fresh temporary tree for each test, so settings
// written by one test are not there for the next. The variables stay set after TearDown; the next
// SetUp overwrites them.
class ColorChain : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeTempFolder("effects-chain");
    setenv("HOME", m_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_home + "/data").c_str(), 1);
  }
  void TearDown() override { movra_testing::RemoveTree(m_home); }
  std::string m_home;
};

// Pulls one frame through the whole chain and copies its image, so the result outlives both the
// local frame and a chain passed as a temporary. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
LImageBuffer ReadOne(const LVideoSourcePtr& chain) {
  LVideoFrame frame;
  EXPECT_TRUE(chain.ReadFrame(nullptr, frame, 1000));
  LImageBuffer image;
  EXPECT_TRUE(image.CopyFrom(frame.GetImage()));
  return image;
}

TEST_F(ColorChain, StoredValuesLoadAsTheSectionSays) {
  ASSERT_TRUE(LUserSettingSetString("VideoEffects", "Gamma", "250"));
  ASSERT_TRUE(LUserSettingSetString("VideoEffects", "FlipHorizontally", "yes"));
  ASSERT_TRUE(LUserSettingSetString("VideoEffects", "FlipVertically", "0"));
  LVideoEffectsSettings settings;
  settings.Load();
  EXPECT_DOUBLE_EQ(settings.bcg.gamma, 2.5);
  EXPECT_TRUE(settings.flip.horizontal);
  EXPECT_FALSE(settings.flip.vertical);
  // With the key gone the default of 100 hundredths applies, which must replace the 2.5 still held
  // in the record.
  ASSERT_TRUE(LUserSettingDeleteItem("VideoEffects", "Gamma"));
  settings.Load();
  EXPECT_DOUBLE_EQ(settings.bcg.gamma, 1.0);
  // Saved and read back.
  settings.bcg.gamma = 0.57;
  ASSERT_TRUE(settings.Save());
  EXPECT_EQ(LUserSettingGetInt("VideoEffects", "Gamma", 0), 56);  // truncated, as stored
}

// Expects 5 to load as 2 and 7 as 1, while -3 comes back unchanged: the vertical alignment is
// limited from above but not from below. Wrap is on when its key is missing and for "no"; "0"
// turns it off.
TEST_F(ColorChain, TitleRecordLimitsAlignmentAndReadsWrap) {
  ASSERT_TRUE(LUserSettingSetInt("VideoEffects", "TextVerticalAlign", 5));
  ASSERT_TRUE(LUserSettingSetInt("VideoEffects", "TextHorizontalAlign", 7));
  LTextTitleEffectSettings title;
  title.Load("VideoEffects");
  EXPECT_EQ(title.verticalAlign, 2);
  EXPECT_EQ(title.horizontalAlign, 1);
  EXPECT_TRUE(title.wrap);
  EXPECT_EQ(title.face, "Arial");
  ASSERT_TRUE(LUserSettingSetInt("VideoEffects", "TextVerticalAlign", -3));
  ASSERT_TRUE(LUserSettingSetString("VideoEffects", "TextWrap", "0"));
  title.Load("VideoEffects");
  EXPECT_EQ(title.verticalAlign, -3);
  EXPECT_FALSE(title.wrap);
  ASSERT_TRUE(LUserSettingSetString("VideoEffects", "TextWrap", "no"));
  title.Load("VideoEffects");
  EXPECT_TRUE(title.wrap);
}

TEST_F(ColorChain, ColourEffectEnablesExactlyOneNode) {
  LVideoEffectsSettings shared;
  MovraColorEffectPanel panel(&shared);
  // The colour arguments run in B, G, R order, so 0, 0, 255 is red and its negative further down
  // reads 255, 255, 0.
  const LImageBuffer red = Solid(4, 2, 0, 0, 255);
  LVideoSourcePtr chain = panel.CreateEffectChain(MakeSource(red));
  ASSERT_FALSE(chain.IsNull());
  LColorEffectSetting& holder = panel.GetHolder();
  // The value 7 matches none of the three nodes, so it must switch off the sepia node left on by
  // the case before it.
  struct Case {
    int effect;
    bool bw, negative, sepia;
  };
  for (const Case c : {Case{0, false, false, false}, Case{1, true, false, false}, Case{2, false, true, false},
                       Case{3, false, false, true}, Case{7, false, false, false}}) {
    // Without a live chain SetColorEffect would change the record only, and the node checks below
    // would see the old state.
    panel.SetChainLive(true);
    panel.SetColorEffect(c.effect);
    EXPECT_EQ(holder.GetBlackAndWhite()->IsEnabled(), c.bw) << c.effect;
    EXPECT_EQ(holder.GetNegative()->IsEnabled(), c.negative) << c.effect;
    EXPECT_EQ(holder.GetSepia()->IsEnabled(), c.sepia) << c.effect;
  }
  // Negative on a red picture: cyan.
  panel.SetColorEffect(2);
  // The chain was built while the effect was still 0, so a cyan pixel also shows that a later
  // change reaches an existing chain.
  const LImageBuffer out = ReadOne(chain);
  EXPECT_EQ(Pixel(out, 1, 1)[0], 255);
  EXPECT_EQ(Pixel(out, 1, 1)[1], 255);
  EXPECT_EQ(Pixel(out, 1, 1)[2], 0);
}

// The first chain is a temporary and is gone by the end of its statement. The second build is
// refused all the same, because the panel still holds the states of the old nodes.
TEST_F(ColorChain, SecondBuildIsRefusedUntilTheNodesAreForgotten) {
  LVideoEffectsSettings shared;
  MovraColorEffectPanel panel(&shared);
  const LImageBuffer grey = Solid(2, 2, 9, 9, 9);
  EXPECT_FALSE(panel.CreateEffectChain(MakeSource(grey)).IsNull());
  EXPECT_TRUE(panel.CreateEffectChain(MakeSource(grey)).IsNull());
  panel.ForgetNodes();
  EXPECT_FALSE(panel.CreateEffectChain(MakeSource(grey)).IsNull());
}

TEST_F(ColorChain, BrightnessIsLimitedOnTheWayToTheOperation) {
  LVideoEffectsSettings shared;
  shared.bcg.brightness = 300;
  shared.bcg.gamma = 0.05;
  // The constructor reads the store into the holder's local copy only, so the out-of-range values
  // set in shared above survive until the build applies them.
  MovraColorEffectPanel panel(&shared);
  panel.CreateEffectChain(MakeSource(Solid(2, 2, 1, 2, 3)));
  auto bcg = panel.GetHolder().GetBCG();
  // SetValues limits 300 to 255 and raises a gamma of 0.05 to 0.1. The chain itself has already
  // been dropped; the state alone is enough to read them.
  EXPECT_EQ(bcg->Read([](const LImgProBCGEffect& op) { return op.GetBrightness(); }), 255);
  EXPECT_DOUBLE_EQ(bcg->Read([](const LImgProBCGEffect& op) { return op.GetGamma(); }), 0.1);
}

TEST_F(ColorChain, FlipsOnlyInWebcamCapture) {
  LImageBuffer picture = Solid(2, 1, 0, 0, 0);
  uint8_t* p = picture.GetWritableData();
  p[0] = 10;  // left pixel's blue
  p[4] = 20;  // right pixel's blue
  // In mode 0 the build puts the flip operation back to 0 after the holder has set it to 1, so the
  // left pixel keeps its 10. In mode 2 the flip stands and the left pixel shows the right one's
  // 20.
  for (int mode : {0, 2}) {
    LVideoEffectsSettings shared;
    shared.flip.horizontal = true;
    MovraColorEffectPanel panel(&shared);
    panel.SetCaptureMode(mode);
    const LImageBuffer out = ReadOne(panel.CreateEffectChain(MakeSource(picture)));
    EXPECT_EQ(Pixel(out, 0, 0)[0], mode == 2 ? 20 : 10) << "capture mode " << mode;
  }
  // Both flags give mode 3; none disables the node.
  LVideoEffectsSettings shared;
  shared.flip.horizontal = shared.flip.vertical = true;
  MovraColorEffectPanel panel(&shared);
  // Any other capture mode would reset the operation to 0 during the build, and the check for 3
  // would fail.
  panel.SetCaptureMode(2);
  panel.CreateEffectChain(MakeSource(picture));
  EXPECT_EQ(panel.GetHolder().GetFlip()->Read([](const LImgProFlip& op) { return op.mode; }), 3);
  shared.flip.horizontal = shared.flip.vertical = false;
  // ApplyFlips reads the record again through the kept pointer, so changing shared alone would not
  // reach the node.
  panel.GetHolder().ApplyFlips();
  EXPECT_FALSE(panel.GetHolder().GetFlip()->IsEnabled());
}

TEST_F(ColorChain, HueAngleWrapsAndSaturationMinusHundredIsTheMeanGrey) {
  LImgProHue a, b;
  a.SetAngle(360);
  b.SetAngle(0);
  EXPECT_EQ(a.GetAngle(), 0);
  // The weights are a 3 by 3 table of bytes, hence the length of 9.
  EXPECT_EQ(memcmp(a.GetWeights(), b.GetWeights(), 9), 0);
  EXPECT_EQ(b.GetWeights()[0][0], 255);
  EXPECT_EQ(b.GetWeights()[0][1], 0);
  // The remainder of -30 by 360 is -30 in C++, so SetAngle has to add 360 to reach 330.
  a.SetAngle(-30);
  EXPECT_EQ(a.GetAngle(), 330);

  LVideoEffectsSettings shared;
  MovraColorEffectPanel panel(&shared);
  LVideoSourcePtr chain = panel.CreateEffectChain(MakeSource(Solid(3, 1, 10, 200, 90)));
  // At -100 the factor is about 10 to the power -10.9, so every channel lands on the integer mean,
  // here 300 / 3 = 100. The value must be marked as shown, or the node would stay off.
  panel.SetSaturation(true, -100);
  panel.ApplyHueSaturation();
  const LImageBuffer out = ReadOne(chain);
  const int mean = (10 + 200 + 90) / 3;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Pixel(out, 2, 0)[c], mean);
  panel.SetSaturation(true, 0);
  panel.ApplyHueSaturation();
  EXPECT_FALSE(panel.GetSaturationNode()->IsEnabled());
}

TEST_F(ColorChain, DisabledNodesPassFramesBitForBit) {
  LImageBuffer picture;
  ASSERT_TRUE(picture.Allocate(LImageFormat(0, 16, 8)));
  // As 37 is odd, the pattern runs through all 256 byte values before it repeats. It covers the
  // alpha bytes too, so a node that rewrote alpha would fail the comparison.
  for (uint64_t i = 0; i < picture.GetStride() * 8; ++i) picture.GetWritableData()[i] = uint8_t(i * 37);
  LVideoEffectsSettings shared;
  MovraColorEffectPanel panel(&shared);
  const LImageBuffer out = ReadOne(panel.CreateEffectChain(MakeSource(picture)));
  ASSERT_EQ(out.GetStride(), picture.GetStride());
  EXPECT_EQ(memcmp(out.GetData(), picture.GetData(), picture.GetStride() * 8), 0);
}

TEST_F(ColorChain, PanelChangesAfterTheChainIsGoneReachNoFreedNode) {
  LVideoEffectsSettings shared;
  MovraColorEffectPanel panel(&shared);
  { LVideoSourcePtr chain = panel.CreateEffectChain(MakeSource(Solid(2, 2, 1, 2, 3))); }
  // The chain and its nodes are freed; the states stay with the panel (ASan
  // would report a write into a freed node).
  panel.SetChainLive(true);
  // With the chain marked live this goes through the handles kept by the holder, which share
  // ownership of the states and so keep them valid without the nodes.
  panel.SetColorEffect(1);
  panel.SetHue(true, 40);
  panel.ApplyHueSaturation();
  EXPECT_TRUE(panel.GetHolder().GetBlackAndWhite()->IsEnabled());
  EXPECT_EQ(panel.GetHueNode()->Read([](const LImgProHue& op) { return op.GetAngle(); }), 40);
}

// Mode 1 copies the left side over the right, mode 2 the right over the left, and mode 3 the top
// over the bottom. At width 4, column x takes 3 - x; at width 5 it takes 5 - x, so column 3 shows
// 2 and column 4 shows 1.
TEST(Mirror, ModesOnEvenAndOddWidthsAndHeights) {
  const auto row = [](int width) {
    LImageBuffer image;
    EXPECT_TRUE(image.Allocate(LImageFormat(0, width, 1)));
    // All four bytes of a pixel hold its column number, so after a mirror the blue byte alone
    // tells which column it came from.
    for (int x = 0; x < width; ++x) memset(image.GetWritableData() + 4 * x, x, 4);
    return image;
  };
  const auto columns = [](const LImageBuffer& image) {
    std::vector<int> out;
    for (int x = 0; x < image.GetWidth(); ++x) out.push_back(Pixel(image, x, 0)[0]);
    return out;
  };
  LImageBuffer four = row(4), five = row(5), fiveRight = row(5);
  ASSERT_TRUE(ApplyMirror(four, 1));
  ASSERT_TRUE(ApplyMirror(five, 1));
  ASSERT_TRUE(ApplyMirror(fiveRight, 2));
  EXPECT_EQ(columns(four), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(columns(five), (std::vector<int>{0, 1, 2, 2, 1}));
  // The column the copy cannot reach takes its neighbour's source.
  EXPECT_EQ(columns(fiveRight), (std::vector<int>{4, 4, 3, 3, 4}));
  // A mode the mirror does not know is reported as false.
  EXPECT_FALSE(ApplyMirror(four, 5));

  // Odd height: the middle row stays; 16-bit pixels move whole.
  LImageBuffer tall;
  ASSERT_TRUE(tall.Allocate(LImageFormat(2, 3, 3)));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      // The top digit holds the row plus one and the low digit the column: 0x1002 is row 0, column
      // 2. Finding it at row 2, column 2 shows that mode 3 moves rows and leaves columns in place.
      const uint16_t v = uint16_t(0x1000 * (y + 1) + x);
      memcpy(tall.GetWritableData() + y * tall.GetStride() + 2 * x, &v, 2);
    }
  ASSERT_TRUE(ApplyMirror(tall, 3));
  uint16_t bottom, middle;
  memcpy(&bottom, tall.GetData() + 2 * tall.GetStride() + 2 * 2, 2);
  memcpy(&middle, tall.GetData() + tall.GetStride(), 2);
  EXPECT_EQ(bottom, 0x1002);
  EXPECT_EQ(middle, 0x2000);
  // Mode 2 on 16-bit rows of odd width copies two-byte pixels.
  LImageBuffer narrow;
  ASSERT_TRUE(narrow.Allocate(LImageFormat(4, 3, 1)));
  const uint16_t px[3] = {0x0001, 0x0002, 0x0003};
  memcpy(narrow.GetWritableData(), px, 6);
  ASSERT_TRUE(ApplyMirror(narrow, 2));
  uint16_t got[3];
  memcpy(got, narrow.GetData(), 6);
  // Column 1 takes column 2, and column 0, which the copy does not reach, takes the same source,
  // so all three pixels end up as 3.
  EXPECT_EQ(got[0], 0x0003);
  EXPECT_EQ(got[1], 0x0003);
  EXPECT_EQ(got[2], 0x0003);
}

TEST(ColorOps, SpecialCases) {
  // Black and white on ARGB1555 sets bit 15; negative keeps it.
  LImageBuffer image;
  ASSERT_TRUE(image.Allocate(LImageFormat(3, 1, 1)));
  // Bit 15 of 0x1234 is clear, so the first check proves that black and white sets it, and the
  // negative check proves that a clear bit stays clear. The XOR with 0x7FFF inverts the fifteen
  // colour bits only.
  uint16_t v = 0x1234;
  memcpy(image.GetWritableData(), &v, 2);
  LImageProcessBlackAndWhite().Process(image);
  memcpy(&v, image.GetData(), 2);
  EXPECT_TRUE(v & 0x8000);
  v = 0x1234;
  memcpy(image.GetWritableData(), &v, 2);
  LImgProNegative().Process(image);
  memcpy(&v, image.GetData(), 2);
  EXPECT_EQ(v, 0x1234 ^ 0x7FFF);
  // Sepia sets the alpha of R,G,B,A and keeps that of B,G,R,A.
  for (int code : {0, 5}) {
    LImageBuffer px;
    ASSERT_TRUE(px.Allocate(LImageFormat(code, 1, 1)));
    const uint8_t c[4] = {10, 20, 30, 40};
    memcpy(px.GetWritableData(), c, 4);
    LImageProcessSepia().Process(px);
    EXPECT_EQ(px.GetData()[3], code == 5 ? 255 : 40);
  }
  // Neutral tone leaves memory pictures as they are; an invalid picture
  // reports 2.
  LImgProBCGEffect tone;
  LImageBuffer empty;
  // Process tests validity before it tests for a neutral tone, so even a tone with nothing to do
  // answers 2 here and not 0.
  EXPECT_EQ(tone.Process(empty), 2);
}

TEST(ColorOps, SaturationTableRowsMatchThePixelArithmetic) {
  // Every format, random pixels (grey ones among them), factors on both
  // sides of 1 and at the ends of the range; the value changes between
  // runs so the table is made again.
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  LImgProSaturation op;
  for (int code = 0; code <= 5; ++code) {
    LImageBuffer picture;
    // A width of 67 is no multiple of 4, 8 or 16, so row code that works in such blocks also has
    // to handle a remainder.
    ASSERT_TRUE(picture.Allocate(LImageFormat(code, 67, 41)));
    for (int y = 0; y < 41; ++y) {
      uint8_t* row = picture.GetWritableData() + y * picture.GetStride();
      // Takes the top byte because the low bits of such a generator, modulo 2^32, repeat after
      // short periods.
      for (size_t i = 0; i < picture.GetStride(); ++i) row[i] = uint8_t(next() >> 24);
      // The last row gives 40 x 6 = 240, which still fits a byte; writing three bytes leaves the
      // alpha random.
      if (code == 0) memset(row, uint8_t(y * 6), 3);  // one grey pixel a row
    }
    // The list includes -90 and -89, the two sides of the point where FactorOf changes its
    // formula.
    for (int value : {-100, -95, -90, -89, -40, -1, 1, 17, 50, 99, 100}) {
      op.SetValue(value);
      LImageBuffer fast, plain;
      ASSERT_TRUE(fast.CopyFrom(picture));
      ASSERT_TRUE(plain.CopyFrom(picture));
      EXPECT_EQ(op.Process(fast), 0);
      EXPECT_EQ(op.ProcessPlain(plain), 0);
      // Compares the pixel bytes of each row only, 268, 201 or 134 of them by format, so padding
      // at the row ends does not count.
      for (int y = 0; y < 41; ++y)
        ASSERT_EQ(memcmp(fast.GetData() + y * fast.GetStride(), plain.GetData() + y * plain.GetStride(),
                         size_t(67) * (code == 0 || code == 5 ? 4
                                       : code == 1            ? 3
                                                              : 2)),
                  0)
            << "format " << code << " value " << value << " row " << y;
    }
  }
}

// The B,G,R,A rows compute saturation in fixed point where the table agrees
// with it, which it does for every value of the slider: every colour (2^24
// pixels) at the values where a coarser fraction fails, and random pictures
// at every other value, give the pixel arithmetic's bytes.
TEST(ColorOps, SaturationComputedRowsGiveThePixelArithmeticForEveryValue) {
  const int kWidth = 4096, kHeight = 64;
  LImageBuffer picture, fast, plain;
  ASSERT_TRUE(picture.Allocate(LImageFormat(0, kWidth, kHeight)));
  LImgProSaturation op;
  // A failed ASSERT in here leaves the lambda only; the loops that call it go on with the next
  // band or value.
  const auto check = [&](int value, const char* what) {
    op.SetValue(value);
    ASSERT_TRUE(fast.CopyFrom(picture));
    ASSERT_TRUE(plain.CopyFrom(picture));
    EXPECT_EQ(op.Process(fast), 0);
    // Asked after Process, since that is where the table is made and the kind of row chosen.
    EXPECT_TRUE(op.UsesComputedRows()) << "value " << value;
    EXPECT_EQ(op.ProcessPlain(plain), 0);
    for (int y = 0; y < kHeight; ++y)
      ASSERT_EQ(memcmp(fast.GetData() + y * fast.GetStride(), plain.GetData() + y * plain.GetStride(), kWidth * 4), 0)
          << what << ", value " << value << ", row " << y;
  };
  for (int value : {-20, -86, 28}) {
    for (int band = 0; band < 64; ++band) {  // 64 bands of 2^18 colours
      for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = picture.GetWritableData() + y * picture.GetStride();
        for (int x = 0; x < kWidth; ++x) {
          // The column fills bits 0 to 11, the row bits 12 to 17 and the band bits 18 to 23, so no
          // colour comes twice. Band 1, row 0, column 0 is 0x040000, a red of 4.
          const uint32_t colour = uint32_t(band) << 18 | uint32_t(y) << 12 | uint32_t(x);
          row[4 * x] = uint8_t(colour), row[4 * x + 1] = uint8_t(colour >> 8), row[4 * x + 2] = uint8_t(colour >> 16);
          // Alpha varies along the row, so rows that failed to carry it over would show up in the
          // comparison.
          row[4 * x + 3] = uint8_t(x);
        }
      }
      check(value, "every colour");
      op.SetValue(0);  // the next band makes the table again
    }
  }
  uint32_t seed = 99;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = picture.GetWritableData() + y * picture.GetStride();
    for (int i = 0; i < kWidth * 4; ++i) row[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  }
  // Both ends and 0 are included, 201 values in all; at 0 the factor is 1 and each channel must
  // come back unchanged.
  for (int value = -100; value <= 100; ++value) check(value, "random");
}

}  // namespace
