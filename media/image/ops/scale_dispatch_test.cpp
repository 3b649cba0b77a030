// test-labels: ffmpeg
#include "media/image/ops/scale_dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/testing/test_support.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/ops_test_support.h"
#include "media/image/ops/resize_i420.h"

namespace {

// A picture with smooth content: gradients and slow waves.
void FillSmooth(LImageBuffer& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  auto value = [&](int x, int y, int c) {
    // At (0, 0) this gives 128 + 0 + 0 - 25 = 103. For c = 2 the slope term can approach 100, and
    // 128 + 60 + 100 - 25 = 263 would wrap in a byte, hence the clamp below.
    const double v = 128 + 60 * std::sin(x / (23.0 + 7 * c)) * std::cos(y / 31.0) + 50.0 * (x + c * y) / (w + h) - 25;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  if (image.GetPixelFormat() == 0) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint8_t* p = ops_test::Pixel(image, x, y, 4);
        p[0] = value(x, y, 0);
        p[1] = value(x, y, 1);
        p[2] = value(x, y, 2);
        p[3] = 255;
      }
    return;
  }
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) image.GetWritableData()[y * image.GetStride() + x] = value(x, y, 0);
  // Odd sizes round up, so 17 luma rows have 9 chroma rows. A chroma sample takes the value at
  // luma position (2x, 2y), which keeps its waves aligned with the brightness.
  for (int y = 0; y < (h + 1) / 2; y++)
    for (int x = 0; x < (w + 1) / 2; x++) {
      image.GetPlaneUData()[y * image.GetStrideU() + x] = value(2 * x, 2 * y, 1);
      image.GetPlaneVData()[y * image.GetStrideV() + x] = value(2 * x, 2 * y, 2);
    }
}

// swscale directly, the reference of the PSNR comparison.
bool Swscale(LImageBuffer& dst, const LImageBuffer& src, int flags) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  // The handle is used unchecked, so a test has to assert that libswscale is loaded before calling
  // this.
  auto getContext =
      reinterpret_cast<LFFMPEGLibrary::SwsGetContextFn>(LFFMPEGLibrary::FindSymbol(library->swscale, "sws_getContext"));
  auto freeContext = reinterpret_cast<LFFMPEGLibrary::SwsFreeContextFn>(
      LFFMPEGLibrary::FindSymbol(library->swscale, "sws_freeContext"));
  if (!getContext || !freeContext) return false;
  const int format = LImageFormatToAVPixelFormat(src.GetPixelFormat());
  SwsContext* context = getContext(src.GetWidth(), src.GetHeight(), format, dst.GetWidth(), dst.GetHeight(), format,
                                   flags, nullptr, nullptr, nullptr);
  if (!context) return false;
  const bool planar = src.IsPlanar();
  // A packed picture has one plane, so its other entries are null.
  const uint8_t* sp[4] = {src.GetData(), planar ? src.GetPlaneUData() : nullptr, planar ? src.GetPlaneVData() : nullptr,
                          nullptr};
  const int ss[4] = {int(src.GetStride()), int(src.GetStrideU()), int(src.GetStrideV()), 0};
  uint8_t* dp[4] = {dst.GetWritableData(), planar ? dst.GetPlaneUData() : nullptr,
                    planar ? dst.GetPlaneVData() : nullptr, nullptr};
  const int ds[4] = {int(dst.GetStride()), int(dst.GetStrideU()), int(dst.GetStrideV()), 0};
  const int rows = library->sws_scale(context, sp, ss, 0, src.GetHeight(), dp, ds);
  freeContext(context);
  return rows > 0;
}

double Psnr(const uint8_t* a, uint64_t strideA, const uint8_t* b, uint64_t strideB, int bytes, int rows,
            int skipEvery = 0) {
  double sum = 0;
  uint64_t n = 0;
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < bytes; x++) {
      // With skipEvery 4 the fourth byte of each B,G,R,A pixel, its alpha, is left out of both the
      // sum and the count.
      if (skipEvery && x % skipEvery == skipEvery - 1) continue;
      const double d = double(a[y * strideA + x]) - double(b[y * strideB + x]);
      sum += d * d;
      n++;
    }
  const double mse = sum / n;
  // Equal pictures have an error of 0, which cannot be divided by, so 99 stands for a perfect
  // match. An average squared error of 1 gives about 48.1 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Counts the offers and declines them, so a test sees both that the hook was asked and what
// happens after it says no.
int g_gpuScaleCalls = 0;
bool CountingGpuScale(LImageBuffer&, const LImageBuffer&, int, int) {
  g_gpuScaleCalls++;
  return false;
}

// With MOVRA_TEST_NO_FFMPEG set this program scales an I420 picture without
// FFmpeg and exits: 0 when our own resize did it.
struct NoFFmpegChild {
  // Runs while the program's globals are built, before main, so a child started with the variable
  // never reaches the test runner.
  NoFFmpegChild() {
    if (!getenv("MOVRA_TEST_NO_FFMPEG")) return;
    // 64 x 48 to 20 x 14 is not a halving, so the box filter does not take the picture before our
    // own resize is reached.
    LImageBuffer src(LImageFormat(9, 64, 48), true), dst(LImageFormat(9, 20, 14), true),
        own(LImageFormat(9, 20, 14), true);
    FillSmooth(src);
    // The scale comes first and the library is checked after it: a null handle then shows that
    // libswscale cannot have made the result.
    const bool ok = LImageBufferScaleInto(dst, src) && !LFFMPEGLibrary::Get()->swscale;
    LImageResizeI420(LGetReciprocal255Table(), own, src);
    bool same = ok;
    // Compares the 20 visible luma bytes of each row and leaves out the padding.
    for (int y = 0; y < 14 && same; y++)
      same = memcmp(dst.GetData() + y * dst.GetStride(), own.GetData() + y * own.GetStride(), 20) == 0;
    // _exit ends the child at once, without destructors of globals; 3 tells a wrong result from
    // the test runner's own exit codes 0 and 1.
    _exit(same ? 0 : 3);
  }
} g_noFFmpegChild;

}  // namespace

TEST(ScaleDispatch, SmoothResizeAgainstSwscaleBilinear) {
  ASSERT_NE(LFFMPEGLibrary::Get()->swscale, nullptr);
  LImageBuffer src(LImageFormat(0, 1920, 1080), true);
  FillSmooth(src);
  LImageBuffer ours(LImageFormat(0, 640, 360), true), theirs(LImageFormat(0, 640, 360), true);
  ASSERT_TRUE(LVImageScaleBGRA(ours, src));
  ASSERT_TRUE(Swscale(theirs, src, 2));
  // Alpha is 255 throughout the source, and counting its near-zero error would lift the figure, so
  // it is skipped.
  const double psnr = Psnr(ours.GetData(), ours.GetStride(), theirs.GetData(), theirs.GetStride(), 640 * 4, 360, 4);
  // 35 dB allows an average squared error of 65025 / 3162 = about 20.6, some 4.5 levels per
  // sample. The two filters differ, so equality is not expected.
  EXPECT_GE(psnr, 35.0);

  LImageBuffer i420(LImageFormat(9, 1920, 1080), true);
  FillSmooth(i420);
  LImageBuffer oursY(LImageFormat(9, 640, 360), true), theirsY(LImageFormat(9, 640, 360), true);
  LImageResizeI420(LGetReciprocal255Table(), oursY, i420);
  ASSERT_TRUE(Swscale(theirsY, i420, 2));
  // PSNR over all samples of the three planes.
  auto squares = [](const uint8_t* a, uint64_t sa, const uint8_t* b, uint64_t sb, int w, int h) {
    double sum = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const double d = double(a[y * sa + x]) - double(b[y * sb + x]);
        sum += d * d;
      }
    return sum;
  };
  const double sum =
      squares(oursY.GetData(), oursY.GetStride(), theirsY.GetData(), theirsY.GetStride(), 640, 360) +
      squares(oursY.GetPlaneUData(), oursY.GetStrideU(), theirsY.GetPlaneUData(), theirsY.GetStrideU(), 320, 180) +
      squares(oursY.GetPlaneVData(), oursY.GetStrideV(), theirsY.GetPlaneVData(), theirsY.GetStrideV(), 320, 180);
  // Squared errors are summed over the planes before dividing by all 230400 + 115200 samples; an
  // average of three separate PSNR values would weigh the small chroma planes too much.
  const double mse = sum / (640 * 360 + 2 * 320 * 180);
  EXPECT_GE(10 * std::log10(255.0 * 255.0 / mse), 35.0);
  EXPECT_GE(Psnr(oursY.GetData(), oursY.GetStride(), theirsY.GetData(), theirsY.GetStride(), 640, 360), 35.0);
}

// NV12 and YUY2 through libswscale equal the ffmpeg program's scale filter.
TEST(ScaleDispatch, SwscaleEqualsFFmpegScaleFilter) {
  const std::string dir = ops_test::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  struct Case {
    int code;
    const char* name;
    int sw, sh, dw, dh;
  };
  // The sizes shrink and enlarge, with odd sides where the layout allows. The YUY2 widths stay
  // even because two neighbouring pixels share one U and one V.
  const Case cases[] = {{11, "nv12", 64, 48, 40, 30},
                        {11, "nv12", 37, 21, 90, 50},
                        {8, "yuyv422", 64, 48, 40, 30},
                        {8, "yuyv422", 38, 21, 100, 61}};
  for (const Case& c : cases) {
    LImageBuffer src(LImageFormat(c.code, c.sw, c.sh), true), dst(LImageFormat(c.code, c.dw, c.dh), true);
    // The random fill gives the chroma its content; the loop below then overwrites luma samples
    // with a ramp within 16 to 235.
    ops_test::FillRandom(src, c.sw);
    // Smooth luma (every other byte of YUY2) so the picture looks like video.
    for (int y = 0; y < c.sh; y++)
      for (int x = 0; x < c.sw; x += (c.code == 8 ? 2 : 1))
        src.GetWritableData()[y * src.GetStride() + x] = static_cast<uint8_t>(16 + (x * 3 + y * 2) % 220);
    // The raw file: rows without padding, planes one after another.
    std::vector<uint8_t> raw;
    const int rowBytes = c.code == 8 ? c.sw * 2 : c.sw;
    for (int y = 0; y < c.sh; y++)
      raw.insert(raw.end(), src.GetData() + y * src.GetStride(), src.GetData() + y * src.GetStride() + rowBytes);
    if (c.code == 11) {
      // An NV12 chroma row holds a U and V pair for two pixels, rounded up: a width of 37 gives 2
      // * 19 = 38 bytes, and 21 rows give 11.
      for (int y = 0; y < (c.sh + 1) / 2; y++)
        raw.insert(raw.end(), src.GetPlaneUData() + y * src.GetStrideU(),
                   src.GetPlaneUData() + y * src.GetStrideU() + 2 * ((c.sw + 1) / 2));
    }
    ASSERT_TRUE(ops_test::WriteFile(dir + "/in.raw", raw));
    const std::string size = std::to_string(c.sw) + "x" + std::to_string(c.sh);
    const std::string filter = "scale=" + std::to_string(c.dw) + ":" + std::to_string(c.dh) + ":flags=bilinear";
    // The raw files carry no header, so the size and pixel format have to be given for the input;
    // the filter's bilinear flag matches the 2 passed to LSwsScaleImage.
    ASSERT_EQ(0, ops_test::Run({"/usr/bin/ffmpeg",
                                "-nostdin",
                                "-v",
                                "error",
                                "-y",
                                "-f",
                                "rawvideo",
                                "-pix_fmt",
                                c.name,
                                "-s",
                                size,
                                "-i",
                                dir + "/in.raw",
                                "-vf",
                                filter,
                                "-f",
                                "rawvideo",
                                "-pix_fmt",
                                c.name,
                                dir + "/out.raw"}));
    const std::vector<uint8_t> want = ops_test::ReadFile(dir + "/out.raw");
    ASSERT_TRUE(LSwsScaleImage(dst, src, 2)) << c.name;
    const int outRow = c.code == 8 ? c.dw * 2 : c.dw;
    // Position in the tightly packed output file; it runs on from the luma rows into the chroma
    // rows.
    size_t at = 0;
    for (int y = 0; y < c.dh; y++, at += outRow)
      ASSERT_EQ(0, memcmp(dst.GetData() + y * dst.GetStride(), &want[at], outRow)) << c.name << " row " << y;
    if (c.code == 11) {
      for (int y = 0; y < (c.dh + 1) / 2; y++, at += 2 * ((c.dw + 1) / 2))
        ASSERT_EQ(0, memcmp(dst.GetPlaneUData() + y * dst.GetStrideU(), &want[at], 2 * ((c.dw + 1) / 2)))
            << "chroma row " << y;
    }
    // The whole file must be used up: NV12 at 40 x 30 is 40 * 30 + 40 * 15 = 1800 bytes.
    EXPECT_EQ(at, want.size());
  }
  ops_test::RemoveDir(dir);
}

TEST(ScaleDispatch, RoutesByFormat) {
  // B,G,R 24-bit: the drawing context in ScaleInto, the smooth resize in ScaleIntoSmooth.
  LImageBuffer src(LImageFormat(1, 9, 7), true);
  FillSmooth(src);
  ops_test::FillRandom(src, 21);
  LImageBuffer smooth(LImageFormat(1, 4, 3), false), own(LImageFormat(1, 4, 3), true),
      drawn(LImageFormat(1, 4, 3), false);
  LImageBufferScaleIntoSmooth(smooth, src);
  // The direct call gives the same bytes only if the smooth route ended in this resize; 12 bytes
  // are four pixels of three.
  ASSERT_EQ(0, LImageResizeByFormat(own, src, LGetReciprocal255Table()));
  for (int y = 0; y < 3; y++)
    EXPECT_EQ(0, memcmp(smooth.GetData() + y * smooth.GetStride(), own.GetData() + y * own.GetStride(), 12));
  EXPECT_TRUE(LImageBufferScaleInto(drawn, src));

  // A uniform colour survives the drawing context in every packed code.
  for (LPixelFormat code : {kLPixelFormatBGRA32, kLPixelFormatBGR24, kLPixelFormatRGB565, kLPixelFormatARGB1555,
                            kLPixelFormatRGB555, kLPixelFormatRGBA32, kLPixelFormatRGB24}) {
    // A source of one pixel is refused by the smooth B,G,R,A resize, so code 0 falls through to
    // the drawing context like the other codes.
    LImageBuffer one(LImageFormat(code, 1, 1), true), big(LImageFormat(code, 5, 3), false);
    // 0xF8 has its five top bits set and the rest clear, so red is the full field value 31 in the
    // 16-bit codes and nothing is lost in packing.
    const uint8_t pixel[4] = {0x00, 0x00, 0xF8, 0xFF};  // in B,G,R,A: opaque red
    uint8_t* p = one.GetWritableData();
    switch (code) {
      case 0:
        memcpy(p, pixel, 4);
        break;
      case 5:
        p[0] = 0xF8;
        p[1] = 0;
        p[2] = 0;
        p[3] = 0xFF;
        break;
      case 1:
        p[0] = 0;
        p[1] = 0;
        p[2] = 0xF8;
        break;
      case 6:
        p[0] = 0xF8;
        p[1] = 0;
        p[2] = 0;
        break;
      // Full red in 5-6-5 is 31 << 11 = 0xF800, low byte first.
      case 2:
        p[0] = 0x00;
        p[1] = 0xF8;
        break;
      case 4:
        p[0] = 0x00;
        p[1] = 0x7C;
        break;  // bit 15 is not colour
      // The remaining code is ARGB1555: alpha bit 0x8000 plus red 31 << 10 = 0x7C00 gives 0xFC00.
      default:
        p[0] = 0x00;
        p[1] = 0xFC;
        break;
    }
    ASSERT_TRUE(LImageBufferScaleInto(big, one)) << code;
    const int n = LPixelFormatBytesPerPixel(code);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++)
        ASSERT_EQ(0, memcmp(big.GetData() + y * big.GetStride() + x * n, p, n)) << code << " at " << x << "," << y;
  }

  // YUY2: not scaled.
  LImageBuffer yuy2(LImageFormat(8, 8, 8), true), yuy2Out(LImageFormat(8, 4, 4), true);
  EXPECT_FALSE(LImageBufferScaleInto(yuy2Out, yuy2));
  // Codes must match.
  LImageBuffer bgra(LImageFormat(0, 4, 4), true);
  EXPECT_FALSE(LImageBufferScaleInto(bgra, src));

  // I420 of one range into the other: libswscale refuses, the destination stays.
  LImageBuffer video(LImageFormat(9, 16, 16), true), full(LImageFormat(10, 8, 8), true);
  // The pattern stands in the destination beforehand, since the smooth entry returns nothing and a
  // refusal shows only in unchanged pixels.
  memset(full.GetWritableData(), 0x5A, full.GetStride() * 8);
  LImageBufferScaleIntoSmooth(full, video);
  EXPECT_EQ(full.GetData()[0], 0x5A);
  // I420 of one range through libswscale.
  LImageBuffer i420(LImageFormat(9, 33, 17), true), i420Out(LImageFormat(9, 10, 6), false);
  FillSmooth(i420);
  EXPECT_TRUE(LImageBufferScaleInto(i420Out, i420));
}

TEST(ScaleDispatch, GpuHookComesFirst) {
  LImageOpsGPUHooks hooks;
  hooks.scale = CountingGpuScale;
  LImageOpsSetGPUHooks(&hooks);
  g_gpuScaleCalls = 0;
  // An NV12 destination is offered to the GPU; it declines and nothing else scales NV12.
  LImageBuffer nv(LImageFormat(11, 8, 8), true), nvOut(LImageFormat(11, 4, 4), true);
  // Neither picture is held by the GPU; the destination's code 11 alone makes the smooth entry ask
  // the hook.
  LImageBufferScaleIntoSmooth(nvOut, nv);
  EXPECT_EQ(g_gpuScaleCalls, 1);
  // Images in memory are not offered to the GPU by ScaleInto.
  LImageBuffer a(LImageFormat(0, 8, 8), true), b(LImageFormat(0, 4, 4), true);
  EXPECT_TRUE(LImageBufferScaleInto(b, a));
  EXPECT_EQ(g_gpuScaleCalls, 1);
  // Takes the counting hook out again so that tests run later in this process do not meet it;
  // without a hook the GPU scale reports false.
  LImageOpsSetGPUHooks(nullptr);
  EXPECT_FALSE(LImageScaleGPU(b, a, 4, 4));
}

TEST(ScaleDispatch, WithoutFFmpegI420UsesOurOwnResize) {
  const int status = movra_testing::RunSelf([] {
    // The first variable sends the child into NoFFmpegChild, the second points the library search
    // at a directory that does not exist.
    setenv("MOVRA_TEST_NO_FFMPEG", "1", 1);
    setenv("MOVRA_FFMPEG_DIR", "/nonexistent-movra-ffmpeg", 1);
  });
  // The exit code has a meaning only if the child ended normally and was not killed by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Full-range I420 keeps samples outside the video range when scaled: the
// scaler works in one range on both sides and converts nothing.
TEST(ScaleDispatch, FullRangeI420KeepsItsExtremes) {
  if (!LFFMPEGLibrary::Get()->swscale) GTEST_SKIP() << "libswscale is not installed";
  for (const auto scale : {LImageScaleI420Bilinear, LImageScaleI420Bicubic}) {
    // 32 x 16 to 12 x 7 is no halving, so with the library present the work falls to libswscale.
    LImageBuffer src(LImageFormat(10, 32, 16), true), dst(LImageFormat(10, 12, 7), true);
    // The upper half is 0 and the lower 255, so the first and last destination rows lie well away
    // from the edge between them.
    for (int y = 0; y < 16; y++) memset(src.GetWritableData() + y * src.GetStride(), y < 8 ? 0 : 255, 32);
    for (int y = 0; y < 8; y++) {
      memset(src.GetPlaneUData() + y * src.GetStrideU(), 0, 16);
      memset(src.GetPlaneVData() + y * src.GetStrideV(), 255, 16);
    }
    ASSERT_TRUE(scale(dst, src));
    // A conversion to video range would turn 0 into 16 and 255 into 235; a tolerance of 1 leaves
    // room for rounding and still catches that.
    EXPECT_LE(dst.GetData()[0], 1);
    EXPECT_GE(dst.GetData()[6 * dst.GetStride() + 11], 254);
    EXPECT_LE(dst.GetPlaneUData()[0], 1);
    EXPECT_GE(dst.GetPlaneVData()[0], 254);
  }
}
