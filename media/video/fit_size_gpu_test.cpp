// test-labels: gpu
// The fitting source on the GPU (forced on over Mesa): NV12 frames and
// GPU-held B,G,R,A frames are letterboxed there, and the picture matches the
// CPU path's within the differences of the two filters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "media/image/gpu/gpu_install.h"
#include "media/image/gpu/gpu_test_support.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/video/fit_size_node.h"
#include "media/video/video_test_support.h"

// LeakSanitizer finds this hook by its exact name, so it needs C linkage and must stay outside the
// namespace.
extern "C" const char* __lsan_default_suppressions() { return gputest::MesaLeakSuppressions(); }

namespace {

// The initialiser runs before main, so the variable is set before any SetUp installs the hooks;
// the last argument overwrites a value already in the environment.
const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

// A smooth B,G,R,A picture (gradients scale alike under any filter).
LImageBuffer Gradient(int width, int height) {
  LImageBuffer image(LImageFormat(0, width, height), true);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.GetWritableData() + y * image.GetStride();
    for (int x = 0; x < width; ++x) {
      // At width 128 the first byte runs from 40 to 188 (150 * 127 / 128 is 148), so the cast
      // never wraps and the picture stays far brighter than the limit used for the bars.
      row[4 * x + 0] = uint8_t(40 + 150 * x / width);
      row[4 * x + 1] = uint8_t(60 + 120 * y / height);
      row[4 * x + 2] = uint8_t(200 - 100 * x / width);
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

LImageBuffer ToBGRA(const LImageBuffer& image) {
  LImageBuffer cpu;
  // Works on a copy because reading back changes the buffer and the argument is const. Pictures of
  // another code take two steps, through I420 to B,G,R,A. The checks are EXPECT since ASSERT
  // cannot be used in a function that returns a value.
  EXPECT_TRUE(cpu.CopyFrom(image));
  if (cpu.IsOnGPU()) {
    EXPECT_TRUE(cpu.ReadBackFromGPU());
  }
  if (cpu.GetPixelFormat() == 0) return cpu;
  LImageBuffer i420(LImageFormat(9, cpu.GetWidth(), cpu.GetHeight()), true);
  EXPECT_TRUE(i420.ConvertFrom(cpu));
  LImageBuffer bgra(LImageFormat(0, cpu.GetWidth(), cpu.GetHeight()), true);
  EXPECT_TRUE(bgra.ConvertFrom(i420));
  return bgra;
}

// Rows 0..5 and 42..47 are bars; the picture lies between.
void CheckLetterbox(const LImageBuffer& result, const LImageBuffer& reference) {
  const LImageBuffer got = ToBGRA(result);
  const LImageBuffer want = ToBGRA(reference);
  for (int y : {0, 5, 42, 47})
    for (int x = 0; x < 64; x += 7) {
      const uint8_t* p = got.GetData() + y * got.GetStride() + 4 * x;
      EXPECT_LE(p[0] + p[1] + p[2], 9) << x << "," << y;
    }
  double sum = 0;
  int count = 0;
  // Two rows inside each bar edge and two columns at each side are left out, as filters differ
  // most there. The mean runs over 32 * 60 * 3 = 5760 samples.
  for (int y = 8; y < 40; ++y)
    for (int x = 2; x < 62; ++x)
      for (int c = 0; c < 3; ++c) {
        sum += std::abs(got.GetData()[y * got.GetStride() + 4 * x + c] - want.GetData()[y * want.GetStride() + 4 * x + c]);
        ++count;
      }
  EXPECT_LT(sum / count, 6.0);
}

}  // namespace

class FitToSizeGPU : public testing::Test {
 protected:
  void SetUp() override {
    (void)s_forceGPU;
    LGPUInstallHooks();
    // A skip in SetUp also keeps the test body from running.
    if (!LIsGPUProcessingAvailable()) GTEST_SKIP() << "no GPU processing (EGL)";
  }
};

TEST_F(FitToSizeGPU, NV12AndGPUHeldBGRAAreLetterboxedOnTheGPU) {
  const LImageBuffer source = Gradient(128, 72);
  LImageBuffer i420(LImageFormat(9, 128, 72), true);
  ASSERT_TRUE(i420.ConvertFrom(source));
  LImageBuffer nv12(LImageFormat(11, 128, 72), true);
  ASSERT_TRUE(nv12.ConvertFrom(i420));
  LImageBuffer onGPU;
  ASSERT_TRUE(onGPU.CopyOnGPU(source));
  ASSERT_TRUE(onGPU.IsOnGPU());

  // The CPU path's picture as the reference.
  LVideoSourcePtr cpu = LMakeFitToSizeSource(
      [&] {
        // This picture is B,G,R,A in CPU memory, which the node's GPU branch does not take, so the
        // reference comes from the CPU path even with the GPU forced on.
        auto* list = new video_test::ImageListSource(source.GetFormat());
        list->Add(source);
        return LVideoSourcePtr(list);
      }(),
      64, 48, true);
  LProcessInterfaceVoid job;
  LVideoFrame reference;
  ASSERT_TRUE(cpu.ReadFrame(&job, reference, 0));

  // The flag picks between the node's two GPU calls, so both are run for both inputs, against the
  // one smooth reference.
  for (bool smooth : {false, true}) {
    for (const LImageBuffer* input : {&nv12, &onGPU}) {
      SCOPED_TRACE(testing::Message() << "code " << input->GetPixelFormat() << " smooth " << smooth);
      auto* list = new video_test::ImageListSource(input->GetFormat());
      list->Add(*input);
      LVideoSourcePtr node = LMakeFitToSizeSource(LVideoSourcePtr(list), 64, 48, smooth);
      LVideoFrame frame;
      ASSERT_TRUE(node.ReadFrame(&job, frame, 0)) << int(node.GetError());
      // The fallback reads a scaled picture back before adding bars, so a result still on the GPU
      // points to the one-pass branch.
      EXPECT_TRUE(frame.GetImage().IsOnGPU());
      EXPECT_EQ(frame.GetImage().GetPixelFormat(), input->GetPixelFormat());
      EXPECT_EQ(frame.GetImage().GetWidth(), 64);
      EXPECT_EQ(frame.GetImage().GetHeight(), 48);
      CheckLetterbox(frame.GetImage(), reference.GetImage());
    }
  }
}
