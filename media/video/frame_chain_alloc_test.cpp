// A screen recording's frame path (screen source, conversion to I420,
// scaling) allocates nothing once it runs: every heap allocation of the
// process is counted here.
// test-labels: x11
#include <gtest/gtest.h>

#include "core/testing/allocation_count.h"


#include "core/threads/process_interface.h"
#include "media/video/pixel_format_node.h"
#include "media/video/scale_node.h"
#include "media/video/screen_capture.h"


namespace {

TEST(FrameChainAllocations, ScreenToI420AllocatesNothingOnceRunning) {
  // A 640 x 360 area of screen 1 with the cursor drawn, at its own size.
  LVideoSourcePtr screen = CreateScreenCaptureSourcePtr("KOVScreenCapture 0 0 640 360 30 1 0 640 360 0 0 1 0 0 0");
  ASSERT_FALSE(screen.HasError());
  const struct {
    const char* name;
    int width, height;
  } chains[] = {{"convert", 640, 360}, {"convert and scale", 320, 180}};
  for (const auto& chain : chains) {
    LVideoSourcePtr source = CreatePixelFormatSource(screen, kLPixelFormatI420);
    if (chain.width != 640) source = LMakeScaledSource(source, chain.width, chain.height, 0);
    LProcessInterfaceVoid job;
    LVideoFrame frame;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(source.ReadFrame(&job, frame, 1000)) << chain.name;
    bool ok = true;
    const long allocations = movra_testing::CountAllocations([&] {
      for (int i = 0; i < 10; ++i) ok = source.ReadFrame(&job, frame, 1000) && ok;
    });
    EXPECT_TRUE(ok) << chain.name;
    EXPECT_EQ(allocations, 0) << chain.name;
    EXPECT_EQ(frame.GetImage().GetPixelFormat(), kLPixelFormatI420) << chain.name;
    EXPECT_EQ(frame.GetImage().GetWidth(), chain.width) << chain.name;
  }
}

}  // namespace
