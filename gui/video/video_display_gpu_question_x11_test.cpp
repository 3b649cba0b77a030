// test-labels: x11 gpu
// The video display control asks whether GPU processing is available (which
// makes an OpenGL context: on Mesa's software renderer that maps its
// compiler, libLLVM, and the driver) only when it paints a frame on screen:
// a control made in a window that is not shown, and handed frames, leaves
// EGL untouched; once the window shows, the first paint of the frame asks.
// A program of its own: nothing else in the process may have touched EGL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "gui/video/video_display_control.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"
#include "media/image/gpu/gpu_device.h"
#include "platform/sys/egl/egl_context.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n"
         "leak:swrast_dri\nleak:libdrm\nleak:libexpat\nleak:libfontconfig\n";
}

namespace {

// The renderer is used whenever a context can be made, also a software one.
const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

// Whether a library whose path contains the text is mapped into this process.
bool IsMapped(const char* text) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(DisplayControlGPUQuestion, IsAskedByTheFirstPaintOfAFrameOnScreen) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
  LTestApp("xcb");
  ASSERT_FALSE(LEGLHasTriedDisplay()) << "something touched EGL before the test";
  const bool llvmBefore = IsMapped("libLLVM");
  LImageBuffer frame;
  ASSERT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, 640, 360)));
  ASSERT_EQ(frame.Fill(0xFF2040C0u), 0);

  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(640, 360));
  LCreatePaintControlView(&window, 700, 0, 0, 640, 360);
  LVideoDisplayControlBase control;
  ASSERT_TRUE(control.Create(&window, 700));
  // Frames reach the control while its window is not on screen: nothing
  // paints them and nothing asks.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(control.PutCopy(frame));
    LTestRunUntil([] { return false; }, 100);
  }
  EXPECT_FALSE(control.GetView()->isVisible());
  EXPECT_FALSE(LEGLHasTriedDisplay());
  EXPECT_EQ(IsMapped("libLLVM"), llvmBefore);

  // On screen, the frame is painted and the question asked.
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestWaitUntilPlaced(window));
  ASSERT_TRUE(control.PutCopy(frame));
  ASSERT_TRUE(LTestRunUntil([&] { return control.GetCurrentFrame().GetWidth() == 640; }, 30000));
  EXPECT_TRUE(LEGLHasTriedDisplay());
  if (!LGPUProcessingAvailable()) {
    window.Destroy();
    GTEST_SKIP() << "no OpenGL context can be made here: the question was asked, the CPU paints";
  }
  // The context exists now, and the next paint draws through it.
  ASSERT_TRUE(control.PutCopy(frame));
  control.GetView()->repaint();
  EXPECT_TRUE(control.LastPaintUsedGPU());
  if (strstr(LGPURendererName(), "llvmpipe")) {
    EXPECT_TRUE(IsMapped("libLLVM")) << LGPURendererName();
  }
  window.Destroy();
}

}  // namespace
