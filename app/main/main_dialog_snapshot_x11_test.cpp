// test-labels: x11 realtime
// Snapshots from the main window: with the live preview of a screen area
// that shows one green window, the Snapshot command saves the next frame of
// the capture as a PNG (checked by PIL: the area's size, fully opaque, the
// window's colour) or a JPEG of the chosen quality (identify), under the
// snapshot naming in the snapshot folder; while a recording is paused the
// snapshot is a grab of the screen; without notifications the info bar
// names the snapshot.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/main/live_preview.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/info_bar.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

class MainWindowSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = MakeFreshHome("movra-snapshot-window");
    setenv("XDG_RUNTIME_DIR", MakeRunFolder("movra-snapshot-window-run").c_str(), 1);
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    LSetMessageBoxHook([](LMessageBoxRequest& request) {
      ADD_FAILURE() << "message box: " << request.title << ": " << request.text;
      return int(request.buttons.size());
    });
    shots = home + "/shots";
    const struct {
      const char* key;
      const char* value;
    } settings[] = {{"CaptureMode", "0"},
                    {"ScreenCaptureLeft", "1300"},
                    {"ScreenCaptureTop", "200"},
                    {"ScreenCaptureRight", "1620"},
                    {"ScreenCaptureBottom", "440"},
                    {"ScreenCaptureFPS", "30"},
                    {"SnapshotSaveLocation", shots.c_str()},
                    {"SnapshotTone", "0"},
                    {"DisplayCountdownTimer", "0"},
                    {"WarnShortMovie", "1"},
                    {"WarnMinimizingMovra", "0"},
                    {"WarnGameCapture", "0"},
                    {"MinimizeOnScreenCapture", "0"}};
    for (const auto& s : settings) ASSERT_TRUE(LUserSettingSetString("Settings", s.key, s.value));
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
    green = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0, 200, 0));
    green->setPalette(palette);
    green->setAutoFillBackground(true);
    green->setGeometry(1300, 200, 320, 240);
    green->show();
    window = std::make_unique<MainDialog>();
    window->CreateAndShow();
    ASSERT_TRUE(window->IsWindow());
    // The window stays clear of the captured area.
    window->GetNativeWindow()->move(0, 0);
    window->StartPreview();
    ASSERT_TRUE(window->GetRecorder().IsRunning());
    LVideoFrame frame;
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          if (!window->CopyNewestFrame(frame)) return false;
          const uint8_t* p = frame.GetImage().GetData() + 120 * frame.GetImage().GetStride() + 160 * 4;
          return p[1] > 150 && p[0] < 50 && p[2] < 50;
        },
        30000))
        << "no green preview";
  }
  void TearDown() override {
    movra_main_testing::ShutDownMainWindow(window);
    green.reset();
    LSetMessageBoxHook(nullptr);
  }
  // Takes a snapshot (the command, or the capture itself) and answers the
  // new file of the extension (empty when none came).
  std::string Snap(const char* extension, bool command = true) {
    const size_t before = FilesIn(shots).size();
    if (command)
      window->OnCommand(kCmdSnapshot, 0);
    else
      window->CaptureSnapshot();
    if (!LTestRunUntil([&] { return FilesIn(shots).size() == before + 1; }, 30000)) return "";
    // The file is complete once the main thread has moved it into place.
    std::string made;
    for (const std::string& name : FilesIn(shots))
      if (name.size() > 4 && name.compare(name.size() - 4, 4, extension) == 0) made = shots + "/" + name;
    return made;
  }

  std::string home, shots;
  std::unique_ptr<QWidget> green;
  std::unique_ptr<MainDialog> window;
};

const char kPngCheck[] =
    "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
    "r, g, b, a = im.convert('RGBA').getpixel((160, 120)); "
    "print(im.format, im.size[0], im.size[1], im.convert('RGBA').getextrema()[3], g > 150 and r < 50 and b < 50)\"";

TEST_F(MainWindowSnapshot, SavesTheNextFrameOfTheLivePreview) {
  {
    const struct {
      const char* format;
      const char* quality;
      const char* check;
      const char* expected;
    } cases[] = {
        {"1", "2", kPngCheck, "PNG 320 240 (255, 255) True\n"},
        {"0", "2", "identify -format '%m %w %h %Q'", "JPEG 320 240 40"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.expected);
      ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", c.format));
      ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotQuality", c.quality));
      const std::string made = Snap(c.format[0] == '1' ? ".png" : ".jpg");
      ASSERT_FALSE(made.empty());
      EXPECT_EQ(ReadCommand(std::string(c.check) + " '" + made + "'"), c.expected);
      EXPECT_STREQ(window->GetNotificationTargetPath(), made.c_str());
    }
    // Nothing is left in the caches folder.
    EXPECT_TRUE(LTestRunUntil(
        [&] {
          for (const std::string& name : FilesIn(home + "/.cache/Movra"))
            if (name[0] == '0') return false;
          return true;
        },
        5000));
  }
}

// While a screen recording is paused, the snapshot is a grab of the
// captured area, and a screen recording's snapshot shows no notification.
TEST_F(MainWindowSnapshot, APausedRecordingsSnapshotIsGrabbedFromTheScreen) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", "1"));
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsRecording() && window->GetRecorder().IsRecording(); }, 30000));
  window->SendCommand(kCmdPauseButton);
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsPaused(); }, 30000));
  // The window disables itself while it records, and the command asks for
  // an enabled window: the capture is asked directly.
  const std::string made = Snap(".png", false);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(ReadCommand(std::string(kPngCheck) + " '" + made + "'"), "PNG 320 240 (255, 255) True\n");
  EXPECT_STREQ(window->GetNotificationTargetPath(), "");
  window->SendCommand(kCmdStopButton);
  EXPECT_TRUE(LTestRunUntil([&] { return !window->IsRecording() && !window->IsPaused(); }, 30000));
}

}  // namespace

// Without a notification service or a tray the info bar says that the
// snapshot was taken and names its file; the next one replaces the line.
TEST_F(MainWindowSnapshot, WithoutNotificationsTheInfoBarNamesTheSnapshot) {
  ASSERT_FALSE(window->HasStatusItem());
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", "1"));
  LInfoBar* bar = window->GetInfoBar();
  ASSERT_NE(bar, nullptr);
  QWidget* view = window->GetControlView(kCtlInfoBar);
  ASSERT_NE(view, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::vector<std::string> before = FilesIn(shots);
    ASSERT_FALSE(Snap(".png").empty());
    std::string name;
    for (const std::string& file : FilesIn(shots))
      if (std::find(before.begin(), before.end(), file) == before.end()) name = file;
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(LTestRunUntil([&] { return view->isVisible() && bar->GetMessage() == "Snapshot Taken: " + name; }, 10000))
        << bar->GetMessage();
    EXPECT_EQ(bar->GetStyle(), LInfoBar::kSuccess);
  }
  movra_main_testing::KeepScreenshot("snapshot-taken-info-bar");
}
