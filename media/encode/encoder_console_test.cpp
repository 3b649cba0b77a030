// What FFmpeg's encoders say while a recording is made and finished: only
// errors reach the terminal (standard error); the statistics libx264 and the
// AAC encoder give at their close go to the program log.
// test-labels: ffmpeg
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/recording_test_support.h"
#include "media/ffmpeg/ffmpeg_calls.h"

using namespace movra_testing;

namespace {

// Standard error goes to a file while it lives.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const std::string& path) {
    fflush(stderr);
    m_saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
  }
  ~CapturedStandardError() { Restore(); }
  void Restore() {
    if (m_saved < 0) return;
    fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
  }

 private:
  int m_saved = -1;
};

class EncoderConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = MakeTempFolder("encoder-console");
    ASSERT_FALSE(m_dir.empty());
    // The program log goes into the test's own folder.
    setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
  }
  void TearDown() override { RemoveTree(m_dir); }
  std::string m_dir;
};

TEST_F(EncoderConsoleTest, EncodersSayNothingOnTheTerminalButErrors) {
  const std::string errors = m_dir + "/stderr.txt";
  {
    CapturedStandardError captured(errors);
    // H.264 with AAC in the own MP4 writer, and in Matroska through the muxer.
    for (int format : {kLOutputFormatMP4, kLOutputFormatMKV}) {
      VideoOutputSettings settings;
      settings.SetFormat(format, "");
      settings.realTime = true;
      const std::string path = m_dir + "/quiet." + settings.GetExtension();
      LProcessInterfaceVoid job;
      LVideoFormat input(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0);
      LVideoSinkPtr video;
      LSoundSink sound;
      ASSERT_TRUE(BuildEncoderSinkChain(&job, input, 48000, 2, path.c_str(), video, sound, settings, true));
      EXPECT_EQ(FeedCardAndTone(video, sound, 1.0, [] { return std::string(); }), 30);
      video.SetEndTime(1000);
      EXPECT_TRUE(video->Close());
      video = LVideoSinkPtr(kVideoErrorCannotDeliver);
      sound.Reset();
      EXPECT_NE(ReadCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "'").find("h264"),
                std::string::npos);
    }
    // An error still reaches the terminal.
    auto log = reinterpret_cast<void (*)(void*, int, const char*, ...)>(
        LFFMPEGLibrary::FindSymbol(LFFMPEGLibrary::Get()->avutil, "av_log"));
    ASSERT_NE(log, nullptr);
    log(nullptr, AV_LOG_ERROR, "a broken %s\n", "stream");
    log(nullptr, AV_LOG_INFO, "a %s note\n", "statistics");
  }
  const std::string said = ReadFile(errors);
  EXPECT_EQ(said.find("libx264"), std::string::npos) << said;
  EXPECT_EQ(said.find("aac @"), std::string::npos) << said;
  EXPECT_NE(said.find("a broken stream"), std::string::npos) << said;
  EXPECT_EQ(said.find("a statistics note"), std::string::npos) << said;
  // The statistics are in the program log.
  const std::string logs = ReadCommand("cat '" + m_dir + "'/Movra/Logs/*");
  EXPECT_NE(logs.find("libx264"), std::string::npos) << logs;
  EXPECT_NE(logs.find("a statistics note"), std::string::npos) << logs;
}

}  // namespace
