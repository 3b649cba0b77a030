// The capture layer against the X server: both grab paths give the same
// bytes, X errors of bad window ids are answered as failures (the process
// goes on), and the row routine's forms agree.
// test-labels: x11
#include "platform/sys/x11capture/x11capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/base/cpu_features.h"
#include "core/testing/test_support.h"
#include "platform/sys/x11/x11.h"
// after gtest and our headers: Xlib's macros (None, Bool) clash with names
#include <X11/Xlib.h>

namespace {

TEST(X11CaptureRows, VectorRowsMatchReference) {
  std::mt19937 random(7);
  std::vector<uint8_t> source(4 * 80 + 3);
  for (uint8_t& b : source) b = uint8_t(random());
  const bool avx2 = LCPUHasFeature(kLCPUFeatureAVX2);
  if (!avx2) std::printf("no AVX2 here: its row is not tested\n");
  for (size_t offset = 0; offset < 4; ++offset) {
    // Lengths through every step of the wide loops and their tails.
    for (size_t n = 0; n <= 75; ++n) {
      std::vector<uint8_t> a(4 * n + 8, 0x11), b(4 * n + 8, 0x11), c(4 * n + 8, 0x11);
      LX11CaptureOpaqueRow_C(source.data() + offset, a.data() + 1, n);
      LX11CaptureOpaqueRow_SSE2(source.data() + offset, b.data() + 1, n);
      ASSERT_EQ(a, b) << "SSE2 n " << n << " offset " << offset;
      if (avx2) {
        LX11CaptureOpaqueRow_AVX2(source.data() + offset, c.data() + 1, n);
        ASSERT_EQ(a, c) << "AVX2 n " << n << " offset " << offset;
      }
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(a[1 + i * 4 + 3], 255);
        EXPECT_EQ(memcmp(&a[1 + i * 4], &source[offset + i * 4], 3), 0);
      }
      EXPECT_EQ(a[1 + 4 * n], 0x11) << "nothing written past the row";
    }
  }
}

class X11CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture = LX11CaptureOpen(nullptr);
    ASSERT_NE(capture, nullptr) << "no X display";
  }
  void TearDown() override { LX11CaptureClose(capture); }
  LX11Capture* capture = nullptr;
};

TEST_F(X11CaptureTest, SharedMemoryAndPlainGrabsAgree) {
  int width = 0, height = 0;
  ASSERT_TRUE(LX11CaptureGetRootSize(capture, width, height));
  ASSERT_GT(width, 100);
  ASSERT_TRUE(LX11CaptureHasShm(capture)) << "Xvfb offers MIT-SHM locally";
  const int w = 333, h = 77;
  std::vector<uint8_t> a((size_t(w) * 4 + 4) * h), b(a.size());
  LX11CaptureSetUseShm(capture, true);
  ASSERT_TRUE(LX11CaptureGrabRoot(capture, 17, 29, w, h, a.data(), size_t(w) * 4 + 4));
  LX11CaptureSetUseShm(capture, false);
  ASSERT_TRUE(LX11CaptureGrabRoot(capture, 17, 29, w, h, b.data(), size_t(w) * 4 + 4));
  EXPECT_EQ(a, b);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) ASSERT_EQ(a[size_t(y) * (w * 4 + 4) + size_t(x) * 4 + 3], 255);
  }
  EXPECT_FALSE(LX11CaptureGrabRoot(capture, 0, 0, 0, 5, a.data(), 64));
  EXPECT_FALSE(LX11CaptureGrabRoot(capture, 0, 0, 20, 5, a.data(), 64)) << "rows shorter than the width";
}

// Grabs lent from the ring: the colour bytes of a copied grab, a held picture
// is never handed out again, a full ring answers null, a released picture
// comes back, and a held one outlives its connection.
TEST_F(X11CaptureTest, LentGrabsComeFromARingOfSharedPictures) {
  const int w = 257, h = 31;
  std::vector<uint8_t> copied(size_t(w) * 4 * h);
  ASSERT_TRUE(LX11CaptureGrabRoot(capture, 5, 7, w, h, copied.data(), size_t(w) * 4));
  std::vector<LX11CaptureShmFrame*> held;
  for (LX11CaptureShmFrame* f; (f = LX11CaptureGrabRootShared(capture, 5, 7, w, h)) != nullptr;) {
    held.push_back(f);
    ASSERT_LE(held.size(), 16u) << "the ring never runs out";
  }
  ASSERT_GE(held.size(), 2u);
  size_t stride = 0;
  const uint8_t* pixels = LX11CaptureShmFramePixels(held[0], stride);
  ASSERT_GE(stride, size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(memcmp(pixels + size_t(y) * stride + size_t(x) * 4, &copied[(size_t(y) * w + size_t(x)) * 4], 3), 0)
          << x << "," << y;
    }
  }
  for (size_t i = 1; i < held.size(); ++i) EXPECT_NE(LX11CaptureShmFramePixels(held[i], stride), pixels);
  LX11CaptureReleaseShmFrame(held[0]);
  LX11CaptureShmFrame* again = LX11CaptureGrabRootShared(capture, 5, 7, w, h);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(LX11CaptureShmFramePixels(again, stride), pixels);
  held[0] = again;
  // Partly outside the root window: not lent.
  int rootWidth = 0, rootHeight = 0;
  ASSERT_TRUE(LX11CaptureGetRootSize(capture, rootWidth, rootHeight));
  LX11CaptureReleaseShmFrame(held.back());
  held.pop_back();
  EXPECT_EQ(LX11CaptureGrabRootShared(capture, rootWidth - 10, 0, 20, 20), nullptr);
  // Pictures held when the connection closes stay readable until released.
  LX11CaptureClose(capture);
  capture = LX11CaptureOpen(nullptr);
  ASSERT_NE(capture, nullptr);
  for (LX11CaptureShmFrame* f : held) {
    const uint8_t* p = LX11CaptureShmFramePixels(f, stride);
    EXPECT_EQ(memcmp(p, copied.data(), 3), 0);
    LX11CaptureReleaseShmFrame(f);
  }
}

TEST_F(X11CaptureTest, BadWindowsFailWithoutEndingTheProcess) {
  const uint32_t bogus = 0x1FFFFFF0u;
  int x = 0, y = 0, w = 0, h = 0;
  EXPECT_FALSE(LX11CaptureGetWindowRect(capture, bogus, x, y, w, h));
  std::vector<uint8_t> pixels;
  EXPECT_FALSE(LX11CaptureGrabWindow(capture, bogus, true, pixels, w, h));
  EXPECT_FALSE(LX11CaptureGrabWindow(capture, bogus, false, pixels, w, h));
  LX11CaptureReleaseWindow(capture, bogus);
  // The connection still works.
  std::vector<uint8_t> row(40);
  EXPECT_TRUE(LX11CaptureGrabRoot(capture, 0, 0, 10, 1, row.data(), row.size()));
}

// A captured window is followed through its events: its rectangle is
// answered without a request while nothing changed, moves and size changes
// made by another client reach the next grabs, and a destroyed window fails.
TEST_F(X11CaptureTest, CapturedWindowIsFollowedThroughItsEvents) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetWindowAttributes attributes = {};
  attributes.override_redirect = True;  // sits exactly where it is put
  attributes.background_pixel = 0x3366CC;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 40, 50, 120, 80, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window);
  XSync(display, False);
  const std::string id = std::to_string(window);
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(LX11CaptureGrabWindow(capture, uint32_t(window), true, pixels, w, h));
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 80);
  int x = 0, y = 0;
  const uint64_t before = LX11CaptureRequestCount(capture);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(LX11CaptureGetWindowRect(capture, uint32_t(window), x, y, w, h));
  }
  EXPECT_EQ(LX11CaptureRequestCount(capture), before) << "an unchanged window costs no request";
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 50);

  struct Step {
    std::vector<std::string> command;
    int x, y, width, height;
  };
  const Step steps[] = {
      {{"xdotool", "windowmove", "--sync", id, "210", "130"}, 210, 130, 120, 80},
      {{"xdotool", "windowsize", "--sync", id, "64", "48"}, 210, 130, 64, 48},
      {{"xdotool", "windowmove", "--sync", id, "0", "7"}, 0, 7, 64, 48},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(movra_testing::RunProgram(step.command), 0) << step.command[1];
    // Any reply on our connection comes after the events the change sent.
    uint32_t buttons = 0;
    ASSERT_TRUE(LX11CaptureQueryPointer(capture, x, y, buttons));
    ASSERT_TRUE(LX11CaptureGetWindowRect(capture, uint32_t(window), x, y, w, h));
    EXPECT_EQ(x, step.x) << step.command[1];
    EXPECT_EQ(y, step.y) << step.command[1];
    EXPECT_EQ(w, step.width) << step.command[1];
    EXPECT_EQ(h, step.height) << step.command[1];
    ASSERT_TRUE(LX11CaptureGrabWindow(capture, uint32_t(window), true, pixels, w, h));
    EXPECT_EQ(w, step.width);
    EXPECT_EQ(h, step.height);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h) * 4);
    EXPECT_EQ(pixels[0], 0xCC);
    EXPECT_EQ(pixels[2], 0x33);
  }

  XDestroyWindow(display, window);
  XSync(display, False);
  EXPECT_FALSE(LX11CaptureGrabWindow(capture, uint32_t(window), true, pixels, w, h));
  EXPECT_FALSE(LX11CaptureGetWindowRect(capture, uint32_t(window), x, y, w, h));
  LX11CaptureReleaseWindow(capture, uint32_t(window));
  XCloseDisplay(display);
  // The connection still works.
  std::vector<uint8_t> row(40);
  EXPECT_TRUE(LX11CaptureGrabRoot(capture, 0, 0, 10, 1, row.data(), row.size()));
}

// A followed window's damage record: the first take and a take after the
// window moved or changed size say "everything"; drawing into the window,
// also where another window covers it, comes back as window rows; bands
// grabbed from the window have the whole grab's bytes, and a band grab for
// a size the window no longer has fails.
TEST_F(X11CaptureTest, FollowedWindowDamageAndBands) {
  if (!LX11CaptureHasComposite(capture)) GTEST_SKIP() << "no Composite extension";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetWindowAttributes attributes = {};
  attributes.override_redirect = True;
  attributes.background_pixel = 0x3366CC;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 40, 50, 120, 80, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window);
  XSync(display, False);
  EXPECT_EQ(LX11CaptureDamageOpenWindow(capture, uint32_t(window)), nullptr) << "not followed yet";
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(LX11CaptureGrabWindow(capture, uint32_t(window), true, pixels, w, h));
  LX11CaptureDamage* damage = LX11CaptureDamageOpenWindow(capture, uint32_t(window));
  ASSERT_NE(damage, nullptr);
  std::vector<LX11CaptureRowSpan> spans;
  spans.reserve(16);
  EXPECT_FALSE(LX11CaptureDamageTake(damage, 0, 0, 120, 80, spans)) << "the first take";
  ASSERT_TRUE(LX11CaptureDamageTake(damage, 0, 0, 120, 80, spans));
  EXPECT_TRUE(spans.empty());

  // Covered, then drawn into below the cover.
  const Window cover = XCreateWindow(display, DefaultRootWindow(display), 30, 40, 200, 120, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, cover);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, gc, 0x20C040);
  // Two requests (Xlib would join two fills into one, whose damage is the
  // box around both).
  XFillRectangle(display, window, gc, 10, 23, 30, 7);
  XFlush(display);
  XDrawPoint(display, window, gc, 50, 61);
  XDrawPoint(display, window, gc, 54, 62);
  XSync(display, False);
  ASSERT_TRUE(LX11CaptureDamageTake(damage, 0, 0, 120, 80, spans));
  std::string listed;
  for (const LX11CaptureRowSpan& span : spans) listed += std::to_string(span.top) + "-" + std::to_string(span.bottom) + " ";
  ASSERT_EQ(spans.size(), 2u) << listed;
  EXPECT_EQ(spans[0].top, 23);
  EXPECT_EQ(spans[0].bottom, 30);
  EXPECT_EQ(spans[1].top, 61);
  EXPECT_EQ(spans[1].bottom, 63);
  // The columns of the changes in each band (the two points joined).
  EXPECT_EQ(spans[0].left, 10);
  EXPECT_EQ(spans[0].right, 40);
  EXPECT_EQ(spans[1].left, 50);
  EXPECT_EQ(spans[1].right, 55);

  // Bands against the whole grab, covered parts included.
  ASSERT_TRUE(LX11CaptureGrabWindow(capture, uint32_t(window), true, pixels, w, h));
  ASSERT_EQ(w, 120);
  EXPECT_EQ(pixels[(25 * 120 + 15) * 4 + 1], 0xC0);
  std::vector<uint8_t> bands(size_t(120) * 80 * 4, 0);
  const LX11CaptureRowSpan wanted[] = {{0, 1}, {23, 30}, {61, 63}, {79, 80}};
  ASSERT_TRUE(LX11CaptureGrabWindowRows(capture, uint32_t(window), 120, 80, wanted, 4, bands.data(), 120 * 4));
  for (const LX11CaptureRowSpan& span : wanted) {
    for (int y = span.top; y < span.bottom; ++y) {
      EXPECT_EQ(memcmp(&bands[size_t(y) * 480], &pixels[size_t(y) * 480], 480), 0) << "row " << y;
    }
  }
  EXPECT_EQ(bands[size_t(2) * 480], 0) << "rows not asked for are left alone";
  // A band that names its columns: only those.
  std::fill(bands.begin(), bands.end(), 0);
  const LX11CaptureRowSpan narrow[] = {{23, 30, 10, 40}, {61, 63, 50, 55}};
  ASSERT_TRUE(LX11CaptureGrabWindowRows(capture, uint32_t(window), 120, 80, narrow, 2, bands.data(), 120 * 4));
  for (const LX11CaptureRowSpan& span : narrow) {
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 120; ++x) {
        const size_t at = (size_t(y) * 120 + size_t(x)) * 4;
        const bool inside = y >= span.top && y < span.bottom && x >= span.left && x < span.right;
        if (inside) {
          ASSERT_EQ(memcmp(&bands[at], &pixels[at], 4), 0) << "pixel " << x << "," << y;
        } else if (!(y >= narrow[0].top && y < narrow[0].bottom && x >= narrow[0].left && x < narrow[0].right) &&
                   !(y >= narrow[1].top && y < narrow[1].bottom && x >= narrow[1].left && x < narrow[1].right)) {
          ASSERT_EQ(bands[at + 3], 0) << "pixel " << x << "," << y << " is not asked for";
        }
      }
    }
  }

  // Moved: everything; then quiet again.
  XMoveWindow(display, window, 90, 60);
  XSync(display, False);
  uint32_t buttons = 0;
  int x = 0, y = 0;
  ASSERT_TRUE(LX11CaptureQueryPointer(capture, x, y, buttons));  // the events are in
  EXPECT_FALSE(LX11CaptureDamageTake(damage, 0, 0, 120, 80, spans)) << "moved";
  ASSERT_TRUE(LX11CaptureDamageTake(damage, 0, 0, 120, 80, spans));
  EXPECT_TRUE(spans.empty());

  // Resized: everything, and bands of the old size are refused.
  XResizeWindow(display, window, 100, 70);
  XSync(display, False);
  ASSERT_TRUE(LX11CaptureQueryPointer(capture, x, y, buttons));
  EXPECT_FALSE(LX11CaptureDamageTake(damage, 0, 0, 100, 70, spans)) << "resized";
  EXPECT_FALSE(LX11CaptureGrabWindowRows(capture, uint32_t(window), 120, 80, wanted, 4, bands.data(), 120 * 4));
  EXPECT_TRUE(LX11CaptureGrabWindowRows(capture, uint32_t(window), 100, 70, wanted, 3, bands.data(), 120 * 4));

  LX11CaptureDamageClose(damage);
  XFreeGC(display, gc);
  XDestroyWindow(display, cover);
  XDestroyWindow(display, window);
  XSync(display, False);
  LX11CaptureReleaseWindow(capture, uint32_t(window));
  XCloseDisplay(display);
}

TEST_F(X11CaptureTest, MonitorsPointerAndCursor) {
  std::vector<LX11CaptureMonitor> monitors;
  ASSERT_TRUE(LX11CaptureGetMonitors(capture, monitors));
  ASSERT_FALSE(monitors.empty());
  int width = 0, height = 0;
  LX11CaptureGetRootSize(capture, width, height);
  EXPECT_EQ(monitors[0].width, width);
  EXPECT_EQ(monitors[0].height, height);
  int px = 0, py = 0;
  uint32_t buttons = 0;
  ASSERT_TRUE(LX11CaptureQueryPointer(capture, px, py, buttons));
  LX11CursorImage cursor;
  ASSERT_TRUE(LX11CaptureGetCursorImage(capture, cursor));
  EXPECT_EQ(cursor.x, px);
  EXPECT_EQ(cursor.y, py);
  ASSERT_GT(cursor.width, 0);
  ASSERT_GT(cursor.height, 0);
  EXPECT_EQ(cursor.pixels.size(), size_t(cursor.width) * size_t(cursor.height) * 4);
  EXPECT_LT(cursor.hotX, cursor.width);
  EXPECT_LT(cursor.hotY, cursor.height);
  // Premultiplied: no channel above its alpha.
  for (size_t i = 0; i < cursor.pixels.size(); i += 4) {
    for (int k = 0; k < 3; ++k) ASSERT_LE(cursor.pixels[i + size_t(k)], cursor.pixels[i + 3]);
  }
}

TEST_F(X11CaptureTest, OneErrorHandlerServesBothLayers) {
  LX11Connection* keys = LX11Open(nullptr);
  ASSERT_NE(keys, nullptr);
  // Whichever layer opened last, the handler in place is the same one.
  XErrorHandler afterKeys = XSetErrorHandler(nullptr);
  XSetErrorHandler(afterKeys);
  LX11Capture* second = LX11CaptureOpen(nullptr);
  ASSERT_NE(second, nullptr);
  XErrorHandler afterCapture = XSetErrorHandler(nullptr);
  XSetErrorHandler(afterCapture);
  EXPECT_EQ(afterKeys, afterCapture);
  // An error of one capture connection is its own: the other and the key
  // connection go on working.
  int x = 0, y = 0, w = 0, h = 0;
  EXPECT_FALSE(LX11CaptureGetWindowRect(second, 0x1FFFFFF0u, x, y, w, h));
  std::vector<uint8_t> row(40);
  EXPECT_TRUE(LX11CaptureGrabRoot(capture, 0, 0, 10, 1, row.data(), row.size()));
  EXPECT_TRUE(LX11CaptureGrabRoot(second, 0, 0, 10, 1, row.data(), row.size()));
  EXPECT_EQ(LX11GrabKey(keys, 200, kLX11Mod4Mask | kLX11ShiftMask), kLX11GrabDone);
  LX11UngrabKey(keys, 200, kLX11Mod4Mask | kLX11ShiftMask);
  LX11CaptureClose(second);
  LX11Close(keys);
}

// The kept monitor list follows a change the server reports, and both
// layers give the same ordered list.
TEST_F(X11CaptureTest, MonitorListFollowsRandRChanges) {
  std::vector<LX11CaptureMonitor> before;
  ASSERT_TRUE(LX11CaptureGetMonitors(capture, before));
  ASSERT_EQ(system("xrandr --setmonitor movra-capture-test 200/50x100/30+10+20 none >/dev/null 2>&1"), 0);
  // Any reply on our connection comes after the event the change sent.
  int px = 0, py = 0;
  uint32_t buttons = 0;
  ASSERT_TRUE(LX11CaptureQueryPointer(capture, px, py, buttons));
  std::vector<LX11CaptureMonitor> during;
  ASSERT_TRUE(LX11CaptureGetMonitors(capture, during));
  LX11Connection* other = LX11Open(nullptr);
  ASSERT_NE(other, nullptr);
  std::vector<LX11Monitor> listed;
  LX11GetMonitors(other, listed);
  LX11Close(other);
  EXPECT_EQ(system("xrandr --delmonitor movra-capture-test >/dev/null 2>&1"), 0);
  ASSERT_EQ(during.size(), before.size() + 1);
  bool found = false;
  for (const LX11CaptureMonitor& m : during) {
    found = found || (m.x == 10 && m.y == 20 && m.width == 200 && m.height == 100);
  }
  EXPECT_TRUE(found);
  ASSERT_EQ(listed.size(), during.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].x, during[i].x) << i;
    EXPECT_EQ(listed[i].y, during[i].y) << i;
    EXPECT_EQ(listed[i].width, during[i].width) << i;
    EXPECT_EQ(listed[i].primary, during[i].primary) << i;
  }
  ASSERT_TRUE(LX11CaptureQueryPointer(capture, px, py, buttons));
  std::vector<LX11CaptureMonitor> after;
  ASSERT_TRUE(LX11CaptureGetMonitors(capture, after));
  EXPECT_EQ(after.size(), before.size());
}

TEST(X11CaptureOpen, NoDisplayGivesNull) { EXPECT_EQ(LX11CaptureOpen(":4321"), nullptr); }

}  // namespace
