// The caption over the screen source of the test X server: a still screen
// gets the caption drawn once, and then the same picture again with an
// empty list of changed rows; a new text, or a window drawn on the screen,
// is drawn at once and listed by its rows.
// test-labels: x11
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/effects/effects_test_support.h"
#include "app/effects/text_overlay.h"
#include "core/threads/process_interface.h"
#include "media/video/screen_capture.h"
// Last: the X headers define None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/sys/x11/x11_test_util.h"

namespace {

using CaptionOverScreen = effects_test::OffscreenHomeTest;

constexpr int kW = 640, kH = 360;

// The rows of a picture that differ between a and b.
std::vector<int> ChangedRows(const LImageBuffer& a, const LImageBuffer& b) {
  std::vector<int> rows;
  for (int y = 0; y < kH; ++y)
    if (memcmp(a.GetData() + uint64_t(y) * a.GetStride(), b.GetData() + uint64_t(y) * b.GetStride(), kW * 4) != 0)
      rows.push_back(y);
  return rows;
}

bool Listed(const LVideoFrameDamage& damage, int row) {
  if (damage.IsWhole()) return true;
  for (int i = 0; i < damage.count; ++i)
    if (row >= damage.spans[i].top && row < damage.spans[i].bottom) return true;
  return false;
}

TEST_F(CaptionOverScreen, AStillScreenIsCaptionedOnceAndChangesAreDrawnAndListed) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The top left of the screen, without the pointer; frames are read one
  // by one (no clock, no whole grab once a second).
  const std::string moniker = "KOVScreenCapture 0 0 " + std::to_string(kW) + " " + std::to_string(kH) + " 30 1 0 " +
                              std::to_string(kW) + " " + std::to_string(kH) + " 0 0 0 0 0 0";
  LScreenCaptureCG* screen = CreateScreenCaptureSource(moniker.c_str());
  ASSERT_NE(screen, nullptr);
  screen->SetDamageRefreshInterval(0);
  auto shared = std::make_shared<MovraCaptionSourceSettings>();
  LTextOverlaySourceSettings settings;
  settings.text = "Movra";
  settings.textColor = LGuiColor::FromBytes(255, 255, 255);
  shared->SetSettings(settings);
  auto* caption = new MovraCaptionSource(LVideoSourcePtr(screen), shared);
  const LVideoSourcePtr chain(caption);
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(chain.ReadFrame(&job, frame, 1000));
  EXPECT_EQ(caption->GetRenders(), 1);
  LImageBuffer first;
  ASSERT_TRUE(first.CopyFrom(frame.GetImage()));
  uint64_t last = frame.GetDamage().serial;
  EXPECT_EQ(frame.GetDamage().producer, caption);

  // A still screen: the same picture, listed as unchanged, nothing drawn.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(chain.ReadFrame(&job, frame, 1000));
    const LVideoFrameDamage& damage = frame.GetDamage();
    EXPECT_EQ(damage.count, 0);
    EXPECT_EQ(damage.producer, caption);
    EXPECT_EQ(damage.since, last);
    EXPECT_EQ(damage.pixels, frame.GetImage().GetData());
    last = damage.serial;
    EXPECT_TRUE(ChangedRows(first, frame.GetImage()).empty());
  }
  EXPECT_EQ(caption->GetRenders(), 1);

  // Another text: drawn at once; every changed row is listed, and they lie
  // in the caption's lower part of the picture.
  shared->ChangeSettings([](LTextOverlaySourceSettings& s) { s.text = "Other text"; });
  ASSERT_TRUE(chain.ReadFrame(&job, frame, 1000));
  EXPECT_EQ(caption->GetRenders(), 2);
  EXPECT_EQ(frame.GetDamage().since, last);
  last = frame.GetDamage().serial;
  const std::vector<int> retexted = ChangedRows(first, frame.GetImage());
  ASSERT_FALSE(retexted.empty());
  for (int row : retexted) {
    EXPECT_GT(row, kH / 2);
    EXPECT_TRUE(Listed(frame.GetDamage(), row)) << row;
  }
  LImageBuffer captioned;
  ASSERT_TRUE(captioned.CopyFrom(frame.GetImage()));

  // A window drawn at the top of the screen shows in a following frame,
  // under the same caption; its rows are listed.
  const int screenNumber = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screenNumber), 0, 0, 200, 80, 0, 0, 0x00FF00);
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
  ASSERT_TRUE(LTestMapRaisedAndWait(display, window));
  std::vector<uint32_t> green(200 * 80, 0x00FF00u);
  LTestPutPixels(display, window, green.data(), 200, 80);
  // Every frame with changed rows is drawn; the others are repeats.
  bool shown = false;
  int changedFrames = 0;
  std::vector<bool> listed(kH, false);
  for (int i = 0; i < 100 && !shown; ++i) {
    ASSERT_TRUE(chain.ReadFrame(&job, frame, 1000));
    const LVideoFrameDamage& damage = frame.GetDamage();
    EXPECT_EQ(damage.since, last);
    last = damage.serial;
    if (damage.count != 0) ++changedFrames;
    for (int row = 0; row < kH; ++row)
      if (Listed(damage, row)) listed[size_t(row)] = true;
    const uint8_t* p = frame.GetImage().GetData() + uint64_t(40) * frame.GetImage().GetStride() + 100 * 4;
    shown = p[0] < 40 && p[1] > 200 && p[2] < 40;
  }
  ASSERT_TRUE(shown) << "the window never showed";
  EXPECT_GT(changedFrames, 0);
  EXPECT_EQ(caption->GetRenders(), 2 + changedFrames);
  for (int row : ChangedRows(captioned, frame.GetImage())) {
    EXPECT_LT(row, kH / 2) << "only the window's rows changed";
    EXPECT_TRUE(listed[size_t(row)]) << row;
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
