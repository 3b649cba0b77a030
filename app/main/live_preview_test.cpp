// The live preview: where a frame shows in the control, and the control of
// the main window painting what the screen capture delivers (the test X
// server's screen, with a window of one colour over the captured area).
// test-labels: x11 realtime
#include "app/main/live_preview.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QPalette>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

namespace {

TEST(LivePreview, FramesFitCentredKeepingTheirAspect) {
  const struct {
    int fw, fh, vw, vh;
    LRectangle fit;
  } cases[] = {
      {1920, 1080, 800, 600, LRectangle(0, 75, 800, 525)},  // 16:9 in 4:3: full width, centred band
      {640, 480, 900, 300, LRectangle(250, 0, 650, 300)},   // 4:3 in a wide view: full height
      {320, 240, 640, 480, LRectangle(0, 0, 640, 480)},     // same aspect: the whole view
      {1366, 768, 101, 57, LRectangle(0, 0, 101, 57)},      // rounding stays inside the view
      {0, 480, 640, 480, LRectangle(1, 2, 3, 4)},           // no frame size: unchanged
      {640, 480, 0, 480, LRectangle(1, 2, 3, 4)},           // a hidden view: unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " in " << c.vw << "x" << c.vh);
    LRectangle r(1, 2, 3, 4);
    LVideoDisplayFitRect(r, c.vw, c.vh, c.fw, c.fh);
    EXPECT_EQ(r.left, c.fit.left);
    EXPECT_EQ(r.top, c.fit.top);
    EXPECT_EQ(r.right, c.fit.right);
    EXPECT_EQ(r.bottom, c.fit.bottom);
  }
}

LVideoFrame MakeFrame(uint32_t bgra, int64_t time) {
  LVideoFrame frame;
  EXPECT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, 160, 120), time, true));
  EXPECT_EQ(frame.GetImage().Fill(bgra), 0);
  return frame;
}

// A 320 x 240 window, shown, with a view for control 700 over all of it.
void ShowWindowWithView(LWindow& window) {
  ASSERT_TRUE(window.CreateDialogWindow(320, 240));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  LCreatePaintControlView(&window, 700, 0, 0, 320, 240);
}

// The display sink hands a frame to the control's mailbox only when the
// control has taken the one before and a fifteenth of a second has passed
// on the stream's clock; without a control nothing is handed over.
TEST(LivePreview, TheSinkHandsOverOnlyWhatTheControlIsReadyFor) {
  LTestApp("xcb");
  auto link = std::make_shared<LLivePreviewLink>();
  LLivePreviewSink sink(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 160, 120), 30), link);
  LVideoFrame newest;
  EXPECT_TRUE(sink.WriteFrame(MakeFrame(0xFF0000FFu, 0)));
  EXPECT_FALSE(LLivePreviewCopyNewest(*link, newest)) << "no control yet";

  LWindow window;
  ASSERT_NO_FATAL_FAILURE(ShowWindowWithView(window));
  {
    MovraLivePreviewControl control(link);
    ASSERT_TRUE(control.Create(&window, 700));
    const struct {
      uint32_t colour;
      int64_t time;
      bool paintFirst;
      int64_t shownTime;  // the newest handed-over frame afterwards
    } steps[] = {
        {0xFFFF0000u, 100, false, 100},  // taken: the mailbox was empty
        {0xFF00FF00u, 133, false, 100},  // the control has not taken 100 yet
        {0xFF00FF00u, 166, true, 166},   // taken once 100 was painted
        {0xFF0000FFu, 200, true, 166},   // too soon after 166
        {0xFF0000FFu, 240, true, 240},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.time);
      if (step.paintFirst) {
        ASSERT_TRUE(LTestRunUntil([&] { return !control.HasPending(); }, 30000));
      }
      EXPECT_TRUE(sink.WriteFrame(MakeFrame(step.colour, step.time)));
      ASSERT_TRUE(LLivePreviewCopyNewest(*link, newest));
      EXPECT_EQ(newest.GetTime(), step.shownTime);
    }
    EXPECT_EQ(newest.GetImage().GetData()[0], 0xFF) << "the frame of 240 is blue";
    ASSERT_TRUE(LTestRunUntil([&] { return control.GetPaintedFrames() >= 3; }, 30000));
  }
  // The control is gone: frames go nowhere.
  EXPECT_TRUE(sink.WriteFrame(MakeFrame(0xFF0000FFu, 1000)));
  EXPECT_FALSE(LLivePreviewCopyNewest(*link, newest));
  window.Destroy();
}

// A control that is not on screen (hidden, as the preview is while the
// window is only its recording controls) is handed nothing and lets the
// pictures it had go, so that neither it nor the sink holds a screen's worth
// of pixels meanwhile; shown again, it gets the next frame.
TEST(LivePreview, AHiddenControlIsHandedNothing) {
  LTestApp("xcb");
  auto link = std::make_shared<LLivePreviewLink>();
  LLivePreviewSink sink(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 160, 120), 30), link);
  LWindow window;
  ASSERT_NO_FATAL_FAILURE(ShowWindowWithView(window));
  {
    MovraLivePreviewControl control(link);
    ASSERT_TRUE(control.Create(&window, 700));
    ASSERT_TRUE(LTestRunUntil([&] { return control.IsOnScreen(); }));
    LVideoFrame newest;
    EXPECT_TRUE(sink.WriteFrame(MakeFrame(0xFFFF00FFu, 50)));
    ASSERT_TRUE(LTestRunUntil([&] { return control.GetPaintedFrames() >= 1; }, 30000));
    ASSERT_TRUE(control.GetCurrentFrame().IsValid());
    window.ShowControl(700, false);
    ASSERT_TRUE(LTestRunUntil([&] { return !control.IsOnScreen(); }));
    EXPECT_FALSE(control.GetCurrentFrame().IsValid()) << "a hidden control kept its frame";
    EXPECT_FALSE(LLivePreviewCopyNewest(*link, newest)) << "a hidden control kept a picture";
    EXPECT_TRUE(sink.WriteFrame(MakeFrame(0xFFFF0000u, 100)));
    EXPECT_TRUE(sink.WriteFrame(MakeFrame(0xFF00FF00u, 200)));
    EXPECT_FALSE(LLivePreviewCopyNewest(*link, newest)) << "a hidden control was handed a frame";
    EXPECT_EQ(link->handed.load(), 1u) << "only the frame of 50, while the control was shown";
    window.ShowControl(700, true);
    ASSERT_TRUE(LTestRunUntil([&] { return control.IsOnScreen(); }));
    EXPECT_TRUE(sink.WriteFrame(MakeFrame(0xFF0000FFu, 300)));
    ASSERT_TRUE(LLivePreviewCopyNewest(*link, newest));
    EXPECT_EQ(newest.GetTime(), 300);
    EXPECT_EQ(newest.GetImage().GetData()[0], 0xFF) << "the frame of 300 is blue";
  }
  window.Destroy();
}

// A frame that shows what the control already has is not handed over. The
// sink reads only the rows a frame's list names while the list follows on
// from the frame before over the producer's own pixels; a frame whose
// pixels are not the ones its list speaks of (a stage drew into a copy) or
// whose list does not follow on is read whole.
TEST(LivePreview, TheSinkHandsOverOnlyFramesThatDiffer) {
  LTestApp("xcb");
  auto link = std::make_shared<LLivePreviewLink>();
  const int kW = 160, kH = 120;
  LLivePreviewSink sink(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, kW, kH), 30), link);
  LWindow window;
  ASSERT_NO_FATAL_FAILURE(ShowWindowWithView(window));
  MovraLivePreviewControl control(link);
  ASSERT_TRUE(control.Create(&window, 700));

  // The producer's pictures: each is kept here while its frames are out, as
  // the screen source keeps its own.
  const int producer = 0;
  std::vector<LImageBuffer> pictures(1);
  pictures.reserve(16);
  ASSERT_TRUE(pictures[0].Allocate(LImageFormat(kLPixelFormatBGRA32, kW, kH)));
  ASSERT_EQ(pictures[0].Fill(0xFF102030u), 0);
  enum List { kWhole, kFollows, kBroken };
  const struct {
    const char* what;
    int changeRow;  // a row of the picture that changes (-1 none)
    int listedRow;  // the row the list names (-1 none)
    List list;
    bool drawnCopy;  // a stage drew into its own copy of the picture
    bool handed;
    int comparedRows;
  } steps[] = {
      {"the first frame", -1, -1, kWhole, false, true, kH},
      {"the same picture again, nothing listed", -1, -1, kFollows, false, false, 0},
      {"a listed row changed", 10, 10, kFollows, false, true, 1},
      {"listed but painted over with the same bytes", -1, 40, kFollows, false, false, 1},
      {"a whole list over the same bytes", -1, -1, kWhole, false, false, kH},
      {"a stage drew into a copy", 50, -1, kFollows, true, true, kH},
      {"a list that skips a frame", 70, -1, kBroken, false, true, kH},
  };
  uint64_t serial = 100, handed = 0, compared = 0;
  int64_t time = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(LTestRunUntil([&] { return !control.HasPending(); }, 30000));
    LImageBuffer next;
    ASSERT_TRUE(next.CopyFrom(pictures.back()));
    if (step.changeRow >= 0 && !step.drawnCopy) {
      memset(next.GetWritableData() + size_t(step.changeRow) * next.GetStride(), 0x7F, size_t(kW) * 4);
    }
    pictures.push_back(std::move(next));
    LVideoFrame frame;
    ASSERT_TRUE(frame.GetImage().ShareFrom(pictures.back()));
    frame.SetTime(time += 100);
    LVideoFrameDamage& damage = frame.GetDamage();
    // A broken list counts from a picture this sink never saw.
    const uint64_t before = step.list == kBroken ? serial + 1 : serial;
    serial += 2;
    if (step.list != kWhole) {
      damage.SetEmpty(&producer, serial, before);
      if (step.listedRow >= 0) damage.Add(step.listedRow, step.listedRow + 1);
    } else {
      damage.SetWhole();
      damage.producer = &producer;
      damage.serial = serial;
      damage.since = before;
    }
    damage.pixels = pictures.back().GetData();
    if (step.drawnCopy) {
      uint8_t* drawn = frame.GetImage().GetWritableData();  // the copy the stage gets
      ASSERT_NE(static_cast<const void*>(drawn), damage.pixels);
      memset(drawn + size_t(step.changeRow) * frame.GetImage().GetStride(), 0x3F, size_t(kW) * 4);
    }
    EXPECT_TRUE(sink.WriteFrame(frame));
    EXPECT_EQ(link->handed.load() - handed, step.handed ? 1u : 0u);
    EXPECT_EQ(link->comparedRows.load() - compared, uint64_t(step.comparedRows));
    handed = link->handed.load();
    compared = link->comparedRows.load();
    if (step.handed) {
      // The control got this frame's bytes.
      LVideoFrame newest;
      ASSERT_TRUE(LLivePreviewCopyNewest(*link, newest));
      EXPECT_EQ(newest.GetTime(), time);
      const LImageBuffer& shown = newest.GetImage();
      const LImageBuffer& sent = frame.GetImage();
      ASSERT_EQ(shown.GetHeight(), kH);
      for (int row = 0; row < kH; ++row) {
        ASSERT_EQ(memcmp(shown.GetData() + size_t(row) * shown.GetStride(),
                         sent.GetData() + size_t(row) * sent.GetStride(), size_t(kW) * 4),
                  0)
            << "row " << row;
      }
    }
  }
  EXPECT_EQ(link->frames.load(), std::size(steps));
  window.Destroy();
}

TEST(LivePreview, TheMainWindowPaintsTheCapturedScreen) {
  LTestApp("xcb");
  MakeFreshHome("movra-live-preview");
  setenv("XDG_RUNTIME_DIR", MakeRunFolder("movra-live-preview-run").c_str(), 1);
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  LSetMessageBoxHook([](LMessageBoxRequest& request) {
    ADD_FAILURE() << "message box: " << request.title << ": " << request.text;
    return int(request.buttons.size());
  });
  // The captured area (320 x 240 at 1300, 200) shows one green window.
  const struct {
    const char* key;
    const char* value;
  } settings[] = {{"CaptureMode", "0"},           {"ScreenCaptureLeft", "1300"},  {"ScreenCaptureTop", "200"},
                  {"ScreenCaptureRight", "1620"}, {"ScreenCaptureBottom", "440"}, {"ScreenCaptureFPS", "30"}};
  for (const auto& s : settings) ASSERT_TRUE(LUserSettingSetString("Settings", s.key, s.value));
  QWidget green(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0, 200, 0));
  green.setPalette(palette);
  green.setAutoFillBackground(true);
  green.setGeometry(1300, 200, 320, 240);
  green.show();

  {
    MainDialog window;
    window.CreateAndShow();
    ASSERT_TRUE(window.IsWindow());
    MovraLivePreviewControl* preview = window.GetPreviewControl();
    ASSERT_NE(preview, nullptr);
    QWidget* view = window.GetControlView(kCtlLivePreview);
    ASSERT_NE(view, nullptr);
    window.MoveControl(kCtlLivePreview, 0, 0, 600, 300);
    window.StartPreview();
    ASSERT_TRUE(window.GetRecorder().IsRunning());
    // The 4:3 frame fills the 300 pixel height, 400 wide, centred: its middle
    // is the green window, the sides stay black.
    QImage shown;
    const bool greenShown = LTestRunUntil(
        [&] {
          if (preview->GetPaintedFrames() == 0) return false;
          shown = view->grab().toImage();
          const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
          return middle.green() > 150 && middle.red() < 50 && middle.blue() < 50;
        },
        15000);
    EXPECT_TRUE(greenShown);
    ASSERT_FALSE(shown.isNull());
    // The window may have laid the preview out again meanwhile: its sides,
    // wherever they are now.
    const double sx = double(shown.width()) / 600, sy = double(shown.height()) / 300;
    EXPECT_EQ(shown.pixelColor(int(20 * sx), int(150 * sy)), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(int(580 * sx), int(150 * sy)), QColor(Qt::black));
    // A still screen: the sink goes on getting frames (a second of them at
    // 30 a second) but hands none over and reads only the rows the screen's
    // damage names (the once-a-second whole look included), so nothing is
    // painted again.
    const LLivePreviewLink& link = preview->GetLink();
    QCursor::setPos(5, 5);  // the pointer away from the captured area
    uint64_t settledFrom = link.frames.load(), handedBefore = link.handed.load();
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          // Settled: a second of frames with nothing handed over.
          if (link.handed.load() != handedBefore) {
            handedBefore = link.handed.load();
            settledFrom = link.frames.load();
          }
          return link.frames.load() >= settledFrom + 30;
        },
        30000));
    const uint64_t frames = link.frames.load(), handed = link.handed.load(), rows = link.comparedRows.load();
    const uint64_t painted = preview->GetPaintedFrames();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(LTestRunUntil([&] { return link.frames.load() >= frames + 30; }, 30000));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(link.handed.load(), handed);
    EXPECT_EQ(preview->GetPaintedFrames(), painted);
    // The once-a-second whole look reads the 240 rows; reading every frame
    // whole would read them at each of the 15 looks a second.
    EXPECT_LT(link.comparedRows.load() - rows, uint64_t(seconds + 2) * 240) << "whole frames were read";
    // The window turns red: the preview follows.
    palette.setColor(QPalette::Window, QColor(220, 0, 0));
    green.setPalette(palette);
    green.update();
    EXPECT_TRUE(LTestRunUntil(
        [&] {
          if (preview->GetPaintedFrames() == painted) return false;
          const QImage now = view->grab().toImage();
          const QColor middle = now.pixelColor(now.width() / 2, now.height() / 2);
          return middle.red() > 150 && middle.green() < 50 && middle.blue() < 50;
        },
        15000));
    window.StopPreview();
    EXPECT_FALSE(window.GetRecorder().IsRunning());
    window.Shutdown();
  }
  LSetMessageBoxHook(nullptr);
}

}  // namespace
