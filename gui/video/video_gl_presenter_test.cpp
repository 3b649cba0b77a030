// test-labels: gpu
// The OpenGL presenter of the video views on Mesa's software renderer: a
// frame drawn at its rectangle reads back the right way up with black bands
// (again from the kept texture in a second pass), an overlay blends over it
// by its premultiplied alpha, a picture of another pixel code is converted
// first, and nothing is drawn outside a pass.
#include "gui/video/video_gl_presenter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "media/image/gpu/gpu_install.h"
#include "media/image/gpu/gpu_test_support.h"

extern "C" const char* __lsan_default_suppressions() { return gputest::MesaLeakSuppressions(); }

namespace {

const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

// Red over the top half, blue over the bottom half, alpha 0 as screen grabs
// deliver it.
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

LGPUFitRect Fit(float x, float y, float width, float height) {
  LGPUFitRect fit;
  fit.x = x, fit.y = y, fit.width = width, fit.height = height;
  return fit;
}

class GLPresenter : public ::testing::Test {
 protected:
  void SetUp() override {
    LGPUInstallHooks();
    ASSERT_TRUE(m_gl.Create());
  }
  LVideoGLPresenter m_gl;
};

TEST_F(GLPresenter, DrawsTheFrameInItsRectangleWithBlackBands) {
  const LImageBuffer frame = MakeFrame(1920, 1080);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(m_gl.Begin(1000, 700));
    // The second pass draws from the texture the first one loaded.
    if (pass == 0) {
      ASSERT_TRUE(m_gl.UploadFrame(frame));
    }
    m_gl.DrawFrame(1920, 1080, Fit(0, 69, 1000, 562));
    ASSERT_TRUE(m_gl.End());
    const LImageBuffer& picture = m_gl.GetPicture();
    ASSERT_EQ(picture.GetWidth(), 1000);
    ASSERT_EQ(picture.GetHeight(), 700);
    for (int y : {0, 68, 631, 699}) {
      for (int x : {0, 500, 999}) {
        const uint8_t* p = Pixel(picture, x, y);
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << pass << ": " << x << "," << y;
        EXPECT_EQ(p[3], 255) << "opaque bands";
      }
    }
    for (int x : {0, 500, 999}) {
      const uint8_t* top = Pixel(picture, x, 71);
      EXPECT_TRUE(top[2] == 255 && top[0] == 0) << pass << ": " << x;
      EXPECT_EQ(top[3], 255) << "the frame's alpha 0 is not drawn";
      const uint8_t* bottom = Pixel(picture, x, 628);
      EXPECT_TRUE(bottom[0] == 255 && bottom[2] == 0) << pass << ": " << x;
    }
  }
}

// Overlay pixels (premultiplied B, G, R, A) over a red frame that fills the
// view: transparent keeps the frame, opaque green replaces it, half-covering
// black darkens it to half.
TEST_F(GLPresenter, TheOverlayBlendsByItsAlpha) {
  LImageBuffer frame;
  ASSERT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, 64, 48)));
  ASSERT_EQ(frame.Fill(0xFFFF0000u), 0);
  LImageBuffer overlay;
  ASSERT_TRUE(overlay.Allocate(LImageFormat(kLPixelFormatBGRA32, 64, 48)));
  overlay.ClearToBlack();
  for (int y = 0; y < 48; ++y) {
    uint8_t* row = overlay.GetWritableData() + uint64_t(y) * overlay.GetStride();
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = row + 4 * x;
      if (x >= 16 && x < 32) p[1] = p[3] = 255;  // opaque green
      if (x >= 32 && x < 48) p[3] = 128;         // half-covering black
    }
  }
  ASSERT_TRUE(m_gl.Begin(64, 48));
  ASSERT_TRUE(m_gl.UploadFrame(frame));
  m_gl.DrawFrame(64, 48, Fit(0, 0, 64, 48));
  ASSERT_TRUE(m_gl.DrawOverlay(overlay));
  ASSERT_TRUE(m_gl.End());
  const LImageBuffer& picture = m_gl.GetPicture();
  struct Case {
    int x;
    int b, g, r;
  } cases[] = {{4, 0, 0, 255}, {20, 0, 255, 0}, {40, 0, 0, 127}, {60, 0, 0, 255}};
  for (const Case& c : cases) {
    const uint8_t* p = Pixel(picture, c.x, 24);
    EXPECT_NEAR(p[0], c.b, 2) << c.x;
    EXPECT_NEAR(p[1], c.g, 2) << c.x;
    EXPECT_NEAR(p[2], c.r, 2) << c.x;
  }
  // An overlay of another size than the view is refused.
  ASSERT_TRUE(m_gl.Begin(32, 48));
  EXPECT_FALSE(m_gl.DrawOverlay(overlay));
  (void)m_gl.End();
}

TEST_F(GLPresenter, AFrameOfAnotherPixelCodeIsConvertedFirst) {
  LImageBuffer frame;
  ASSERT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatRGB24, 32, 32)));
  for (int y = 0; y < 32; ++y) {
    uint8_t* row = frame.GetWritableData() + uint64_t(y) * frame.GetStride();
    for (int x = 0; x < 32; ++x) row[3 * x] = 0, row[3 * x + 1] = 0, row[3 * x + 2] = 255;  // blue
  }
  ASSERT_TRUE(m_gl.Begin(32, 32));
  ASSERT_TRUE(m_gl.UploadFrame(frame));
  m_gl.DrawFrame(32, 32, Fit(0, 0, 32, 32));
  ASSERT_TRUE(m_gl.End());
  const uint8_t* p = Pixel(m_gl.GetPicture(), 16, 16);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[2], 0);
}

TEST_F(GLPresenter, OutsideAPassNothingIsDrawn) {
  const LImageBuffer frame = MakeFrame(4, 4);
  EXPECT_FALSE(m_gl.UploadFrame(frame));
  EXPECT_FALSE(m_gl.DrawOverlay(frame));
  EXPECT_FALSE(m_gl.End());
  EXPECT_FALSE(m_gl.Begin(0, 10));
  EXPECT_FALSE(m_gl.HasFrame());
}

}  // namespace
