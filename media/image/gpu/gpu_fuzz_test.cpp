// test-labels: gpu
// The GPU paths at awkward sizes (1 x 1, single rows and columns, odd sizes
// whose chroma planes round up, padded rows): uploads and read-backs,
// conversions through ConvertFrom, resizes, quarter turns and flips. Every
// result is checked against the CPU path or against its own source.
#include "media/image/convert/convert.h"
#include "media/image/gpu/gpu_install.h"
#include "media/image/gpu/gpu_resize.h"
#include "media/image/gpu/gpu_rotate_flip.h"
#include "media/image/gpu/gpu_test_support.h"
#include "media/image/ops/flip.h"
#include "media/image/ops/rotate_crop.h"

#include <gtest/gtest.h>

#include <cstdlib>

extern "C" const char* __lsan_default_suppressions()
{
  return gputest::MesaLeakSuppressions();
}

namespace {

const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

const int kSizes[][2] = {{1, 1}, {1, 4}, {5, 1}, {2, 2}, {3, 3}, {7, 5}, {17, 9}};

// A picture of code with pad bytes after every row; luma and chroma kept
// inside video range for the YUV codes, alpha opaque for B,G,R,A.
void MakePicture(LImageBuffer& image, int code, int w, int h, int pad, uint32_t seed)
{
  LImageBuffer probe;
  ASSERT_TRUE(probe.Allocate(LImageFormat(code, w, h)));
  const bool planar = code == 9 || code == 11;
  ASSERT_TRUE(image.AllocateWithStrides(LImageFormat(code, w, h), probe.GetStride() + pad,
                                        planar ? probe.GetStrideU() + pad : 0,
                                        code == 9 ? probe.GetStrideV() + pad : 0));
  gputest::FillPattern(image, seed);
  for (int plane = 0; plane < gputest::PlaneCount(code); ++plane) {
    gputest::PlaneView view = gputest::GetPlane(image, plane);
    for (int y = 0; y < view.rows; ++y)
      for (int x = 0; x < view.widthBytes; ++x) {
        uint8_t& v = view.data[y * view.rowBytes + x];
        if (code == 0)
          v = x % 4 == 3 ? 255 : v;
        else
          v = uint8_t(32 + v % 192);
      }
  }
}

}  // namespace

TEST(GPUFuzz, RoundTripsAndConversionsAtAwkwardSizes)
{
  LGPUInstallHooks();
  ASSERT_TRUE(LGPUCanHoldPixelFormat(0));
  for (const auto& size : kSizes)
    for (int pad : {0, 5})
      for (int code : {0, 9, 11}) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(::testing::Message() << code << " " << w << "x" << h << " pad " << pad);
        LImageBuffer source;
        MakePicture(source, code, w, h, pad, uint32_t(w * 31 + h + code));
        LImageBuffer held;
        ASSERT_TRUE(held.CopyOnGPU(source));
        LImageBuffer back;
        ASSERT_TRUE(back.CopyFrom(held));
        ASSERT_TRUE(back.ReadBackFromGPU());
        EXPECT_TRUE(gputest::SamePixels(back, source));

        // Into B,G,R,A through ConvertFrom from the held picture, against the
        // CPU conversion of the same picture.
        if (code != 0) {
          LImageBuffer gpu(LImageFormat(0, w, h), false);
          ASSERT_TRUE(gpu.ConvertFrom(held));
          ASSERT_TRUE(gpu.ReadBackFromGPU());
          ASSERT_EQ(gpu.GetWidth(), w);
          ASSERT_EQ(gpu.GetHeight(), h);
          LImageBuffer cpu(LImageFormat(0, w, h), false);
          ASSERT_TRUE(cpu.ConvertFrom(source));
          EXPECT_LE(gputest::MaxDifference(gpu, cpu), 3);
        } else {
          LImageBuffer nv12(LImageFormat(11, w, h), false);
          ASSERT_TRUE(nv12.ConvertFrom(held));
          EXPECT_EQ(nv12.GetPixelFormat(), 11);
        }

        // Flips on the GPU equal the CPU flips (packed and I420 only).
        if (code != 11) {
          for (uint32_t mode : {1u, 2u, 3u}) {
            LImageBuffer flipped;
            if (!LGPUFlip(mode, flipped, held)) {
              EXPECT_NE(code, 0) << "B,G,R,A flips always run on the GPU";
              continue;
            }
            ASSERT_TRUE(flipped.ReadBackFromGPU());
            LImageBuffer cpu;
            ASSERT_TRUE(cpu.CopyFrom(source));
            ASSERT_EQ(LImageBufferFlipInPlace(mode, cpu), 0);
            EXPECT_TRUE(gputest::SamePixels(flipped, cpu)) << "mode " << mode;
          }
        }

        // Quarter turns of B,G,R,A with the whole turned picture as the crop.
        if (code == 0) {
          for (int angle : {90, 180, 270}) {
            const int rw = angle == 180 ? w : h, rh = angle == 180 ? h : w;
            LImageRotation rotation;
            rotation.angle = angle;
            rotation.SetCrop(LRectangle(0, 0, rw, rh));
            LImageBuffer cpu(LImageFormat(0, rw, rh), true);
            ASSERT_EQ(LImageRotateCropPacked(cpu, source, rotation, 4), 0);
            LImageBuffer gpu(LImageFormat(0, rw, rh), false);
            ASSERT_TRUE(LGPURotateCrop(angle, rotation.crop, gpu, held));
            ASSERT_TRUE(gpu.ReadBackFromGPU());
            EXPECT_TRUE(gputest::SamePixels(gpu, cpu)) << "angle " << angle;
          }
        }

        // Resizes to and from the smallest sizes.
        if (code != 9) {
          for (const auto& to : kSizes) {
            LImageBuffer resized;
            ASSERT_TRUE(LGPUResize(resized, held, to[0], to[1]));
            ASSERT_TRUE(resized.ReadBackFromGPU());
            EXPECT_EQ(resized.GetWidth(), to[0]);
            EXPECT_EQ(resized.GetHeight(), to[1]);
            LImageBuffer boxed;
            ASSERT_TRUE(LGPUResizeKeepAspect(boxed, held, to[0], to[1]));
            ASSERT_TRUE(boxed.ReadBackFromGPU());
          }
          // A uniform picture stays uniform whatever the filter does.
          if (code == 0) {
            LImageBuffer flat(LImageFormat(0, w, h), true);
            flat.Fill(0xFF336699u);
            LImageBuffer small;
            ASSERT_TRUE(LGPUResize(small, flat, (w + 1) / 2, (h + 2) / 3));
            ASSERT_TRUE(small.ReadBackFromGPU());
            for (int y = 0; y < small.GetHeight(); ++y)
              for (int x = 0; x < small.GetWidth(); ++x) {
                const uint8_t* px = small.GetData() + y * small.GetStride() + x * 4;
                EXPECT_NEAR(px[0], 0x99, 1);
                EXPECT_NEAR(px[1], 0x66, 1);
                EXPECT_NEAR(px[2], 0x33, 1);
              }
          }
        }
      }
}
