// test-labels: gpu
#include "media/image/gpu/gl.h"
#include "media/image/gpu/gl_scope.h"
#include "media/image/gpu/gpu_runner.h"
#include "media/image/gpu/gpu_test_support.h"
#include "media/image/gpu/gpu_texture.h"

#include <gtest/gtest.h>

#include <cstdlib>

// LeakSanitizer's runtime looks this function up by its exact C name, so it has to stay extern "C"
// and outside the anonymous namespace. The string it returns is read as the suppression list.
extern "C" const char* __lsan_default_suppressions()
{
  return gputest::MesaLeakSuppressions();
}

namespace {

// Runs during static initialisation, so the variable is set before main starts and before a test
// body can touch the GPU. The last argument 1 overwrites a value inherited from the shell. setenv
// answers 0 on success, which the round-trip test asserts.
const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

struct RoundTripCase
{
  int code;
  int width;
  int height;
  uint64_t rowBytes[3];  // 0 = default
};

}  // namespace

class GPUTextureRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// Uploads a patterned picture, then brings it back along three paths: into an empty buffer, into
// one with its own padded rows, and through a second GPU copy that is read by plain pixel access.
// Each result is compared with the source, so a failure in just one comparison points at that
// path.
TEST_P(GPUTextureRoundTrip, UploadAndReadBackAreBitExact)
{
  ASSERT_EQ(s_forceGPU, 0);
  const RoundTripCase c = GetParam();
  LImageBuffer source;
  ASSERT_TRUE(source.AllocateWithStrides(LImageFormat(c.code, c.width, c.height), c.rowBytes[0], c.rowBytes[1],
                                         c.rowBytes[2]));
  // The seed depends on the code, so pictures of different formats do not share one pattern.
  gputest::FillPattern(source, 12345u + c.code);

  LImageBuffer onGPU;
  ASSERT_TRUE(onGPU.CopyOnGPU(source));
  ASSERT_TRUE(onGPU.IsOnGPU());
  EXPECT_EQ(onGPU.GetWidth(), c.width);
  EXPECT_EQ(onGPU.GetHeight(), c.height);
  EXPECT_EQ(onGPU.GetPixelFormat(), c.code);

  // Read back into a fresh buffer (default rows).
  LImageBuffer plain;
  // The target has no format or store yet, so the read-back has to create both, and the default
  // row bytes are expected.
  ASSERT_TRUE(LImageBufferReadBackFromGPU(plain, onGPU));
  EXPECT_EQ(plain.GetStride(), LImageFormat(c.code, c.width, c.height).GetDefaultStride());
  EXPECT_TRUE(gputest::SamePixels(plain, source));

  // Read back into a buffer with padded rows of its own.
  LImageBuffer padded;
  // Row bytes are passed just for the planes a code has: one for code 0, two for code 11, three
  // for code 9. The paddings 24, 10 and 6 differ, so mixing up two planes' row bytes would show.
  ASSERT_TRUE(padded.AllocateWithStrides(LImageFormat(c.code, c.width, c.height),
                                         LImageFormat(c.code, c.width, c.height).GetDefaultStride() + 24,
                                         c.code == 0 ? 0 : LImageFormat(c.code, c.width, c.height).GetDefaultStrideU() + 10,
                                         c.code == 9 ? LImageFormat(c.code, c.width, c.height).GetDefaultStrideV() + 6 : 0));
  // Noted before the read-back, so a read-back that replaced the caller's layout instead of
  // filling it would be caught.
  const uint64_t paddedStride = padded.GetStride();
  ASSERT_TRUE(LImageBufferReadBackFromGPU(padded, onGPU));
  EXPECT_EQ(padded.GetStride(), paddedStride);
  EXPECT_TRUE(gputest::SamePixels(padded, source));

  // A copy on the GPU holds the same pixels; reading it through the
  // buffer's own accessors moves it back to memory.
  LImageBuffer copy;
  ASSERT_TRUE(copy.CopyOnGPU(onGPU));
  ASSERT_TRUE(copy.IsOnGPU());
  // GetData finds the buffer on the GPU, reads it back and replaces the texture store with a
  // memory store, which is why IsOnGPU turns false on the next line.
  ASSERT_NE(copy.GetData(), nullptr);
  EXPECT_FALSE(copy.IsOnGPU());
  EXPECT_TRUE(gputest::SamePixels(copy, source));
}

// The sizes mix even and odd dimensions with tight and padded rows. For instance, code 9 at 5 x 3
// has chroma rows of (5 + 1) / 2 = 3 bytes, so {5, 3, 3} is exactly tight, while code 11 at 31 x 9
// needs 32 chroma bytes and gets 33.
INSTANTIATE_TEST_SUITE_P(
    Layouts, GPUTextureRoundTrip,
    ::testing::Values(RoundTripCase{0, 64, 48, {0, 0, 0}}, RoundTripCase{0, 33, 17, {33 * 4 + 64, 0, 0}},
                      RoundTripCase{0, 7, 5, {7 * 4 + 2, 0, 0}},  // rows not a whole number of pixels
                      RoundTripCase{9, 64, 48, {0, 0, 0}}, RoundTripCase{9, 33, 17, {40, 24, 20}},
                      RoundTripCase{9, 5, 3, {5, 3, 3}}, RoundTripCase{11, 64, 48, {0, 0, 0}},
                      RoundTripCase{11, 33, 17, {48, 40, 0}}, RoundTripCase{11, 5, 3, {5, 6, 0}},
                      RoundTripCase{11, 31, 9, {33, 33, 0}}));  // odd chroma row bytes

TEST(GPUTexture, UnsupportedCodesAndOversizedImagesAreRefused)
{
  LImageBuffer rgba;
  ASSERT_TRUE(rgba.Allocate(LImageFormat(5, 8, 8)));
  LImageBuffer target;
  EXPECT_FALSE(target.CopyOnGPU(rgba));
  EXPECT_FALSE(target.IsOnGPU());

  // One pixel wider than the device's limit, while the height of 4 is harmless, so the width alone
  // must cause the refusal.
  LGPUImageStore* store = LGPUImageStoreNewEmpty(nullptr, LImageFormat(0, LGPUSharedDevice()->GetMaxTextureSize() + 1, 4));
  EXPECT_EQ(store, nullptr);
  store = LGPUImageStoreNewEmpty(nullptr, LImageFormat(0, 0, 4));
  EXPECT_EQ(store, nullptr);
}

// Chroma dimensions are rounded up: 641 x 481 gives (641 + 1) / 2 = 321 by (481 + 1) / 2 = 241.
// Rounding down would lose the last column and row.
TEST(GPUTexture, RenderTargetOfAChromaPlaneHasTheRoundedUpSize)
{
  LGPUImageStore* store = LGPUImageStoreNewEmpty(nullptr, LImageFormat(9, 641, 481));
  ASSERT_NE(store, nullptr);
  {
    // The GL queries below need the device's context to be current. The inner block ends the scope
    // before the store is destroyed.
    LGPUDeviceGLScope scope(store->GetDevice());
    ASSERT_TRUE(scope.IsCurrent());
    ASSERT_TRUE(store->BeginRender(1, false));
    // Starts at zero, so a query that wrote nothing would fail the size checks.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 321);
    EXPECT_EQ(viewport[3], 241);
    store->EndRender();
    EXPECT_EQ(store->GetFramebuffer(), 0u);
  }
  LGPUImageStoreDestroy(nullptr, store);
}

TEST(GPUTexture, PlacementKeepsATextureOfTheSameFormat)
{
  LImageBuffer image;
  ASSERT_TRUE(image.Allocate(LImageFormat(0, 16, 16)));
  // The low byte of the value lands in byte 0, so a pixel reads 0x30, 0x20, 0x10, 0xFF in memory,
  // as checked at the end.
  image.Fill(0xFF102030u);
  ASSERT_TRUE(image.AllocateOnGPU(image.GetFormat()));
  ASSERT_TRUE(image.IsOnGPU());
  EXPECT_EQ(image.GetStride(), 0u);
  // Comparing the store's address before and after the second call shows that a matching placement
  // keeps the existing texture.
  const LImageBufferStore* store = image.GetStore();
  ASSERT_TRUE(image.AllocateOnGPU(LImageFormat(0, 16, 16)));
  EXPECT_EQ(image.GetStore(), store);
  // The uploaded pixels came along.
  ASSERT_TRUE(image.ReadBackFromGPU());
  EXPECT_EQ(image.GetData()[0], 0x30);
  EXPECT_EQ(image.GetData()[2], 0x10);
  EXPECT_EQ(image.GetData()[3], 0xFF);
}

TEST(GPUClear, UsesBT601ForYUVAndPlainChannelsForBGRA)
{
  struct Case
  {
    int code;
    uint8_t r, g, b, a;
    int y, cb, cr;  // expected (plane bytes); for code 0 the B,G,R,A bytes
  };
  const Case cases[] = {
      {11, 255, 255, 255, 255, 235, 128, 128},
      {9, 255, 255, 255, 255, 235, 128, 128},
      {11, 0, 0, 0, 0, 16, 128, 128},
      {9, 255, 0, 0, 255, 82, 90, 240},  // BT.601 red
      {11, 0, 0, 255, 255, 41, 240, 110},
  };
  for (const Case& c : cases) {
    LImageBuffer image(LImageFormat(c.code, 9, 7), false);
    // Colour channels are passed on a 16-bit scale, so a byte is multiplied by 256 (255 becomes
    // 0xFF00), while alpha stays a byte.
    ASSERT_TRUE(LImageBufferClearGPU(image, c.r * 256, c.g * 256, c.b * 256, c.a));
    ASSERT_TRUE(image.IsOnGPU());
    ASSERT_TRUE(image.ReadBackFromGPU());
    const uint8_t* y = image.GetData();
    const uint8_t* u = image.GetPlaneUData();
    ASSERT_NE(y, nullptr);
    // With rows of 9 bytes, index 53 is row 5, column 8, at the right edge of the picture. The
    // tolerance of 1 leaves room for rounding in the colour matrix.
    EXPECT_NEAR(y[9 * 7 - 1 - 9], c.y, 1) << c.code;
    if (c.code == 11) {
      EXPECT_NEAR(u[0], c.cb, 1);
      EXPECT_NEAR(u[1], c.cr, 1);
      EXPECT_NEAR(u[image.GetStrideU() * 3 + 8], c.cb, 1);  // last chroma pair of the odd-sized plane
    } else {
      EXPECT_NEAR(u[0], c.cb, 1);
      // The chroma planes of a 9 x 7 picture are 5 x 4, so column 4 of row 3 is the last sample.
      EXPECT_NEAR(image.GetPlaneVData()[4 + image.GetStrideV() * 3], c.cr, 1);
    }
  }
  LImageBuffer bgra(LImageFormat(0, 3, 3), false);
  ASSERT_TRUE(LImageBufferClearGPU(bgra, 0x1000, 0x2000, 0x3000, 0x40));
  ASSERT_TRUE(bgra.ReadBackFromGPU());
  // Row 2, byte 8 is the last pixel of the 3 x 3 picture.
  const uint8_t* p = bgra.GetData() + bgra.GetStride() * 2 + 8;
  EXPECT_EQ(p[0], 0x30);
  EXPECT_EQ(p[1], 0x20);
  EXPECT_EQ(p[2], 0x10);
  EXPECT_EQ(p[3], 0x40);
}

TEST(GPURunner, PassesPerPlaneAndClearingOfNewDestinations)
{
  // NV12 source drawn into an NV12 destination twice as large through a
  // quad that covers the left half: the right half is cleared to black.
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(11, 8, 8)));
  // Every byte of both planes becomes 200, so luma and chroma can be checked against one value.
  memset(source.GetWritableData(), 200, source.GetSize32());
  LImageBuffer destination;
  // Clip coordinates run from -1 to 1, so x from -1 to 0 covers columns 0 to 7 of the 16 and y
  // covers the full height.
  const LGPUQuad quad = LGPUQuad::FromRects(LGPURect{0, 0, 1, 1}, LGPURect{-1, 1, 0, -1});
  ASSERT_TRUE(LGPUDrawImageQuad(destination, source, quad, LImageFormat(11, 16, 8)));
  ASSERT_TRUE(destination.ReadBackFromGPU());
  const uint8_t* y = destination.GetData();
  const uint8_t* uv = destination.GetPlaneUData();
  EXPECT_EQ(y[0], 200);
  // Black in video range is luma 16 with both chroma values at 128.
  EXPECT_EQ(y[15], 16);
  EXPECT_EQ(uv[0], 200);
  EXPECT_EQ(uv[1], 200);
  EXPECT_EQ(uv[14], 128);
  EXPECT_EQ(uv[15], 128);

  // The same into a destination already on the GPU keeps what the quad
  // leaves.
  LImageBuffer kept(LImageFormat(11, 16, 8), false);
  ASSERT_TRUE(LImageBufferClearGPU(kept, 0xFF00, 0xFF00, 0xFF00, 255));  // white
  ASSERT_TRUE(LGPUDrawImageQuad(kept, source, quad, LImageFormat(11, 16, 8)));
  ASSERT_TRUE(kept.ReadBackFromGPU());
  EXPECT_EQ(kept.GetData()[0], 200);
  // White luma is 235, so the right half still holds the earlier clear and not the black of a new
  // destination.
  EXPECT_EQ(kept.GetData()[15], 235);
  EXPECT_EQ(kept.GetPlaneUData()[15], 128);

  // An I420 destination needs three programs; the two-program set of an
  // NV12 source cannot fill it.
  LImageBuffer refused;
  EXPECT_FALSE(LGPUDrawImage(refused, source, LGPURect{0, 0, 1, 1}, LGPURect{-1, 1, 1, -1}, LImageFormat(9, 8, 8)));
}
