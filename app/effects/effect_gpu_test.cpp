// test-labels: gpu
// The effects' GPU programs (on Mesa's software renderer, GPU processing
// forced on) against the CPU loops on the same random pictures: every
// channel within one level; the chroma key's decisions agree but for
// pixels on a band edge.
#include "app/effects/effect_gpu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "app/effects/chroma_key.h"
#include "app/effects/color_ops.h"
#include "media/image/gpu/gpu_device.h"
#include "media/image/gpu/gpu_install.h"
#include "media/image/image_buffer.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n"
         "leak:swrast_dri\nleak:libdrm\nleak:libexpat\n";
}

namespace {

const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

LImageBuffer RandomPicture(uint32_t seed) {
  std::mt19937 random(seed);
  LImageBuffer image;
  EXPECT_TRUE(image.Allocate(LImageFormat(0, 64, 48)));
  for (uint64_t i = 0; i < image.GetStride() * 48; ++i) image.GetWritableData()[i] = uint8_t(random());
  return image;
}

// Runs op on a memory copy and on a GPU copy; the largest channel
// difference and how many pixels differ by more than one level.
template <typename Op>
void Compare(Op op, const char* what, int* largest = nullptr, int* beyondOne = nullptr) {
  const LImageBuffer picture = RandomPicture(7);
  LImageBuffer cpu, gpu;
  ASSERT_TRUE(cpu.CopyFrom(picture));
  ASSERT_TRUE(gpu.CopyOnGPU(picture)) << what;
  ASSERT_TRUE(gpu.IsOnGPU());
  op(cpu);
  op(gpu);
  ASSERT_TRUE(gpu.IsOnGPU()) << what << ": the program did not take the picture";
  ASSERT_TRUE(gpu.ReadBackFromGPU());
  int worst = 0, beyond = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* a = cpu.GetData() + y * cpu.GetStride() + 4 * x;
      const uint8_t* b = gpu.GetData() + y * gpu.GetStride() + 4 * x;
      int d = 0;
      for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(a[c] - b[c]));
      worst = std::max(worst, d);
      beyond += d > 1;
    }
  if (largest) {
    *largest = worst;
    *beyondOne = beyond;
  } else {
    EXPECT_LE(worst, 1) << what;
  }
}

class EffectGPU : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)s_forceGPU;
    LGPUInstallHooks();
    if (!LGPUProcessingAvailable()) GTEST_SKIP() << "no GPU processing (EGL)";
  }
};

TEST_F(EffectGPU, ColourProgramsMatchTheCPU) {
  Compare([](LImageBuffer& i) { LImageProcessBlackAndWhite().Process(i); }, "black and white");
  Compare([](LImageBuffer& i) { LImgProNegative().Process(i); }, "negative");
  for (double k : {1.0, 0.5}) {
    Compare(
        [k](LImageBuffer& i) {
          LImageProcessSepia op;
          op.intensity = k;
          op.Process(i);
        },
        "sepia");
  }
  for (int angle : {0, 30, 120, 250}) {
    Compare(
        [angle](LImageBuffer& i) {
          LImgProHue op;
          op.SetAngle(angle);
          op.Process(i);
        },
        "hue");
  }
  for (int value : {-100, -50, 40, 100}) {
    Compare(
        [value](LImageBuffer& i) {
          LImgProSaturation op;
          op.SetValue(value);
          op.Process(i);
        },
        "saturation");
  }
}

TEST_F(EffectGPU, ChromaKeyProgramMatchesTheMatcher) {
  for (const bool grey : {false, true}) {
    LChromaKeyMatcher matcher;
    if (grey) matcher.SetKeyColor(128, 130, 126);
    matcher.UpdateMode(2);
    matcher.SetThresholds(60, 120);
    ASSERT_EQ(matcher.greyMode, grey);
    int worst = 0, beyond = 0;
    Compare([&matcher](LImageBuffer& i) { LChromaKeyImageBGRA(matcher, i); }, "chroma key", &worst, &beyond);
    // Float rounding may move a pixel across a band edge; the rest agree.
    EXPECT_LE(beyond, 64 * 48 / 100) << (grey ? "grey key" : "coloured key") << ", largest " << worst;
  }
}

TEST_F(EffectGPU, MemoryPicturesStayInMemory) {
  LImageBuffer picture = RandomPicture(3);
  LImageProcessBlackAndWhite().Process(picture);
  EXPECT_FALSE(picture.IsOnGPU());
}

}  // namespace
