// The video index and the indexed reader against FFmpeg's tools: the index
// of a transport stream equals ffprobe's packet list, a stream starting at
// 95,000 s starts at 0, a program stream seeks to the picture ffmpeg decodes
// at that time.
// test-labels: ffmpeg
#include "codecs/audio/video_index.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "codecs/audio/ffmpeg_indexed_reader.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

using namespace movra_testing;

namespace {

class VideoIndexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { folder = new std::string(MakeTempFolder("movra-video-index")); }
  static void TearDownTestSuite() {
    RemoveTree(*folder);
    delete folder;
  }
  static std::string Make(const std::string& name, const std::string& arguments) {
    const std::string path = *folder + "/" + name;
    int status = 0;
    const std::string out = ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return path;
  }
  static std::string* folder;
  LProcessInterfaceVoid process;
};

std::string* VideoIndexTest::folder = nullptr;

// The planes of a 4:2:0 frame without their row padding.
std::string Planes(const LVideoFrame& frame) {
  const LImageBuffer& image = frame.GetImage();
  std::string out;
  const int w = image.GetWidth(), h = image.GetHeight();
  const uint8_t* planes[3] = {image.GetData(), image.GetPlaneUData(), image.GetPlaneVData()};
  for (int p = 0; p < 3; p++)
    for (int y = 0; y < (p ? (h + 1) / 2 : h); y++)
      out.append(reinterpret_cast<const char*>(planes[p]) + size_t(y) * image.GetPlaneStride(p),
                 size_t(p ? (w + 1) / 2 : w));
  return out;
}

TEST_F(VideoIndexTest, TransportStreamIndexIsFFprobesPacketList) {
  const std::string path = Make("a.ts", "-f lavfi -i testsrc=s=64x48:r=25:d=4 -c:v mpeg2video -g 12 -bf 0 -f mpegts");
  LVideoIndex index;
  VideoIndexRequest request{path.c_str(), &index};
  ASSERT_EQ(BuildVideoIndex(&process, &request), 0);
  std::istringstream probe(
      ReadCommand("ffprobe -v error -select_streams v -show_entries packet=dts,flags -of csv=p=0 '" + path + "'"));
  std::vector<std::pair<int64_t, bool>> packets;
  for (std::string line; std::getline(probe, line);)
    if (!line.empty()) packets.push_back({std::stoll(line), line.find('K') != std::string::npos});
  // Every packet, then the pictures presented after the last one was decoded.
  ASSERT_GE(index.entries.GetCount(), int64_t(packets.size()));
  ASSERT_LE(index.entries.GetCount(), int64_t(packets.size()) + 2);
  for (size_t i = 0; i < packets.size(); i++) {
    SCOPED_TRACE(i);
    // Times count from the stream's start.
    EXPECT_EQ(index.entries[int64_t(i)].time - index.entries[0].time, packets[i].first - packets[0].first);
    EXPECT_EQ(index.entries[int64_t(i)].keyFrame != 0, packets[i].second);
  }
  EXPECT_NEAR(double(index.durationMs), 4000.0, 80.0);
}

TEST_F(VideoIndexTest, LateStartRebasesToZero) {
  const std::string path = Make("late.ts",
                                "-f lavfi -i testsrc=s=64x48:r=25:d=3 -c:v mpeg2video -g 12 -bf 0 "
                                "-output_ts_offset 95000 -f mpegts");
  LVideoIndex index;
  VideoIndexRequest request{path.c_str(), &index};
  ASSERT_EQ(BuildVideoIndex(&process, &request), 0);
  ASSERT_GT(index.entries.GetCount(), 70);
  // 90 kHz: the first packet within a frame of 0.
  EXPECT_LE(std::llabs(index.entries[0].time), 3600);
  EXPECT_NEAR(double(index.durationMs), 3000.0, 80.0);
}

// Program streams index the packets that carry a byte position; a seek to
// an indexed time decodes to the picture presented there.
TEST_F(VideoIndexTest, ProgramStreamSeeksToThePictureFFmpegDecodes) {
  const std::string path = Make("p.mpg", "-f lavfi -i testsrc=s=64x48:r=25:d=6 -c:v mpeg2video -g 12 -bf 0");
  LVideoIndex index;
  VideoIndexRequest request{path.c_str(), &index};
  ASSERT_EQ(BuildVideoIndex(&process, &request), 0);
  LVideoSourcePtr source;
  CreateIndexedVideoSource(source, path.c_str(), index);
  ASSERT_FALSE(source.IsNull());
  EXPECT_EQ(source.GetDuration(), index.durationMs);
  EXPECT_NEAR(double(index.durationMs), 6000.0, 250.0);
  ASSERT_GT(index.entries.GetCount(), 20);
  for (int64_t entry : {int64_t(20), int64_t(8), int64_t(1)}) {
    const int ms = int(index.entries[entry].time / 90);
    SCOPED_TRACE(ms);
    const std::string reference = ReadCommand("ffmpeg -nostdin -v error -ss " + std::to_string(ms / 1000.0) + " -i '" +
                                              path + "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
    ASSERT_EQ(reference.size(), 64u * 48u * 3u / 2u);
    ASSERT_TRUE(source.Seek(ms));
    LVideoFrame frame;
    ASSERT_TRUE(source.ReadFrame(&process, frame, kVideoWaitForever));
    EXPECT_EQ(frame.GetTime(), ms);
    EXPECT_TRUE(Planes(frame) == reference);
    // The same time again: the same picture, no decoding.
    ASSERT_TRUE(source.Seek(ms));
    LVideoFrame again;
    ASSERT_TRUE(source.ReadFrame(&process, again, kVideoWaitForever));
    EXPECT_EQ(again.GetTime(), ms);
  }
}

TEST_F(VideoIndexTest, FailuresAndTheEmptyIndex) {
  LVideoIndex index;
  VideoIndexRequest missing{"/nonexistent/x.ts", &index};
  EXPECT_EQ(BuildVideoIndex(&process, &missing), 2);
  const std::string sound = Make("s.wav", "-f lavfi -i sine=d=0.5");
  VideoIndexRequest noVideo{sound.c_str(), &index};
  EXPECT_EQ(BuildVideoIndex(&process, &noVideo), 2);
  LVideoSourcePtr source;
  CreateIndexedVideoSource(source, sound.c_str(), index);
  EXPECT_TRUE(source.IsNull());
  EXPECT_TRUE(IsVideoFileExtension(".MTS"));
  EXPECT_FALSE(IsVideoFileExtension(".jpg"));
  EXPECT_TRUE(IsExcludedInputExtension(".PDF"));
  EXPECT_TRUE(IsRecordedVideoExtension(".webm"));
  EXPECT_FALSE(IsRecordedVideoExtension(".mts"));
}

}  // namespace
