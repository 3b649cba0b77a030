// "movra -play list.mp4" where list.mp4 is a list of files, a playlist or a
// streaming presentation naming seg.ts, a named pipe without a writer
// beside it (what another user may leave in a shared folder): FFmpeg opens
// no name the file holds, so the program shows its error box with the
// reason under its text (a test's program prints the box and ends with
// status 70) instead of waiting on the pipe for ever behind its "Opening
// the video file" window.
// test-labels: x11 ffmpeg
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/main/main_window_test_support.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class ProgramPlayListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-play-list");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
  }
  void TearDown() override { KillProgram(pid); }
  std::string home;
  pid_t pid = -1;
};

TEST_F(ProgramPlayListTest, AListNamingAPipeShowsItsReasonAndTheProgramEnds) {
  const struct {
    const char* name;
    const char* text;
    const char* reason;
  } lists[] = {
      {"list.mp4", "ffconcat version 1.0\nfile seg.ts\n", "It is a list of other files, which are not opened."},
      {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg.ts\n#EXT-X-ENDLIST\n",
       "It names another file (\"seg.ts\"), which is not opened."},
      {"list.mpd",
       "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
       "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\" "
       "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n<Period><AdaptationSet mimeType=\"video/mp2t\">"
       "<Representation id=\"1\" bandwidth=\"1000\"><BaseURL>seg.ts</BaseURL></Representation>"
       "</AdaptationSet></Period>\n</MPD>\n",
       "It is a list of other files, which are not opened."},
  };
  int n = 0;
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    const std::string folder = home + "/shared" + std::to_string(++n);
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(mkfifo((folder + "/seg.ts").c_str(), 0666), 0);
    const std::string path = folder + "/" + list.name;
    WriteFile(path, list.text);
    const std::string log = folder + ".log";
    pid = StartProgram({"-play", path}, log);
    ASSERT_GT(pid, 0);
    const int status = WaitProgramExit(pid, 90);
    const std::string said = ReadFile(log);
    EXPECT_EQ(status, 70) << said;
    EXPECT_NE(said.find(std::string("Could not open the video file.\n\n") + list.reason), std::string::npos) << said;
    KillProgram(pid);
  }
}

}  // namespace
