// Damage tracking of the screen source against the X server: through a
// scripted session (windows mapped, moved and unmapped, text typed, a region
// filled, the pointer moved) the I420 frames of a chain that grabs only the
// changed rows are byte for byte those of a chain that grabs and converts
// the whole screen, also for rectangles at another output size and for a
// followed window (moved, covered, resized, typed into); drawing through
// shared memory and through RENDER shows in the very next frame, on the
// screen and in a followed window; with the billboard on as well.
// test-labels: x11
#include <gtest/gtest.h>
// After gtest: the X headers define None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/text/md5.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/video/format_adapt.h"
#include "media/video/screen_capture.h"
#include "media/video/screen_geometry.h"
#include "platform/sys/x11/x11_test_util.h"
#include "platform/sys/x11capture/x11capture.h"

namespace {

// A screen source over the whole first screen and the recording chain's
// I420 conversion behind it. Without damage tracking every frame is grabbed
// and converted whole. Frames are read one by one by the test (no clock, no
// once-a-second whole grab), so both chains see the same steps.
struct Chain {
  LScreenCaptureCG* screen = nullptr;
  LVideoSourcePtr source;
  LVideoSourcePtr i420;
};

// The rectangle (left, top) width x height of the screen, at its own size
// or at outWidth x outHeight; or the window `window` followed, its frames
// outWidth x outHeight.
Chain MakeChain(bool damage, bool cursor, int width, int height, int left = 0, int top = 0, int outWidth = 0,
                int outHeight = 0, unsigned long window = 0, bool billboard = false) {
  if (outWidth == 0) {
    outWidth = width;
    outHeight = height;
  }
  if (!damage) setenv("MOVRA_CAPTURE_DAMAGE", "0", 1);
  const std::string moniker = "KOVScreenCapture " + std::to_string(left) + " " + std::to_string(top) + " " +
                              std::to_string(left + width) + " " + std::to_string(top + height) + " 30 1 0 " +
                              std::to_string(outWidth) + " " + std::to_string(outHeight) + " 0 0 " +
                              (cursor ? "1" : "0") + " 0 " + (billboard ? "1" : "0") + " " + std::to_string(window);
  Chain chain;
  chain.screen = CreateScreenCaptureSource(moniker.c_str());
  unsetenv("MOVRA_CAPTURE_DAMAGE");
  if (!chain.screen) return chain;
  chain.screen->SetDamageRefreshInterval(0);
  chain.source = LVideoSourcePtr(chain.screen);
  LVideoFormat target;
  target.Set(kLPixelFormatI420, outWidth, outHeight);
  target.SetFrameRate(30);
  chain.i420 = LAdaptVideoSourceToFormat(chain.source, target, true, false, false);
  return chain;
}

std::vector<uint8_t> PlaneBytes(const LImageBuffer& image) {
  std::vector<uint8_t> bytes;
  const int w = image.GetWidth(), h = image.GetHeight();
  auto add = [&](const uint8_t* plane, uint64_t stride, int rows, int columns) {
    for (int y = 0; y < rows; ++y) bytes.insert(bytes.end(), plane + y * stride, plane + y * stride + columns);
  };
  add(image.GetData(), image.GetStride(), h, w);
  add(image.GetPlaneUData(), image.GetStrideU(), (h + 1) / 2, (w + 1) / 2);
  add(image.GetPlaneVData(), image.GetStrideV(), (h + 1) / 2, (w + 1) / 2);
  return bytes;
}

std::string MD5(const std::vector<uint8_t>& bytes) {
  LMD5Context context;
  LMD5Init(context);
  LMD5Update(context, bytes.data(), uint32_t(bytes.size()));
  char text[33] = {};
  LMD5FinalHex(context, text);
  return text;
}

// The whole screen as the server holds it now (no cursor).
std::vector<uint8_t> RootPixels(int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  if (!LX11CaptureGrabRoot(LX11CaptureShared(), 0, 0, width, height, pixels.data(), size_t(width) * 4)) pixels.clear();
  return pixels;
}

// Waits (up to 30 s) until the screen stays the same over 100 ms, so that
// the window manager's and the server's own drawing after a step is done.
bool WaitUntilStill(int width, int height) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<uint8_t> last = RootPixels(width, height);
  while (std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<uint8_t> now = RootPixels(width, height);
    if (!now.empty() && now == last) return true;
    last.swap(now);
  }
  return false;
}

class ScreenDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const LRectangle screen = LGetCaptureScreen(1).rect;
    width = screen.GetWidth() & ~1;
    height = screen.GetHeight() & ~1;
    ASSERT_GT(width, 0);
    int event = 0, error = 0;
    if (!XQueryExtension(display, "DAMAGE", &event, &event, &error)) GTEST_SKIP() << "no Damage extension";
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  Window MakeWindow(int x, int y, int w, int h, bool overrideRedirect, unsigned long background) {
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = overrideRedirect;
    attributes.background_pixel = background;
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    EXPECT_TRUE(LTestMapRaisedAndWait(display, window));
    return window;
  }

  // Records the scripted session through a chain with damage tracking and
  // one without, over the rectangle (at outWidth x outHeight when given),
  // and compares every frame.
  void RunScript(int left, int top, int areaWidth, int areaHeight, int outWidth = 0, int outHeight = 0);

  struct ScriptStep {
    const char* name;
    std::function<void()> act;
  };
  // Steps through the script, reading a frame of both chains after each
  // step once the screen is still, and compares their I420 bytes; answers
  // how many frames listed some but fewer than half of their rows.
  int CompareChains(Chain& damaged, Chain& whole, const std::vector<ScriptStep>& steps, int frameHeight);
  // The same for a followed window, its frames outWidth x outHeight.
  void RunWindowScript(int outWidth, int outHeight);

  Display* display = nullptr;
  int width = 0, height = 0;
};

TEST_F(ScreenDamage, ScriptedSessionGivesTheBytesOfWholeGrabs) {
  // The whole screen, and a rectangle that the windows and the pointer
  // enter and leave.
  const struct {
    const char* name;
    int left, top, width, height;
    int outWidth, outHeight;
  } areas[] = {{"screen", 0, 0, width, height, 0, 0},
               {"rectangle", 80, 60, 600, 400, 0, 0},
               {"rectangle at a smaller size", 80, 60, 600, 400, 450, 300},
               {"rectangle at a larger size", 561, 371, 301, 201, 640, 402}};
  for (const auto& area : areas) {
    SCOPED_TRACE(area.name);
    RunScript(area.left, area.top, area.width, area.height, area.outWidth, area.outHeight);
    if (HasFatalFailure()) return;
  }
}

TEST_F(ScreenDamage, FollowedWindowGivesTheBytesOfWholeGrabs) {
  if (!LX11CaptureHasComposite(LX11CaptureShared())) GTEST_SKIP() << "no Composite extension";
  // At the window's own size, then fitted into frames of another shape.
  const struct {
    const char* name;
    int outWidth, outHeight;
  } outputs[] = {{"own size", 320, 200}, {"fitted", 400, 300}};
  for (const auto& output : outputs) {
    SCOPED_TRACE(output.name);
    RunWindowScript(output.outWidth, output.outHeight);
    if (HasFatalFailure()) return;
  }
}

int ScreenDamage::CompareChains(Chain& damaged, Chain& whole, const std::vector<ScriptStep>& steps, int frameHeight) {
  LProcessInterfaceVoid job;
  int partial = 0;
  std::string lists;  // per step: the rows listed, "whole" or "-" (not compared)
  for (const auto& step : steps) {
    step.act();
    XSync(display, False);
    bool compared = false;
    // A drawing that lands between the two reads (the window manager late)
    // shows as a changed screen around them: the step is read again.
    for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
      EXPECT_TRUE(WaitUntilStill(width, height)) << step.name;
      const std::vector<uint8_t> before = RootPixels(width, height);
      LVideoFrame a, b;
      EXPECT_TRUE(damaged.i420.ReadFrame(&job, a, 0)) << step.name;
      EXPECT_TRUE(whole.i420.ReadFrame(&job, b, 0)) << step.name;
      if (!a.IsValid() || !b.IsValid()) return partial;
      if (RootPixels(width, height) != before) continue;
      compared = true;
      EXPECT_EQ(a.GetImage().GetPixelFormat(), kLPixelFormatI420);
      EXPECT_EQ(b.GetImage().GetPixelFormat(), kLPixelFormatI420);
      const std::vector<uint8_t> bytesA = PlaneBytes(a.GetImage()), bytesB = PlaneBytes(b.GetImage());
      EXPECT_EQ(MD5(bytesA), MD5(bytesB)) << step.name;
      if (bytesA != bytesB) return partial;
      const LVideoFrameDamage& list = a.GetDamage();
      if (!list.IsWhole()) {
        int rows = 0;
        for (int i = 0; i < list.count; ++i) rows += list.spans[i].bottom - list.spans[i].top;
        if (rows > 0 && rows < frameHeight / 2) ++partial;
        lists += std::string(step.name) + ": " + std::to_string(rows) + " rows (attempt " + std::to_string(attempt) + "); ";
      } else {
        lists += std::string(step.name) + ": whole (attempt " + std::to_string(attempt) + "); ";
      }
    }
    EXPECT_TRUE(compared) << step.name << ": the screen never stayed still around the reads";
    if (!compared) return partial;
  }
  RecordProperty("lists", lists);
  std::printf("%s\n", lists.c_str());
  return partial;
}

void ScreenDamage::RunWindowScript(int outWidth, int outHeight) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 5, 5);
  const Window window = MakeWindow(100, 120, 320, 200, false, 0x306090);
  Window cover = 0;
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSync(display, False);
  ASSERT_TRUE(WaitUntilStill(width, height));
  Chain whole = MakeChain(false, true, 320, 200, 0, 0, outWidth, outHeight, window);
  Chain damaged = MakeChain(true, true, 320, 200, 0, 0, outWidth, outHeight, window);
  ASSERT_TRUE(whole.screen && damaged.screen);
  ASSERT_TRUE(whole.screen->IsWindowMode());
  ASSERT_FALSE(whole.i420.HasError());
  ASSERT_FALSE(damaged.i420.HasError());
  int left = 0, top = 0, w = 0, h = 0;
  auto pointerInside = [&](int dx, int dy) {
    ASSERT_TRUE(LX11CaptureGetWindowRect(LX11CaptureShared(), uint32_t(window), left, top, w, h));
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, left + dx, top + dy);
  };
  const std::vector<ScriptStep> steps = {
      {"start", [] {}},
      {"again", [] {}},
      {"typed h", [&] { XDrawString(display, window, gc, 10, 20, "h", 1); }},
      {"typed e", [&] { XDrawString(display, window, gc, 16, 20, "e", 1); }},
      {"nothing happened", [] {}},
      {"pointer in", [&] { pointerInside(40, 50); }},
      {"pointer moved inside", [&] { pointerInside(200, 151); }},
      {"covered", [&] { cover = MakeWindow(150, 150, 200, 120, true, 0xE0E0D0); }},
      {"typed under the cover",
       [&] {
         XSetForeground(display, gc, 0x20C040);
         XFillRectangle(display, window, gc, 60, 41, 151, 37);
         XDrawString(display, window, gc, 70, 60, "covered", 7);
       }},
      {"moved", [&] { XMoveWindow(display, window, 300, 260); }},
      {"typed l", [&] { XDrawString(display, window, gc, 22, 20, "l", 1); }},
      {"cover gone", [&] { XUnmapWindow(display, cover); }},
      {"resized", [&] { XResizeWindow(display, window, 360, 170); }},
      {"typed after the resize",
       [&] {
         XSetForeground(display, gc, 0xFFFFFF);
         XDrawString(display, window, gc, 30, 150, "o", 1);
       }},
      {"pointer out", [&] { XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 5, 5); }},
  };
  const int partial = CompareChains(damaged, whole, steps, outHeight);
  // Typing, the pointer and the frames with nothing new changed few rows.
  EXPECT_GE(partial, 5);
  XFreeGC(display, gc);
  if (cover) XDestroyWindow(display, cover);
  XDestroyWindow(display, window);
  XSync(display, False);
}

void ScreenDamage::RunScript(int left, int top, int areaWidth, int areaHeight, int outWidth, int outHeight) {
  Chain whole = MakeChain(false, true, areaWidth, areaHeight, left, top, outWidth, outHeight);
  Chain damaged = MakeChain(true, true, areaWidth, areaHeight, left, top, outWidth, outHeight);
  ASSERT_TRUE(whole.screen && damaged.screen);
  ASSERT_FALSE(whole.i420.HasError());
  ASSERT_FALSE(damaged.i420.HasError());

  Window managed = 0, popup = 0;
  GC gc = nullptr;
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 300, 300);
  const std::vector<ScriptStep> steps = {
      {"start", [] {}},
      {"windows mapped",
       [&] {
         managed = MakeWindow(100, 120, 320, 200, false, 0x306090);
         popup = MakeWindow(600, 400, 240, 120, true, 0xE0E0D0);
         gc = XCreateGC(display, popup, 0, nullptr);
       }},
      {"window moved", [&] { XMoveWindow(display, managed, 420, 260); }},
      {"typed h", [&] { XDrawString(display, popup, gc, 10, 20, "h", 1); }},
      {"typed e", [&] { XDrawString(display, popup, gc, 16, 20, "e", 1); }},
      {"typed l", [&] { XDrawString(display, popup, gc, 22, 20, "l", 1); }},
      {"nothing happened", [] {}},
      {"region filled",
       [&] {
         XSetForeground(display, gc, 0x20C040);
         XFillRectangle(display, popup, gc, 30, 41, 151, 37);  // odd rows and sizes
       }},
      {"pointer moved", [&] { XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 641, 433); }},
      {"pointer moved again", [&] { XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 5, 7); }},
      {"window unmapped", [&] { XUnmapWindow(display, popup); }},
      {"window moved back", [&] { XMoveWindow(display, managed, 90, 101); }},
  };
  const int partial = CompareChains(damaged, whole, steps, outHeight ? outHeight : areaHeight);
  // The damage chain did not just grab everything: most steps changed a
  // few rows only.
  EXPECT_GE(partial, 6);
  XFreeGC(display, gc);
  XDestroyWindow(display, popup);
  XDestroyWindow(display, managed);
  XSync(display, False);
}

// With the billboard on (the program's own preview blacked out), damage
// tracking gives the bytes of whole grabs too: while the billboard stays,
// under windows that cover part of it and drawing inside it, and when it
// moves or goes.
TEST_F(ScreenDamage, BillboardFramesGiveTheBytesOfWholeGrabs) {
  const int areaWidth = 800, areaHeight = 600;
  Chain whole = MakeChain(false, true, areaWidth, areaHeight, 0, 0, 0, 0, 0, true);
  Chain damaged = MakeChain(true, true, areaWidth, areaHeight, 0, 0, 0, 0, 0, true);
  ASSERT_TRUE(whole.screen && damaged.screen);
  auto setBillboard = [&](const LRectangle& rect) {
    whole.screen->SetBillboardRect(rect);
    damaged.screen->SetBillboardRect(rect);
  };
  Window preview = 0, managed = 0;
  GC gc = nullptr;
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 300, 300);
  const std::vector<ScriptStep> steps = {
      {"start",
       [&] {
         preview = MakeWindow(200, 150, 300, 200, true, 0x808080);
         gc = XCreateGC(display, preview, 0, nullptr);
         setBillboard(LRectangle(200, 150, 500, 350));
       }},
      {"nothing happened", [] {}},
      {"drawn inside the billboard",
       [&] {
         XSetForeground(display, gc, 0x20C040);
         XFillRectangle(display, preview, gc, 30, 41, 151, 37);
       }},
      {"typed inside the billboard", [&] { XDrawString(display, preview, gc, 10, 20, "h", 1); }},
      {"a window over part of it", [&] { managed = MakeWindow(400, 300, 200, 150, false, 0x306090); }},
      {"nothing happened again", [] {}},
      {"billboard moved", [&] { setBillboard(LRectangle(220, 160, 480, 330)); }},
      {"pointer moved inside", [&] { XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 250, 200); }},
      {"the window moved away", [&] { XMoveWindow(display, managed, 560, 420); }},
      {"billboard gone", [&] { setBillboard(LRectangle()); }},
      {"drawn where it was",
       [&] {
         XSetForeground(display, gc, 0xC02040);
         XFillRectangle(display, preview, gc, 50, 60, 40, 30);
       }},
  };
  const int partial = CompareChains(damaged, whole, steps, areaHeight);
  // The damage chain did not just grab everything.
  EXPECT_GE(partial, 5);
  XFreeGC(display, gc);
  XDestroyWindow(display, managed);
  XDestroyWindow(display, preview);
  XSync(display, False);
}

// The source's B,G,R,A frame equals a whole grab of the screen now.
void ExpectFrameIsTheScreen(LVideoSourcePtr& source, int width, int height, const char* what) {
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(source.ReadFrame(&job, frame, 0)) << what;
  const LImageBuffer& image = frame.GetImage();
  ASSERT_EQ(image.GetPixelFormat(), kLPixelFormatBGRA32);
  const std::vector<uint8_t> screen = RootPixels(width, height);
  ASSERT_FALSE(screen.empty());
  for (int y = 0; y < height; ++y) {
    ASSERT_EQ(memcmp(image.GetData() + size_t(y) * image.GetStride(), screen.data() + size_t(y) * width * 4,
                     size_t(width) * 4),
              0)
        << what << ": row " << y;
  }
  EXPECT_FALSE(frame.GetDamage().IsWhole()) << what;
}

// The followed window's B,G,R,A frame equals a whole grab of the window.
void ExpectFrameIsTheWindow(LVideoSourcePtr& source, unsigned long window, const char* what) {
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(source.ReadFrame(&job, frame, 0)) << what;
  const LImageBuffer& image = frame.GetImage();
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(LX11CaptureGrabWindow(LX11CaptureShared(), uint32_t(window), true, pixels, w, h));
  ASSERT_EQ(image.GetWidth(), w);
  ASSERT_EQ(image.GetHeight(), h);
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(memcmp(image.GetData() + size_t(y) * image.GetStride(), pixels.data() + size_t(y) * w * 4, size_t(w) * 4),
              0)
        << what << ": row " << y;
  }
  EXPECT_FALSE(frame.GetDamage().IsWhole()) << what;
}

uint32_t PixelAt(LVideoSourcePtr& source, int x, int y) {
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  if (!source.ReadFrame(&job, frame, 0)) return 0;
  const uint8_t* p = frame.GetImage().GetData() + size_t(y) * frame.GetImage().GetStride() + size_t(x) * 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// Frames still held by their reader (as a recording's queue holds them) make
// the source bring an older picture up to date with the changes of several
// frames: each frame still equals a whole grab, and the grabs copy only the
// changed columns, not whole rows.
TEST_F(ScreenDamage, HeldFramesAndNarrowChangesCopyOnlyTheChangedColumns) {
  const Window window = MakeWindow(600, 400, 240, 120, true, 0x204060);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSync(display, False);
  ASSERT_TRUE(WaitUntilStill(width, height));
  Chain chain = MakeChain(true, false, width, height);
  ASSERT_TRUE(chain.screen);
  LProcessInterfaceVoid job;
  std::vector<LVideoFrame> held(3);
  ASSERT_TRUE(chain.source.ReadFrame(&job, held[0], 0));  // the whole first picture
  // Two more held frames, and a third in the place of the first, each after
  // a change (a still screen would share one picture): each new picture of
  // the source starts with a whole grab.
  for (int i = 1; i <= 3; ++i) {
    XSetForeground(display, gc, 0x101010 * unsigned(i));
    XFillRectangle(display, window, gc, 200, 100, 8, 8);
    XSync(display, False);
    ASSERT_TRUE(WaitUntilStill(width, height));
    held[size_t(i) % held.size()].Reset();
    ASSERT_TRUE(chain.source.ReadFrame(&job, held[size_t(i) % held.size()], 0));
  }
  // Fills of 30 x 10 pixels taking turns between two columns of the same
  // rows, and a third place lower down.
  const struct {
    int x, y;
    unsigned long colour;
  } fills[] = {{10, 40, 0xE03020}, {150, 40, 0x20E030}, {10, 40, 0x3020E0}, {150, 40, 0xE0E020},
               {80, 90, 0x20E0E0}, {10, 40, 0xFFFFFF}, {150, 41, 0x000000}, {80, 90, 0x808080}};
  int step = 3;
  for (const auto& fill : fills) {
    SCOPED_TRACE(step);
    XSetForeground(display, gc, fill.colour);
    XFillRectangle(display, window, gc, fill.x, fill.y, 30, 10);
    XSync(display, False);
    ASSERT_TRUE(WaitUntilStill(width, height));
    const std::vector<uint8_t> screen = RootPixels(width, height);
    ASSERT_FALSE(screen.empty());
    // The oldest held frame goes; the newest two stay held meanwhile.
    LVideoFrame& frame = held[size_t(++step) % held.size()];
    frame.Reset();
    const uint64_t before = LX11CaptureGrabbedPixelCount(LX11CaptureShared());
    ASSERT_TRUE(chain.source.ReadFrame(&job, frame, 0));
    const uint64_t copied = LX11CaptureGrabbedPixelCount(LX11CaptureShared()) - before;
    const LImageBuffer& image = frame.GetImage();
    ASSERT_EQ(image.GetPixelFormat(), kLPixelFormatBGRA32);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(memcmp(image.GetData() + size_t(y) * image.GetStride(), screen.data() + size_t(y) * width * 4,
                       size_t(width) * 4),
                0)
          << "row " << y;
    }
    EXPECT_FALSE(frame.GetDamage().IsWhole());
    // The changes of the last three frames, a few hundred pixels each: far
    // fewer than the ten whole rows one fill meets.
    EXPECT_GT(copied, 0u);
    EXPECT_LT(copied, uint64_t(width) * 10) << "copied " << copied << " pixels";
  }
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XSync(display, False);
}

// A still screen: the frames share the last picture with an empty list and
// nothing is grabbed; a moved pointer or a drawing is grabbed and listed as
// before. The once-a-second whole grab lists only the rows that differ from
// the frame before (none on a still screen), and is the screen.
TEST_F(ScreenDamage, AStillScreenSharesItsPictureAndTheRefreshListsWhatDiffers) {
  const Window window = MakeWindow(300, 200, 200, 100, true, 0x305070);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 100, 100);
  XSync(display, False);
  ASSERT_TRUE(WaitUntilStill(width, height));
  Chain chain = MakeChain(true, true, width, height);
  ASSERT_TRUE(chain.screen);
  LProcessInterfaceVoid job;
  std::vector<LVideoFrame> frames(4);
  ASSERT_TRUE(chain.source.ReadFrame(&job, frames[0], 0));
  const auto grabbed = [] { return LX11CaptureGrabbedPixelCount(LX11CaptureShared()); };
  // Held frames (as the capture queue holds them) and a frame let go.
  for (size_t i = 1; i < frames.size(); ++i) {
    const uint64_t before = grabbed();
    ASSERT_TRUE(chain.source.ReadFrame(&job, frames[i], 0));
    EXPECT_EQ(grabbed(), before) << "frame " << i;
    EXPECT_EQ(frames[i].GetImage().GetData(), frames[0].GetImage().GetData()) << "frame " << i;
    const LVideoFrameDamage& damage = frames[i].GetDamage();
    EXPECT_TRUE(damage.AppliesAfter(chain.screen, frames[i - 1].GetDamage().serial)) << "frame " << i;
    EXPECT_EQ(damage.count, 0) << "frame " << i;
  }
  frames[0].Reset();
  // The pointer moved: the frame is grabbed (whole, into a picture of its
  // own, since the last one is still held) and lists the old and new places.
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 140, 400);
  XSync(display, False);
  LVideoFrame moved;
  uint64_t before = grabbed();
  ASSERT_TRUE(chain.source.ReadFrame(&job, moved, 0));
  EXPECT_GT(grabbed(), before);
  EXPECT_NE(moved.GetImage().GetData(), frames[1].GetImage().GetData());
  const auto listed = [](const LVideoFrameDamage& damage, int row) {
    for (int i = 0; i < damage.count; ++i)
      if (row >= damage.spans[i].top && row < damage.spans[i].bottom) return true;
    return damage.IsWhole();
  };
  EXPECT_TRUE(listed(moved.GetDamage(), 100));
  EXPECT_TRUE(listed(moved.GetDamage(), 400));
  // Drawn by a client: in the next frame, listed.
  XSetForeground(display, gc, 0xE0C000);
  XFillRectangle(display, window, gc, 10, 10, 20, 6);
  XSync(display, False);
  LVideoFrame drawn;
  ASSERT_TRUE(chain.source.ReadFrame(&job, drawn, 0));
  EXPECT_FALSE(drawn.GetDamage().IsWhole());
  EXPECT_TRUE(listed(drawn.GetDamage(), 212));
  EXPECT_EQ(PixelAt(chain.source, 315, 213), 0xE0C000u);
  // The refresh on a still screen: a whole grab that lists nothing.
  chain.screen->SetDamageRefreshInterval(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  LVideoFrame refreshed;
  before = grabbed();
  ASSERT_TRUE(chain.source.ReadFrame(&job, refreshed, 0));
  EXPECT_GE(grabbed() - before, uint64_t(width) * uint64_t(height));
  EXPECT_FALSE(refreshed.GetDamage().IsWhole());
  EXPECT_EQ(refreshed.GetDamage().count, 0);
  // The refresh after a drawing lists the drawing's rows only, and the
  // frame is the screen.
  chain.screen->SetDamageRefreshInterval(0);
  LVideoFrame last;
  ASSERT_TRUE(chain.source.ReadFrame(&job, last, 0));
  XFillRectangle(display, window, gc, 100, 50, 30, 4);
  XSync(display, False);
  chain.screen->SetDamageRefreshInterval(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(chain.source.ReadFrame(&job, refreshed, 0));
  const LVideoFrameDamage& damage = refreshed.GetDamage();
  ASSERT_FALSE(damage.IsWhole());
  ASSERT_GT(damage.count, 0);
  EXPECT_TRUE(listed(damage, 251));
  EXPECT_FALSE(listed(damage, 20));
  EXPECT_FALSE(listed(damage, 600));
  const uint8_t* p = refreshed.GetImage().GetData() + size_t(251) * refreshed.GetImage().GetStride() + 405 * 4;
  EXPECT_EQ(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16, 0xE0C000u);
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XSync(display, False);
}

// Whole grabs (a screen changed all over, as in full motion) land in the
// capture layer's shared-memory pictures as the server wrote them, made
// opaque there: no picture of the source's own, no copy. Frames held past
// the layer's few pictures get pictures of the source's own, alike; let go,
// the shared pictures serve again. Without shared memory every grab is
// copied, as before.
TEST_F(ScreenDamage, WholeGrabsLandInTheLayersSharedPicturesOpaque) {
  const Window cover = MakeWindow(0, 0, width, height, true, 0x102030);
  XSync(display, False);
  ASSERT_TRUE(WaitUntilStill(width, height));
  const auto lent = [](const LVideoFrame& frame) {
    const LImageBufferStore* store = frame.GetImage().GetStore();
    return store != nullptr && store->GetKind() == kLImageBufferStoreLent;
  };
  const auto opaque = [](const LVideoFrame& frame) {
    const LImageBuffer& image = frame.GetImage();
    for (int y = 0; y < image.GetHeight(); ++y) {
      const uint8_t* row = image.GetData() + size_t(y) * image.GetStride();
      for (int x = 0; x < image.GetWidth(); ++x)
        if (row[x * 4 + 3] != 255) return false;
    }
    return true;
  };
  for (const bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "shared memory" : "without shared memory");
    LX11CaptureSetUseShm(LX11CaptureShared(), shm);
    Chain chain = MakeChain(true, false, width, height);
    ASSERT_TRUE(chain.screen);
    LProcessInterfaceVoid job;
    // Each frame after the screen was painted over in a colour of its own,
    // all of them held.
    const unsigned long colours[] = {0x203040, 0x405060, 0x607080, 0x8090A0, 0xA0B0C0, 0xC0D0E0, 0x30A050};
    std::vector<LVideoFrame> frames(std::size(colours));
    int lentFrames = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      XSetWindowBackground(display, cover, colours[i]);
      XClearWindow(display, cover);
      XSync(display, False);
      ASSERT_TRUE(chain.source.ReadFrame(&job, frames[i], 0)) << "frame " << i;
      lentFrames += lent(frames[i]) ? 1 : 0;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
      const LImageBuffer& image = frames[i].GetImage();
      const uint8_t* p = image.GetData() + size_t(height / 2) * image.GetStride() + size_t(width / 2) * 4;
      EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], colours[i]) << "frame " << i;
      EXPECT_TRUE(opaque(frames[i])) << "frame " << i;
    }
    if (shm) {
      EXPECT_GE(lentFrames, 3) << "whole grabs into the layer's pictures";
      EXPECT_LT(lentFrames, int(frames.size())) << "more held frames than the layer has pictures";
    } else {
      EXPECT_EQ(lentFrames, 0);
    }
    frames.clear();
    XSetWindowBackground(display, cover, 0x123456);
    XClearWindow(display, cover);
    XSync(display, False);
    LVideoFrame again;
    ASSERT_TRUE(chain.source.ReadFrame(&job, again, 0));
    EXPECT_EQ(lent(again), shm);
    EXPECT_EQ(PixelAt(chain.source, width / 2, height / 2), 0x123456u);
  }
  LX11CaptureSetUseShm(LX11CaptureShared(), true);
  XDestroyWindow(display, cover);
  XSync(display, False);
}

TEST_F(ScreenDamage, SharedMemoryAndRenderDrawingShowInTheNextFrame) {
  int major = 0, minor = 0;
  Bool pixmaps = False;
  ASSERT_TRUE(XShmQueryVersion(display, &major, &minor, &pixmaps));
  int renderEvent = 0, renderError = 0;
  ASSERT_TRUE(XRenderQueryExtension(display, &renderEvent, &renderError));
  const Window window = MakeWindow(200, 150, 96, 64, true, 0x000000);
  XSync(display, False);
  ASSERT_TRUE(WaitUntilStill(width, height));
  Chain chain = MakeChain(true, false, width, height);
  ASSERT_TRUE(chain.screen);
  LProcessInterfaceVoid job;
  LVideoFrame first;
  ASSERT_TRUE(chain.source.ReadFrame(&job, first, 0));  // the whole first picture
  first.Reset();
  // The same window followed: its own record sees the drawing too.
  const bool composite = LX11CaptureHasComposite(LX11CaptureShared());
  Chain followed;
  if (composite) {
    followed = MakeChain(true, false, 96, 64, 0, 0, 96, 64, window);
    ASSERT_TRUE(followed.screen && followed.screen->IsWindowMode());
    // The first frame redirects the window, the second is the record's first.
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(followed.source.ReadFrame(&job, first, 0));
      first.Reset();
    }
  }

  // A client putting pixels through shared memory.
  const int screen = DefaultScreen(display);
  XShmSegmentInfo info = {};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                  ZPixmap, nullptr, &info, 40, 30);
  ASSERT_NE(image, nullptr);
  info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * 30, IPC_CREAT | 0600);
  ASSERT_GE(info.shmid, 0);
  info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  shmctl(info.shmid, IPC_RMID, nullptr);
  info.readOnly = False;
  ASSERT_TRUE(XShmAttach(display, &info));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) XPutPixel(image, x, y, 0x336699);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XShmPutImage(display, window, gc, image, 0, 0, 5, 3, 40, 30, False);
  XSync(display, False);
  EXPECT_EQ(PixelAt(chain.source, 200 + 5, 150 + 3), 0x336699u);
  ExpectFrameIsTheScreen(chain.source, width, height, "after the shared-memory put");
  if (composite) {
    EXPECT_EQ(PixelAt(followed.source, 5, 3), 0x336699u);
    XShmPutImage(display, window, gc, image, 0, 0, 50, 30, 10, 10, False);
    XSync(display, False);
    ExpectFrameIsTheWindow(followed.source, window, "window, after the shared-memory put");
  }

  // A client filling through RENDER.
  XRenderPictFormat* format = XRenderFindVisualFormat(display, DefaultVisual(display, screen));
  ASSERT_NE(format, nullptr);
  const Picture picture = XRenderCreatePicture(display, window, format, 0, nullptr);
  const XRenderColor colour = {0xC000, 0x2000, 0x8000, 0xFFFF};
  XRenderFillRectangle(display, PictOpSrc, picture, &colour, 50, 33, 31, 17);
  XSync(display, False);
  EXPECT_EQ(PixelAt(chain.source, 200 + 60, 150 + 40), 0xC02080u);
  ExpectFrameIsTheScreen(chain.source, width, height, "after the RENDER fill");
  if (composite) {
    EXPECT_EQ(PixelAt(followed.source, 60, 40), 0xC02080u);
    const XRenderColor other = {0x1000, 0xE000, 0x4000, 0xFFFF};
    XRenderFillRectangle(display, PictOpSrc, picture, &other, 3, 50, 20, 9);
    XSync(display, False);
    ExpectFrameIsTheWindow(followed.source, window, "window, after the RENDER fill");
  }

  XRenderFreePicture(display, picture);
  XFreeGC(display, gc);
  XShmDetach(display, &info);
  XSync(display, False);
  image->data = nullptr;
  XDestroyImage(image);
  shmdt(info.shmaddr);
  XDestroyWindow(display, window);
  XSync(display, False);
}

}  // namespace
