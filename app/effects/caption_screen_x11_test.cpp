// The caption over the screen source of the test X server: a still screen
// gets the caption drawn once, and then the same picture again with an
// empty list of changed rows; a new text is rendered at once and listed by
// its rows; a window drawn on the screen, above the caption or across its
// rows, is listed by its rows and shows under the caption without the text
// being rendered again, with the bytes a caption made afresh over the same
// screen has.
// test-labels: x11
#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(CaptionOverScreen, TheTextIsRenderedOncePerTextOverAStillOrAChangingScreen) {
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
  // Reads frames until the picture's pixel at (x, y) is (r, g, b); the rows
  // listed on the way, and how many frames listed some.
  std::vector<bool> listed(kH, false);
  int changedFrames = 0;
  const auto readUntil = [&](int x, int y, int r, int g, int b) {
    for (int i = 0; i < 100; ++i) {
      if (!chain.ReadFrame(&job, frame, 1000)) return false;
      const LVideoFrameDamage& damage = frame.GetDamage();
      EXPECT_EQ(damage.since, last);
      last = damage.serial;
      if (damage.count != 0) ++changedFrames;
      for (int row = 0; row < kH; ++row)
        if (Listed(damage, row)) listed[size_t(row)] = true;
      const uint8_t* p = frame.GetImage().GetData() + uint64_t(y) * frame.GetImage().GetStride() + uint64_t(x) * 4;
      if (std::abs(p[0] - b) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - r) < 40) return true;
    }
    return false;
  };
  ASSERT_TRUE(readUntil(100, 40, 0, 255, 0)) << "the window never showed";
  EXPECT_GT(changedFrames, 0);
  // The text itself is not rendered again for rows that changed elsewhere.
  EXPECT_EQ(caption->GetRenders(), 2);
  for (int row : ChangedRows(captioned, frame.GetImage())) {
    EXPECT_LT(row, kH / 2) << "only the window's rows changed";
    EXPECT_TRUE(listed[size_t(row)]) << row;
  }

  // A blue window across the caption's rows, over the left half of the
  // picture: the caption lies over it and over the screen beside it, still
  // rendered only once per text.
  ASSERT_FALSE(retexted.empty());
  const int captionTop = retexted.front(), captionBottom = retexted.back() + 1;
  Window across = XCreateSimpleWindow(display, RootWindow(display, screenNumber), 0, captionTop - 10, kW / 2,
                                      captionBottom - captionTop + 20, 0, 0, 0x0000FF);
  XChangeWindowAttributes(display, across, CWOverrideRedirect, &attributes);
  ASSERT_TRUE(LTestMapRaisedAndWait(display, across));
  std::vector<uint32_t> blue(size_t(kW / 2) * size_t(captionBottom - captionTop + 20), 0x0000FFu);
  LTestPutPixels(display, across, blue.data(), kW / 2, captionBottom - captionTop + 20);
  std::fill(listed.begin(), listed.end(), false);
  ASSERT_TRUE(readUntil(4, captionTop - 5, 0, 0, 255)) << "the window across the caption never showed";
  // One more frame: the window's drawing is all in.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(chain.ReadFrame(&job, frame, 1000));
    last = frame.GetDamage().serial;
  }
  EXPECT_EQ(caption->GetRenders(), 2);
  for (int row = captionTop - 10; row < captionBottom + 10; ++row) EXPECT_TRUE(listed[size_t(row)]) << row;

  // The same screen read by a source of its own and captioned afresh gives
  // the very bytes of the caption kept and blended over the changed rows.
  LScreenCaptureCG* plain = CreateScreenCaptureSource(moniker.c_str());
  ASSERT_NE(plain, nullptr);
  plain->SetDamageRefreshInterval(0);
  const LVideoSourcePtr plainChain(plain);
  LVideoFrame screenFrame;
  ASSERT_TRUE(plainChain.ReadFrame(&job, screenFrame, 1000));
  auto* fresh = new MovraCaptionSource(effects_test::MakeSource(screenFrame.GetImage()), shared);
  const LVideoSourcePtr freshChain(fresh);
  LVideoFrame reference;
  ASSERT_TRUE(freshChain.ReadFrame(&job, reference, 1000));
  EXPECT_EQ(fresh->GetRenders(), 1);
  EXPECT_TRUE(ChangedRows(reference.GetImage(), frame.GetImage()).empty());
  // Both halves of the caption show: white glyph pixels over the blue window
  // and over the screen beside it.
  int overWindow = 0, beside = 0;
  for (int y = captionTop; y < captionBottom; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = frame.GetImage().GetData() + uint64_t(y) * frame.GetImage().GetStride() + uint64_t(x) * 4;
      if (p[0] > 230 && p[1] > 230 && p[2] > 230) (x < kW / 2 - 4 ? overWindow : beside)++;
    }
  EXPECT_GT(overWindow, 20);
  EXPECT_GT(beside, 20);
  XDestroyWindow(display, across);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
