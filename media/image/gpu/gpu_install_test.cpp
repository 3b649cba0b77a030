// test-labels: gpu
// The GPU layer registers itself while the program loads: with no call to
// LGPUInstallHooks, the image operations, the buffer and ConvertFrom reach
// the GPU forms for GPU-held pictures, and the results equal the CPU paths.
#include "media/image/convert/convert.h"
#include "media/image/gpu/gpu_install.h"
#include "media/image/gpu/gpu_test_support.h"
#include "media/image/ops/flip.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/image/ops/rotate_crop.h"
#include "media/image/ops/scale_dispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>

extern "C" const char* __lsan_default_suppressions()
{
  return gputest::MesaLeakSuppressions();
}

namespace {

const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

// Keeps the installing object in the program without calling it.
void (*volatile s_keepInstaller)() = &LGPUInstallHooks;

}  // namespace

TEST(GPUInstalledAtLoad, OperationsReachTheGPUWithoutAnExplicitInstall)
{
  // Asked through the operations' own dispatch point first, before any
  // device exists.
  ASSERT_TRUE(LIsGPUProcessingAvailable());

  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(0, 7, 5)));
  gputest::FillPattern(source, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      source.GetWritableData()[y * source.GetStride() + x * 4 + 3] = 255;

  // The buffer's GPU placement goes through the layer.
  LImageBuffer held;
  ASSERT_TRUE(held.CopyOnGPU(source));
  ASSERT_TRUE(held.IsOnGPU());

  // Flip through the operations' dispatch stays on the GPU and equals the CPU.
  LImageBuffer cpuFlip(LImageFormat(0, 7, 5), true);
  ASSERT_EQ(LImageFlip(kImageFlipBoth, cpuFlip, source), 0);
  LImageBuffer gpuFlip;
  ASSERT_TRUE(gpuFlip.CopyOnGPU(source));
  ASSERT_EQ(LImageFlip(kImageFlipBoth, gpuFlip, held), 0);
  EXPECT_TRUE(gpuFlip.IsOnGPU());
  ASSERT_TRUE(gpuFlip.ReadBackFromGPU());
  EXPECT_TRUE(gputest::SamePixels(gpuFlip, cpuFlip));

  // Quarter turn with crop.
  LImageRotation rotation;
  rotation.angle = 90;
  rotation.SetCrop(LRectangle(1, 0, 5, 6));
  LImageBuffer cpuTurn(LImageFormat(0, 4, 6), true);
  ASSERT_EQ(LImageRotateCropPacked(cpuTurn, source, rotation, 4), 0);
  LImageBuffer gpuTurn(LImageFormat(0, 4, 6), false);
  ASSERT_EQ(LImageRotateCropBGRA(rotation, gpuTurn, held), 0);
  EXPECT_TRUE(gpuTurn.IsOnGPU());
  ASSERT_TRUE(gpuTurn.ReadBackFromGPU());
  EXPECT_TRUE(gputest::SamePixels(gpuTurn, cpuTurn));

  // Scaling dispatch of a held picture.
  LImageBuffer scaled(LImageFormat(0, 14, 10), false);
  ASSERT_TRUE(LImageBufferScaleInto(scaled, held));
  EXPECT_TRUE(scaled.IsOnGPU());

  // ConvertFrom offers a held NV12 picture to the GPU converter.
  LImageBuffer nv12;
  ASSERT_TRUE(nv12.Allocate(LImageFormat(11, 8, 6)));
  gputest::FillPattern(nv12, 5);
  LImageBuffer heldNV12;
  ASSERT_TRUE(heldNV12.CopyOnGPU(nv12));
  LImageBuffer bgra(LImageFormat(0, 8, 6), false);
  ASSERT_TRUE(bgra.ConvertFrom(heldNV12));
  EXPECT_TRUE(bgra.IsOnGPU());
  LImageBuffer cpuBGRA(LImageFormat(0, 8, 6), false);
  ASSERT_TRUE(cpuBGRA.ConvertFrom(nv12));
  ASSERT_TRUE(bgra.ReadBackFromGPU());
  EXPECT_LE(gputest::MaxDifference(bgra, cpuBGRA), 2);
}
