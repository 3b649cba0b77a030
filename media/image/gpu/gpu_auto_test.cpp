// test-labels: gpu
// Without MOVRA_GPU the decision follows the renderer: a software
// rasteriser (llvmpipe) is not accelerated, so GPU processing is off
// although a context exists. Without a render node (the test machines) only
// a software renderer could answer: the layer says no without loading any
// GL driver.
#include "media/image/ops/gpu_hooks.h"
#include "media/image/gpu/gpu_device.h"
#include "media/image/gpu/gpu_resize.h"
#include "media/image/gpu/gpu_test_support.h"
#include "media/image/image_buffer.h"
#include "platform/sys/egl/egl_context.h"

#include <gtest/gtest.h>

#include <cstdlib>

extern "C" const char* __lsan_default_suppressions()
{
  return gputest::MesaLeakSuppressions();
}

namespace {
const int s_automatic = unsetenv("MOVRA_GPU");
}

TEST(GPUDecision, FollowsTheRenderer)
{
  ASSERT_EQ(s_automatic, 0);
  const bool available = LIsGPUProcessingAvailable();
  if (LEGLHasRenderNode()) {
    ASSERT_TRUE(LGPUSharedDevice()->HasContext()) << "no EGL context could be made";
    const bool software = LGPUIsSoftwareRenderer(LGPURendererName());
    EXPECT_EQ(available, !software) << LGPURendererName();
  } else {
    EXPECT_FALSE(available);
    EXPECT_FALSE(LGPUSharedDevice()->EnsureContext());
    EXPECT_FALSE(LGPUSharedDevice()->HasContext());
    EXPECT_STREQ(LGPURendererName(), "");
    // The EGL display was never opened: no driver was loaded.
    EXPECT_FALSE(LEGLHasTriedDisplay());
  }
  // Decided once: the same answer again.
  EXPECT_EQ(LIsGPUProcessingAvailable(), available);
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(0, 16, 16)));
  LImageBuffer destination;
  EXPECT_EQ(LGPUResize(destination, source, 8, 8), available);
  EXPECT_EQ(LGPUCanHoldPixelFormat(0), available);
}
