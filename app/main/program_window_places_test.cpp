// Windows open where they were left, start after start: the main window
// after the program ended while it was minimised, and the player after it
// was closed. Each is opened and closed three times; its place on the
// screen stays the same.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

// The absolute place of a window's client area, as the X server has it.
std::pair<int, int> PlaceOf(const std::string& id) {
  const std::string info = ReadCommand("xwininfo -id " + id + " 2>&1");
  int x = -1, y = -1;
  const size_t ax = info.find("Absolute upper-left X:"), ay = info.find("Absolute upper-left Y:");
  if (ax != std::string::npos) x = atoi(info.c_str() + ax + 22);
  if (ay != std::string::npos) y = atoi(info.c_str() + ay + 22);
  return {x, y};
}

bool IsViewable(const std::string& id) {
  return ReadCommand("xwininfo -id " + id + " 2>&1").find("IsViewable") != std::string::npos;
}

class ProgramWindowPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-window-places");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
  }
  void TearDown() override { KillProgram(pid); }

  // The program's visible window titled title once the window manager
  // stopped moving it (empty when none came).
  std::string SteadyWindow(const std::string& title) {
    std::string id, last;
    int steady = 0;
    WaitFor(120, [&] {
      id = Trim(ReadCommand("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title +
                            "$' 2>/dev/null"));
      if (id.empty() || id.find('\n') != std::string::npos) return false;
      const std::string geometry = ReadCommand("xwininfo -id " + id + " 2>&1");
      steady = geometry == last ? steady + 1 : 0;
      last = geometry;
      if (steady < 5) usleep(100000);
      return steady >= 5;
    });
    return steady >= 5 ? id : "";
  }

  std::string home;
  pid_t pid = -1;
};

TEST_F(ProgramWindowPlacesTest, TheMainWindowOpensWhereItWasAfterQuittingWhileMinimised) {
  std::vector<std::pair<int, int>> places;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    pid = StartProgram({});
    const std::string id = SteadyWindow("Movra by KOV Software");
    ASSERT_FALSE(id.empty()) << "no main window";
    places.push_back(PlaceOf(id));
    if (run == 0) KeepScreenshot("window-places-main");
    ReadCommand("xdotool windowminimize --sync " + id + " 2>&1");
    ASSERT_TRUE(WaitFor(30, [&] { return !IsViewable(id); })) << "the window was not minimised";
    EXPECT_EQ(RunLaterStart("-exit"), 0);
    ASSERT_EQ(WaitProgramExit(pid, 60), 0);
  }
  EXPECT_EQ(places[1], places[0]);
  EXPECT_EQ(places[2], places[0]);
}

TEST_F(ProgramWindowPlacesTest, ThePlayerOpensWhereItWasClosed) {
  const std::string clip = home + "/clip.mp4";
  int status = 0;
  const std::string out = ReadCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=320x240:r=25:d=2 -f lavfi -i "
      "sine=f=440:sample_rate=48000:d=2 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
          clip + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  std::vector<std::pair<int, int>> places;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    pid = StartProgram({"-play", clip});
    const std::string id = SteadyWindow(clip);
    ASSERT_FALSE(id.empty()) << "no player window";
    places.push_back(PlaceOf(id));
    if (run == 0) KeepScreenshot("window-places-player");
    // Escape closes the player (a key the loaded server lost is typed again).
    ASSERT_TRUE(WaitFor(60, [&] {
      if (!IsViewable(id)) return true;
      ReadCommand("xdotool windowactivate --sync " + id + " key --clearmodifiers Escape 2>&1");
      return WaitFor(5, [&] { return !IsViewable(id); });
    })) << "the player did not close";
    kill(pid, SIGTERM);
    ASSERT_EQ(WaitProgramExit(pid, 60), 0);
  }
  EXPECT_EQ(places[1], places[0]);
  EXPECT_EQ(places[2], places[0]);
}

}  // namespace
