// test-labels: gpu
// The preview renderer's GL pieces on Mesa's software renderer: the frame's
// texture (rectangle, or a power-of-two square with the frame in its
// corner), the viewport's edge cases, and a 1920 x 1080 frame drawn as the
// fitted quad (y 68.75, height 562.5) into a 1000 x 700 frame buffer and
// read back the right way up with black bands.
#include "media/image/gpu/gl_preview.h"

#include <gtest/gtest.h>

#include "media/image/gpu/gl.h"
#include "media/image/gpu/gpu_test_support.h"

extern "C" const char* __lsan_default_suppressions() { return gputest::MesaLeakSuppressions(); }

namespace {

const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

// Red over the top half, blue over the bottom half, alpha 0.
LImageBuffer MakeFrame(int width, int height) {
  LImageBuffer frame;
  EXPECT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height)));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame.GetWritableData() + uint64_t(y) * frame.GetStride();
    for (int x = 0; x < width; ++x) {
      row[4 * x + 0] = y < height / 2 ? 0 : 255;
      row[4 * x + 1] = 0;
      row[4 * x + 2] = y < height / 2 ? 255 : 0;
      row[4 * x + 3] = 0;
    }
  }
  return frame;
}

const uint8_t* Pixel(const LImageBuffer& image, int x, int y) {
  return image.GetData() + uint64_t(y) * image.GetStride() + uint64_t(x) * 4;
}

class GLPreview : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_context.Create()); }
  LGLContext m_context;
};

TEST_F(GLPreview, TexturesHoldTheFrame) {
  LGLContext::Scope scope(m_context);
  ASSERT_TRUE(scope.IsCurrent());
  EXPECT_TRUE(m_context.SupportsTextureRectangle()) << "Mesa offers rectangle textures";
  const LImageBuffer frame = MakeFrame(640, 360);
  LGLTexture texture;
  ASSERT_TRUE(texture.Create(false));
  EXPECT_FALSE(texture.IsRectangle());
  ASSERT_TRUE(texture.Upload(frame));
  EXPECT_EQ(texture.GetWidth(), 1024u);
  EXPECT_EQ(texture.GetHeight(), 1024u);
  double s = 0, t = 0;
  LGLTextureFrameCoordinates(640, 360, texture.GetWidth(), texture.GetHeight(), s, t);
  EXPECT_DOUBLE_EQ(s, 0.625);
  EXPECT_DOUBLE_EQ(t, 0.3515625);
  ASSERT_TRUE(texture.Create(true));
  EXPECT_TRUE(texture.IsRectangle());
  ASSERT_TRUE(texture.Upload(frame));
  EXPECT_EQ(texture.GetWidth(), 640u);
  EXPECT_EQ(texture.GetHeight(), 360u);
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Allocate(LImageFormat(kLPixelFormatI420, 64, 64)));
  EXPECT_FALSE(texture.Upload(yuv)) << "only B,G,R,A pictures are uploaded";
  texture.Delete();
  EXPECT_EQ(texture.GetName(), 0u);
  EXPECT_EQ(texture.GetWidth(), 0u);
}

TEST_F(GLPreview, ViewportEdgeCases) {
  LGLContext::Scope scope(m_context);
  ASSERT_TRUE(scope.IsCurrent());
  GLint viewport[4] = {};
  ASSERT_TRUE(LGLSetViewport(320, 200));
  EXPECT_FALSE(LGLSetViewport(0, 0));
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 320);
  EXPECT_EQ(viewport[3], 200);
  ASSERT_TRUE(LGLSetViewport(50, 0));
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 50);
  EXPECT_EQ(viewport[3], 1);
}

TEST_F(GLPreview, TheQuadIsFittedWithBlackBandsAndReadBackUpright) {
  const LImageBuffer frame = MakeFrame(1920, 1080);
  for (bool rectangle : {true, false}) {
    SCOPED_TRACE(rectangle ? "rectangle texture" : "2D texture");
    LGLContext::Scope scope(m_context);
    ASSERT_TRUE(scope.IsCurrent());
    LGLTexture texture;
    ASSERT_TRUE(texture.Create(rectangle));
    ASSERT_TRUE(m_context.PrepareDraw(1000, 700));
    ASSERT_TRUE(texture.Upload(frame));
    const LGPUFitRect fit = LGPUDisplayAspectFit(1920, 1080, 1.0, 1000, 700);
    EXPECT_FLOAT_EQ(fit.y, 68.75f);
    EXPECT_FLOAT_EQ(fit.height, 562.5f);
    LGLDrawFrameQuad(texture, 1920, 1080, fit, 1000, 700);
    LImageBuffer picture;
    ASSERT_TRUE(m_context.ReadPicture(picture));
    ASSERT_EQ(picture.GetWidth(), 1000);
    ASSERT_EQ(picture.GetHeight(), 700);
    // Rows whose centres lie outside 68.75 .. 631.25 are black.
    for (int y : {0, 40, 68, 631, 660, 699}) {
      for (int x : {0, 500, 999}) {
        const uint8_t* p = Pixel(picture, x, y);
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
      }
    }
    for (int x : {0, 500, 999}) {
      const uint8_t* top = Pixel(picture, x, 70);
      EXPECT_GT(top[2], 240) << "red at the top: the read-back is upright";
      EXPECT_LT(top[0], 16);
      const uint8_t* bottom = Pixel(picture, x, 629);
      EXPECT_GT(bottom[0], 240);
      EXPECT_LT(bottom[2], 16);
    }
    texture.Delete();
  }
}

TEST(GLPreviewOff, NoContextWithoutGPUProcessing) {
  // A context that was never made draws nothing and reads nothing.
  LGLContext context;
  LImageBuffer picture;
  EXPECT_FALSE(context.PrepareDraw(10, 10));
  EXPECT_FALSE(context.ReadPicture(picture));
}

}  // namespace
