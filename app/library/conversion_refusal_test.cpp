// test-labels: ffmpeg
// A conversion of a recording FFmpeg's opening refuses says why in the job's
// error text (the text its box shows under "Video conversion failed"): a
// movie made by ffmpeg whose fragment states 84,000,000 samples it cannot
// hold, refused at once, and a list of files naming a named pipe without a
// writer, which is not opened. Each conversion runs in a child killed when
// it does not answer in time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "app/library/library_test_support.h"
#include "app/library/recording_tools.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/child_process.h"
#include "core/testing/test_support.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/movie_samples.h"

namespace {

class ConversionRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-conversion-refusal");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  std::string m_home;
};

TEST_F(ConversionRefusalTest, TheJobsErrorTellsWhyFFmpegRefusedTheRecording) {
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) GTEST_SKIP() << "no FFmpeg libraries";
  // One picture in a fragment, which is then made to state 84,000,000
  // samples of their default size.
  const std::string movie = m_home + "/stated.mp4";
  int status = -1;
  movra_testing::ReadCommand(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=16x16:r=25 -frames:v 1 "
      "-c:v mpeg4 -movflags frag_keyframe+empty_moov -f mp4 '" +
          movie + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  std::string data = movra_testing::ReadFile(movie);
  const size_t trun = data.find("trun");
  ASSERT_NE(trun, std::string::npos);
  const auto put = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) data[at + size_t(i)] = char(value >> (24 - 8 * i));
  };
  put(trun + 4, uint8_t(data[trun + 7]) & 0x05);
  put(trun + 8, 84000000);
  movra_testing::WriteFile(movie, data);
  const std::string folder = m_home + "/shared";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(mkfifo((folder + "/seg.ts").c_str(), 0666), 0);
  const std::string list = folder + "/list.mp4";
  movra_testing::WriteFile(list, "ffconcat version 1.0\nfile seg.ts\n");

  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {movie, "The recording cannot be read because it states 84,000,000 samples, more than its " +
                  LMovieSizeText(data.size()) + " can hold."},
      {list, "The recording cannot be read because it is a list of other files, which are not opened."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string output = m_home + "/converted" + std::to_string(++n) + ".mkv";
    EXPECT_EQ(movra_testing::AnswerInChild(60,
                                           [&] {
                                             movra_testing::JobRecorder job;
                                             const int result =
                                                 ConvertRecordingFile(job, c.path.c_str(), output.c_str());
                                             return std::to_string(result) + ": " + job.error;
                                           }),
              std::to_string(LProcessResultFailed) + ": " + c.error);
  }
}

}  // namespace
