// test-labels: gpu
// The placement arithmetic of the OpenGL preview, and Mesa's software
// renderer with a compatibility profile under the shared device.
#include "media/image/gpu/gpu_display.h"
#include "media/image/gpu/gl.h"
#include "media/image/gpu/gl_scope.h"
#include "media/image/gpu/gpu_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" const char* __lsan_default_suppressions() { return gputest::MesaLeakSuppressions(); }

namespace {

const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

TEST(GPUDisplayPlacement, DisplayAspectFitOfTheQuad) {
  struct Case {
    int fw, fh;
    double aspect;
    int vw, vh;
    LGPUFitRect expected;
  } cases[] = {
      {1920, 1080, 1.0, 1000, 700, {0, 68.75f, 1000, 562.5f}},
      {640, 480, 1.0, 1000, 700, {33.33333f, 0, 933.33333f, 700}},
      {1000, 700, 1.0, 1000, 700, {0, 0, 1000, 700}},
      {720, 576, 16.0 / 15.0, 768, 576, {0, 0, 768, 576}},
      {0, 480, 1.0, 1000, 700, {0, 0, 0, 0}},
      {640, 480, 1.0, 1000, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const LGPUFitRect r = LGPUDisplayAspectFit(c.fw, c.fh, c.aspect, c.vw, c.vh);
    EXPECT_NEAR(r.x, c.expected.x, 1e-3) << c.fw << "x" << c.fh;
    EXPECT_NEAR(r.y, c.expected.y, 1e-3) << c.fw << "x" << c.fh;
    EXPECT_NEAR(r.width, c.expected.width, 1e-3) << c.fw << "x" << c.fh;
    EXPECT_NEAR(r.height, c.expected.height, 1e-3) << c.fw << "x" << c.fh;
  }
}

TEST(GPUDisplayPlacement, PowerOfTwoTextureAndItsCoordinates) {
  EXPECT_EQ(LGLTexturePowerOfTwoSide(640, 360), 1024u);
  EXPECT_EQ(LGLTexturePowerOfTwoSide(1024, 1), 1024u);
  EXPECT_EQ(LGLTexturePowerOfTwoSide(1025, 1), 2048u);
  EXPECT_EQ(LGLTexturePowerOfTwoSide(0, 0), 0u);
  double s = 0, t = 0;
  LGLTextureFrameCoordinates(640, 360, 1024, 1024, s, t);
  EXPECT_DOUBLE_EQ(s, 0.625);
  EXPECT_DOUBLE_EQ(t, 0.3515625);
  LGLTextureFrameCoordinates(640, 360, 640, 360, s, t);
  EXPECT_DOUBLE_EQ(s, 1.0);
  EXPECT_DOUBLE_EQ(t, 1.0);
}

// Mesa offers desktop OpenGL on the surfaceless platform (eglinfo), and the
// shared device's context runs on llvmpipe with a compatibility profile.
TEST(GPUDisplay, MesaGivesTheSoftwareRendererWithACompatibilityProfile) {
  // This eglinfo walks every platform and answers 2 when one of them (X11,
  // Wayland) is missing; the surfaceless one is what the device uses.
  FILE* pipe = popen("eglinfo 2>&1", "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) text.append(buffer, n);
  pclose(pipe);
  const size_t surfaceless = text.find("Surfaceless platform");
  ASSERT_NE(surfaceless, std::string::npos) << text;
  EXPECT_NE(text.find("EGL client APIs: OpenGL", surfaceless), std::string::npos) << text;

  ASSERT_TRUE(LGPUProcessingAvailable());
  EXPECT_NE(std::string(LGPURendererName()).find("llvmpipe"), std::string::npos) << LGPURendererName();
  LGPUDeviceGL* device = LGPUSharedDevice();
  ASSERT_TRUE(device->EnsureContext());
  LGPUDeviceGLScope scope(device);
  ASSERT_TRUE(scope.IsCurrent());
  GLint mask = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  EXPECT_TRUE(mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << mask;
}

}  // namespace
