// The program records a screen area at its own size: "movra -record" of a
// 700 x 400 region gives a 700 x 400 file (ffprobe), and a recorded window
// whose width is no multiple of 16 keeps its own colour to its last column
// (a decoded frame's pixels), with nothing of the desktop beside it.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/main/main_window_test_support.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

class ProgramCaptureAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-area");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    file = home + "/Videos/Movra/Untitled 1.mp4";
  }
  void TearDown() override {
    KillProgram(program);
    KillProgram(target);
  }

  // Records two seconds with the stored settings; false when no file came.
  bool RecordTwoSeconds() {
    program = StartProgram({"-record"});
    struct stat st;
    if (!WaitFor(60, [&] { return stat(file.c_str(), &st) == 0; })) return false;
    RecordFor(2.0);
    kill(program, SIGTERM);
    return WaitProgramExit(program, 60) == 0;
  }
  std::string Probe(const char* entries) {
    return Trim(ReadCommand(std::string("ffprobe -v error -select_streams v:0 -show_entries ") + entries +
                            " -of default=noprint_wrappers=1:nokey=1 '" + file + "'"));
  }

  std::string home, file;
  pid_t program = -1;
  pid_t target = -1;
};

TEST_F(ProgramCaptureAreaTest, ARegionIsRecordedAtItsOwnSize) {
  StoreRecordingPresets({{"ScreenCaptureLeft", "100"},
                         {"ScreenCaptureTop", "120"},
                         {"ScreenCaptureRight", "800"},
                         {"ScreenCaptureBottom", "520"}});
  ASSERT_TRUE(RecordTwoSeconds());
  EXPECT_EQ(Probe("stream=width,height"), "700\n400");
}

TEST_F(ProgramCaptureAreaTest, ARecordedWindowHasNoStripOfDesktop) {
  // A plain red window 692 pixels wide (a multiple of 4, not of 16).
  const std::string title = "movra-area-target-" + std::to_string(getpid());
  target = fork();
  if (target == 0) {
    execlp("python3", "python3", "-c",
           "import sys, tkinter as tk\n"
           "root = tk.Tk()\n"
           "root.title(sys.argv[1])\n"
           "root.geometry('692x400+260+240')\n"
           "root.configure(background='#ff0000')\n"
           "root.mainloop()\n",
           title.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string id;
  ASSERT_TRUE(WaitFor(60, [&] {
    id = Trim(ReadCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
    return !id.empty() && id.find('\n') == std::string::npos;
  })) << "no window to record";
  // Its size once the window manager has placed it.
  std::string geometry, last;
  ASSERT_TRUE(WaitFor(30, [&] {
    last = geometry;
    geometry = ReadCommand("xdotool getwindowgeometry --shell " + id);
    usleep(200000);
    return geometry == last && geometry.find("WIDTH=692") != std::string::npos;
  })) << geometry;
  StoreRecordingPresets({{"ScreenCaptureWindowID", std::to_string(strtoul(id.c_str(), nullptr, 10)).c_str()}});
  ASSERT_TRUE(RecordTwoSeconds());
  std::istringstream size(Probe("stream=width,height"));
  int width = 0, height = 0;
  size >> width >> height;
  EXPECT_EQ(width, 692);
  EXPECT_EQ(height, 400);
  // The last columns of a decoded frame are the window's red.
  const std::string png = home + "/frame.png";
  ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "1", "-i", file, "-frames:v", "1", png}), 0);
  QImage frame(QString::fromStdString(png));
  ASSERT_FALSE(frame.isNull());
  for (int x = frame.width() - 4; x < frame.width(); ++x) {
    for (int y : {10, frame.height() / 2, frame.height() - 10}) {
      const QRgb c = frame.pixel(x, y);
      EXPECT_TRUE(qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60)
          << "pixel " << x << "," << y << " of " << frame.width() << ": " << std::hex << c;
    }
  }
}

}  // namespace
