// test-labels: x11 gpu
// The OpenGL preview renderer on the X server with Mesa's software
// renderer, as a recorder uses it: its capture thread makes the display sink
// (the renderer is built on the main thread behind a proxy) and writes
// 1920 x 1080 frames into it; the window on screen then shows the picture
// fitted into the 1000 x 700 control with black bands above y 69 and from
// y 631, the right way up (screenshot of the X server, checked by PIL). The
// control sends its paint message to the window after each paint.
#include "gui/video/video_render_gl_control.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/testing/test_support.h"
#include "core/threads/main_queue.h"
#include "gui/window/command.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n"
         "leak:swrast_dri\nleak:libdrm\nleak:libexpat\nleak:libfontconfig\n";
}

namespace {

const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

constexpr int kPaintedMessage = 4711;

// Red over the top half, blue over the bottom half, alpha 0.
LVideoFrame MakeFrame(int width, int height, int64_t time) {
  LVideoFrame frame;
  EXPECT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height), time, true));
  LImageBuffer& image = frame.GetImage();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.GetWritableData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x) {
      row[4 * x + 0] = y < height / 2 ? 0 : 255;
      row[4 * x + 1] = 0;
      row[4 * x + 2] = y < height / 2 ? 255 : 0;
      row[4 * x + 3] = 0;
    }
  }
  return frame;
}

const char* kCheck = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
assert im.size == (1000, 700), im.size
for y in (0, 40, 68, 631, 660, 699):
    for x in (0, 500, 999):
        assert im.getpixel((x, y)) == (0, 0, 0), (x, y, im.getpixel((x, y)))
for x in (0, 500, 999):
    r, g, b = im.getpixel((x, 71))
    assert r > 240 and g < 16 and b < 16, (x, 71, r, g, b)
    r, g, b = im.getpixel((x, 628))
    assert b > 240 and r < 16 and g < 16, (x, 628, r, g, b)
)";

class Painted : public LInterWinMessageHandler {
 public:
  void OnMessage(uint32_t message, intptr_t, intptr_t) override {
    if (message == kPaintedMessage) ++count;
  }
  int count = 0;
};

bool RunQueueOnce() {
  bool ran = false;
  return LPostToMainQueue([&ran] { ran = true; }) && LTestRunUntil([&] { return ran; }, 30000);
}

TEST(VideoRenderGL, ARecorderThreadsFramesShowFittedOnScreen) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
  LTestApp("xcb");
  const std::string folder = movra_testing::MakeTempFolder("video-render-gl");
  ASSERT_FALSE(folder.empty());
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(1000, 700));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  LCreatePaintControlView(&window, 700, 0, 0, 1000, 700);
  ASSERT_TRUE(LTestWaitUntilPlaced(window));
  Painted painted;
  painted.Register(&window, 0);

  LVideoDisplaySinkCallbackInterWins ids;
  ids.ids[14] = kPaintedMessage;
  LVideoFormat format(LImageFormat(kLPixelFormatBGRA32, 1920, 1080), 30);
  std::atomic<bool> stop{false}, made{false};
  std::atomic<int> refused{0};
  std::thread capture([&] {
    LVideoSinkPtr sink = CreateOpenGLDisplaySink(&window, 700, format, ids);
    made = true;
    for (int64_t t = 0; !stop; t += 33) {
      if (!sink.WriteFrame(MakeFrame(1920, 1080, t))) ++refused;
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  });
  ASSERT_TRUE(LTestRunUntil([&] { return made.load(); }, 30000));
  auto* renderer = dynamic_cast<LVideoRenderOpenGLControlHandler*>(LPaintControlFromView(window.GetControlView(700)));
  ASSERT_NE(renderer, nullptr) << "the renderer was built on the main thread for control 700";
  EXPECT_TRUE(renderer->IsGLReady());
  EXPECT_FALSE(renderer->HasError());
  EXPECT_EQ(renderer->GetFormat().GetPixelFormat(), kLPixelFormatBGRA32);
  ASSERT_TRUE(LTestRunUntil([&] { return renderer->GetDrawnFrames() > 0 && painted.count > 0; }, 30000))
      << renderer->GetDrawnFrames() << " " << painted.count << " " << refused << " " << renderer->IsAccepting() << " "
      << (renderer->GetRing().GetLatest() != nullptr);
  EXPECT_FLOAT_EQ(renderer->GetLastQuad().y, 68.75f);
  EXPECT_FLOAT_EQ(renderer->GetLastQuad().height, 562.5f);
  // Later frames keep coming.
  const int64_t first = renderer->GetLastDrawnTime();
  EXPECT_TRUE(LTestRunUntil([&] { return renderer->GetLastDrawnTime() > first; }, 30000));

  // What the X server shows where the control is.
  QWidget* view = window.GetControlView(700);
  const QPoint origin = view->mapToGlobal(QPoint(0, 0));
  QImage shot;
  const bool shown = LTestRunUntil(
      [&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), 1000, 700).toImage();
        const QColor top = shot.pixelColor(500, 71), bottom = shot.pixelColor(500, 628);
        return top.red() > 240 && top.blue() < 16 && bottom.blue() > 240 && bottom.red() < 16;
      },
      30000);
  EXPECT_TRUE(shown);
  const std::string png = folder + "/screen.png", script = folder + "/check.py";
  ASSERT_TRUE(shot.save(QString::fromStdString(png), "PNG"));
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(kCheck, f);
  fclose(f);
  EXPECT_EQ(system(("/usr/bin/python3 " + script + " " + png).c_str()), 0);

  // The last handle goes on the capture thread; the renderer is released on
  // the main thread.
  stop = true;
  capture.join();
  EXPECT_TRUE(RunQueueOnce());
  EXPECT_TRUE(RunQueueOnce());
  EXPECT_EQ(LPaintControlFromView(window.GetControlView(700)), nullptr) << "the renderer is gone";
  painted.Unregister();
  window.Destroy();
  if (!getenv("KEEP")) movra_testing::RemoveTree(folder);
}

// Frames written before the first paint are kept, and a window that is not
// on screen stops the renderer taking frames until it shows again.
TEST(VideoRenderGL, AHiddenWindowDropsFramesUntilItShowsAgain) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
  LTestApp("xcb");
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(320, 240));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  LCreatePaintControlView(&window, 700, 0, 0, 320, 240);
  ASSERT_TRUE(LTestWaitUntilPlaced(window));
  LVideoSinkPtr sink = CreateOpenGLDisplaySink(
      &window, 700, LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 64, 48), 30), LVideoDisplaySinkCallbackInterWins());
  auto* renderer = dynamic_cast<LVideoRenderOpenGLControlHandler*>(sink.Get());
  ASSERT_NE(renderer, nullptr) << "made on the main thread: the renderer itself";
  EXPECT_TRUE(renderer->IsAccepting());
  ASSERT_TRUE(sink.WriteFrame(MakeFrame(64, 48, 10)));
  ASSERT_TRUE(LTestRunUntil([&] { return renderer->GetDrawnFrames() > 0; }, 30000));
  EXPECT_EQ(renderer->GetLastDrawnTime(), 10);

  QWidget* top = window.GetControlView(700)->window();
  top->showMinimized();
  // The window manager has iconified it once the server stops showing it.
  ASSERT_TRUE(LTestRunUntil([&] { return top->isMinimized() && !top->windowHandle()->isExposed(); }, 30000));
  // The server paints no minimised window: a paint pass is run by hand.
  QImage canvas(320, 240, QImage::Format_ARGB32);
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        QPainter painter(&canvas);
        renderer->Paint(painter, LRectangle(0, 0, 320, 240));
        return !renderer->IsAccepting();
      },
      30000));
  ASSERT_TRUE(sink.WriteFrame(MakeFrame(64, 48, 20)));
  EXPECT_EQ(renderer->GetRing().GetLatest()->GetFrame().GetTime(), 10) << "dropped while minimised";
  top->showNormal();
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        return renderer->IsAccepting() && !top->isMinimized() && top->windowHandle() &&
               top->windowHandle()->isExposed();
      },
      30000))
      << renderer->IsAccepting() << top->isMinimized() << top->windowHandle()->isExposed();
  ASSERT_TRUE(sink.WriteFrame(MakeFrame(64, 48, 30)));
  EXPECT_TRUE(LTestRunUntil([&] { return renderer->GetLastDrawnTime() == 30; }, 30000))
      << renderer->GetLastDrawnTime() << " " << renderer->GetDrawnFrames() << " " << renderer->IsVisible() << " "
      << renderer->GetRing().GetLatest()->GetFrame().GetTime();
  sink = LVideoSinkPtr();
  window.Destroy();
}

}  // namespace
