// Level meter model: bar colours, positions, scale step, redraw spans and the
// tooltip text.
#include <gtest/gtest.h>

#include "media/sound/level_meter.h"

namespace {

// The count is stored in 8 bits, so at most 255 values; entries past them stay silent.
LDBLevels Levels(std::initializer_list<int> values) {
  LDBLevels out;
  out.channels = uint8_t(values.size());
  int i = 0;
  for (int v : values) out.levels[i++] = v;
  return out;
}

}  // namespace

TEST(LevelMeter, ColoursAlongTheBar) {
  LDBMeterModel model;
  model.Rebuild(480, 8, false);
  struct Case {
    int pixel;
    LDBMeterColour colour;
  };
  // Pixel 420 is the warning level itself and black. Pixel 315 is halfway through the upper half:
  // green 255 - 67.5 = 187.5, cut to 187.
  const Case cases[] = {{0, {7, 103, 0}},    {210, {234, 255, 0}}, {420, {0, 0, 0}},
                        {421, {255, 20, 37}}, {479, {255, 20, 37}}, {315, {237, 187, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixel);
    EXPECT_EQ(model.GetPixelColour(c.pixel), c.colour);
  }
  // Meters growing upwards run their colours from the far end.
  LDBMeterModel up;
  // Pixel 479 now takes the colour of pixel 0, and the reverse.
  up.Rebuild(480, 8, true);
  EXPECT_EQ(up.GetPixelColour(479), (LDBMeterColour{7, 103, 0}));
  EXPECT_EQ(up.GetPixelColour(0), (LDBMeterColour{255, 20, 37}));
}

TEST(LevelMeter, PositionsAndScaleStep) {
  LDBMeterModel model;
  // At a width of 8 the limits are 360 and 186 pixels, and a length equal to a limit takes the
  // coarser step.
  const int steps[][3] = {{400, 8, 3}, {300, 8, 6}, {360, 8, 6}, {186, 8, 12}};
  for (const auto& s : steps) {
    model.Rebuild(s[0], s[1], false);
    EXPECT_EQ(model.GetScaleStep(), s[2]) << s[0];
  }
  model.Rebuild(480, 8, false);
  EXPECT_EQ(model.GetPosition(-48), 0);
  EXPECT_EQ(model.GetPosition(-24), 240);
  EXPECT_EQ(model.GetPosition(0), 479);
  EXPECT_EQ(model.GetExtent(-60), 0);
  EXPECT_EQ(model.GetExtent(3), 479);
}

TEST(LevelMeter, RedrawSpans) {
  LDBMeterModel model;
  model.Rebuild(480, 8, false);
  int first = -1, last = -1;
  EXPECT_TRUE(model.SetLevels(Levels({-24, -12}), first, last));
  EXPECT_EQ(first, 0);  // from the silent channel before
  EXPECT_EQ(last, 361);
  EXPECT_FALSE(model.SetLevels(Levels({-24, -12}), first, last));
  // Channel one stays at 240 while channel two moves from 360 to 420, so the span is 240 up to
  // 421, the end being exclusive.
  EXPECT_TRUE(model.SetLevels(Levels({-24, -6}), first, last));
  EXPECT_EQ(first, 240);
  EXPECT_EQ(last, 421);
}

TEST(LevelMeter, ToolTip) {
  LDBMeterModel model;
  int a, b;
  model.SetLevels(Levels({-20, -10}), a, b);
  EXPECT_EQ(model.GetToolTipText(), "Current level: -10dB");
  // The value -128 is the no-reading mark, shown as dashes and not as a number.
  model.SetLevels(Levels({-128}), a, b);
  EXPECT_EQ(model.GetToolTipText(), "Current level: --dB");
  // With no channels the text falls back to the silence level, -127.
  model.SetLevels(Levels({}), a, b);
  EXPECT_EQ(model.GetToolTipText(), "Current level: -127dB");
}
