// The chroma-key matcher's set-up and edge cases, and the green screen
// node over a colour, an image and a sequence of frames.
#include "app/effects/chroma_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "app/effects/effects_test_support.h"
#include "core/base/cpu_features.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using effects_test::MakeSource;
using effects_test::Pixel;
using effects_test::Solid;

namespace {

TEST(ChromaKeyMatcher, ResetModesAndThresholds) {
  LChromaKeyMatcher m;
  EXPECT_FALSE(m.greyMode);
  EXPECT_EQ(m.low, 225);
  EXPECT_EQ(m.high, 900);
  uint8_t px[4] = {0, 255, 0, 255}, out[4];
  m.MatchPixel(px, out);
  EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
  // Red has chroma 85, 255 against the key's 44, 21, a squared distance of 56437. That is far
  // above 900, so the pixel must come back byte for byte.
  const uint8_t red[4] = {0, 0, 255, 255};
  m.MatchPixel(red, out);
  EXPECT_EQ(memcmp(out, red, 4), 0);

  // SetKeyColor leaves greyMode as it was, so each new key needs the UpdateMode call before the
  // mode can be checked.
  m.SetKeyColor(126, 130, 128);  // R, G, B: spread 4
  m.UpdateMode(2);
  EXPECT_TRUE(m.greyMode);
  m.SetKeyColor(126, 133, 128);  // spread 7
  m.UpdateMode(2);
  EXPECT_FALSE(m.greyMode);

  struct Case {
    int first, second, low, high;
  };
  // The key is coloured at this point, so the bounds are squares. The cases cover reversed, equal
  // and topmost inputs and an ordered pair: 30 and 15 become 15 and 31, stored as 225 and 961.
  for (const Case c : {Case{30, 15, 15, 31}, Case{15, 15, 15, 16}, Case{255, 255, 254, 255}, Case{15, 30, 15, 30}}) {
    m.SetThresholds(c.first, c.second);
    EXPECT_EQ(m.low, c.low * c.low) << c.first << "," << c.second;
    EXPECT_EQ(m.high, c.high * c.high) << c.first << "," << c.second;
  }
  // Mode 0 forces grey although the key's spread is 7. The bounds change scale only through the
  // SetThresholds call: 1152 * 15 = 17280.
  m.UpdateMode(0);
  m.SetThresholds(15, 30);
  EXPECT_EQ(m.low, 17280);
  EXPECT_EQ(m.high, 34560);
}

TEST(ChromaKeyMatcher, BandEdgesAndTransparentInput) {
  LChromaKeyMatcher m;
  // Find a pixel whose distance from green is exactly low (225 = 15^2).
  bool found = false;
  for (int g = 0; g < 256 && !found; ++g)
    for (int r = 0; r < 256 && !found; ++r) {
      const int cb = LChromaKeyMatcher::ChromaCb(r, g, 0) - m.keyCb,
                cr = LChromaKeyMatcher::ChromaCr(r, g, 0) - m.keyCr;
      // A distance equal to low is not below it, so the pixel takes the soft-edge path, where f =
      // 0 must still clear all four bytes.
      if (cb * cb + cr * cr != m.low) continue;
      found = true;
      const uint8_t px[4] = {0, uint8_t(g), uint8_t(r), 255};
      uint8_t out[4];
      m.MatchPixel(px, out);
      EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
    }
  // Without this the test would pass unnoticed if no pixel lay exactly on the bound.
  EXPECT_TRUE(found);
  // Inside the band with alpha 0: alpha 0 and no colour.
  for (int r = 0; r < 256; ++r) {
    const uint8_t px[4] = {0, 200, uint8_t(r), 0};
    const int cb = LChromaKeyMatcher::ChromaCb(r, 200, 0) - m.keyCb,
              cr = LChromaKeyMatcher::ChromaCr(r, 200, 0) - m.keyCr;
    const int d = cb * cb + cr * cr;
    // Pixels at or above high are copied unchanged and would keep their green of 200, so only the
    // band is checked. Red 0 is inside it: chroma 62, 44 gives 18 * 18 + 23 * 23 = 853.
    if (d <= m.low || d >= m.high) continue;
    uint8_t out[4];
    m.MatchPixel(px, out);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
  }
  // Setting the current colour again recomputes nothing.
  m.keyCb = 1;
  // The planted 1 survives only through the early return for an unchanged key; a recomputation
  // would put back 44.
  m.SetKeyColor(0, 255, 0);
  EXPECT_EQ(m.keyCb, 1);
}

// Gives each test its own effect and points the home and configuration folders at a temporary one,
// so that settings written by a test stay out of the user's own. The helper is enabled here
// because the settings start disabled.
class GreenScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeTempFolder("effects-chroma");
    setenv("HOME", m_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_home + "/config").c_str(), 1);
    m_effect = std::make_shared<LChromaKeyEffect>();
    m_effect->helper.SetEnabled(true);
  }
  void TearDown() override { movra_testing::RemoveTree(m_home); }
  // Each call makes a new node, but all share the effect's helper, so the ring position and the
  // cached colour fill carry over from one chain to the next.
  LVideoSourcePtr Chain(const LImageBuffer& picture) {
    return LVideoSourcePtr(new LChromaKeySource(MakeSource(picture), LChromaKeyEffect::HelperOf(m_effect)));
  }
  std::string m_home;
  std::shared_ptr<LChromaKeyEffect> m_effect;
};

TEST_F(GreenScreen, GreenOverTheDefaultBackgroundComesOutWhiteWhateverTheMargins) {
  // Margins of the watermark's section do not shift the keyed frame.
  ASSERT_TRUE(LUserSettingSetInt("OverlayEffect", "MarginXPercent", 20));
  ASSERT_TRUE(LUserSettingSetInt("OverlayEffect", "MarginYPercent", 20));
  LImageBuffer picture = Solid(40, 20, 0, 255, 0);
  // A red square stays.
  for (int y = 5; y < 10; ++y)
    for (int x = 5; x < 10; ++x) memcpy(picture.GetWritableData() + y * picture.GetStride() + 4 * x, "\0\0\xff\xff", 4);
  LVideoFrame frame;
  ASSERT_TRUE(Chain(picture).ReadFrame(nullptr, frame, 100));
  // The corners would show a shift first: margins of 20 percent would be 8 columns and 4 rows of
  // this picture. The white comes from the default mode 1 and its white colour.
  for (int y : {0, 19})
    for (int x : {0, 39}) {
      const uint8_t* p = Pixel(frame.GetImage(), x, y);
      EXPECT_EQ(p[0], 255);
      EXPECT_EQ(p[1], 255);
      EXPECT_EQ(p[2], 255);
    }
  EXPECT_EQ(Pixel(frame.GetImage(), 7, 7)[2], 255);
  EXPECT_EQ(Pixel(frame.GetImage(), 7, 7)[1], 0);
}

TEST_F(GreenScreen, ColourBackgroundFollowsEachChangeOfColourAndSize) {
  m_effect->helper.SetMode(1);
  // The steps take the colour cache through its cases in turn: first fill, same colour and size
  // again, new colour, new size. A stale fill would show in the last two.
  const struct {
    int width, height;
    uint8_t r, g, b;
  } steps[] = {{40, 20, 10, 20, 30}, {40, 20, 10, 20, 30}, {40, 20, 200, 0, 90}, {24, 30, 200, 0, 90}};
  for (const auto& step : steps) {
    m_effect->helper.SetBackgroundColour(LGuiColor::FromBytes(step.r, step.g, step.b));
    LVideoFrame frame;
    ASSERT_TRUE(Chain(Solid(step.width, step.height, 0, 255, 0)).ReadFrame(nullptr, frame, 100));
    for (int y : {0, step.height - 1})
      for (int x : {0, step.width - 1}) {
        const uint8_t* p = Pixel(frame.GetImage(), x, y);
        EXPECT_EQ(p[0], step.b);
        EXPECT_EQ(p[1], step.g);
        EXPECT_EQ(p[2], step.r);
      }
  }
}

TEST_F(GreenScreen, BackgroundImageIsScaledOnceAndKept) {
  LImageBuffer background = Solid(1280, 720, 200, 10, 10);
  m_effect->helper.SetBackgroundImage(background);
  EXPECT_FALSE(background.IsValid());  // taken over
  m_effect->helper.SetMode(0);
  const LVideoSourcePtr chain = Chain(Solid(1920, 1080, 0, 255, 0));
  LVideoFrame frame;
  ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
  const LImageBuffer& stored = m_effect->settings.backgroundImage;
  EXPECT_EQ(stored.GetWidth(), 1920);
  EXPECT_EQ(stored.GetHeight(), 1080);
  // The address serves as the witness: another scaling would move a new buffer into the settings,
  // while a background that already fits is returned untouched.
  const uint8_t* kept = stored.GetData();
  ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
  EXPECT_EQ(m_effect->settings.backgroundImage.GetData(), kept);  // not scaled again
  EXPECT_EQ(Pixel(frame.GetImage(), 960, 540)[0], 200);
}

TEST_F(GreenScreen, VideoBackgroundRingAndIgnoredSlot) {
  LImageBuffer ignored = Solid(4, 4, 1, 1, 1);
  // Slots run from 0 to 59. The index is rejected before the image is taken over, so the caller
  // still owns a valid picture.
  m_effect->helper.SetBackgroundFrame(60, ignored);
  EXPECT_TRUE(ignored.IsValid());
  for (int i = 0; i < 3; ++i) {
    LImageBuffer f = Solid(8, 8, uint8_t(10 * (i + 1)), 0, 0);
    m_effect->helper.SetBackgroundFrame(i, f);
  }
  m_effect->helper.SetMode(2);
  const LVideoSourcePtr chain = Chain(Solid(8, 8, 0, 255, 0));
  LVideoFrame frame;
  // The fourth read meets an empty slot, which mode 2 reports as done, so no fallback runs and the
  // green pixel stays transparent black.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
    // Frames 0, 1, 2 in turn; slot 3 is empty and leaves the keyed pixels.
    EXPECT_EQ(Pixel(frame.GetImage(), 3, 3)[0], i < 3 ? 10 * (i + 1) : 0) << i;
  }
  // Four reads, four steps: the empty slot counted as well.
  EXPECT_EQ(m_effect->helper.GetRingIndex(), 4);
}

// A disabled helper makes ReadFrame return right after the upstream read, so the pixel stays pure
// green; keyed over the default white, its first byte would be 255.
TEST_F(GreenScreen, DisabledOrOtherFormatsPassUnchanged) {
  m_effect->helper.SetEnabled(false);
  LVideoFrame frame;
  ASSERT_TRUE(Chain(Solid(4, 4, 0, 255, 0)).ReadFrame(nullptr, frame, 100));
  EXPECT_EQ(Pixel(frame.GetImage(), 1, 1)[1], 255);
  EXPECT_EQ(Pixel(frame.GetImage(), 1, 1)[0], 0);
}

// The AVX2 keying row gives the matcher's bytes: every colour (2^24
// pixels, alpha varied) with the default key and its wide soft edge, then
// random pixels for other keys and thresholds (the keying's own, a blue
// key, a grey key, an empty edge band), at widths around the step.
TEST(ChromaKeyMatcher, AVX2RowGivesTheMatchersBytes) {
  // The test calls the AVX2 row directly, without the run-time choice that LChromaKeyImageBGRA
  // makes, so it must do its own check.
  if (!LCPUHasFeature(kLCPUFeatureAVX2)) GTEST_SKIP() << "no AVX2 on this processor";
  // One row holds every pair of blue and green for one red; 256 reds make up the 2^24 colours.
  const int kPixels = 1 << 16;
  std::vector<uint8_t> row(size_t(kPixels) * 4);
  LChromaKeyMatcher matcher;
  for (int red = 0; red < 256; ++red) {
    for (int i = 0; i < kPixels; ++i) {
      row[4 * i] = uint8_t(i & 255), row[4 * i + 1] = uint8_t(i >> 8), row[4 * i + 2] = uint8_t(red);
      row[4 * i + 3] = uint8_t(i * 13 + red);
    }
    // Both functions key in place, so each needs its own copy of the row.
    std::vector<uint8_t> plain = row, fast = row;
    LChromaKeyRowBGRAPlain(matcher, plain.data(), kPixels);
    LChromaKeyRowBGRAAVX2(matcher, fast.data(), kPixels);
    ASSERT_EQ(plain, fast) << "default key, red " << red;
  }
  // A fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
  std::mt19937 rng(5);
  struct Case {
    // In order: the bounds Key uses at step 15, a wide band, a grey key that the AVX2 row hands to
    // the plain one, a low bound of 0 under which no distance is keyed out, and equal thresholds,
    // which become 50 and 51.
    int r, g, b, first, second, mode;
  } cases[] = {{0, 255, 0, 15, 16, 2},
               {0, 0, 255, 40, 90, 2},
               {128, 128, 128, 20, 60, 2},
               {30, 200, 60, 0, 255, 1},
               {0, 255, 0, 50, 50, 1}};
  for (const Case& c : cases) {
    LChromaKeyMatcher m;
    m.SetKeyColor(c.r, c.g, c.b);
    m.UpdateMode(c.mode);
    m.SetThresholds(c.first, c.second);
    // Widths 1 and 7 never reach a whole step of eight, 8 and 65536 leave no remainder, and 9, 17
    // and 1921 leave one pixel for the plain row.
    for (int width : {1, 7, 8, 9, 17, 1921, 65536}) {
      std::vector<uint8_t> pixels(size_t(width) * 4);
      for (auto& b : pixels) b = uint8_t(rng());
      // Some pixels near the key, so every band is met.
      for (int i = 0; i < width; i += 3) {
        // Moves each channel by -20 to 20 from the key; the clamp keeps 255 + 20 from wrapping
        // round to 19.
        pixels[4 * i] = uint8_t(std::clamp(c.b + int(rng() % 41) - 20, 0, 255));
        pixels[4 * i + 1] = uint8_t(std::clamp(c.g + int(rng() % 41) - 20, 0, 255));
        pixels[4 * i + 2] = uint8_t(std::clamp(c.r + int(rng() % 41) - 20, 0, 255));
      }
      std::vector<uint8_t> plain = pixels, fast = pixels;
      LChromaKeyRowBGRAPlain(m, plain.data(), width);
      LChromaKeyRowBGRAAVX2(m, fast.data(), width);
      ASSERT_EQ(plain, fast) << "key " << c.r << "," << c.g << "," << c.b << " width " << width;
    }
  }
}

}  // namespace
