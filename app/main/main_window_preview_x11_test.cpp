// The main window's live preview through the OpenGL presenter (Mesa's
// software renderer forced on) with the webcam overlay of a fake camera:
// the grabbed preview shows the screen picture, the camera's red inset at
// the place the selection rectangle maps to and its close button; dragging
// the inset with the mouse (xdotool) moves where it is drawn; the recording
// then has the inset where the preview showed it, and the recordings list
// made earlier lists the finished file without being shown again.
// test-labels: x11 pulse ffmpeg gpu realtime
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/effects/webcam_test_support.h"
#include "app/library/recordings_panel.h"
#include "app/main/live_preview.h"
#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n"
         "leak:swrast_dri\nleak:libdrm\nleak:libexpat\nleak:libfontconfig\n";
}

namespace {

const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

class MainWindowPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-preview");
    StoreRecordingPresets({{"CaptureSound", "0"}});
    ASSERT_TRUE(LUserSettingSetString("WebcamOverlay", "Enable", "1"));
    LSetCameraBackend(&camera);
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    LSetCameraBackend(nullptr);
  }

  MovraLivePreviewControl& Preview() { return *window->GetPreviewControl(); }
  QImage Grab() {
    LRunLoopPumpEvents();
    return Preview().GetView()->grab().toImage();
  }
  // The centre of the inset in control pixels.
  static QPoint Centre(const LRectangle& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
  // Waits until the grabbed preview shows red at p (or not).
  bool WaitRed(QPoint p, bool red) {
    return LTestRunUntil(
        [&] {
          Preview().Invalidate();
          const QImage shot = Grab();
          return shot.valid(p) && IsRed(shot.pixel(p)) == red;
        },
        30000);
  }
  // R,G,B of pixel (x, y) of the file's last picture.
  static std::vector<int> LastPixel(const std::string& path, int x, int y) {
    const std::string bytes =
        ReadCommand("ffmpeg -v error -sseof -0.5 -i '" + path + "' -vf 'format=rgb24,crop=1:1:" + std::to_string(x) +
                    ":" + std::to_string(y) + "' -f rawvideo -pix_fmt rgb24 - | tail -c 3");
    if (bytes.size() != 3) return {};
    return {uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2])};
  }

  std::string home;
  std::unique_ptr<MainDialog> window;
  webcam_test::FakeCameraBackend camera;
};

TEST_F(MainWindowPreview, TheInsetIsDrawnWhereItIsPlacedAndRecordedThere) {
  OpenMainWindow(window);
  ASSERT_NE(window->GetPreviewControl(), nullptr);
  // The recordings list is made by the recordings view's first showing.
  window->ShowRecordingsView(true);
  window->ShowRecordingsView(false);
  ASSERT_NE(window->GetRecordingsListPanel(), nullptr);

  // A taller window, as a user drags it, gives the preview room.
  LTestXdotool("windowsize --sync " + WindowId(*window) + " 1000 860");
  ASSERT_TRUE(LTestRunUntil([&] { return Preview().GetHeight() > 400; }, 30000)) << Preview().GetHeight();
  // The 320 x 240 area with "Size" 20 and "Margin" 2: the inset is
  // {250, 188, 314, 236} of the picture.
  ASSERT_TRUE(LTestRunUntil([&] { return Preview().GetSourceRect().left == 250; }, 30000));
  EXPECT_EQ(Preview().GetSourceRect().top, 188);
  EXPECT_EQ(Preview().GetSourceRect().right, 314);
  EXPECT_EQ(Preview().GetSourceRect().bottom, 236);
  const QPoint before = Centre(Preview().GetControlRect());
  ASSERT_TRUE(WaitRed(before, true)) << "the camera's inset in the preview";
  EXPECT_TRUE(Preview().LastPaintUsedGPU());
  QImage shot = Grab();
  const LRectangle display = Preview().GetDisplayRect();
  // The screen picture around the inset is not the camera's, and the close
  // button is drawn over the inset's top right corner.
  EXPECT_FALSE(IsRed(shot.pixel(Centre(display))));
  const LRectangle close = Preview().GetCloseRect();
  ASSERT_FALSE(close.IsEmpty());
  int notRed = 0;
  for (int y = close.top; y < close.bottom; ++y)
    for (int x = close.left; x < close.right; ++x) notRed += !IsRed(shot.pixel(x, y));
  EXPECT_GT(notRed, close.GetWidth() * close.GetHeight() / 4) << "the close button";
  ASSERT_TRUE(shot.save(QString::fromStdString(home + "/preview-before.png"), "PNG"));

  // Dragged 60 pixels left and 40 up from inside, as a user does.
  const QPoint start = Preview().GetView()->mapToGlobal(before);
  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  LTestXdotool("mousemove --sync " + at(start.x(), start.y()));
  LTestXdotool("mousedown 1");
  for (int step = 1; step <= 4; ++step)
    LTestXdotool("mousemove --sync " + at(start.x() - 15 * step, start.y() - 10 * step));
  LTestXdotool("mouseup 1");
  ASSERT_TRUE(LTestRunUntil([&] { return Preview().GetSourceRect().left < 250; }, 30000)) << "the inset moved";
  ASSERT_TRUE(LTestRunUntil([&] { return Centre(Preview().GetControlRect()).x() < before.x() - 30; }, 30000));
  const LRectangle moved = Preview().GetSourceRect();
  EXPECT_LT(moved.top, 188);
  EXPECT_EQ(moved.GetWidth(), 64) << "moved, not resized";
  const QPoint after = Centre(Preview().GetControlRect());
  EXPECT_TRUE(WaitRed(after, true)) << "drawn at its new place";
  EXPECT_TRUE(WaitRed(before, false)) << "gone from the old place";
  ASSERT_TRUE(Grab().save(QString::fromStdString(home + "/preview-after.png"), "PNG"));

  // The recording puts the inset where the preview showed it. (The
  // recording's own camera comes 0.4-0.7 s after its start in this build,
  // up to more than a second beside other tests: the last half second of
  // four is looked at.)
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(*window, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 4000; }, 30000));
  window->SendCommand(kCmdStopButton);
  const std::string file = WaitRecordingFinished(*window, home);
  ASSERT_FALSE(file.empty());
  const int cx = (moved.left + moved.right) / 2, cy = (moved.top + moved.bottom) / 2;
  const std::vector<int> inset = LastPixel(file, cx, cy);
  ASSERT_EQ(inset.size(), 3u);
  EXPECT_TRUE(inset[0] > 200 && inset[1] < 60 && inset[2] < 60) << cx << "," << cy << " " << inset[0] << "," << inset[1] << "," << inset[2];
  const std::vector<int> old = LastPixel(file, 282, 212);
  ASSERT_EQ(old.size(), 3u);
  EXPECT_FALSE(old[0] > 200 && old[1] < 60 && old[2] < 60) << "not at the old place";

  // The list made before the recording lists it now, without being shown.
  MovraRecordingsPanel* list = window->GetRecordingsListPanel();
  ASSERT_NE(list, nullptr);
  bool listed = false;
  for (int row = 0; row < 1000 && !listed; ++row) {
    const std::string path = list->GetRowPath(row);
    if (path.empty()) break;
    listed = path == file;
  }
  EXPECT_TRUE(listed) << file;
}

}  // namespace
