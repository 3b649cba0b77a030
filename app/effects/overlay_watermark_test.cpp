// Overlay placement and its clipping, the format rules of the blend, and
// the watermark node: placement, clipping to each frame and the exact blend.
#include <gtest/gtest.h>

#include <cstring>

#include "app/effects/effects_test_support.h"
#include "app/effects/overlay_blend.h"
#include "app/effects/watermark.h"
#include "core/base/rectangle.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using effects_test::MakeSource;
using effects_test::Pixel;
using effects_test::Solid;

namespace {

TEST(OverlayPlacement, AlignmentMarginsAndClipping) {
  const LImageBuffer overlay = Solid(200, 100, 1, 2, 3);
  LImageOverlayPlacement p;
  p.image = &overlay;
  p.horizontalAlign = p.verticalAlign = 2;
  p.marginX = p.marginY = 5;
  ASSERT_TRUE(p.Place(1920, 1080));
  EXPECT_EQ(p.drawX, 1624);
  EXPECT_EQ(p.drawY, 926);
  // Keep position with x = y = 0 set by the caller.
  p.keepPosition = true;
  p.x = p.y = 0;
  ASSERT_TRUE(p.Place(1920, 1080));
  EXPECT_EQ(p.drawX, 0);
  EXPECT_EQ(p.drawY, 0);
  // Centred: the odd pixel goes right and down.
  p.keepPosition = false;
  p.horizontalAlign = p.verticalAlign = 1;
  const LImageBuffer odd = Solid(3, 3, 0, 0, 0);
  p.image = &odd;
  ASSERT_TRUE(p.Place(8, 8));
  EXPECT_EQ(p.drawX, 3);
  EXPECT_EQ(p.drawY, 3);
  // Wider than the frame at custom x -30.
  const LImageBuffer wide = Solid(300, 10, 0, 0, 0);
  p.image = &wide;
  p.customXUsed = true;
  p.customX = -30;
  ASSERT_TRUE(p.Place(100, 50));
  EXPECT_EQ(p.sourceX, 30);
  EXPECT_EQ(p.drawX, 0);
  EXPECT_EQ(p.visibleWidth, 100);
  // Wholly outside: nothing to draw.
  p.customX = 5000;
  EXPECT_FALSE(p.Place(100, 50));
  p.customX = -400;
  EXPECT_FALSE(p.Place(100, 50));
}

TEST(OverlayBlend, OutsidePlacementsAndForeignFormatsWriteNothing) {
  // A tightly packed frame: ASan sees any write past its rows.
  LImageBuffer frame = Solid(20, 10, 7, 7, 7);
  LImageBuffer before;
  ASSERT_TRUE(before.CopyFrom(frame));
  const LImageBuffer overlay = Solid(8, 4, 200, 200, 200);
  for (int x : {5000, -30, -8}) {
    LImageOverlayPlacement p;
    p.image = &overlay;
    p.customXUsed = true;
    p.customX = x;
    EXPECT_EQ(BlendImageOverlay(p, frame), 0);
  }
  // -30 and -8 lie wholly left of the frame: nothing changed at all.
  EXPECT_EQ(memcmp(frame.GetData(), before.GetData(), before.GetStride() * 10), 0);
  // An overlay in another pixel format is refused.
  LImageBuffer other;
  ASSERT_TRUE(other.Allocate(LImageFormat(2, 40, 40)));
  LImageOverlayPlacement p;
  p.image = &other;
  EXPECT_EQ(BlendImageOverlay(p, frame), 0);
  EXPECT_EQ(memcmp(frame.GetData(), before.GetData(), before.GetStride() * 10), 0);
  // Half alpha of opaque white over black gives 128 (format 0, plain).
  LImageBuffer black = Solid(2, 2, 0, 0, 0);
  const LImageBuffer white = Solid(1, 1, 255, 255, 255);
  LImageOverlayPlacement half;
  half.image = &white;
  half.alpha = 128;
  EXPECT_EQ(BlendImageOverlay(half, black), 0);
  EXPECT_EQ(Pixel(black, 0, 0)[0], 128);
  EXPECT_EQ(Pixel(black, 1, 1)[0], 0);
  // Formats outside 0 to 5 are not blended.
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Allocate(LImageFormat(9, 4, 4)));
  EXPECT_EQ(BlendImageOverlay(half, yuv), 9);
  effects_test::Job job;
  EXPECT_EQ(BlendImageOverlayJob(yuv, half, &job), 2);
  job.stop = true;
  EXPECT_EQ(BlendImageOverlayJob(black, half, &job), 1);
}

TEST(Watermark, PlacedInsideTheFrameAndBlendedExactly) {
  const LImageBuffer frame = Solid(1920, 1080, 10, 20, 30);
  auto* node = CreateWatermarkSource(MakeSource(frame));
  const LVideoSourcePtr chain(node);
  // Left half opaque red, right half fully transparent.
  LImageBuffer mark = Solid(200, 100, 0, 0, 255);
  for (int y = 0; y < 100; ++y)
    for (int x = 100; x < 200; ++x) mark.GetWritableData()[y * mark.GetStride() + 4 * x + 3] = 0;
  node->SetImage(mark, LRectangle(1800, 10, 2000, 110), 1.0f);
  const LRectangle r = node->GetRect();
  EXPECT_EQ(r.left, 1720);
  EXPECT_EQ(r.right, 1920);
  // An empty rectangle is ignored.
  node->SetImage(mark, LRectangle(5, 5, 5, 50), 1.0f);
  EXPECT_EQ(node->GetRect().left, 1720);
  LVideoFrame out;
  ASSERT_TRUE(chain.ReadFrame(nullptr, out, 100));
  const uint8_t* opaque = Pixel(out.GetImage(), 1720 + 50, 60);
  EXPECT_EQ(opaque[0], 0);
  EXPECT_EQ(opaque[1], 0);
  EXPECT_EQ(opaque[2], 255);
  const uint8_t* clear = Pixel(out.GetImage(), 1720 + 150, 60);
  EXPECT_EQ(clear[0], 10);
  EXPECT_EQ(clear[1], 20);
  EXPECT_EQ(clear[2], 30);
  // Half opacity: o = 255 x 127 / 255, a = 128.
  node->SetImage(mark, LRectangle(0, 0, 200, 100), 0.5f);
  ASSERT_TRUE(chain.ReadFrame(nullptr, out, 100));
  EXPECT_EQ(Pixel(out.GetImage(), 10, 10)[2], LWatermarkBlend(127, 30, 128));
  // Disabled: the frame passes bit for bit.
  node->Enable(false);
  ASSERT_TRUE(chain.ReadFrame(nullptr, out, 100));
  EXPECT_EQ(Pixel(out.GetImage(), 10, 10)[2], 30);
}

TEST(Watermark, FramesSmallerThanTheNodeAreClippedToTheirOwnSize) {
  // The node is set up for 1920 x 1080; its upstream delivers 64 x 32.
  const LImageBuffer small = Solid(64, 32, 1, 1, 1);
  auto* node = CreateWatermarkSource(MakeSource(small));
  const LVideoSourcePtr chain(node);
  node->GetFormat().Set(0, 1920, 1080);
  node->SetImage(Solid(400, 400, 255, 255, 255), LRectangle(10, 10, 410, 410), 1.0f);
  EXPECT_EQ(node->GetRect().right, 410);
  LVideoFrame frame;
  ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
  ASSERT_EQ(frame.GetImage().GetWidth(), 64);
  EXPECT_EQ(Pixel(frame.GetImage(), 9, 9)[0], 1);
  EXPECT_EQ(Pixel(frame.GetImage(), 63, 31)[0], 255);
  // A rectangle wholly outside the frame blends nothing.
  node->SetImage(Solid(100, 100, 255, 255, 255), LRectangle(1000, 500, 1100, 600), 1.0f);
  ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
  EXPECT_EQ(Pixel(frame.GetImage(), 63, 31)[0], 1);
}

TEST(Watermark, OtherUpstreamFormatsAreAdaptedToBGRA) {
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Allocate(LImageFormat(9, 16, 16)));
  yuv.Fill(0xFF808080u);
  auto* node = CreateWatermarkSource(MakeSource(yuv));
  const LVideoSourcePtr chain(node);
  node->SetImage(Solid(8, 8, 0, 0, 255), LRectangle(0, 0, 8, 8), 1.0f);
  LVideoFrame frame;
  ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
  ASSERT_EQ(frame.GetImage().GetPixelFormat(), 0);
  EXPECT_EQ(Pixel(frame.GetImage(), 2, 2)[2], 255);
}

class WatermarkPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeTempFolder("effects-watermark");
    setenv("HOME", m_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_home + "/config").c_str(), 1);
  }
  void TearDown() override { movra_testing::RemoveTree(m_home); }
  std::string m_home;
};

TEST_F(WatermarkPlacement, PercentAndPixelSettings) {
  // The defaults: 10 % of the width, flush with the bottom right corner.
  LRectangle r = LWatermarkPlacement(1920, 1080, 400, 200);
  EXPECT_EQ(r.right - r.left, 192);
  EXPECT_EQ(r.right, 1920);
  EXPECT_EQ(r.bottom - r.top, 96);
  EXPECT_EQ(r.bottom, 1080);
  // Alignment 5 counts as 2; margins move it in.
  ASSERT_TRUE(LUserSettingSetInt("OverlayEffect", "HorizontalAlign", 5));
  ASSERT_TRUE(LUserSettingSetInt("OverlayEffect", "MarginXPercent", 5));
  ASSERT_TRUE(LUserSettingSetInt("OverlayEffect", "VerticalAlign", 1));
  ASSERT_TRUE(LUserSettingSetInt("OverlayEffect", "KeepAspectRatio", 0));
  r = LWatermarkPlacement(1920, 1080, 400, 200);
  EXPECT_EQ(r.right, 1920 - 96);
  EXPECT_EQ(r.bottom - r.top, 108);
  EXPECT_EQ(r.top, 540 - 54);
  ASSERT_TRUE(LUserSettingSetString("OverlayEffect", "SettingsType", "Pixels"));
  r = LWatermarkPlacement(1920, 1080, 400, 200);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 105);
  EXPECT_EQ(r.bottom, 105);
}

}  // namespace
