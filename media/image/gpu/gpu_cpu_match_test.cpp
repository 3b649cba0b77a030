// test-labels: gpu
// The GPU forms against the CPU converters and operations of the same
// picture, and the dispatch points the GPU layer plugs itself into.
#include "media/image/convert/convert.h"
#include "media/image/gpu/gpu_install.h"
#include "media/image/gpu/gpu_rotate_flip.h"
#include "media/image/gpu/gpu_test_support.h"
#include "media/image/gpu/gpu_yuv.h"
#include "media/image/ops/flip.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/image/ops/rotate_crop.h"
#include "media/image/ops/scale_dispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>

// LeakSanitizer finds this function by its plain name, hence the C linkage; the string it returns
// lists the leaks to leave out of the report.
extern "C" const char* __lsan_default_suppressions()
{
  return gputest::MesaLeakSuppressions();
}

namespace {

// Runs during static initialisation, before any test: the device code reads the variable once and
// keeps the answer, so setting it later would have no effect. The value is setenv's result, 0 on
// success.
const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

void FillBGRA(LImageBuffer& image, uint32_t seed)
{
  gputest::FillPattern(image, seed);
}

// Natural-looking YUV: luma 16..235, chroma 16..240.
void FillVideoRange(LImageBuffer& image, uint32_t seed)
{
  gputest::FillPattern(image, seed);
  for (int plane = 0; plane < gputest::PlaneCount(image.GetPixelFormat()); ++plane) {
    gputest::PlaneView view = gputest::GetPlane(image, plane);
    const int low = 16, high = plane == 0 ? 235 : 240;
    for (int y = 0; y < view.rows; ++y)
      for (int x = 0; x < view.widthBytes; ++x) {
        uint8_t& v = view.data[y * view.rowBytes + x];
        // The modulus folds any byte into the range: luma has 220 levels, so 255 gives 255 % 220 =
        // 35 and becomes 51; chroma has 225, so 255 gives 30 and becomes 46.
        v = uint8_t(low + v % (high - low + 1));
      }
  }
}

}  // namespace

TEST(GPUAgainstCPU, NV12ToBGRAMatchesTheCPUConvertersWithinTwoLevels)
{
  ASSERT_EQ(s_forceGPU, 0);
  LGPUInstallHooks();
  for (auto size : {std::pair<int, int>{64, 36}, std::pair<int, int>{37, 21}}) {
    LImageBuffer nv12;
    // Both strides are 8 bytes wider than the pixels, so a path that takes rows as tightly packed
    // fails here. At width 37 the luma stride is 45 and the chroma stride 46, since the
    // interleaved pairs of an odd width round up to 38 bytes.
    ASSERT_TRUE(nv12.AllocateWithStrides(LImageFormat(11, size.first, size.second), size.first + 8,
                                         ((size.first + 1) & ~1) + 8, 0));
    FillVideoRange(nv12, 41);

    // CPU: NV12 -> I420 -> B,G,R,A with the converters of the table.
    LImageBuffer i420(LImageFormat(9, size.first, size.second), true);
    ASSERT_TRUE(LConvertNV12ToI420(i420, nv12));
    LImageBuffer cpu(LImageFormat(0, size.first, size.second), true);
    ASSERT_TRUE(LConvertI420VideoRangeToBGRA(cpu, i420));

    LImageBuffer gpu;
    ASSERT_TRUE(LImageBufferConvertNV12ToBGRAOnGPU(gpu, nv12));
    ASSERT_TRUE(gpu.ReadBackFromGPU());
    EXPECT_LE(gputest::MaxDifference(gpu, cpu), 2) << size.first << "x" << size.second;

    // I420 on the GPU against the same CPU result.
    LImageBuffer gpuFromI420;
    // Starts from the I420 picture the CPU made, so a difference here lies in the I420 program and
    // not in how NV12 is split.
    ASSERT_TRUE(LImageBufferConvertI420ToBGRAOnGPU(gpuFromI420, i420));
    ASSERT_TRUE(gpuFromI420.ReadBackFromGPU());
    EXPECT_LE(gputest::MaxDifference(gpuFromI420, cpu), 2);
  }
}

TEST(GPUAgainstCPU, ConvertFromOffersNV12PairsToTheGPU)
{
  LGPUInstallHooks();
  LImageBuffer bgra;
  ASSERT_TRUE(bgra.Allocate(LImageFormat(0, 48, 32)));
  FillBGRA(bgra, 7);
  // Make the picture smooth in 2 x 2 blocks so that chroma averaging and
  // subsampling agree.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x)
      memcpy(bgra.GetWritableData() + y * bgra.GetStride() + x * 4,
             bgra.GetData() + (y & ~1) * bgra.GetStride() + (x & ~1) * 4, 4);

  LImageBuffer viaDispatch(LImageFormat(11, 48, 32), false);
  ASSERT_TRUE(viaDispatch.ConvertFrom(bgra));
  // Without this check a fall-back to the CPU would pass the pixel comparison below unnoticed.
  EXPECT_TRUE(viaDispatch.IsOnGPU());

  LImageBuffer i420(LImageFormat(9, 48, 32), true);
  ASSERT_TRUE(LConvertBGRAToI420VideoRange(i420, bgra));
  LImageBuffer cpu(LImageFormat(11, 48, 32), true);
  ASSERT_TRUE(LConvertI420ToNV12(cpu, i420));
  ASSERT_TRUE(viaDispatch.ReadBackFromGPU());
  EXPECT_LE(gputest::MaxDifference(viaDispatch, cpu), 2);

  // NV12 into R,G,B,A: the GPU to B,G,R,A, then the CPU table.
  LImageBuffer rgba(LImageFormat(5, 48, 32), false);
  ASSERT_TRUE(rgba.ConvertFrom(cpu));
  ASSERT_NE(rgba.GetData(), nullptr);
  EXPECT_FALSE(rgba.IsOnGPU());
  // Red is byte 0 in R,G,B,A but byte 2 in B,G,R,A, so the indices are crossed. The tolerance of 3
  // allows for the rounding of a trip through video range and back.
  EXPECT_NEAR(rgba.GetData()[0], bgra.GetData()[2], 3);
  EXPECT_NEAR(rgba.GetData()[2], bgra.GetData()[0], 3);
}

TEST(GPUAgainstCPU, RotationsEqualTheCPUPath)
{
  LGPUInstallHooks();
  LImageBuffer source;
  // Rows of 52 bytes sit in a stride of 64, so the rotation must step by the stride and not by the
  // width.
  ASSERT_TRUE(source.AllocateWithStrides(LImageFormat(0, 13, 9), 13 * 4 + 12, 0, 0));
  FillBGRA(source, 11);
  const struct
  {
    // The source is 13 x 9, so turned by 90 degrees the whole picture is 9 x 13, the first crop.
    // The others reach outside the picture (starts of -1 and -3, a 16 against a width of 13),
    // which makes both paths agree on the uncovered pixels too.
    int angle;
    LRectangle crop;
  } cases[] = {{90, {0, 0, 9, 13}}, {180, {-1, 2, 12, 8}}, {270, {2, -3, 8, 12}}, {0, {3, 1, 16, 7}}};
  for (const auto& c : cases) {
    LImageRotation rotation;
    rotation.angle = c.angle;
    rotation.SetCrop(c.crop);
    int w, h;
    rotation.GetOutputSize(w, h);
    LImageBuffer cpu(LImageFormat(0, w, h), true);
    ASSERT_EQ(LImageRotateCropPacked(cpu, source, rotation, 4), 0);
    LImageBuffer gpu(LImageFormat(0, w, h), false);
    ASSERT_TRUE(LGPURotateCrop(c.angle, rotation.crop, gpu, source));
    ASSERT_TRUE(gpu.ReadBackFromGPU());
    EXPECT_TRUE(gputest::SamePixels(gpu, cpu)) << "angle " << c.angle;
  }

  // Through the operations' entry point: a GPU-held source stays on the GPU.
  LImageBuffer held;
  ASSERT_TRUE(held.CopyOnGPU(source));
  LImageRotation rotation;
  rotation.angle = 90;
  rotation.SetCrop(LRectangle(0, 0, 9, 13));
  LImageBuffer turned(LImageFormat(0, 9, 13), false);
  EXPECT_EQ(LImageRotateCropBGRA(rotation, turned, held), 0);
  EXPECT_TRUE(turned.IsOnGPU());
}

TEST(GPUAgainstCPU, FlipsEqualTheCPUPath)
{
  LGPUInstallHooks();
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(0, 10, 7)));
  FillBGRA(source, 13);
  for (uint32_t mode : {1u, 2u, 3u}) {
    LImageBuffer cpu(LImageFormat(0, 10, 7), true);
    ASSERT_EQ(LImageFlip(mode, cpu, source), 0);
    // The hooks are installed, so the flip could have gone to the GPU; then the comparison would
    // set the GPU against itself.
    ASSERT_FALSE(cpu.IsOnGPU());
    LImageBuffer gpu;
    ASSERT_TRUE(LGPUFlip(mode, gpu, source));
    ASSERT_TRUE(gpu.ReadBackFromGPU());
    EXPECT_TRUE(gputest::SamePixels(gpu, cpu)) << "mode " << mode;

    // The operations' in-place entry keeps a GPU-held picture on the GPU.
    LImageBuffer held;
    ASSERT_TRUE(held.CopyOnGPU(source));
    EXPECT_EQ(LImageBufferFlipInPlace(mode, held), 0);
    EXPECT_TRUE(held.IsOnGPU());
    ASSERT_TRUE(held.ReadBackFromGPU());
    EXPECT_TRUE(gputest::SamePixels(held, cpu));
  }
}

TEST(GPUAgainstCPU, ScalingDispatchUsesTheGPUForHeldPictures)
{
  LGPUInstallHooks();
  EXPECT_TRUE(LIsGPUProcessingAvailable());
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(0, 64, 64)));
  // A flat colour comes out of scaling unchanged whatever the filter, so the expected bytes are
  // known: 0x80 (blue) at index 0 and 0x40 (red) at index 2.
  source.Fill(0xFF406080u);
  LImageBuffer held;
  ASSERT_TRUE(held.CopyOnGPU(source));
  LImageBuffer destination(LImageFormat(0, 32, 16), false);
  ASSERT_TRUE(LImageBufferScaleInto(destination, held));
  EXPECT_TRUE(destination.IsOnGPU());
  ASSERT_TRUE(destination.ReadBackFromGPU());
  EXPECT_NEAR(destination.GetData()[0], 0x80, 1);
  EXPECT_NEAR(destination.GetData()[2], 0x40, 1);
}
