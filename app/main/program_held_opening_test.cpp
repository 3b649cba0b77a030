// "movra -play movie.mp4" of a file on a slow medium (a FUSE mount serving
// it at 2 KB/s, core/testing/slow_medium_mount.h): its opening reads the
// movie's index for minutes behind the "Opening the video file" window.
// Nothing waits for it: a later start's "-exit" and a termination signal end
// the program within seconds, and the window's Cancel button closes it at
// once, leaving the program usable (a later "-exit" is carried out).
// test-labels: x11 ffmpeg
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/main/main_window_test_support.h"
#include "core/testing/slow_medium_mount.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

const char* const kOpeningTitle = "Opening the video file to display...";
// What "ends at once" allows: the program's own end, slow under the
// sanitizers, with room to spare; the opening would hold it for minutes.
constexpr double kEndLimit = 20;

class ProgramHeldOpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-held-opening");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    const std::string movie = home + "/movie.mp4";
    std::string made;
    ASSERT_TRUE(MakeSlowToOpenMovie(movie, &made)) << made;
    std::string why;
    ASSERT_TRUE(medium.Mount(movie, home + "/stick", 2000, &why)) << why;
  }
  void TearDown() override {
    KillProgram(pid);
    medium.Unmount();
  }

  // Starts "movra -play" of the file on the medium and waits until its
  // opening window is up and the opening reads the medium.
  void StartHeldOpening() {
    log = home + "/movra.log";
    pid = StartProgram({"-play", medium.GetPath()}, log);
    ASSERT_GT(pid, 0);
    // (The opening window is the active one, a dialog window: the toolkit
    // keeps a hidden window of the same name.)
    const auto trim = [](std::string text) {
      text.erase(text.find_last_not_of("\n ") + 1);
      return text;
    };
    const auto isOpeningWindow = [&] {
      window = trim(ReadCommand("xdotool getactivewindow 2>/dev/null"));
      return !window.empty() && trim(ReadCommand("xdotool getwindowname " + window)) == kOpeningTitle &&
             trim(ReadCommand("xdotool getwindowpid " + window)) == std::to_string(pid) &&
             ReadCommand("xprop -id " + window + " _NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG") !=
                 std::string::npos;
    };
    ASSERT_TRUE(WaitFor(120, isOpeningWindow)) << "no opening window\n" << ReadFile(log);
    ASSERT_TRUE(medium.WaitForRead(60)) << "the opening did not read the medium";
  }

  // Whether the opening window is on screen.
  bool IsWindowShown() const {
    return ReadCommand("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") != std::string::npos;
  }

  std::string home, log, window;
  LSlowMediumMount medium;
  pid_t pid = -1;
};

TEST_F(ProgramHeldOpeningTest, ALaterStartsExitEndsTheProgramAtOnce) {
  StartHeldOpening();
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  EXPECT_EQ(WaitProgramExit(pid, kEndLimit), 0) << ReadFile(log);
}

TEST_F(ProgramHeldOpeningTest, ATerminationSignalEndsTheProgramAtOnce) {
  StartHeldOpening();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitProgramExit(pid, kEndLimit), 0) << ReadFile(log);
}

TEST_F(ProgramHeldOpeningTest, CancelClosesTheOpeningWindowAtOnceAndTheProgramGoesOn) {
  StartHeldOpening();
  // The window's Cancel button, at its lower right, once the window
  // manager has placed the window.
  std::string geometry, last;
  int steady = 0;
  ASSERT_TRUE(WaitFor(30, [&] {
    geometry = ReadCommand("xdotool getwindowgeometry --shell " + window);
    steady = geometry == last ? steady + 1 : 0;
    last = geometry;
    return steady >= 5;
  }));
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_EQ(sscanf(strstr(geometry.c_str(), "X="), "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x, &y, &width, &height), 4)
      << geometry;
  ReadCommand("xdotool mousemove " + std::to_string(x + width - 64) + " " + std::to_string(y + height - 45) +
              " click 1 2>&1");
  // It goes within seconds, with no box after it (a box ends this
  // program with status 70).
  EXPECT_TRUE(WaitFor(10, [&] { return !IsWindowShown(); })) << "the opening window stayed\n" << ReadFile(log);
  usleep(1000000);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << ReadFile(log);
  // The program still answers: a later start's "-exit" ends it.
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  EXPECT_EQ(WaitProgramExit(pid, kEndLimit), 0) << ReadFile(log);
}

}  // namespace
