// test-labels: gpu
// With MOVRA_GPU=0 the GPU layer is off for the whole process: nothing
// touches GL and every GPU operation answers false.
#include "media/image/gpu/gl_scope.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/image/gpu/gpu_program_set.h"
#include "media/image/gpu/gpu_resize.h"
#include "media/image/gpu/gpu_rotate_flip.h"
#include "media/image/gpu/gpu_runner.h"
#include "media/image/gpu/gpu_texture.h"
#include "media/image/gpu/gpu_tone.h"
#include "media/image/gpu/gpu_yuv.h"
#include "platform/sys/egl/egl_context.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// Runs during static initialisation, before main() and therefore before any test body; setenv
// returns 0 on success, which the test asserts first.
const int s_gpuOff = setenv("MOVRA_GPU", "0", 1);
}

TEST(GPUOff, EveryOperationAnswersFalse)
{
  ASSERT_EQ(s_gpuOff, 0);
  EXPECT_FALSE(LIsGPUProcessingAvailable());
  EXPECT_FALSE(LGPUProcessingAvailable());
  EXPECT_EQ(LGPUVideoMemoryBytes(), 0);
  EXPECT_STREQ(LGPURendererName(), "");
  EXPECT_FALSE(LGPUSharedDevice()->HasContext());
  EXPECT_FALSE(LGPUSharedDevice()->EnsureContext());
  {
    // The scope can be built without a context; callers learn of the failure from IsCurrent().
    LGPUDeviceGLScope scope(LGPUSharedDevice());
    EXPECT_FALSE(scope.IsCurrent());
  }
  EXPECT_EQ(LEGLGetCurrentContext(), nullptr);

  LImageBuffer bgra, nv12, i420;
  // Ordinary memory allocation has to keep working with the GPU off, since these pictures are the
  // inputs for the refusals below.
  ASSERT_TRUE(bgra.Allocate(LImageFormat(0, 32, 16)));
  ASSERT_TRUE(nv12.Allocate(LImageFormat(11, 32, 16)));
  ASSERT_TRUE(i420.Allocate(LImageFormat(9, 32, 16)));
  // Every byte of a colour channel becomes 0x80, the value looked for again at the end.
  bgra.Fill(0xFF808080u);

  LImageBuffer out;
  EXPECT_FALSE(out.CopyOnGPU(bgra));
  EXPECT_FALSE(out.AllocateOnGPU(LImageFormat(0, 8, 8)));
  // The picture is its own target here, so a refusal must leave it in memory with its pixels
  // intact.
  EXPECT_FALSE(bgra.AllocateOnGPU(bgra.GetFormat()));
  EXPECT_FALSE(bgra.IsOnGPU());
  EXPECT_EQ(LGPUImageStoreNewEmpty(nullptr, LImageFormat(0, 8, 8)), nullptr);
  EXPECT_FALSE(LImageBufferClearGPU(bgra, 0, 0, 0, 0));
  EXPECT_FALSE(LImageBufferReadBackFromGPU(out, bgra));

  EXPECT_FALSE(LImageBufferConvertNV12ToBGRAOnGPU(out, nv12));
  EXPECT_FALSE(LImageBufferConvertI420ToBGRAOnGPU(out, i420));
  EXPECT_FALSE(LImageBufferConvertBGRAToNV12OnGPU(out, bgra));
  LImageBuffer nv12Target(LImageFormat(11, 32, 16), false);
  EXPECT_FALSE(LImageBufferConvertYUVWithMatrix(nv12Target, bgra));
  LImageBuffer bgraTarget(LImageFormat(0, 32, 16), false);
  EXPECT_FALSE(LImageBufferConvertYUVWithMatrix(bgraTarget, nv12));

  EXPECT_FALSE(LGPUResize(out, bgra, 16, 8));
  EXPECT_FALSE(LGPUResizePlain(out, bgra, 16, 8));
  EXPECT_FALSE(LGPUResizeKeepAspect(out, bgra, 16, 16));
  EXPECT_FALSE(LGPULetterbox(out, bgra, 16, 16));
  LImageBuffer overlay;
  ASSERT_TRUE(overlay.Allocate(LImageFormat(0, 4, 4)));
  // Rectangles are left, top, right, bottom: the source runs 0 to 1, the target -1 to 1 with top
  // at +1, so this pair covers the whole picture.
  EXPECT_FALSE(LGPUBlendOverlay(bgra, overlay, LGPURect{0, 0, 1, 1}, LGPURect{-1, 1, 1, -1}));
  EXPECT_FALSE(LGPUCanHoldPixelFormat(0));

  LImageBuffer rotated(LImageFormat(0, 16, 32), false);
  EXPECT_FALSE(LGPURotateCrop(90, LRectangle(0, 0, 16, 32), rotated, bgra));
  EXPECT_FALSE(LGPUFlip(1, out, bgra));
  // Source and destination are the same object, as in the program and tone calls below; a
  // half-done operation would show in the pixel check at the end.
  EXPECT_FALSE(LGPUFlip(2, bgra, bgra));
  EXPECT_FALSE(LGPURunProgramPlainInPlace(LGPUNegativeSet(), bgra));
  EXPECT_FALSE(LGPUApplyTone(bgra, 20, 10, 1.5));
  EXPECT_FALSE(LGPUDrawImage(out, bgra, LGPURect{0, 0, 1, 1}, LGPURect{-1, 1, 1, -1}, bgra.GetFormat()));

  // The CPU pixels are untouched by the refusals.
  EXPECT_FALSE(bgra.IsOnGPU());
  EXPECT_EQ(bgra.GetData()[0], 0x80);
  // No context was ever made.
  EXPECT_EQ(LEGLGetCurrentContext(), nullptr);
}
