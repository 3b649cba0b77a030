// A screen recording's frame path (screen source, conversion to I420,
// scaling): it allocates nothing once it runs (every heap allocation of the
// process is counted here), and a grab lent without a copy converts to the
// bytes of a copied one, and one the frame-rate filler holds for repeats is
// never grabbed into again while it holds it.
// test-labels: x11 realtime
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/testing/allocation_count.h"

#include "core/threads/process_interface.h"
#include "media/video/fit_size_node.h"
#include "media/video/frame_rate_node.h"
#include "media/video/pixel_format_node.h"
#include "media/video/scale_node.h"
#include "media/video/screen_capture.h"
#include "media/video/screen_geometry.h"
#include "platform/sys/x11/x11_test_util.h"

namespace {

// Reads three frames to warm the chain up, then `frames` more while counting
// every heap allocation, and checks that none was made and the last frame is
// I420 of width x height.
void ExpectSteadyI420Frames(const LVideoSourcePtr& source, int frames, int width, int height, const char* name) {
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(source.ReadFrame(&job, frame, 1000)) << name;
  bool ok = true;
  const long allocations = movra_testing::CountAllocations([&] {
    for (int i = 0; i < frames; ++i) ok = source.ReadFrame(&job, frame, 1000) && ok;
  });
  EXPECT_TRUE(ok) << name;
  EXPECT_EQ(allocations, 0) << name;
  const LImageBuffer& image = frame.GetImage();
  EXPECT_EQ(image.GetPixelFormat(), kLPixelFormatI420) << name;
  EXPECT_EQ(image.GetWidth(), width) << name;
  EXPECT_EQ(image.GetHeight(), height) << name;
}

TEST(ScreenFramePath, ScreenToI420AllocatesNothingOnceRunning) {
  // A 640 x 360 area of screen 1 with the cursor drawn, at its own size.
  LVideoSourcePtr screen = CreateScreenCaptureSourcePtr("KOVScreenCapture 0 0 640 360 30 1 0 640 360 0 0 1 0 0 0");
  ASSERT_FALSE(screen.HasError());
  const struct {
    const char* name;
    int width, height;
  } chains[] = {{"convert", 640, 360}, {"convert and scale", 320, 180}};
  for (const auto& chain : chains) {
    LVideoSourcePtr source = CreatePixelFormatSource(screen, kLPixelFormatI420);
    if (chain.width != 640) source = LMakeScaledSource(source, chain.width, chain.height, 0);
    ExpectSteadyI420Frames(source, 10, chain.width, chain.height, chain.name);
  }
}

// Scaled screen recordings at the sizes the recorder makes: the screen
// source's own output size, a scaling node on its B,G,R,A pictures (fast and
// smooth) in front of the conversion, a scaling node on the I420 pictures
// behind it, and the fitting (letterboxed) and centring nodes. Down to
// 1280 x 720 and 960 x 540, up, and odd sizes.
TEST(ScreenFramePath, ScaledChainsAllocateNothingOnceRunning) {
  enum Order { kSourceScales, kScaleThenConvert, kConvertThenScale, kFitThenConvert, kCentreThenConvert };
  const struct {
    const char* name;
    const char* moniker;
    Order order;
    int width, height, quality;
  } chains[] = {
      {"source 1920x1080 -> 1280x720", "KOVScreenCapture 0 0 1920 1080 30 1 0 1280 720 0 0 1 0 0 0", kSourceScales,
       1280, 720, 0},
      {"source 1920x1080 -> 960x540", "KOVScreenCapture 0 0 1920 1080 30 1 0 960 540 0 0 1 0 0 0", kSourceScales, 960,
       540, 0},
      {"source 640x360 -> 1280x720", "KOVScreenCapture 0 0 640 360 30 1 0 1280 720 0 0 1 0 0 0", kSourceScales, 1280,
       720, 0},
      {"source 1919x1079 -> 1279x719", "KOVScreenCapture 1 1 1920 1080 30 1 0 1279 719 0 0 1 0 0 0", kSourceScales,
       1279, 719, 0},
      {"node fast 1920x1080 -> 1280x720", "KOVScreenCapture 0 0 1920 1080 30 1 0 1920 1080 0 0 1 0 0 0",
       kScaleThenConvert, 1280, 720, 0},
      {"node smooth 1920x1080 -> 960x540", "KOVScreenCapture 0 0 1920 1080 30 1 0 1920 1080 0 0 1 0 0 0",
       kScaleThenConvert, 960, 540, 1},
      {"node fast 641x361 -> 1282x723", "KOVScreenCapture 0 0 641 361 30 1 0 641 361 0 0 1 0 0 0", kScaleThenConvert,
       1282, 723, 0},
      {"I420 node 1920x1080 -> 1280x720", "KOVScreenCapture 0 0 1920 1080 30 1 0 1920 1080 0 0 1 0 0 0",
       kConvertThenScale, 1280, 720, 0},
      {"I420 node smooth 641x361 -> 1282x722", "KOVScreenCapture 0 0 641 361 30 1 0 641 361 0 0 1 0 0 0",
       kConvertThenScale, 1282, 722, 1},
      {"fit 1920x1080 -> 1280x1024", "KOVScreenCapture 0 0 1920 1080 30 1 0 1920 1080 0 0 1 0 0 0", kFitThenConvert,
       1280, 1024, 0},
      {"fit smooth 640x360 -> 800x600", "KOVScreenCapture 0 0 640 360 30 1 0 640 360 0 0 1 0 0 0", kFitThenConvert, 800,
       600, 1},
      {"centre 1920x1080 -> 1280x720", "KOVScreenCapture 0 0 1920 1080 30 1 0 1920 1080 0 0 1 0 0 0",
       kCentreThenConvert, 1280, 720, 0},
  };
  for (const auto& chain : chains) {
    LVideoSourcePtr source = CreateScreenCaptureSourcePtr(chain.moniker);
    ASSERT_FALSE(source.HasError()) << chain.name;
    if (chain.order == kScaleThenConvert) source = LMakeScaledSource(source, chain.width, chain.height, chain.quality);
    if (chain.order == kFitThenConvert) source = LMakeFitToSizeSource(source, chain.width, chain.height, chain.quality);
    if (chain.order == kCentreThenConvert) source = LMakeCenterToSizeSource(source, chain.width, chain.height);
    source = CreatePixelFormatSource(source, kLPixelFormatI420);
    if (chain.order == kConvertThenScale) source = LMakeScaledSource(source, chain.width, chain.height, chain.quality);
    ExpectSteadyI420Frames(source, 4, chain.width, chain.height, chain.name);
  }
}

// A followed window (window mode) at its own size and fitted into other
// sizes, with and without the cursor, through the conversion to I420 and a
// scaling node behind it.
TEST(ScreenFramePath, FollowedWindowChainsAllocateNothingOnceRunning) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetWindowAttributes attributes = {};
  attributes.override_redirect = True;
  attributes.background_pixmap = None;
  const int width = 331, height = 187;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 150, 120, width, height, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
  (void)LTestMapRaisedAndWait(display, window);
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[size_t(y) * width + x] = uint32_t(x * 3 + y) | uint32_t(x ^ y) << 8 | uint32_t(y * 5) << 16;
  LTestPutPixels(display, window, pixels.data(), width, height);

  const struct {
    const char* name;
    int outWidth, outHeight, cursor, nodeWidth, nodeHeight;
  } chains[] = {
      {"own size", width, height, 0, 0, 0},
      {"fitted 640x480 with the cursor", 640, 480, 1, 0, 0},
      {"fitted 160x90", 160, 90, 0, 0, 0},
      {"own size, then a scaling node to 1280x720", width, height, 1, 1280, 720},
  };
  for (const auto& chain : chains) {
    char moniker[200];
    snprintf(moniker, sizeof(moniker), "KOVScreenCapture 0 0 0 0 30 1 0 %d %d 0 0 %d 0 0 %d", chain.outWidth,
             chain.outHeight, chain.cursor, int(window));
    LVideoSourcePtr source = CreateScreenCaptureSourcePtr(moniker);
    ASSERT_FALSE(source.HasError()) << chain.name;
    source = CreatePixelFormatSource(source, kLPixelFormatI420);
    if (chain.nodeWidth) source = LMakeScaledSource(source, chain.nodeWidth, chain.nodeHeight, 0);
    ExpectSteadyI420Frames(source, 4, chain.nodeWidth ? chain.nodeWidth : chain.outWidth,
                           chain.nodeWidth ? chain.nodeHeight : chain.outHeight, chain.name);
  }
  // The grab still shows the window: its own pixels at its own size.
  LImageBuffer picture;
  ASSERT_TRUE(LCaptureWindowImage(picture, int32_t(window), true));
  ASSERT_EQ(picture.GetWidth(), width);
  ASSERT_EQ(picture.GetHeight(), height);
  for (int y = 0; y < height; y += 37)
    for (int x = 0; x < width; x += 29) {
      const uint8_t* p = picture.GetData() + size_t(y) * picture.GetStride() + size_t(x) * 4;
      const uint32_t expected = pixels[size_t(y) * width + x];
      ASSERT_EQ(p[0], uint8_t(expected)) << x << "," << y;
      ASSERT_EQ(p[1], uint8_t(expected >> 8)) << x << "," << y;
      ASSERT_EQ(p[2], uint8_t(expected >> 16)) << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
  LReleaseCapturedWindow(int32_t(window));
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

// Damage tracking keeps its own picture instead of lending grabs: the
// lending tests turn it off for the sources they make.
struct DamageTrackingOff {
  DamageTrackingOff() { setenv("MOVRA_CAPTURE_DAMAGE", "0", 1); }
  ~DamageTrackingOff() { unsetenv("MOVRA_CAPTURE_DAMAGE"); }
};

TEST(ScreenFramePath, LentGrabConvertsLikeACopiedOne) {
  DamageTrackingOff off;
  const char* moniker = "KOVScreenCapture 8 4 328 244 30 1 0 320 240 0 0 1 0 0 0";
  LVideoSourcePtr lending = CreateScreenCaptureSourcePtr(moniker);
  LVideoSourcePtr copying = CreateScreenCaptureSourcePtr(moniker);
  ASSERT_FALSE(lending.HasError());
  // Only the reader of the source itself may ask.
  EXPECT_FALSE(lending.Control(kVideoControlAcceptUnsetAlpha, copying.Get()));
  ASSERT_TRUE(lending.Control(kVideoControlAcceptUnsetAlpha, lending.Get()));
  LProcessInterfaceVoid job;
  LVideoFrame lent, copied;
  ASSERT_TRUE(lending.ReadFrame(&job, lent, 1000));
  ASSERT_TRUE(copying.ReadFrame(&job, copied, 1000));
  ASSERT_EQ(lent.GetImage().GetStore()->GetKind(), kLImageBufferStoreLent);
  EXPECT_NE(lent.GetFlags() & kVideoFrameFlagAlphaUnset, 0);
  EXPECT_EQ(copied.GetFlags() & kVideoFrameFlagAlphaUnset, 0);
  EXPECT_NE(copied.GetFlags() & kVideoFrameFlagOpaque, 0);
  LImageBuffer a(LImageFormat(kLPixelFormatI420, 320, 240), true), b(LImageFormat(kLPixelFormatI420, 320, 240), true);
  ASSERT_TRUE(a.ConvertFrom(lent.GetImage()));
  ASSERT_TRUE(b.ConvertFrom(copied.GetImage()));
  ASSERT_EQ(a.GetRequiredSize(), b.GetRequiredSize());
  EXPECT_EQ(memcmp(a.GetData(), b.GetData(), a.GetRequiredSize()), 0);
  // Through the node the flag is gone with the picture it described; lent
  // pictures go back to the ring as frames let them go, so reading on works.
  LVideoSourcePtr chain = CreatePixelFormatSource(lending, kLPixelFormatI420);
  LVideoFrame frame;
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(chain.ReadFrame(&job, frame, 1000)) << i;
  EXPECT_EQ(frame.GetFlags() & kVideoFrameFlagAlphaUnset, 0);
  EXPECT_EQ(frame.GetImage().GetPixelFormat(), kLPixelFormatI420);
}

// Notes what reaches it: time, store kind and first pixel's address.
struct NotingSink : LVideoSinkBase {
  explicit NotingSink(const LVideoFormat& format) { m_format = format; }
  bool WriteFrame(const LVideoFrame& frame) override {
    times.push_back(frame.GetTime());
    kinds.push_back(frame.GetImage().GetStore()->GetKind());
    pixels.push_back(frame.GetImage().GetData());
    return true;
  }
  std::vector<int64_t> times;
  std::vector<int> kinds;
  std::vector<const uint8_t*> pixels;
};

TEST(ScreenFramePath, FillerRepeatsALentGrabWhichLaterGrabsLeaveAlone) {
  DamageTrackingOff off;
  LVideoSourcePtr screen = CreateScreenCaptureSourcePtr("KOVScreenCapture 0 0 320 240 30 1 0 320 240 0 0 1 0 0 0");
  ASSERT_TRUE(screen.Control(kVideoControlAcceptUnsetAlpha, screen.Get()));
  auto* noting = new NotingSink(screen.GetFormat());
  LVideoSinkPtr filler = CreateFillFrameRateSink(LVideoSinkPtr(noting), 1);
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(screen.ReadFrame(&job, frame, 1000));
  ASSERT_EQ(frame.GetImage().GetStore()->GetKind(), kLImageBufferStoreLent);
  LImageBuffer grabbed;
  ASSERT_TRUE(grabbed.CopyFrom(frame.GetImage()));
  const uint8_t* held = frame.GetImage().GetData();
  const uint64_t heldStride = frame.GetImage().GetStride();
  frame.SetTime(500);
  ASSERT_TRUE(filler.WriteFrame(frame));
  // The reader goes on with the same frame: the grab the filler holds is not
  // the source's to fill again.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(screen.ReadFrame(&job, frame, 1000)) << i;
    EXPECT_NE(frame.GetImage().GetData(), held) << i;
  }
  for (int y = 0; y < 240; ++y)
    ASSERT_EQ(memcmp(grabbed.GetData() + y * grabbed.GetStride(), held + y * heldStride, 320 * 4), 0) << y;
  frame.SetTime(3500);
  ASSERT_TRUE(filler.WriteFrame(frame));
  ASSERT_EQ(noting->times, (std::vector<int64_t>{500, 1500, 2500, 3500}));
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(noting->kinds[i], kLImageBufferStoreLent) << i;
    EXPECT_EQ(noting->pixels[i], held) << i;
  }
  EXPECT_NE(noting->pixels[3], held);
}

}  // namespace
