// test-labels: x11 realtime
// The video chain of the main window's recording, end to end on the test
// display: the capture size reaches the window ("SourceFrameWidth" and
// "SourceFrameHeight"), and after "-pause" the live preview's frames are
// grey with the white "PAUSED" caption in the middle; "-resume" gives the
// coloured picture back. The preview at actual size (command 2018) shows the
// frame's pixels 1:1 and follows a new capture size when the chain is built
// again. The window tells the screen sources its highlight settings while
// it lives.
#include <gtest/gtest.h>

#include <QPalette>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "core/os/command_line_api.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

namespace {

class MainWindowChains : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = MakeFreshHome("movra-chains-window");
    setenv("XDG_RUNTIME_DIR", MakeRunFolder("movra-chains-window-run").c_str(), 1);
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    LSetMessageBoxHook([](LMessageBoxRequest& request) {
      ADD_FAILURE() << "message box: " << request.title << ": " << request.text;
      return int(request.buttons.size());
    });
    const struct {
      const char* key;
      const char* value;
    } settings[] = {{"CaptureMode", "0"},           {"ScreenCaptureLeft", "1300"},  {"ScreenCaptureTop", "200"},
                    {"ScreenCaptureRight", "1620"}, {"ScreenCaptureBottom", "440"}, {"ScreenCaptureFPS", "15"},
                    {"CaptureSound", "0"},          {"DisplayCountdownTimer", "0"}, {"WarnShortMovie", "1"},
                    {"WarnMinimizingMovra", "0"},   {"WarnGameCapture", "0"},       {"MinimizeOnScreenCapture", "0"}};
    for (const auto& s : settings) ASSERT_TRUE(LUserSettingSetString("Settings", s.key, s.value));
    // The floating controls would hide the preview this test reads.
    ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "0"));
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
    red = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    red->setPalette(palette);
    red->setAutoFillBackground(true);
    red->setGeometry(1300, 200, 320, 240);
    red->show();
    window = std::make_unique<MainDialog>();
    window->CreateAndShow();
    ASSERT_TRUE(window->IsWindow());
    // The window stays clear of the captured area.
    window->GetNativeWindow()->move(0, 0);
  }
  void TearDown() override {
    if (window) window->Shutdown();
    window.reset();
    red.reset();
    LSetMessageBoxHook(nullptr);
  }
  int Command(const char* argument) {
    std::vector<char> reply(kLCommandLineApiReplySize);
    const char* args[] = {argument};
    return window->OnCommandLine(1, args, reply.data());
  }
  // Waits for a preview frame of which check approves.
  template <typename Check>
  bool WaitForFrame(Check check) {
    LVideoFrame frame;
    return LTestRunUntil(
        [&] {
          if (!window->CopyNewestFrame(frame)) return false;
          const LImageBuffer& image = frame.GetImage();
          if (image.GetWidth() != 320 || image.GetHeight() != 240) return false;
          return check([&image](int x, int y) { return image.GetData() + y * image.GetStride() + x * 4; });
        },
        30000);
  }

  std::string home;
  std::unique_ptr<QWidget> red;
  std::unique_ptr<MainDialog> window;
};

TEST_F(MainWindowChains, PausedPreviewIsGreyWithThePausedCaption) {
  ASSERT_EQ(Command("-record"), 0);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsRecording() && window->GetRecorder().IsRecording(); }, 30000));
  // The chain told the window its capture size.
  EXPECT_TRUE(LTestRunUntil([] { return LUserSettingGetInt("Settings", "SourceFrameWidth", 0) == 320; }, 30000));
  EXPECT_EQ(LUserSettingGetInt("Settings", "SourceFrameHeight", 0), 240);
  const auto isRed = [](auto at) {
    const uint8_t* p = at(20, 20);
    return p[2] > 240 && p[1] < 15 && p[0] < 15;
  };
  ASSERT_TRUE(WaitForFrame(isRed)) << "no red preview while recording";

  ASSERT_EQ(Command("-pause"), 0);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsPaused(); }, 30000));
  // Red turns to the grey (76 x 255) >> 8 = 75 everywhere but the caption,
  // which is white, centred and 36 % of the frame high.
  int white = 0, coloured = 0;
  const bool grey = WaitForFrame([&](auto at) {
    white = coloured = 0;
    for (int y = 0; y < 240; y += 2) {
      for (int x = 0; x < 320; x += 2) {
        const uint8_t* p = at(x, y);
        if (p[0] != p[1] || p[1] != p[2]) ++coloured;
        if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
          ++white;
          // The caption sits in the middle band.
          if (y < 60 || y > 180) ++coloured;
        }
      }
    }
    const uint8_t* corner = at(10, 10);
    return corner[0] == 75 && corner[1] == 75 && corner[2] == 75;
  });
  ASSERT_TRUE(grey) << "no grey preview after -pause";
  EXPECT_EQ(coloured, 0);
  EXPECT_GT(white, 100);

  // Resuming gives the coloured picture back.
  ASSERT_EQ(Command("-resume"), 0);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsRecording() && !window->IsPaused(); }, 30000));
  EXPECT_TRUE(WaitForFrame(isRed)) << "still grey after -resume";
  ASSERT_EQ(Command("-stop"), 0);
  EXPECT_TRUE(LTestRunUntil([&] { return !window->IsRecording() && !window->IsPaused(); }, 60000));
}

TEST_F(MainWindowChains, ActualSizePreviewFollowsTheCaptureSize) {
  // The preview's chain tells the window the capture size.
  ASSERT_TRUE(LTestRunUntil([] { return LUserSettingGetInt("Settings", "SourceFrameWidth", 0) == 320; }, 30000));
  ASSERT_FALSE(window->IsActualSizePreview());
  const auto previewSize = [&] {
    int x = 0, y = 0, w = 0, h = 0;
    window->GetControlRect(kCtlLivePreview, &x, &y, &w, &h);
    return std::make_pair(w, h);
  };
  const auto stored = [] {
    char text[16];
    _LUserSettingGetString("Settings", "ActualSizePreview", "", text);
    return std::string(text);
  };
  window->OnCommand(2018, 0);
  ASSERT_TRUE(window->IsActualSizePreview());
  EXPECT_EQ(stored(), "1");
  EXPECT_EQ(window->GetActualSizeRect().GetWidth(), 320);
  EXPECT_EQ(window->GetActualSizeRect().GetHeight(), 240);
  EXPECT_EQ(previewSize(), std::make_pair(320, 240));

  // A larger capture rectangle: the new chain clears the view and applies
  // it again at the new size.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureRight", "1700"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureBottom", "500"));
  window->StartPreview();
  EXPECT_TRUE(
      LTestRunUntil([&] { return window->IsActualSizePreview() && previewSize() == std::make_pair(400, 300); }, 30000))
      << "preview " << previewSize().first << " x " << previewSize().second;
  EXPECT_EQ(stored(), "1");

  // The command again fits the preview to its area.
  window->OnCommand(2018, 0);
  EXPECT_FALSE(window->IsActualSizePreview());
  EXPECT_EQ(stored(), "0");
  EXPECT_TRUE(window->GetActualSizeRect().IsEmpty());
  EXPECT_NE(previewSize(), std::make_pair(400, 300));
}

TEST_F(MainWindowChains, HighlightSettingsReachTheScreenSourcesWhileTheWindowLives) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "HighlightLeftOpacity", "50"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "HighlightRightSmoothness", "300"));
  LScreenHighlightParameters parameters;
  ASSERT_TRUE(LReadScreenHighlightParameters(parameters));
  EXPECT_EQ(parameters.opacity[1], 127);
  EXPECT_EQ(parameters.opacity[0], 255);
  EXPECT_EQ(parameters.opacity[2], 255);
  EXPECT_FLOAT_EQ(parameters.smoothness[2], 1.0f);
  EXPECT_FLOAT_EQ(parameters.smoothness[1], 3.25f);
  window->Shutdown();
  window.reset();
  EXPECT_FALSE(LReadScreenHighlightParameters(parameters));
  EXPECT_EQ(parameters.opacity[1], 255);
}

}  // namespace
