// The program's window as a user works it from outside, the program
// running as a process of its own on the test X server with its window
// manager and no system tray: its menus clicked with xdotool, and what is
// left on the screen afterwards. A screenshot of the screen at each step a
// test looks at is kept under the build folder ("test-screenshots").
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

struct WindowBox {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// Where an X window's inside is on the screen (as the X server says: the
// window manager's frame left out), and its size.
WindowBox Geometry(unsigned long id) {
  WindowBox box;
  box.id = id;
  const std::string info = ReadCommand("xwininfo -id " + std::to_string(id) + " 2>/dev/null");
  const auto value = [&](const char* key) {
    const size_t at = info.find(key);
    return at == std::string::npos ? 0 : atoi(info.c_str() + at + strlen(key));
  };
  box.x = value("Absolute upper-left X:");
  box.y = value("Absolute upper-left Y:");
  box.width = value("Width:");
  box.height = value("Height:");
  return box;
}

// The program's visible top-level windows (its main window, pop-up menus,
// boxes), by the class the toolkit gives them.
std::vector<unsigned long> VisibleWindows() {
  std::vector<unsigned long> ids;
  const std::string out = ReadCommand("xdotool search --onlyvisible --classname '^movra$' 2>/dev/null");
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) ids.push_back(strtoul(line.c_str(), nullptr, 10));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return ids;
}

void ClickAt(int x, int y) {
  ReadCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1 2>&1");
}

class ProgramWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-program-window");
    // A message box nobody answers ends the program with its text.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    // The window stays on screen, whole, while it records: its menus are
    // used.
    StoreRecordingPresets(
        {{"MinimizeOnScreenCapture", "0"}, {"ShowFloatingControl", "0"}, {"WarnShortMovie", "0"}});
    file = home + "/Videos/Movra/Untitled 1.mp4";
  }
  void TearDown() override { program.reset(); }

  bool WaitForSetting(const char* key, const char* value, double limit) {
    return WaitFor(limit, [&] { return Setting(key) == value; });
  }
  std::string Probe(const char* stream, const char* entries) {
    return Trim(ReadCommand(std::string("ffprobe -v error -select_streams ") + stream + " -show_entries " + entries +
                            " -of default=noprint_wrappers=1:nokey=1 '" + file + "'"));
  }
  // The pop-up the program opened (a visible window of its own other
  // than the main one), once it stopped moving; id 0 when none came.
  WindowBox WaitForPopup(unsigned long main, double limit) {
    WindowBox found;
    WaitFor(limit, [&] {
      for (unsigned long id : VisibleWindows())
        if (id != main) {
          found = Geometry(id);
          if (found.width > 0 && found.height > 0) return true;
        }
      found = WindowBox();
      return false;
    });
    return found;
  }

  std::string home, file;
  std::unique_ptr<ProgramInstance> program = std::make_unique<ProgramInstance>();
};

// Movra > Quit Movra during a recording: the item of the menu itself,
// clicked, ends the program as the quit key does, the file finished.
TEST_F(ProgramWindowTest, QuitFromTheProgramMenuFinishesTheRecordingAndEnds) {
  // The question about the running recording is answered Quit.
  unsetenv("MOVRA_MESSAGE_BOXES");
  program->Start({"-record"});
  int x = 0, y = 0;
  const unsigned long main = WaitForProgramWindow(program->GetPid(), 60, &x, &y);
  ASSERT_NE(main, 0u) << "no window";
  ASSERT_TRUE(WaitForSetting("RecordingStarted", "1", 60)) << "the recording did not start";
  RecordFor(2.0);
  const WindowBox window = Geometry(main);
  // The menu bar's first title ("Movra") sits at the window's top left.
  ClickAt(window.x + 20, window.y + 10);
  const WindowBox menu = WaitForPopup(main, 30);
  ASSERT_NE(menu.id, 0u) << "the Movra menu did not open";
  KeepScreenshot("quit-menu-open");
  // "Quit Movra" is its last item.
  ClickAt(menu.x + menu.width / 2, menu.y + menu.height - 8);
  ASSERT_TRUE(WaitFor(30, [&] {
    const std::vector<unsigned long> shown = VisibleWindows();
    return std::find(shown.begin(), shown.end(), menu.id) == shown.end();
  })) << "the menu stayed open";
  // The question about the recording: Quit is its first button, the
  // default one.
  const WindowBox box = WaitForPopup(main, 30);
  ASSERT_NE(box.id, 0u) << "no question about the recording";
  KeepScreenshot("quit-menu-question");
  ReadCommand("xdotool windowactivate --sync " + std::to_string(box.id) + " key --clearmodifiers Return 2>&1");
  const int status = program->WaitExit(60);
  KeepScreenshot("quit-menu-ended");
  ASSERT_EQ(status, 0) << "the program did not end by itself (or crashed)";
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  EXPECT_EQ(Probe("v:0", "stream=codec_name"), "h264");
  EXPECT_GE(atof(Probe("v:0", "stream=duration").c_str()), 1.0);
}

}  // namespace
