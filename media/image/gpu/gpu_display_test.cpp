// test-labels: gpu
// The GPU presenter on Mesa's software renderer: a picture drawn into the
// fitted rectangle of a surface reads back with black bands around it, the
// right way up; and the placement arithmetic of the OpenGL preview.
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

const uint8_t* Pixel(const LImageBuffer& image, int x, int y) {
  return image.GetData() + uint64_t(y) * image.GetStride() + uint64_t(x) * 4;
}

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

// A 1920 x 1080 frame, red over its top half and blue over its bottom
// half, drawn into {0, 69, 1000, 631} of a 1000 x 700 surface.
TEST(GPUDisplay, DrawsTheFrameIntoItsRectangleWithBlackBands) {
  LImageBuffer frame;
  ASSERT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, 1920, 1080)));
  for (int y = 0; y < 1080; ++y) {
    uint8_t* row = frame.GetWritableData() + uint64_t(y) * frame.GetStride();
    for (int x = 0; x < 1920; ++x) {
      row[4 * x + 0] = y < 540 ? 0 : 255;
      row[4 * x + 1] = 0;
      row[4 * x + 2] = y < 540 ? 255 : 0;
      row[4 * x + 3] = 0;  // screen grabs carry no alpha: it must not matter
    }
  }
  LGPUDisplay display;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses the surface
    ASSERT_TRUE(display.BeginDraw(1000, 700));
    ASSERT_TRUE(display.DrawImage(frame, LRectangle(0, 0, 1920, 1080), LRectangle(0, 69, 1000, 631)));
    ASSERT_TRUE(display.EndDraw());
    const LImageBuffer& picture = display.GetPicture();
    ASSERT_EQ(picture.GetWidth(), 1000);
    ASSERT_EQ(picture.GetHeight(), 700);
    ASSERT_FALSE(picture.IsOnGPU());
    for (int y : {0, 68, 631, 699}) {
      for (int x : {0, 500, 999}) {
        const uint8_t* p = Pixel(picture, x, y);
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
        EXPECT_EQ(p[3], 255) << x << "," << y;
      }
    }
    for (int x : {0, 500, 999}) {
      const uint8_t* top = Pixel(picture, x, 70);
      EXPECT_EQ(top[2], 255);
      EXPECT_EQ(top[3], 255) << "the frame's alpha 0 is not drawn";
      EXPECT_EQ(top[0], 0);
      const uint8_t* bottom = Pixel(picture, x, 630);
      EXPECT_EQ(bottom[0], 255);
      EXPECT_EQ(bottom[2], 0);
    }
  }
}

TEST(GPUDisplay, OutsideAPassNothingIsDrawn) {
  LGPUDisplay display;
  LImageBuffer frame;
  ASSERT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, 4, 4)));
  EXPECT_FALSE(display.Clear(0, 0, 0, 255));
  EXPECT_FALSE(display.DrawImage(frame, LRectangle(0, 0, 4, 4), LRectangle(0, 0, 4, 4)));
  EXPECT_FALSE(display.EndDraw());
  EXPECT_FALSE(display.BeginDraw(0, 10));
}

}  // namespace
