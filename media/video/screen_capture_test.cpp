// Screen and window capture against the X server: patterns drawn by this
// test's own X client come back pixel for pixel; cursor, click ring and
// billboard land where the pointer and the windows are.
// test-labels: x11 realtime
#include "media/video/screen_capture.h"

#include <gtest/gtest.h>
// After gtest: the X headers define None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/video/billboard.h"
#include "media/video/cursor_overlay.h"
#include "media/video/screen_geometry.h"
#include "media/video/window_list.h"
#include "platform/sys/x11/x11_test_util.h"
#include "platform/sys/x11capture/x11capture.h"

namespace {

// The connection this test draws and moves windows with, opened before the first test of the suite
// and closed after the last. Grabs run over another connection, the one from LX11CaptureShared(),
// and the server promises no order between two connections. A request made here must therefore be
// finished on the server, by XSync or a helper that waits, before a grab is expected to show it.
Display* gDisplay = nullptr;

// The colour of pixel (x, y) of the test pattern, as B,G,R.
void PatternAt(int x, int y, uint8_t bgr[3]) {
  // Each channel keeps the low 8 bits of its sum. Pixel (13, 7) gives blue 13*3+7 = 46, green
  // 13^49 = 60 and red 35+26+11 = 72. One step right adds 3 to blue and one step down adds 1, so a
  // grab that is off by a single pixel in either direction fails to match.
  bgr[0] = uint8_t(x * 3 + y);
  bgr[1] = uint8_t(x ^ (y * 7));
  bgr[2] = uint8_t(y * 5 + x * 2 + 11);
}

int RunCommand(const std::vector<std::string>& args) { return movra_testing::RunProgram(args); }

std::string ReadCommand(const std::string& command) { return movra_testing::ReadCommand(command); }

// A window of this test's client. Override-redirect windows sit exactly
// where they are put; managed ones get a frame from the window manager.
struct TestWindow {
  // 0 means no window. The struct has no destructor, so the X window outlives it unless Destroy is
  // called; MakeManagedWindow relies on that when it returns the bare id.
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool solid = false;
  uint8_t colour[3] = {};

  void Create(int ax, int ay, int w, int h, bool overrideRedirect) {
    x = ax, y = ay, width = w, height = h;
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = overrideRedirect;
    // With no background the server paints nothing when the window is mapped or uncovered. Its
    // contents are undefined until Draw runs, so a test must draw before it compares pixels.
    attributes.background_pixmap = None;
    // Clicks stay with this window: the window manager's root menus never
    // open over the pictures.
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
    // Depth and visual come from the root window, so the pixels packed in Draw suit both. The
    // border is 0 wide, which puts the window's first pixel exactly at (x, y) on the screen when
    // it is override-redirect.
    id = XCreateWindow(gDisplay, DefaultRootWindow(gDisplay), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWEventMask, &attributes);
  }
  void Map() {
    (void)LTestMapRaisedAndWait(gDisplay, id);
    // Drawing has to follow mapping: X need not keep pixels drawn into a window that is not
    // viewable.
    Draw();
  }
  // Puts the pattern (or the solid colour) into the window.
  void Draw() {
    // The whole window is built in memory and sent in one go. The pattern counts from the window's
    // own corner, not the screen's, so a window at (211, 133) still has pattern pixel (0, 0) at
    // its top left. Call it again after the window was covered or raised, since hidden parts may
    // have lost their pixels.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        uint8_t bgr[3];
        if (solid) {
          memcpy(bgr, colour, 3);
        } else {
          PatternAt(column, row, bgr);
        }
        // Blue goes in the low byte and red in the third: B,G,R of 46, 60, 72 become 0x00483C2E.
        // The top byte stays 0, so the alpha of 255 that the checks expect has to come from the
        // grab.
        pixels[size_t(row) * size_t(width) + size_t(column)] =
            uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16;
      }
    }
    LTestPutPixels(gDisplay, id, pixels.data(), width, height);
  }
  void Destroy() {
    // A second call, or one on a window that was not created, skips the destroy because id is 0.
    // The XSync after it makes sure the window is off the screen before the next grab over the
    // other connection.
    if (id) XDestroyWindow(gDisplay, id);
    XSync(gDisplay, False);
    id = 0;
  }
};

// Checks that image pixel (ix, iy) holds pattern pixel (px, py) with alpha 255.
bool PixelIsPattern(const LImageBuffer& image, int ix, int iy, int px, int py) {
  // Rows are stepped by the stride, which may be larger than width * 4. The 4 bytes per pixel are
  // assumed, and neither coordinate is checked, so the caller must pass a 32-bit image and a place
  // inside it.
  const uint8_t* p = image.GetData() + size_t(iy) * image.GetStride() + size_t(ix) * 4;
  uint8_t bgr[3];
  PatternAt(px, py, bgr);
  return p[0] == bgr[0] && p[1] == bgr[1] && p[2] == bgr[2] && p[3] == 255;
}

// Counts the pixels of the image that differ from the pattern whose (0, 0)
// lies at image pixel (-offsetX, -offsetY).
int CountPatternMismatches(const LImageBuffer& image, int offsetX, int offsetY) {
  // For a grab whose corner is at screen pixel (13, 7) the offsets are 13 and 7: image pixel (0,
  // 0) is then held against pattern pixel (13, 7). The result is 0 for an exact match, but also
  // for an image without pixels, which is why several tests check the size first.
  int bad = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (!PixelIsPattern(image, x, y, x + offsetX, y + offsetY)) ++bad;
    }
  }
  return bad;
}

// Points into the image's own memory, so the pointer is good only while the image keeps that
// buffer. The place is not checked against the size.
const uint8_t* PixelOf(const LImageBuffer& image, int x, int y) {
  return image.GetData() + size_t(y) * image.GetStride() + size_t(x) * 4;
}

// A job context that records the waits it is asked for.
class RecordingJob : public LProcessInterfaceVoid {
 public:
  // Returns at once instead of sleeping, so pacing shows up as recorded requests and costs no test
  // time. A result of true tells the reader to give up, which makes ReadFrame return false.
  bool ProcessWait(unsigned ms) override {
    waits.push_back(ms);
    return stop;
  }
  std::vector<unsigned> waits;
  bool stop = false;
};

class ScreenCaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(gDisplay, nullptr) << "no X display";
    int width = 0, height = 0;
    // The size is asked of the capture side, so the background window covers exactly the area that
    // grabs can reach.
    ASSERT_TRUE(LX11CaptureGetRootSize(LX11CaptureShared(), width, height));
    // The whole screen shows the pattern.
    gBackground.Create(0, 0, width, height, true);
    gBackground.Map();
  }
  static void TearDownTestSuite() {
    // The window must go before the connection is closed, because Destroy still sends requests
    // over it.
    gBackground.Destroy();
    XCloseDisplay(gDisplay);
    gDisplay = nullptr;
  }
  void SetUp() override {
    // Earlier tests may have lowered the background or put windows over it. It is raised first and
    // drawn afterwards, since the parts that come to the front may no longer hold the pattern.
    XRaiseWindow(gDisplay, gBackground.id);
    gBackground.Draw();
  }
  static TestWindow gBackground;
};
TestWindow ScreenCaptureTest::gBackground;

TEST_F(ScreenCaptureTest, WholeScreenComesBackAsDrawn) {
  const LCaptureScreen screen = LGetCaptureScreen(1);
  ASSERT_TRUE(screen.IsValid());
  EXPECT_EQ(screen.rect, LRectangle(0, 0, gBackground.width, gBackground.height));
  EXPECT_EQ(LGetScreenRectInPixels(screen), screen.rect);
  // The suite expects an X server with one screen: number 1 is valid and number 2 is not.
  EXPECT_FALSE(LGetCaptureScreen(2).IsValid());
  for (bool shm : {true, false}) {
    // Both ways of fetching pixels, with and without shared memory, must give the same picture.
    // The switch sits on the shared capture connection and so outlasts this test, which is why
    // shared memory is turned on again after the loop.
    LX11CaptureSetUseShm(LX11CaptureShared(), shm);
    LImageBuffer image;
    ASSERT_TRUE(LGrabMainScreen(image));
    EXPECT_EQ(image.GetPixelFormat(), kLPixelFormatBGRA32);
    EXPECT_EQ(image.GetWidth(), gBackground.width);
    EXPECT_EQ(image.GetHeight(), gBackground.height);
    EXPECT_EQ(CountPatternMismatches(image, 0, 0), 0) << "shared memory " << shm;
  }
  LX11CaptureSetUseShm(LX11CaptureShared(), true);
}

// The cases are a 301x199 area with odd offsets, a single pixel, a strip 3 wide and 1077 high that
// touches the right and bottom edges, and a strip 919 wide and 2 high. The third fits exactly only
// on a screen of 1920x1080, so the suite depends on that size.
TEST_F(ScreenCaptureTest, RectanglesAtOddPlacesAndSizes) {
  struct Case {
    LRectangle rect;
  } cases[] = {{LRectangle(13, 7, 314, 206)},
               {LRectangle(1, 1, 2, 2)},
               {LRectangle(1917, 3, 1920, 1080)},
               {LRectangle(101, 999, 1020, 1001)}};
  for (bool shm : {true, false}) {
    LX11CaptureSetUseShm(LX11CaptureShared(), shm);
    for (const Case& c : cases) {
      LImageBuffer image;
      ASSERT_TRUE(LGrabDisplayRect(1, c.rect, image));
      ASSERT_EQ(image.GetWidth(), c.rect.GetWidth());
      ASSERT_EQ(image.GetHeight(), c.rect.GetHeight());
      EXPECT_EQ(CountPatternMismatches(image, c.rect.left, c.rect.top), 0)
          << c.rect.left << "," << c.rect.top << " shm " << shm;
      LImageBuffer again;
      // Here the screen is looked up from the rectangle instead of being named by number; with one
      // screen both calls have to agree.
      ASSERT_TRUE(LGrabRectFromScreens(c.rect, again));
      EXPECT_EQ(CountPatternMismatches(again, c.rect.left, c.rect.top), 0);
    }
  }
  LX11CaptureSetUseShm(LX11CaptureShared(), true);
}

TEST_F(ScreenCaptureTest, OutsideTheScreenIsOpaqueBlackAndEmptyFails) {
  // A 15x15 rectangle over the bottom left corner of the screen. Columns 0 to 4 lie left of it and
  // rows 5 to 14 below it, which leaves 10x5 = 50 pixels of pattern and 175 of black.
  const LRectangle rect(-5, 1075, 10, 1090);
  LImageBuffer image;
  ASSERT_TRUE(LGrabDisplayRect(1, rect, image));
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const int gx = rect.left + x, gy = rect.top + y;
      // The other two edges need no test, because this rectangle does not reach above the top or
      // past the right side.
      if (gx >= 0 && gy < 1080) {
        EXPECT_TRUE(PixelIsPattern(image, x, y, gx, gy)) << gx << "," << gy;
      } else {
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(PixelOf(image, x, y)), 0xFF000000u) << gx << "," << gy;
      }
    }
  }
  LImageBuffer empty;
  // The first rectangle has left equal to right, the second has its bottom (20) above its top
  // (30). Both count as empty and must be refused, not turned into a picture without pixels.
  EXPECT_FALSE(LGrabDisplayRect(1, LRectangle(10, 10, 10, 20), empty));
  EXPECT_FALSE(LGrabDisplayRect(1, LRectangle(10, 30, 20, 20), empty));
}

TEST_F(ScreenCaptureTest, GrabIntoAnotherSizeScales) {
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, 50, 40);
  LImageBuffer image;
  // An image that already has a format keeps its size, and the grab is scaled to it: here 200x160
  // down to 50x40, a factor of 4 each way. An image left without a format would take the
  // rectangle's size instead.
  ASSERT_TRUE(image.Allocate(format));
  // A one-colour area scales to the same colour.
  TestWindow solid;
  solid.solid = true;
  solid.colour[0] = 40, solid.colour[1] = 90, solid.colour[2] = 200;
  // The window covers exactly the rectangle grabbed below, so no pattern pixel can be mixed into
  // the edges by the scaling.
  solid.Create(300, 300, 200, 160, true);
  solid.Map();
  ASSERT_TRUE(LGrabDisplayRect(1, LRectangle(300, 300, 500, 460), image));
  EXPECT_EQ(image.GetWidth(), 50);
  EXPECT_EQ(image.GetHeight(), 40);
  // Steps of 13 visit rows 0, 13, 26 and 39, so the first and the last row are both checked. The
  // tolerance of 1 allows for rounding in the scaler.
  for (int y = 0; y < 40; y += 13) {
    const uint8_t* p = PixelOf(image, 25, y);
    EXPECT_NEAR(p[0], 40, 1);
    EXPECT_NEAR(p[1], 90, 1);
    EXPECT_NEAR(p[2], 200, 1);
    EXPECT_EQ(p[3], 255);
  }
  solid.Destroy();
}

TEST_F(ScreenCaptureTest, MonikerOpensTheSourceAndFramesCarryTheClock) {
  EXPECT_EQ(CreateScreenCaptureSource("KOVWebcam 1 2 3"), nullptr);
  EXPECT_EQ(CreateScreenCaptureSource(nullptr), nullptr);
  EXPECT_TRUE(CreateScreenCaptureSourcePtr("not a screen").IsNull());

  // Rectangle 13 7 314 206, rate 0, screen 1, own window 99, output 301x199, then six zeros that
  // switch off the options and name no window. The output equals the rectangle's size (314-13 and
  // 206-7), so the frames are not scaled and can be compared exactly.
  LVideoSourcePtr source(CreateScreenCaptureSource("KOVScreenCapture 13 7 314 206 0 1 99 301 199 0 0 0 0 0 0"));
  ASSERT_FALSE(source.IsNull());
  EXPECT_EQ(source.GetFormat().GetWidth(), 301);
  EXPECT_EQ(source.GetFormat().GetHeight(), 199);
  EXPECT_EQ(source.GetFormat().GetPixelFormat(), kLPixelFormatBGRA32);
  LSyncClockBase clock;
  clock.Reset();
  ASSERT_TRUE(source.Start(&clock));
  RecordingJob job;
  for (int i = 0; i < 3; ++i) {
    LVideoFrame frame;
    // The clock is read on both sides of the call, so the frame's time has to fall between the two
    // readings however long the grab takes.
    const int64_t before = clock.GetElapsed();
    ASSERT_TRUE(source.ReadFrame(&job, frame, 1000));
    const int64_t after = clock.GetElapsed();
    EXPECT_GE(frame.GetTime(), before);
    EXPECT_LE(frame.GetTime(), after);
    EXPECT_EQ(CountPatternMismatches(frame.GetImage(), 13, 7), 0);
  }
  EXPECT_TRUE(job.waits.empty()) << "frame rate 0 never waits";
  EXPECT_FALSE(source.HasError());
  EXPECT_FALSE(source.Seek(0));
  EXPECT_TRUE(source.Stop());
}

TEST_F(ScreenCaptureTest, MonikerDefaults) {
  // Output size 0: the display's size. Empty rectangle: display 1.
  LVideoSourcePtr source(CreateScreenCaptureSource("KOVScreenCapture 0 0 0 0 25 1 99 0 0 0 0 0 0 0 0"));
  ASSERT_FALSE(source.IsNull());
  EXPECT_EQ(source.GetFormat().GetWidth(), gBackground.width);
  EXPECT_EQ(source.GetFormat().GetHeight(), gBackground.height);
  EXPECT_EQ(source.GetFormat().GetFrameRate(), 25.0);
  LVideoFrame frame;
  RecordingJob job;
  ASSERT_TRUE(source.ReadFrame(&job, frame, 1000));
  EXPECT_EQ(frame.GetTime(), 0) << "no clock: time 0";
  EXPECT_EQ(CountPatternMismatches(frame.GetImage(), 0, 0), 0);

  // The bare prefix: 30 fps, the first screen, cursor, highlight and
  // billboard on.
  LScreenCaptureCG* bare = CreateScreenCaptureSource("KOVScreenCapture");
  ASSERT_NE(bare, nullptr);
  // The handle takes over the raw pointer and frees the source when it goes, so `bare` may be used
  // only while `hold` lives. The other tests that keep a raw pointer follow the same rule.
  LVideoSourcePtr hold(bare);
  LMacScreenCaptureFlags flags;
  LRectangle capture;
  bare->GetGrabParams(flags, capture);
  EXPECT_EQ(bare->GetFormat().GetFrameRate(), 30.0);
  EXPECT_TRUE(flags.showCursor);
  EXPECT_TRUE(flags.highlightClicks);
  EXPECT_TRUE(flags.showBillboard);
  EXPECT_FALSE(bare->IsWindowMode());
  EXPECT_EQ(capture, LRectangle(0, 0, gBackground.width, gBackground.height));
  EXPECT_NE(bare->GetBillboardUpdater(), nullptr);

  // Flags read as on only when exactly 1; a rate that is not a number gives
  // the default.
  LScreenCaptureCG* off = CreateScreenCaptureSource("KOVScreenCapture 0 0 10 10 nan 1 5 0 0 0 0 2 0 -1 0");
  // In this moniker the cursor field is 2 and the billboard field is -1, both nonzero but not 1.
  // The flags object still holds true for all three options from the bare source, so the checks
  // below also show that GetGrabParams writes the false values.
  ASSERT_NE(off, nullptr);
  LVideoSourcePtr hold2(off);
  off->GetGrabParams(flags, capture);
  EXPECT_FALSE(flags.showCursor);
  EXPECT_FALSE(flags.highlightClicks);
  EXPECT_FALSE(flags.showBillboard);
  EXPECT_EQ(off->GetFormat().GetFrameRate(), 30.0);
}

TEST_F(ScreenCaptureTest, PacingWaitsAtMostTheCallersLimitAndStops) {
  // Rate 2 means a frame every 500 ms, far more than the 10 ms the caller allows. At least one of
  // the two reads has to ask for a wait, no request may exceed 10 ms, and both reads still deliver
  // a frame.
  LVideoSourcePtr source(CreateScreenCaptureSource("KOVScreenCapture 0 0 64 48 2 1 99 64 48 0 0 0 0 0 0"));
  LSyncClockBase clock;
  clock.Reset();
  source.Start(&clock);
  RecordingJob job;
  LVideoFrame frame;
  ASSERT_TRUE(source.ReadFrame(&job, frame, 10));
  ASSERT_TRUE(source.ReadFrame(&job, frame, 10));
  ASSERT_FALSE(job.waits.empty());
  for (unsigned w : job.waits) EXPECT_LE(w, 10u);
  // From here ProcessWait answers true. The read must end without a frame while the source stays
  // usable, so that callers can tell a stop from a failed grab.
  job.stop = true;
  EXPECT_FALSE(source.ReadFrame(&job, frame, 10));
  EXPECT_FALSE(source.HasError()) << "a stop is not an error";
}

void MoveRectangle(LRectangle* rect, void* data) {
  ++*static_cast<int*>(data);
  // The new rectangle is 100x80, the same size as the sources that use this hook. The frame is
  // thus moved but not scaled and can be compared pixel for pixel at offset (40, 50).
  rect->left = 40, rect->top = 50, rect->right = 140, rect->bottom = 130;
}

TEST_F(ScreenCaptureTest, RegisteredEventsMoveTheCaptureRectangle) {
  LVideoSourcePtr source(CreateScreenCaptureSource("KOVScreenCapture 0 0 100 80 0 1 99 100 80 0 0 0 0 0 0"));
  int calls = 0;
  // The list stores the plain address of `calls`. The counter therefore has to stay alive for as
  // long as frames are read from this source.
  ASSERT_TRUE(LVideoSourceAddHook(source, MoveRectangle, &calls));
  LVideoFrame frame;
  RecordingJob job;
  ASSERT_TRUE(source.ReadFrame(&job, frame, 100));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(CountPatternMismatches(frame.GetImage(), 40, 50), 0);
  // The null source never answers a registration.
  EXPECT_FALSE(LVideoSourceAddHook(LVideoSourcePtr(), MoveRectangle, &calls));
}

TEST_F(ScreenCaptureTest, EventsRegisterOnTheChainsOwnSourceWithoutTakingAFrame) {
  LVideoSourcePtr own(CreateScreenCaptureSource("KOVScreenCapture 0 0 100 80 0 1 99 100 80 0 0 0 0 0 0"));
  LVideoSourcePtr other(CreateScreenCaptureSource("KOVScreenCapture 0 0 100 80 0 1 99 100 80 0 0 0 0 0 0"));
  {
    // A source made and dropped meanwhile (another recording's) changes nothing.
    LVideoSourcePtr gone(CreateScreenCaptureSource("KOVScreenCapture 0 0 100 80 0 1 99 100 80 0 0 0 0 0 0"));
  }
  LVideoFrame frame;
  RecordingJob job;
  // Every read delivers a frame: none is spent on a registration.
  ASSERT_TRUE(other.ReadFrame(&job, frame, 100));
  // Two filters are stacked on `own`, so the registration has to be handed down twice before it
  // reaches a source that keeps hooks.
  LVideoSourcePtr chain(new LVideoSourceFilter(LVideoSourcePtr(new LVideoSourceFilter(own))));
  int calls = 0;
  ASSERT_TRUE(LVideoSourceAddHook(chain, MoveRectangle, &calls));
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(other.ReadFrame(&job, frame, 100));
  EXPECT_EQ(calls, 0) << "the callback went to another chain's source";
  // A mismatch is wanted here: `other` still grabs from (0, 0), so its frame must not look like
  // the area at (40, 50).
  EXPECT_NE(CountPatternMismatches(frame.GetImage(), 40, 50), 0);
  ASSERT_TRUE(chain.ReadFrame(&job, frame, 100));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(CountPatternMismatches(frame.GetImage(), 40, 50), 0);
}

void RecordOrder(LRectangle* rect, void* data) {
  auto* order = static_cast<std::vector<int>*>(data);
  order->push_back(rect->left);
  // The change makes the order visible: each hook writes down the value the one before it left
  // behind.
  rect->left += 1;
}

TEST_F(ScreenCaptureTest, HooksRunNewestFirstWithTheSameArgument) {
  LVideoSourcePtr source(CreateScreenCaptureSource("KOVScreenCapture 0 0 100 80 0 1 99 100 80 0 0 0 0 0 0"));
  std::vector<int> first, second;
  ASSERT_TRUE(LVideoSourceAddHook(source, RecordOrder, &first));
  ASSERT_TRUE(LVideoSourceAddHook(source, RecordOrder, &second));
  // The cast holds because the source was made by the screen factory and no filter is wrapped
  // around it. It gives access to the list, so the hooks can be run directly without reading a
  // frame.
  auto* capture = static_cast<LScreenCaptureCG*>(source.Get());
  LRectangle argument{10, 0, 20, 20};
  LVideoSourceCallHooks(capture->GetEvents(), &argument);
  // The hook added last saw the argument first (10), then the first one (11).
  EXPECT_EQ(second, std::vector<int>{10});
  EXPECT_EQ(first, std::vector<int>{11});
  EXPECT_EQ(argument.left, 12);
}

TEST_F(ScreenCaptureTest, WindowModeGrabsTheWindowEvenWhenCovered) {
  TestWindow window;
  window.Create(211, 133, 257, 171, true);
  window.Map();
  char moniker[200];
  // Output is 257x171, the window's own size, so nothing is scaled. The billboard field is 1 on
  // purpose: window mode has to override it, which the check for a null updater shows.
  snprintf(moniker, sizeof(moniker), "KOVScreenCapture 0 0 0 0 0 1 0 257 171 0 0 0 0 1 %d", int(window.id));
  LScreenCaptureCG* capture = CreateScreenCaptureSource(moniker);
  ASSERT_NE(capture, nullptr);
  LVideoSourcePtr source(capture);
  EXPECT_TRUE(capture->IsWindowMode());
  EXPECT_EQ(capture->GetBillboardUpdater(), nullptr) << "no billboard in window mode";
  RecordingJob job;
  LVideoFrame frame;
  ASSERT_TRUE(source.ReadFrame(&job, frame, 100));
  EXPECT_EQ(CountPatternMismatches(frame.GetImage(), 0, 0), 0);

  // Another window over part of it; the window draws itself again.
  TestWindow cover;
  cover.solid = true;
  cover.colour[1] = 255;
  // The cover spans 300..420 by 200..290 and lies wholly inside the window, which spans 211..468
  // by 133..304. Every pixel of it hides one of the captured window.
  cover.Create(300, 200, 120, 90, true);
  cover.Map();
  window.Draw();
  LImageBuffer screen;
  ASSERT_TRUE(LGrabDisplayRect(1, LRectangle(300, 200, 420, 290), screen));
  EXPECT_EQ(PixelOf(screen, 5, 5)[1], 255) << "the cover is on screen";
  // With Composite the server can keep a covered window's pixels in storage of its own, so the
  // redraw above arrives there in full. Without it the hidden part cannot be fetched, and the
  // check would have no ground.
  if (LX11CaptureHasComposite(LX11CaptureShared())) {
    ASSERT_TRUE(source.ReadFrame(&job, frame, 100));
    EXPECT_EQ(CountPatternMismatches(frame.GetImage(), 0, 0), 0) << "covered parts come from the window itself";
  }
  LRectangle bounds;
  LCaptureScreen holder;
  ASSERT_TRUE(LGetWindowBoundsInPixels(bounds, holder, int32_t(window.id)));
  EXPECT_EQ(bounds, LRectangle(211, 133, 211 + 257, 133 + 171));
  EXPECT_EQ(holder.number, 1);
  cover.Destroy();

  // A closed window: the source fails with error 7.
  window.Destroy();
  EXPECT_FALSE(source.ReadFrame(&job, frame, 100));
  EXPECT_EQ(source.GetError(), kVideoErrorFrameFailed);
  // Destroy has set id to 0, so the call asks about window 12345 here.
  EXPECT_FALSE(LGetWindowBoundsInPixels(bounds, holder, int32_t(window.id ? window.id : 12345)));
}

TEST_F(ScreenCaptureTest, SmallerWindowIsCentredOnBlackAndUnmappedFails) {
  TestWindow window;
  window.solid = true;
  window.colour[0] = 200, window.colour[1] = 100, window.colour[2] = 50;
  window.Create(600, 500, 100, 50, true);
  window.Map();
  char moniker[200];
  snprintf(moniker, sizeof(moniker), "KOVScreenCapture 0 0 0 0 0 1 0 300 300 0 0 0 0 0 %d", int(window.id));
  LVideoSourcePtr source(CreateScreenCaptureSource(moniker));
  RecordingJob job;
  LVideoFrame frame;
  // The scale is the smaller of 300/100 and 300/50, that is 3. The height becomes 150, and the 150
  // rows left over are split into bars of 75 above and below.
  ASSERT_TRUE(source.ReadFrame(&job, frame, 100));
  const LImageBuffer& image = frame.GetImage();
  ASSERT_EQ(image.GetWidth(), 300);
  ASSERT_EQ(image.GetHeight(), 300);
  // 100x50 fits as 300x150, from row 75 to 224.
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(PixelOf(image, 150, 74)), 0xFF000000u);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(PixelOf(image, 150, 225)), 0xFF000000u);
  for (int y : {75, 150, 224}) {
    const uint8_t* p = PixelOf(image, 150, y);
    EXPECT_NEAR(p[0], 200, 1);
    EXPECT_NEAR(p[1], 100, 1);
    EXPECT_NEAR(p[2], 50, 1);
    EXPECT_EQ(p[3], 255);
  }
  // The id stays valid after unmapping, but there are no pixels to read. This is a different case
  // from a destroyed window, and it has to fail in the same way.
  XUnmapWindow(gDisplay, window.id);
  XSync(gDisplay, False);
  LImageBuffer picture;
  EXPECT_FALSE(LCaptureWindowImage(picture, int32_t(window.id)));
  EXPECT_FALSE(source.ReadFrame(&job, frame, 100));
  EXPECT_EQ(source.GetError(), kVideoErrorFrameFailed);
  window.Destroy();
}

// Expected picture of the cursor: the grab without it, with XFixes' cursor
// image composited over at the pointer minus the hot spot.
TEST_F(ScreenCaptureTest, CursorIsDrawnWhereThePointerIs) {
  ASSERT_EQ(RunCommand({"xdotool", "mousemove", "500", "400"}), 0);
  XSync(gDisplay, False);
  XFixesCursorImage* cursor = XFixesGetCursorImage(gDisplay);
  ASSERT_NE(cursor, nullptr);
  // XFixes reports the place of the hot spot, not of the shape's corner. If this check fails the
  // pointer is not where xdotool was told to put it, and the comparison below would mean nothing.
  ASSERT_EQ(cursor->x, 500);
  ASSERT_EQ(cursor->y, 400);
  int px = 0, py = 0;
  ASSERT_TRUE(LCaptureGetCursorPos(px, py));
  EXPECT_EQ(px, 500);
  EXPECT_EQ(py, 400);

  const LRectangle rect(450, 351, 577, 470);
  LMacScreenCaptureFlags plain;
  plain.screen = LGetCaptureScreen(1);
  plain.screenRect = plain.screen.rect;
  LMacScreenCaptureFlags withCursor = plain;
  withCursor.showCursor = true;
  LImageBuffer without, with;
  ASSERT_TRUE(LGrabScreenRect(without, plain, rect));
  ASSERT_TRUE(LGrabScreenRect(with, withCursor, rect));
  int changed = 0, mismatched = 0;
  for (int y = 0; y < with.GetHeight(); ++y) {
    for (int x = 0; x < with.GetWidth(); ++x) {
      const uint8_t* a = PixelOf(without, x, y);
      const uint8_t* b = PixelOf(with, x, y);
      uint8_t expected[4] = {a[0], a[1], a[2], 255};
      // Turns an image column into a column of the cursor shape: image to screen, then minus the
      // shape's left edge, which is the pointer less the hot spot. With a hot spot at 4 the shape
      // starts at 496, so image column 46 gives 0. Values outside the shape leave the expected
      // pixel as the plain grab.
      const int cx = x + rect.left - (500 - int(cursor->xhot));
      const int cy = y + rect.top - (400 - int(cursor->yhot));
      if (cx >= 0 && cy >= 0 && cx < int(cursor->width) && cy < int(cursor->height)) {
        // XFixes stores one 32-bit ARGB value in each unsigned long, which is 8 bytes wide on
        // 64-bit Linux, so the array is read by element and not as packed pixels.
        const unsigned long argb = cursor->pixels[size_t(cy) * cursor->width + size_t(cx)];
        const int alpha = int((argb >> 24) & 255);
        for (int k = 0; k < 3; ++k) {
          const int s = int((argb >> (8 * k)) & 255);
          // The cursor's colours are already multiplied by alpha, so only the background is
          // weighted; the 127 rounds to nearest. For s = 100, alpha 128 and background 200 this is
          // 100 + (200*127 + 127)/255 = 200.
          expected[k] = uint8_t(s + (a[k] * (255 - alpha) + 127) / 255);
        }
      }
      for (int k = 0; k < 4; ++k) {
        // One step of difference is allowed for another way of rounding. The break counts a pixel
        // once, however many of its channels are off.
        if (std::abs(int(b[k]) - int(expected[k])) > 1) {
          ++mismatched;
          break;
        }
      }
      // Counted apart from the mismatches, because an invisible cursor would match its expected
      // picture too. The check that more than 10 pixels changed rules that out.
      if (memcmp(a, b, 4) != 0) ++changed;
    }
  }
  EXPECT_EQ(mismatched, 0);
  EXPECT_GT(changed, 10) << "the cursor left a mark";

  // A hot spot one pixel right of the rectangle draws nothing.
  LImageBuffer left;
  // The right edge is exclusive, so the pointer at 500 is just outside. Nothing is drawn then,
  // even if part of the shape would reach into the rectangle.
  ASSERT_TRUE(LGrabScreenRect(left, withCursor, LRectangle(400, 380, 500, 420)));
  EXPECT_EQ(CountPatternMismatches(left, 400, 380), 0);

  // Output half the size: the cursor keeps its pixel size at half the place.
  const LRectangle area(450, 350, 450 + 2 * 63, 350 + 2 * 59);
  auto changedArea = [&](LImageBuffer& a, LImageBuffer& b) {
    // The box starts inside out, so the first differing pixel sets all four sides. If nothing
    // differs, right stays -1, which the checks on full.right and shrunk.right catch. Right and
    // bottom are exclusive, hence the + 1 below.
    LRectangle box(1 << 30, 1 << 30, -1, -1);
    for (int y = 0; y < a.GetHeight(); ++y) {
      for (int x = 0; x < a.GetWidth(); ++x) {
        if (memcmp(PixelOf(a, x, y), PixelOf(b, x, y), 4) != 0) {
          box.left = std::min(box.left, x), box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
        }
      }
    }
    return box;
  };
  // Drawn into an image half the capture's size, the cursor keeps its
  // pixel size and its place is halved.
  auto drawnArea = [&](int width, int height) {
    LImageFormat format;
    format.Set(kLPixelFormatBGRA32, width, height);
    LImageBuffer grey, plainGrey;
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and would not compile
    // in a lambda that returns one.
    EXPECT_TRUE(grey.Allocate(format));
    grey.Fill(0xFF808080u);
    EXPECT_TRUE(plainGrey.CopyFrom(grey));
    LDrawCursorIntoFrame(grey, withCursor, area);
    return changedArea(grey, plainGrey);
  };
  const LRectangle full = drawnArea(area.GetWidth(), area.GetHeight());
  const LRectangle shrunk = drawnArea(area.GetWidth() / 2, area.GetHeight() / 2);
  ASSERT_GE(full.right, 0);
  ASSERT_GE(shrunk.right, 0);
  EXPECT_EQ(shrunk.GetWidth(), full.GetWidth()) << "the cursor keeps its size";
  EXPECT_EQ(shrunk.GetHeight(), full.GetHeight());
  // The shape's corner (pointer minus hot spot) moves to half its distance.
  const int cornerX = 500 - 450 - int(cursor->xhot), cornerY = 400 - 350 - int(cursor->yhot);
  // The first visible column need not be the shape's first, so what is compared is the gap between
  // the shape's corner and the first changed pixel. With a hot spot at 4 the corner is at 46 in
  // the full picture and at 23 in the half one, and the gap must be equal in both.
  EXPECT_EQ(shrunk.left - cornerX / 2, full.left - cornerX);
  EXPECT_EQ(shrunk.top - cornerY / 2, full.top - cornerY);
  XFree(cursor);
}

TEST_F(ScreenCaptureTest, ClickRingWhileAButtonIsDown) {
  TestWindow grey;
  grey.solid = true;
  grey.colour[0] = grey.colour[1] = grey.colour[2] = 100;
  grey.Create(700, 600, 200, 200, true);
  grey.Map();
  ASSERT_EQ(RunCommand({"xdotool", "mousemove", "800", "700"}), 0);
  LMacScreenCaptureFlags flags;
  flags.screen = LGetCaptureScreen(1);
  flags.screenRect = flags.screen.rect;
  flags.showCursor = true;
  flags.highlightClicks = true;
  const LRectangle rect(700, 600, 900, 800);
  // (80, 100) lies on the ring 20 pixels left of the pointer, away from the
  // cursor shape.
  auto ringPixel = [&](LMacScreenCaptureFlags f) {
    LImageBuffer image;
    EXPECT_TRUE(LGrabScreenRect(image, f, rect));
    const uint8_t* p = PixelOf(image, 80, 100);
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  const std::vector<int> idle = ringPixel(flags);
  // Pins down that neither the cursor shape nor the pattern reaches the sampled pixel, so any
  // later change there is due to the ring.
  EXPECT_EQ(idle, (std::vector<int>{100, 100, 100, 255}));

  struct Case {
    const char* button;
    bool ring;
    bool green;
  } cases[] = {{"1", true, false}, {"3", true, true}, {"2", false, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(RunCommand({"xdotool", "mousedown", c.button}), 0);
    const std::vector<int> down = ringPixel(flags);
    LMacScreenCaptureFlags noCursor = flags;
    noCursor.showCursor = false;
    const std::vector<int> downNoCursor = ringPixel(noCursor);
    // The button is let go before any result is checked, so that it is not left held for the next
    // case. Both pictures were taken while it was down.
    ASSERT_EQ(RunCommand({"xdotool", "mouseup", c.button}), 0);
    EXPECT_EQ(downNoCursor, idle) << "no ring without the cursor, button " << c.button;
    if (!c.ring) {
      EXPECT_EQ(down, idle) << "button " << c.button;
      continue;
    }
    EXPECT_NE(down, idle) << "button " << c.button;
    EXPECT_EQ(down[3], 255);
    if (c.green) {
      // The values are in B,G,R order, so this is green minus red. A black and white ring over
      // grey leaves the two nearly equal, which the other branch checks.
      EXPECT_GT(down[1] - down[2], 80) << "secondary button: green";
    } else {
      EXPECT_LT(std::abs(down[1] - down[2]), 10) << "primary button: black over white";
    }
  }
  EXPECT_EQ(ringPixel(flags), idle) << "released: no ring";
  grey.Destroy();
}

// The host's highlight settings for the left button: full opacity at the
// default smoothness draws the ring as without a host, opacity 0 draws none
// and half opacity half as strong; smoothness 4 (a hard edge) touches fewer
// pixels than the default's one-pixel edge, smoothness 1 (a four-pixel
// edge) more.
TEST_F(ScreenCaptureTest, ClickRingTakesTheHostsOpacityAndSmoothness) {
  struct Host : LScreenCaptureHost {
    LScreenHighlightParameters values;
    // The values are copied out at each call, so a test can change the host's fields between two
    // grabs.
    void GetHighlightParameters(LScreenHighlightParameters& parameters) override { parameters = values; }
  } host;
  // Takes the host away again on every way out, including the early return of a failed ASSERT. It
  // is declared after `host` and so destroyed before it, which keeps the capture code from holding
  // the address of a dead object.
  struct Unset {
    LScreenCaptureHost* host;
    ~Unset() { LClearScreenCaptureHost(host); }
  } unset{&host};
  TestWindow grey;
  grey.solid = true;
  grey.colour[0] = grey.colour[1] = grey.colour[2] = 100;
  grey.Create(700, 600, 200, 200, true);
  grey.Map();
  ASSERT_EQ(RunCommand({"xdotool", "mousemove", "800", "700"}), 0);
  LMacScreenCaptureFlags flags;
  flags.screen = LGetCaptureScreen(1);
  flags.screenRect = flags.screen.rect;
  flags.showCursor = true;
  flags.highlightClicks = true;
  const LRectangle rect(700, 600, 900, 800);
  const auto grab = [&] {
    LImageBuffer image;
    EXPECT_TRUE(LGrabScreenRect(image, flags, rect));
    return image;
  };
  // Pixels that differ from the idle picture, and the largest difference.
  const LImageBuffer idle = grab();
  // Compares with `idle` over a fixed 200x200 area, the size of the grabbed rectangle. A pixel's
  // difference is its largest channel difference; the function returns how many pixels changed and
  // stores the greatest difference in *largest.
  const auto changes = [&](const LImageBuffer& image, int* largest) {
    int count = 0;
    *largest = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        const uint8_t *a = PixelOf(image, x, y), *b = PixelOf(idle, x, y);
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
        if (d > 0) ++count;
        *largest = std::max(*largest, d);
      }
    return count;
  };
  ASSERT_EQ(RunCommand({"xdotool", "mousedown", "1"}), 0);
  // Has to be taken before the host is set, as it is the reference for drawing with default
  // values. The button stays down through the grabs that follow, so just the host's settings vary
  // between them.
  const LImageBuffer plain = grab();  // no host
  LSetScreenCaptureHost(&host);
  const LImageBuffer defaults = grab();
  host.values.opacity[1] = 0;
  const LImageBuffer none = grab();
  host.values.opacity[1] = 127;
  const LImageBuffer half = grab();
  // Opacity goes back to full before smoothness is changed, so the next two pictures differ from
  // the default ring in their edge alone.
  host.values.opacity[1] = 255;
  host.values.smoothness[1] = 4.0f;
  const LImageBuffer hard = grab();
  host.values.smoothness[1] = 1.0f;
  const LImageBuffer soft = grab();
  ASSERT_EQ(RunCommand({"xdotool", "mouseup", "1"}), 0);
  int largest = 0, halfLargest = 0, unused = 0;
  const int ring = changes(plain, &largest);
  ASSERT_GT(ring, 100);
  EXPECT_EQ(changes(defaults, &unused), ring);
  // An equal number of changed pixels would not prove equal colours, so the bytes are compared as
  // well.
  EXPECT_EQ(memcmp(defaults.GetData(), plain.GetData(), plain.GetStride() * 200), 0) << "defaults draw as before";
  EXPECT_EQ(changes(none, &unused), 0) << "opacity 0";
  EXPECT_GT(changes(half, &halfLargest), 0);
  // 127 of 255 should give about half the change; the limits of one and two thirds leave room for
  // rounding. If the full ring changes a pixel by at most 150, the half one must lie between 50
  // and 100.
  EXPECT_LT(halfLargest, largest * 2 / 3) << "half opacity, largest change " << halfLargest << " of " << largest;
  EXPECT_GT(halfLargest, largest / 3);
  EXPECT_LT(changes(hard, &unused), ring) << "hard edge";
  EXPECT_GT(changes(soft, &unused), ring + 100) << "four-pixel edge";
  grey.Destroy();
}

// A managed window with a title and a class, as an application makes one.
Window MakeManagedWindow(const char* title, const char* klass, int x, int y, int w, int h) {
  TestWindow window;
  window.solid = true;
  window.colour[2] = 180;
  // Not override-redirect, so the window manager takes charge of it and may wrap it in a frame.
  // The caller owns the returned window and must destroy it with XDestroyWindow.
  window.Create(x, y, w, h, false);
  XSizeHints hints = {};
  // Both flags ask the window manager to keep the given position instead of choosing one. It may
  // still shift the window for its frame, so tests that need the exact place read the bounds back.
  hints.flags = USPosition | PPosition;
  hints.x = x, hints.y = y;
  XSetWMNormalHints(gDisplay, window.id, &hints);
  Xutf8SetWMProperties(gDisplay, window.id, title, title, nullptr, 0, &hints, nullptr, nullptr);
  // The title as UTF-8, with its length in bytes and without the closing zero. Like the class
  // below it is set before mapping, so the window manager finds the names in place when it first
  // sees the window.
  XChangeProperty(gDisplay, window.id, XInternAtom(gDisplay, "_NET_WM_NAME", False),
                  XInternAtom(gDisplay, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), int(strlen(title)));
  XClassHint classHint;
  // The fields of XClassHint are not const, but XSetClassHint just reads them, so casting the
  // constness away changes nothing.
  classHint.res_name = const_cast<char*>("movra-test");
  classHint.res_class = const_cast<char*>(klass);
  XSetClassHint(gDisplay, window.id, &classHint);
  window.Map();
  // Wait until the window manager has framed it.
  for (int i = 0; i < 300; ++i) {
    // The window manager writes WM_STATE on windows it manages, and until then the type stays
    // None. The loop polls every 10 ms for at most 300 rounds, about 3 seconds, and then goes on
    // without failing.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(gDisplay, window.id, XInternAtom(gDisplay, "WM_STATE", False), 0, 2, False, AnyPropertyType,
                       &type, &format, &count, &after, &data);
    if (data) XFree(data);
    if (type != None) break;
    usleep(10000);
  }
  usleep(100000);
  // Being framed can take the window off the screen and put it back, which loses what Map drew, so
  // it is drawn once more.
  window.Draw();
  return window.id;
}

int XwininfoValue(const std::string& info, const char* key) {
  const size_t at = info.find(key);
  // A value no real position or size would have, so a missing key fails the comparison instead of
  // passing as 0.
  if (at == std::string::npos) return -99999;
  return atoi(info.c_str() + at + strlen(key));
}

TEST_F(ScreenCaptureTest, WindowListHoldsTitleAndGeometry) {
  const char* title = "Movra capture test \xE2\x9C\x93";
  const Window first = MakeManagedWindow(title, "MovraProbe", 320, 240, 300, 200);
  const Window second = MakeManagedWindow("Second", "MovraOther", 400, 300, 200, 150);

  LWindowListManager all(0);
  const LWindowListEntry* entry = all.Find(int32_t(first));
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->windowName, title);
  EXPECT_STREQ(entry->ownerName, "MovraProbe");
  EXPECT_EQ(entry->layer, kLWindowLevelNormal);
  char command[100];
  snprintf(command, sizeof(command), "xwininfo -id %lu", (unsigned long)first);
  const std::string info = ReadCommand(command);
  ASSERT_NE(info.find(title), std::string::npos) << info;
  // xwininfo serves as an independent witness. Its upper-left corner is that of the client area,
  // so the listed bounds must leave out the frame the window manager adds.
  EXPECT_EQ(entry->bounds.left, XwininfoValue(info, "Absolute upper-left X:"));
  EXPECT_EQ(entry->bounds.top, XwininfoValue(info, "Absolute upper-left Y:"));
  EXPECT_EQ(entry->bounds.GetWidth(), XwininfoValue(info, "Width:"));
  EXPECT_EQ(entry->bounds.GetHeight(), XwininfoValue(info, "Height:"));
  EXPECT_GE(all.Count(false), 2);
  EXPECT_GE(all.Count(true), 2);
  // Front to back: the second window is in front of the first.
  size_t firstAt = 0, secondAt = 0;
  // The list runs from front to back, so a lower index means nearer to the viewer.
  for (size_t i = 0; i < all.GetList().size(); ++i) {
    if (all.GetList()[i].number == int32_t(first)) firstAt = i;
    if (all.GetList()[i].number == int32_t(second)) secondAt = i;
  }
  EXPECT_LT(secondAt, firstAt);

  // The windows above the first (by id, and by its owner's name).
  LWindowListManager above{int32_t(first)};
  // A list made for one window holds the windows in front of it and leaves out the window itself;
  // the same holds for the list of those below.
  EXPECT_NE(above.Find(int32_t(second)), nullptr);
  EXPECT_EQ(above.Find(int32_t(first)), nullptr);
  LWindowListManager byOwner(0);
  strcpy(byOwner.m_ownerName, "MovraProbe");
  // The list is built in the constructor and again by Refresh, so a changed field takes effect
  // only after this call.
  byOwner.Refresh();
  EXPECT_NE(byOwner.Find(int32_t(second)), nullptr);
  EXPECT_EQ(byOwner.Find(int32_t(first)), nullptr);
  LWindowListManager below{int32_t(second)};
  below.m_above = false;
  below.Refresh();
  EXPECT_NE(below.Find(int32_t(first)), nullptr);
  EXPECT_EQ(below.Find(int32_t(second)), nullptr);

  // Identities.
  LWindowIdentity identity;
  identity.number = int32_t(first);
  strcpy(identity.ownerName, "MovraProbe.app");
  // The owner's name carries an extra ".app" and the title is not filled in, so the loose match
  // passes and the strict one does not. FillNames then writes the listed title and owner, after
  // which the strict match passes too.
  EXPECT_TRUE(all.Matches(identity, false));
  EXPECT_FALSE(all.Matches(identity, true));
  all.FillNames(identity, true);
  EXPECT_STREQ(identity.windowName, title);
  EXPECT_STREQ(identity.ownerName, "MovraProbe");
  EXPECT_TRUE(all.Matches(identity, true));
  // The names still fit, but no listed window has this number, so even the loose match has to
  // fail.
  identity.number = 0x7FFFFFF0;
  EXPECT_FALSE(all.Matches(identity, false));

  // A minimised window is gone from the list and has no bounds.
  XIconifyWindow(gDisplay, first, DefaultScreen(gDisplay));
  XSync(gDisplay, False);
  for (int i = 0; i < 100; ++i) {
    XWindowAttributes a;
    XGetWindowAttributes(gDisplay, first, &a);
    // The window manager does the hiding, not the server at once, so the state is polled for up to
    // a second.
    if (a.map_state != IsViewable) break;
    usleep(10000);
  }
  // A fresh list is needed: `all` still describes the windows as they were before the first one
  // was minimised.
  LWindowListManager after(0);
  EXPECT_EQ(after.Find(int32_t(first)), nullptr);
  LRectangle bounds;
  LCaptureScreen screen;
  EXPECT_FALSE(LGetWindowBoundsInPixels(bounds, screen, int32_t(first)));
  LImageBuffer picture;
  EXPECT_FALSE(LCaptureWindowImage(picture, int32_t(first)));
  XDestroyWindow(gDisplay, first);
  XDestroyWindow(gDisplay, second);
  XSync(gDisplay, False);
}

TEST_F(ScreenCaptureTest, BillboardIsBlackExceptUnderWindowsAboveTheOwnWindow) {
  // The program's own window, then a window above it over part of the
  // billboard.
  const Window own = MakeManagedWindow("Own", "MovraOwn", 100, 100, 400, 300);
  const Window over = MakeManagedWindow("Over", "MovraOver", 250, 200, 150, 100);
  LRectangle overBounds;
  LCaptureScreen screen;
  // The real bounds are asked for because the window manager may have moved the window from where
  // it was requested.
  ASSERT_TRUE(LGetWindowBoundsInPixels(overBounds, screen, int32_t(over)));

  LMacScreenCaptureFlags flags;
  flags.screen = LGetCaptureScreen(1);
  flags.screenRect = flags.screen.rect;
  flags.windowId = int32_t(own);
  flags.showBillboard = true;
  flags.billboardRect = LRectangle(150, 150, 450, 380);
  const LRectangle rect(100, 100, 600, 500);
  auto isBlack = [](const LImageBuffer& image, int x, int y) {
    return *reinterpret_cast<const uint32_t*>(PixelOf(image, x, y)) == 0xFF000000u;
  };

  // The pattern window lies over everything but starts at (0, 0): such a
  // window never shows through, so the billboard is black except under the
  // window above the own one.
  XRaiseWindow(gDisplay, gBackground.id);
  gBackground.Draw();
  LImageBuffer image;
  ASSERT_TRUE(LGrabScreenRect(image, flags, rect));
  int notBlack = 0;
  // The billboard in image coordinates: 150-100 = 50 to 380-100 = 280 down, and 50 to 450-100 =
  // 350 across. Pixels under the upper window are skipped here and examined in the second part.
  for (int y = 50; y < 280; ++y) {
    for (int x = 50; x < 350; ++x) {
      if (!overBounds.Contains(x + rect.left, y + rect.top)) notBlack += isBlack(image, x, y) ? 0 : 1;
    }
  }
  EXPECT_EQ(notBlack, 0);
  EXPECT_TRUE(PixelIsPattern(image, 10, 10, 110, 110)) << "outside the billboard the picture stays";

  XLowerWindow(gDisplay, gBackground.id);
  XSync(gDisplay, False);
  // Two separate grabs are compared next, so the screen has to be still. The pause gives the
  // window manager time to redraw the frames that have just come into view; what they show does
  // not matter as long as both grabs see the same.
  usleep(200000);
  LMacScreenCaptureFlags plain = flags;
  plain.showBillboard = false;
  LImageBuffer reference;
  image.Reset();
  ASSERT_TRUE(LGrabScreenRect(reference, plain, rect));
  ASSERT_TRUE(LGrabScreenRect(image, flags, rect));
  int wrongInside = 0, wrongUnderOver = 0, wrongOutside = 0, shown = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const int gx = x + rect.left, gy = y + rect.top;
      const bool same = memcmp(PixelOf(image, x, y), PixelOf(reference, x, y), 4) == 0;
      const bool inBillboard = flags.billboardRect.Contains(gx, gy);
      const bool inOver = overBounds.Contains(gx, gy);
      // Three kinds of pixels are told apart. In the billboard but not under the upper window they
      // must be black; in the billboard and under that window they must equal the reference;
      // outside the billboard they must equal it too.
      if (inBillboard && !inOver && !isBlack(image, x, y)) ++wrongInside;
      if (inBillboard && inOver) {
        if (!same) ++wrongUnderOver;
        ++shown;
      }
      if (!inBillboard && !same) ++wrongOutside;
    }
  }
  EXPECT_EQ(wrongInside, 0);
  EXPECT_EQ(wrongUnderOver, 0);
  // Guards against an empty check: the upper window is about 150x100, so some 15000 pixels should
  // have been compared under it.
  EXPECT_GT(shown, 1000);
  EXPECT_EQ(wrongOutside, 0);

  // Not overlapping the capture: nothing drawn.
  flags.billboardRect = LRectangle(700, 700, 800, 800);
  LImageBuffer clean;
  ASSERT_TRUE(LGrabScreenRect(clean, flags, rect));
  EXPECT_EQ(memcmp(clean.GetData(), reference.GetData(), size_t(clean.GetStride()) * clean.GetHeight()), 0);

  // The updater sets and clears the source's rectangle.
  LScreenCaptureCG* capture = CreateScreenCaptureSource("KOVScreenCapture 0 0 100 100 0 1 5 0 0 0 0 0 0 1 0");
  ASSERT_NE(capture, nullptr);
  LVideoSourcePtr hold(capture);
  // The source owns the updater, so this pointer is good only as long as `hold` keeps the source.
  LScreenCaptureBillBoardUpdater* updater = capture->GetBillboardUpdater();
  ASSERT_NE(updater, nullptr);
  LBillboardViewState state;
  state.windowVisible = true;
  state.rectInPixels = LRectangle(10, 20, 110, 220);
  updater->UpdateBillboardRect(state);
  EXPECT_EQ(capture->GetBillboardRect(), state.rectInPixels);
  state.miniaturizing = true;
  updater->UpdateBillboardRect(state);
  EXPECT_TRUE(capture->GetBillboardRect().IsEmpty());
  state.miniaturizing = false;
  // Sets the rectangle again, so that the empty one expected next comes from the hidden view and
  // not from the earlier minimising.
  updater->UpdateBillboardRect(state);
  state.viewHidden = true;
  updater->UpdateBillboardRect(state);
  EXPECT_TRUE(capture->GetBillboardRect().IsEmpty());
  state.viewHidden = false;
  // After Deinit the state passed below would be a visible one with a full rectangle, yet the
  // source must keep its empty one.
  updater->Deinit();
  updater->UpdateBillboardRect(state);
  EXPECT_TRUE(capture->GetBillboardRect().IsEmpty()) << "late notifications are ignored";

  XDestroyWindow(gDisplay, own);
  XDestroyWindow(gDisplay, over);
  XSync(gDisplay, False);
}

// The program's reports of its preview reach every source drawing a
// billboard, and a source made later starts from the last one; a source
// without the billboard keeps none.
TEST_F(ScreenCaptureTest, ReportsOfThePreviewReachEveryBillboard) {
  const char* kMoniker = "KOVScreenCapture 0 0 100 100 0 1 5 0 0 0 0 0 0 1 0";
  LBillboardViewState state;
  state.windowVisible = true;
  state.rectInPixels = LRectangle(30, 40, 130, 140);
  state.windowNumber = 77;
  LScreenCaptureCG* first = CreateScreenCaptureSource(kMoniker);
  ASSERT_NE(first, nullptr);
  LVideoSourcePtr holdFirst(first);
  LScreenCaptureCG* plain = CreateScreenCaptureSource("KOVScreenCapture 0 0 100 100 0 1 5 0 0 0 0 0 0 0 0");
  ASSERT_NE(plain, nullptr);
  LVideoSourcePtr holdPlain(plain);
  LReportBillboardViewState(state);
  EXPECT_EQ(first->GetBillboardRect(), state.rectInPixels);
  // This source was made with the billboard field at 0, so the same report must leave it
  // untouched.
  EXPECT_TRUE(plain->GetBillboardRect().IsEmpty());
  LScreenCaptureCG* second = CreateScreenCaptureSource(kMoniker);
  ASSERT_NE(second, nullptr);
  LVideoSourcePtr holdSecond(second);
  EXPECT_EQ(second->GetBillboardRect(), state.rectInPixels) << "a new source starts from the last report";
  // Minimised, hidden or moved: every source follows.
  state.miniaturizing = true;
  LReportBillboardViewState(state);
  EXPECT_TRUE(first->GetBillboardRect().IsEmpty());
  EXPECT_TRUE(second->GetBillboardRect().IsEmpty());
  state.miniaturizing = false;
  state.rectInPixels = LRectangle(0, 0, 50, 60);
  LReportBillboardViewState(state);
  EXPECT_EQ(first->GetBillboardRect(), state.rectInPixels);
  EXPECT_EQ(second->GetBillboardRect(), state.rectInPixels);
  // A source gone is told nothing more (its updater left the list).
  holdFirst = LVideoSourcePtr();
  // The report after this runs with the first source already freed; it must reach the second one
  // without touching the first.
  state.viewHidden = true;
  LReportBillboardViewState(state);
  EXPECT_TRUE(second->GetBillboardRect().IsEmpty());
  // The last report is kept for sources made later, so it is replaced by a default state here.
  // Otherwise the next test's billboard would start from this rectangle.
  LReportBillboardViewState(LBillboardViewState());
}

TEST_F(ScreenCaptureTest, PermissionProbeAnswersWithADisplay) { EXPECT_TRUE(LCheckScreenRecordingPermission(nullptr)); }

}  // namespace
