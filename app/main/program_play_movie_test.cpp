// "movra -play" of movie files that state far more than they hold: 1 MiB
// of tracks whose time tables state 0x0FFFFFFF entries each, and the 3 KB
// file stating 84 million samples behind a junk box. The opening ends and
// the program shows why the file cannot be opened (a test's program prints
// its box and ends with status 70) well within a minute; the walk in front
// of the opening took minutes over the first, and libavformat gigabytes
// over the second.
// test-labels: x11 ffmpeg
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "app/main/main_window_test_support.h"
#include "core/testing/test_support.h"
#include "media/ffmpeg/movie_samples.h"
#include "media/ffmpeg/movie_samples_test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;
using namespace movie_samples_testing;

namespace {

class ProgramPlayMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-play-movie");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
  }
  void TearDown() override { KillProgram(pid); }

  std::string home;
  pid_t pid = -1;
};

TEST_F(ProgramPlayMovieTest, AMovieStatingFarMoreThanItHoldsIsRefusedAtOnce) {
  const std::string stated = Box("junk") + StatedMovie();
  const struct {
    const char* what;
    std::string data;
    std::string reason;  // "" when libavformat gives it
  } cases[] = {
      {"1 MiB of tracks stating huge time tables", ManyTracksOneTimeTableEach(1 << 20), ""},
      {"84 million samples behind a junk box", stated,
       "It states 84,000,000 samples, more than its " + LMovieSizeText(stated.size()) + " can hold."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string clip = home + "/clip" + std::to_string(++n) + ".mp4";
    WriteFile(clip, c.data);
    const std::string log = home + "/play" + std::to_string(n) + ".log";
    pid = StartProgram({"-play", clip}, log);
    ASSERT_GT(pid, 0);
    // A generous bound for a slow machine: the opening itself takes a
    // fraction of a second.
    const int status = WaitProgramExit(pid, 60);
    const std::string said = ReadFile(log);
    EXPECT_EQ(status, 70) << said;
    EXPECT_NE(said.find("Could not open the video file."), std::string::npos) << said;
    if (!c.reason.empty()) {
      EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
    KillProgram(pid);
  }
}

}  // namespace
