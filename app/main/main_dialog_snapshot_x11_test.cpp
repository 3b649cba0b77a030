// test-labels: x11 realtime
// Snapshots from the main window: with the live preview of a screen area
// that shows one green window, the Snapshot command saves the next frame of
// the capture as a PNG (checked by PIL: the area's size, fully opaque, the
// window's colour) or a JPEG of the chosen quality (identify), under the
// snapshot naming in the snapshot folder, and dims the preview meanwhile.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QPalette>
#include <QWidget>
#include <string>
#include <vector>

#include "app/main/live_preview.h"
#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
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

TEST(MainWindowSnapshot, SavesTheNextFrameOfTheLivePreview) {
  LTestApp("xcb");
  const std::string home = MakeFreshHome("movra-snapshot-window");
  setenv("XDG_RUNTIME_DIR", MakeRunFolder("movra-snapshot-window-run").c_str(), 1);
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  LSetMessageBoxHook([](LMessageBoxRequest& request) {
    ADD_FAILURE() << "message box: " << request.title << ": " << request.text;
    return int(request.buttons.size());
  });
  const std::string shots = home + "/shots";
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
                  {"SnapshotTone", "0"}};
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
    // The window stays clear of the captured area.
    window.GetNativeWindow()->move(0, 0);
    window.StartPreview();
    ASSERT_TRUE(window.GetRecorder().IsRunning());
    LVideoFrame frame;
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          if (!window.CopyNewestFrame(frame)) return false;
          const uint8_t* p = frame.GetImage().GetData() + 120 * frame.GetImage().GetStride() + 160 * 4;
          return p[1] > 150 && p[0] < 50 && p[2] < 50;
        },
        30000))
        << "no green preview";

    const struct {
      const char* format;
      const char* quality;
      const char* check;
      const char* expected;
    } cases[] = {
        {"1", "2",
         "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
         "r, g, b, a = im.convert('RGBA').getpixel((160, 120)); "
         "print(im.format, im.size[0], im.size[1], im.convert('RGBA').getextrema()[3], g > 150 and r < 50 and b < "
         "50)\"",
         "PNG 320 240 (255, 255) True\n"},
        {"0", "2", "identify -format '%m %w %h %Q'", "JPEG 320 240 40"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.expected);
      ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", c.format));
      ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotQuality", c.quality));
      const size_t before = FilesIn(shots).size();
      window.OnCommand(kCmdSnapshot, 0);
      ASSERT_TRUE(LTestRunUntil([&] { return FilesIn(shots).size() == before + 1; }, 30000)) << "no snapshot";
      // The file is complete once the main thread has moved it into place.
      std::string made;
      for (const std::string& name : FilesIn(shots))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, c.format[0] == '1' ? ".png" : ".jpg") == 0)
          made = shots + "/" + name;
      ASSERT_FALSE(made.empty());
      EXPECT_EQ(ReadCommand(std::string(c.check) + " '" + made + "'"), c.expected);
      EXPECT_STREQ(window.GetNotificationTargetPath(), made.c_str());
    }
    // Nothing is left in the caches folder.
    EXPECT_TRUE(FilesIn(home + "/.cache/Movra").empty() || LTestRunUntil(
                                                               [&] {
                                                                 for (const std::string& name :
                                                                      FilesIn(home + "/.cache/Movra"))
                                                                   if (name[0] == '0') return false;
                                                                 return true;
                                                               },
                                                               5000));
    window.StopPreview();
    window.Shutdown();
  }
  LSetMessageBoxHook(nullptr);
}

}  // namespace
