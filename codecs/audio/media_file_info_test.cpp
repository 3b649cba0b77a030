// The file information of files made with "ffmpeg -f lavfi"; without the
// FFmpeg libraries (MOVRA_FFMPEG_DIR naming an empty folder) in a child.
// test-labels: ffmpeg
#include "codecs/audio/media_file_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/testing/test_support.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

using namespace movra_testing;

namespace {

// Real files, made once for the suite by the ffmpeg program, are read through GetMediaFileInfo and
// the texts built from the record are compared whole; the text and codec name test fills its
// records by hand and needs no file. The case without libraries starts this same program again as
// a child, steered by environment variables. The folder exists only between the suite's set-up and
// tear-down, so Path may be called only from tests of the fixture.
std::string* g_folder = nullptr;
std::string Path(const std::string& name) { return *g_folder + "/" + name; }

void Make(const std::string& arguments) {
  int status = 0;
  const std::string out = ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " 2>&1", &status);
  // A failed assertion returns from Make alone, so the set-up still goes on to its next file.
  ASSERT_EQ(status, 0) << arguments << "\n" << out;
}

class MediaFileInfoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = new std::string(MakeTempFolder("movra-file-info"));
    Make("-f lavfi -i sine=f=440:sample_rate=22050:d=2 -ac 1 -c:a libmp3lame -b:a 64k '" + Path("mono.mp3") + "'");
    // The explicit maps keep both sine inputs; by default ffmpeg would pick a single sound stream.
    Make(
        "-f lavfi -i testsrc=s=320x240:r=30:d=1 -f lavfi -i sine=d=1 -f lavfi -i sine=d=1 -map 0 -map 1 -map 2 "
        "-c:v libx264 -pix_fmt yuv420p -c:a aac '" +
        Path("two.mp4") + "'");
  }
  static void TearDownTestSuite() {
    RemoveTree(*g_folder);
    delete g_folder;
  }
};

}  // namespace

TEST_F(MediaFileInfoTest, AOneChannelMP3) {
  MediaFileInfo info;
  ASSERT_TRUE(GetMediaFileInfo(info, Path("mono.mp3").c_str()));
  EXPECT_EQ(info.width, 0);
  std::string video, audio;
  FormatVideoInfo(info, video);
  EXPECT_EQ(video, "");
  FormatAudioInfo(info, audio);
  // The rate is shown in whole kHz: 22050 Hz gives 22.
  EXPECT_EQ(audio, " 1 channel(MP3), 22 kHz, 64 kbps");
}

TEST_F(MediaFileInfoTest, AVideoWithTwoSoundStreams) {
  MediaFileInfo info;
  ASSERT_TRUE(GetMediaFileInfo(info, Path("two.mp4").c_str()));
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  std::string video, audio;
  FormatVideoInfo(info, video);
  EXPECT_EQ(video, "H264, 30.00 FPS");
  FormatAudioInfo(info, audio);
  EXPECT_EQ(audio, " 2 streams");
}

TEST(MediaFileInfoTexts, CodecNamesAndTexts) {
  MediaFileInfo info;
  // The size must be set for any text to appear; code 23 then shows the fallback name.
  info.width = 640, info.height = 480, info.videoCodec = 23, info.frameRate = 30;
  std::string video;
  FormatVideoInfo(info, video);
  EXPECT_EQ(video, "Unknown, 30.00 FPS");
  std::string audio;
  FormatAudioInfo(MediaFileInfo(), audio);
  EXPECT_EQ(audio, " No audio stream");
  struct Case {
    int id;
    const char* name;
  } cases[] = {{AV_CODEC_ID_MP3, "MP3"},
               {AV_CODEC_ID_AAC, "AAC"},
               {AV_CODEC_ID_WMAV2, "WMA2"},
               {AV_CODEC_ID_WMAPRO, "WMA3"},
               {AV_CODEC_ID_PCM_F32LE, "PCM"},
               {AV_CODEC_ID_MP1, "MPEG"},
               {AV_CODEC_ID_AC3, "AC3"},
               {AV_CODEC_ID_VORBIS, "Vorbis"},
               {AV_CODEC_ID_OPUS, "Unknown"},
               {AV_CODEC_ID_S302M, "Unknown"},
               {AV_CODEC_ID_PCM_S16BE_PLANAR, "PCM"}};
  // S302M lies among FFmpeg's PCM ids, before PCM_S16BE_PLANAR, so one unbroken id range for PCM
  // would fail here.
  for (const Case& c : cases) EXPECT_STREQ(GetAudioCodecName(GetAudioCodecIndex(c.id)), c.name) << c.id;
}

// Run by the test below in a process of its own, where the libraries are
// looked for in an empty folder.
TEST(MediaFileInfoChild, NothingIsRead) {
  const char* path = getenv("MOVRA_FILE_INFO_CHILD");
  if (!path) GTEST_SKIP() << "runs only as the child of the test below";
  MediaFileInfo info;
  // A value left from before shows that the record is cleared even when nothing can be read.
  info.width = 5;
  EXPECT_FALSE(IsFFmpegComponentInstalled());
  EXPECT_TRUE(GetMediaFileInfo(info, path));
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.audioStreams, 0);
}

TEST_F(MediaFileInfoTest, WithoutTheLibrariesEverythingStaysEmpty) {
  const std::string empty = MakeTempFolder("movra-no-ffmpeg");
  int status = -1;
  // The path holds this process's own id because /proc/self would name whichever process resolves
  // it, such as a shell.
  const std::string out =
      ReadCommand("MOVRA_FFMPEG_DIR='" + empty + "' MOVRA_FILE_INFO_CHILD='" + Path("two.mp4") + "' /proc/" +
                      std::to_string(getpid()) + "/exe --gtest_filter=MediaFileInfoChild.* 2>&1",
                  &status);
  EXPECT_EQ(status, 0) << out;
  // A skipped test or a filter without a match also exits with 0; only this line proves that the
  // child's test ran.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  RemoveTree(empty);
}
