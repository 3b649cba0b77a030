// The main window records the whole screen while it stays on screen with
// its live preview: with "Show gray rectangle over Movra window" ticked the
// preview's place is black in the recording (the recording does not show
// the preview of itself), with the option off the preview's picture is
// recorded. Frames are decoded with ffmpeg.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class BillboardTest : public MainWindowTestBase {};

// One frame of a recording at second as 8-bit RGB, decoded by ffmpeg.
std::string DecodeFrame(const std::string& path, double second, int width, int height) {
  char seek[32];
  snprintf(seek, sizeof(seek), "%.2f", second);
  int status = -1;
  const std::string rgb = ReadCommand(std::string("ffmpeg -nostdin -v error -ss ") + seek + " -i '" + path +
                                          "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
                                      &status);
  return status == 0 && rgb.size() == size_t(width) * height * 3 ? rgb : std::string();
}

}  // namespace

TEST_F(BillboardTest, TheLivePreviewIsBlackInAWholeScreenRecordingWithTheOptionOn) {
  const struct {
    const char* billboard;
    bool black;
  } cases[] = {{"1", true}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.billboard);
    SetUpMainWindowTest("movra-main-window-billboard", {{"ScreenCaptureLeft", "0"},
                                                        {"ScreenCaptureTop", "0"},
                                                        {"ScreenCaptureRight", "1920"},
                                                        {"ScreenCaptureBottom", "1080"},
                                                        {"ScreenCaptureFPS", "10"},
                                                        {"ShowFloatingControl", "0"},
                                                        {"MinimizeOnScreenCapture", "0"},
                                                        {"ShowBillboard", c.billboard}});
    // A window large enough for a preview with room to look at.
    ASSERT_TRUE(LUserSettingSetString("MainWindow", "Width", "1400"));
    ASSERT_TRUE(LUserSettingSetString("MainWindow", "Height", "900"));
    OpenMainWindow(window);
    QWidget* preview = window->GetControlView(kCtlLivePreview);
    ASSERT_NE(preview, nullptr);
    window->SendCommand(kCmdRecordButton);
    ASSERT_TRUE(WaitRecording(*window, true)) << "no recording";
    ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 2500; }, 30000));
    // Where the preview is on the screen while it records.
    ASSERT_TRUE(preview->isVisible());
    const QRect place(preview->mapToGlobal(QPoint(0, 0)), preview->size());
    KeepScreenshot(std::string("billboard-while-recording-") + c.billboard);
    window->SendCommand(kCmdStopButton);
    const std::string path = WaitRecordingFinished(*window, home);
    ASSERT_FALSE(path.empty()) << "the recording was not finished";
    ASSERT_EQ(Probe("-select_streams v:0 -show_entries stream=width,height -of csv=p=0", path), "1920,1080");
    const std::string rgb = DecodeFrame(path, 2.0, 1920, 1080);
    ASSERT_FALSE(rgb.empty()) << "no frame decoded from " << path;
    // The preview's rectangle less a margin for the encoder's blur at its
    // edges: dark pixels, or the recorded preview's picture (the grey
    // window it shows of itself).
    const QRect inner = place.adjusted(4, 4, -4, -4).intersected(QRect(0, 0, 1920, 1080));
    ASSERT_GT(inner.width() * inner.height(), 10000);
    long bright = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
      for (int x = inner.left(); x <= inner.right(); ++x) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * 1920 + x) * 3;
        if (p[0] > 40 || p[1] > 40 || p[2] > 40) ++bright;
      }
    const double share = double(bright) / (inner.width() * inner.height());
    if (c.black) {
      EXPECT_LT(share, 0.001) << "the preview at " << place.x() << "," << place.y() << " " << place.width() << "x"
                              << place.height() << " is recorded: " << share * 100 << "% of it is not black";
    } else {
      EXPECT_GT(share, 0.02) << "the preview's picture is not in the recording";
    }
    ShutDownMainWindow(window);
    LSetMessageBoxHook(nullptr);
  }
}
