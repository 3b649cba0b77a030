// The effect part of the main window's chain: the stored colour effect, the
// green screen only in webcam capture, the caption, the pause flag the
// window writes as a bool and the watermark state that outlives its chain.
#include "app/effects/live_effects.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/effects/effects_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using effects_test::MakeSource;
using effects_test::Pixel;
using effects_test::Solid;

namespace {

using LiveEffects = effects_test::OffscreenHomeTest;

TEST_F(LiveEffects, GreenScreenOnlyInWebcamCapture) {
  MovraLiveEffects effects;
  effects.GetChromaKey()->helper.SetEnabled(true);
  const LImageBuffer green = Solid(16, 8, 0, 255, 0);
  for (int mode : {0, 2}) {
    const LVideoSourcePtr chain = effects.AppendEffectNodes(MakeSource(green), mode);
    LVideoFrame frame;
    ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
    // Keyed over the default white background in webcam capture only.
    EXPECT_EQ(Pixel(frame.GetImage(), 3, 3)[0], mode == 2 ? 255 : 0) << "capture mode " << mode;
  }
}

TEST_F(LiveEffects, StoredColourEffectCaptionAndPauseFlag) {
  ASSERT_TRUE(LUserSettingSetInt("VideoEffects", "ColorEffect", 2));
  ASSERT_TRUE(LUserSettingSetString("VideoEffects", "Text", "REC"));
  ASSERT_TRUE(LUserSettingSetInt("VideoEffects", "TextHeightPercent", 40));
  // White whatever the colour variant the defaults follow.
  ASSERT_TRUE(LUserSettingSetColor("VideoEffects", "TextColor", LGuiColor::FromBytes(255, 255, 255)));
  MovraLiveEffects effects;
  LPauseCaptionFlag flag(effects.GetPause());
  const LImageBuffer red = Solid(200, 100, 0, 0, 255);
  LVideoSourcePtr chain(CreatePauseOverlaySource(MakeSource(red), flag.GetSetting()));
  chain = effects.AppendEffectNodes(chain, 0);
  chain = effects.AppendWatermark(chain);
  LVideoFrame frame;
  ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
  // Negative: cyan at the top (the caption sits at the bottom centre).
  const uint8_t* top = Pixel(frame.GetImage(), 5, 5);
  EXPECT_EQ(top[0], 255);
  EXPECT_EQ(top[1], 255);
  EXPECT_EQ(top[2], 0);
  int white = 0;
  for (int y = 50; y < 100; ++y)
    for (int x = 60; x < 140; ++x) white += Pixel(frame.GetImage(), x, y)[2] == 255;
  EXPECT_GT(white, 50);  // the white caption "REC"
  // The window's flag, written as a bool, reaches the node: grey frames.
  flag = true;
  EXPECT_TRUE(bool(flag));
  ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
  const uint8_t* grey = Pixel(frame.GetImage(), 5, 5);
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  // The watermark state outlives its chain; placing it then is harmless.
  const std::shared_ptr<LWatermarkState> mark = effects.GetWatermark();
  chain = LVideoSourcePtr();
  mark->SetImage(Solid(8, 8, 1, 2, 3), LRectangle(0, 0, 8, 8), 1.0f);
  EXPECT_EQ(mark->GetRect().right, 8);
}

}  // namespace
