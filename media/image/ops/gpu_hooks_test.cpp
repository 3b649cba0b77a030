// The GPU forms are reached through the hooks when an image is GPU-held, and
// answer "not available" while no GPU layer has registered.
#include "media/image/ops/gpu_hooks.h"

#include <gtest/gtest.h>

#include "media/image/image_buffer.h"
#include "media/image/ops/flip.h"
#include "media/image/ops/rotate_crop.h"
#include "media/image/ops/scale_dispatch.h"

namespace {

// Calls counted per hook: 0 scale, 1 rotate and crop, 2 flip.
int g_calls[3];
bool g_answer = true;

bool Available() { return true; }
bool Scale(LImageBuffer &, const LImageBuffer &, int width, int height) {
  g_calls[0]++;
  // True only for 4 x 3, so a successful scale also proves that the destination's size reached the
  // hook.
  return g_answer && width == 4 && height == 3;
}
bool RotateCrop(const LImageRotation &rotation, LImageBuffer &, const LImageBuffer &) {
  g_calls[1]++;
  return g_answer && rotation.angle == 90;
}
bool Flip(uint32_t mode, LImageBuffer &, const LImageBuffer &) {
  g_calls[2]++;
  return g_answer && mode == kImageFlipVertical;
}

// A buffer whose store stands for a texture of the GPU device.
void MakeGPUHeld(LImageBuffer &image, int code, int width, int height) {
  // The store is of the GPU kind and no pixel rows are supplied, so a success on such an image has
  // to come from a hook.
  image.AttachGPUStore(LImageFormat(code, width, height), new LImageBufferStore(kLImageBufferStoreGPU, 1));
}

}  // namespace

TEST(GPUHooks, NotAvailableUntilRegistered) {
  // The hooks are shared by the whole process, so any left from elsewhere are removed first.
  LImageOpsSetGPUHooks(nullptr);
  LImageBuffer a(LImageFormat(0, 4, 4), true), b(LImageFormat(0, 4, 4), true);
  EXPECT_FALSE(LIsGPUProcessingAvailable());
  EXPECT_FALSE(LImageScaleGPU(b, a, 4, 4));
  EXPECT_FALSE(LImageFlipGPU(kImageFlipVertical, b, a));
  LImageRotation rotation;
  rotation.SetCrop(LRectangle(0, 0, 4, 4));
  EXPECT_FALSE(LImageRotateCropGPU(rotation, b, a));
}

TEST(GPUHooks, GPUHeldImagesGoToTheGPUFirst) {
  LImageOpsGPUHooks hooks;
  hooks.isProcessingAvailable = Available;
  hooks.scale = Scale;
  hooks.rotateCrop = RotateCrop;
  hooks.flip = Flip;
  LImageOpsSetGPUHooks(&hooks);
  g_answer = true;
  memset(g_calls, 0, sizeof(g_calls));

  LImageBuffer gpu;
  MakeGPUHeld(gpu, 0, 8, 6);
  ASSERT_TRUE(gpu.IsOnGPU());

  LImageBuffer scaled;
  scaled.SetFormat(LImageFormat(0, 4, 3));
  EXPECT_TRUE(LImageBufferScaleInto(scaled, gpu));
  EXPECT_EQ(g_calls[0], 1);

  LImageRotation rotation;
  rotation.angle = 90;
  // A quarter turn exchanges the sides, so the 8 x 6 source is cropped and received as 6 x 8.
  rotation.SetCrop(LRectangle(0, 0, 6, 8));
  LImageBuffer turned;
  turned.SetFormat(LImageFormat(0, 6, 8));
  EXPECT_EQ(0, LImageRotateCropBGRA(rotation, turned, gpu));
  EXPECT_EQ(g_calls[1], 1);

  LImageBuffer flipped;
  // The layout must equal the source's, because LImageFlip compares them before it reaches the
  // hook.
  MakeGPUHeld(flipped, 0, 8, 6);
  EXPECT_EQ(0, LImageFlip(kImageFlipVertical, flipped, gpu));
  EXPECT_EQ(g_calls[2], 1);
  // The in-place entry passes the same image as destination and source, and the count rises to 2.
  EXPECT_EQ(0, LImageBufferFlipInPlace(kImageFlipVertical, gpu));
  EXPECT_EQ(g_calls[2], 2);

  // Images in memory stay on the CPU.
  LImageBuffer a(LImageFormat(0, 8, 6), true), b(LImageFormat(0, 8, 6), true);
  EXPECT_EQ(0, LImageFlip(kImageFlipVertical, b, a));
  // Still 2: the hook would have accepted this mode, so an unchanged count shows it was not asked.
  EXPECT_EQ(g_calls[2], 2);
  // Installed hooks outlast the test and would otherwise answer in later ones.
  LImageOpsSetGPUHooks(nullptr);
}
