// The media information of files made with FFmpeg's command-line tool: the
// codec codes of the file information, the error flag of a file without
// video, and the packets of the best video stream.
// test-labels: ffmpeg
#include "codecs/audio/ffmpeg_media_info.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

// Gives each test a folder of its own, removed with its files afterwards. Make fills it by running
// the ffmpeg tool, which the machine must have.
class FFmpegMediaInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { m_folder = MakeTempFolder("movra-media-info"); }
  void TearDown() override { RemoveTree(m_folder); }
  std::string Make(const std::string& name, const std::string& arguments) {
    const std::string path = m_folder + "/" + name;
    int status = 0;
    // 2>&1 puts the tool's error text into out, so a failed command shows its reason in the test's
    // message.
    const std::string out = ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return path;
  }
  std::string m_folder;
};

TEST_F(FFmpegMediaInfoTest, CodecCodesSizeRateAndDuration) {
  const struct {
    const char* name;
    const char* codec;
    int code;
  } cases[] = {
      {"h264.mp4", "libx264 -pix_fmt yuv420p", 1}, {"part2.avi", "mpeg4", 11}, {"theora.ogv", "libtheora", 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Make(c.name, std::string("-f lavfi -i testsrc=s=176x144:r=25:d=2 -c:v ") + c.codec);
    LFFMPEGMediaInfo info(path.c_str());
    EXPECT_FALSE(info.HasError());
    EXPECT_EQ(info.GetVideoCodecCode(), c.code);
    int width = 0, height = 0;
    // Starts at 0:0, so the 1:1 checked below must have been written by GetVideoSize.
    LRational aspect{0, 0};
    info.GetVideoSize(&width, &height, &aspect);
    EXPECT_EQ(width, 176);
    EXPECT_EQ(height, 144);
    EXPECT_EQ(aspect.numerator, 1);
    EXPECT_EQ(aspect.denominator, 1);
    EXPECT_NEAR(info.GetFrameRate(), 25.0, 0.01);
    // Two seconds were asked for; 80 ms allow for two pictures of 40 ms at 25 per second.
    EXPECT_NEAR(double(info.GetDurationMs()), 2000.0, 80.0);
    EXPECT_EQ(info.GetRotation(), 0);
    EXPECT_EQ(info.GetBestAudioStream(), -1);
  }
}

TEST_F(FFmpegMediaInfoTest, SoundOnlyAndMissingFilesSetTheErrorFlag) {
  const std::string sound = Make("a.m4a", "-f lavfi -i sine=d=1 -c:a aac");
  LFFMPEGMediaInfo info(sound.c_str());
  EXPECT_TRUE(info.HasError());
  LFFMPEGPacketInfo packet;
  // The file has no video, so the default stream index stays -1 and ReadPacket returns false.
  EXPECT_FALSE(info.ReadPacket(&packet));
  LFFMPEGMediaInfo missing((m_folder + "/none.mp4").c_str());
  EXPECT_TRUE(missing.HasError());
  EXPECT_EQ(missing.GetVideoCodecCode(), 0);
  EXPECT_EQ(missing.GetDurationMs(), 0);
  // Compared exactly, because this is the constant returned without a format context, not a
  // computed rate.
  EXPECT_EQ(missing.GetFrameRate(), 30.0);
}

TEST_F(FFmpegMediaInfoTest, PacketsOfTheBestVideoStreamOnly) {
  // Two video streams and a sound stream: only the best video stream's
  // packets come out.
  const std::string path =
      Make("two.mkv",
           "-f lavfi -i testsrc=s=64x48:r=10:d=1 -f lavfi -i testsrc=s=320x240:r=10:d=1 -f lavfi -i sine=d=1 -map 0 "
           "-map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -g 5 -c:a aac");
  LFFMPEGMediaInfo info(path.c_str());
  ASSERT_FALSE(info.HasError());
  const int best = info.GetBestVideoStream();
  // The order of the -map options puts the two video streams first, so the sound is stream 2.
  ASSERT_TRUE(best == 0 || best == 1);
  EXPECT_EQ(info.GetBestAudioStream(), 2);
  // ffprobe lists the packets of the same stream independently; the lines built below copy its
  // layout, N/A for a missing time included.
  const std::string probe = ReadCommand("ffprobe -v error -select_streams " + std::to_string(best) +
                                        " -show_entries packet=pts,dts,size,flags -of csv=p=0 '" + path + "'");
  std::string ours;
  LFFMPEGPacketInfo packet;
  int keys = 0;
  while (info.ReadPacket(&packet)) {
    const auto time = [](int64_t t) { return t == AV_NOPTS_VALUE ? std::string("N/A") : std::to_string(t); };
    ours += time(packet.pts) + "," + time(packet.dts) + "," + std::to_string(packet.size) + "," +
            ((packet.flags & 1) ? "K_" : "__") + "\n";
    keys += packet.flags & 1;
    EXPECT_EQ(packet.timeBaseDen, 1000);
  }
  EXPECT_EQ(ours, probe);
  // Ten pictures with a key frame every five: the first and the sixth.
  EXPECT_EQ(keys, 2);
  // The loop has read to the end of the file, so this also checks that a seek makes reading
  // possible again, from a key frame.
  EXPECT_TRUE(info.Seek(0));
  ASSERT_TRUE(info.ReadPacket(&packet));
  EXPECT_EQ(packet.flags & 1, 1);
}

}  // namespace
