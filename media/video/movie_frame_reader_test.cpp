// Frames of a movie made by FFmpeg's command-line tool: one red second, one
// blue second, then one green second, read back at chosen times.
// test-labels: ffmpeg
#include "media/video/movie_frame_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

// The colour name of the image's middle pixel ("" when none fits).
std::string MiddleColour(const LImageBuffer& image) {
  // The offset counts four bytes per pixel, so the image must be B,G,R,A. At 160 x 120 it picks
  // row 60, column 80, which starts 320 bytes into that row.
  const uint8_t* p = image.GetData() + (image.GetHeight() / 2) * image.GetStride() + (image.GetWidth() / 2) * 4;
  const int b = p[0], g = p[1], r = p[2];
  // The limits leave room for losses in H.264 and the YUV conversion. Green gets a lower bound
  // because FFmpeg's colour "green" is 0,128,0, not full 255.
  if (r > 200 && g < 60 && b < 60) return "red";
  if (b > 200 && r < 60 && g < 60) return "blue";
  if (g > 100 && r < 60 && b < 60) return "green";
  return "";
}

class MovieFrameReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new std::string(MakeTempFolder("movra-movie-frames"));
    movie = new std::string(*folder + "/colours.mp4");
    // Three runs of 30 frames make 3 seconds, with colour changes at 1000 and 2000 ms. The -g 10
    // option puts key frames at most 10 frames apart, so many frames need earlier ones decoded
    // first.
    const std::string command =
        "ffmpeg -v error -f lavfi -i color=red:s=160x120:r=30:d=1 -f lavfi -i color=blue:s=160x120:r=30:d=1 "
        "-f lavfi -i color=green:s=160x120:r=30:d=1 -filter_complex '[0][1][2]concat=n=3' -c:v libx264 -g 10 "
        "-pix_fmt yuv420p -y '" +
        *movie + "' 2>&1";
    int status = 0;
    const std::string out = ReadCommand(command, &status);
    ASSERT_EQ(status, 0) << out;
  }
  static std::string* folder;
  static std::string* movie;
};

std::string* MovieFrameReaderTest::folder = nullptr;
std::string* MovieFrameReaderTest::movie = nullptr;

TEST_F(MovieFrameReaderTest, FramesAtTimesInAnyOrder) {
  LMovieFrameReader reader;
  ASSERT_TRUE(reader.Open(movie->c_str())) << reader.GetError();
  EXPECT_EQ(reader.GetWidth(), 160);
  EXPECT_EQ(reader.GetHeight(), 120);
  EXPECT_NEAR(double(reader.GetDurationMs()), 3000.0, 50.0);
  // Times jump back and forth on one open reader. At 999 ms the frame that began near 967 ms is
  // still showing, hence red; -40 and 9000 clamp to the first and last frames.
  const struct {
    int64_t ms;
    const char* colour;
  } cases[] = {{1500, "blue"}, {200, "red"}, {2500, "green"}, {999, "red"},   {1000, "blue"},
               {0, "red"},     {-40, "red"}, {9000, "green"}, {2100, "green"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    LImageBuffer frame;
    ASSERT_TRUE(reader.ReadFrameAt(c.ms, frame));
    EXPECT_EQ(frame.GetPixelFormat(), kLPixelFormatBGRA32);
    EXPECT_EQ(frame.GetWidth(), 160);
    EXPECT_EQ(MiddleColour(frame), c.colour);
  }
}

TEST_F(MovieFrameReaderTest, FilesWithoutVideoAreRefused) {
  // Three different refusals: bytes that are no movie, a real file holding only sound, and a path
  // that does not exist.
  const std::string text = *folder + "/notes.mp4";
  WriteFile(text, "not a movie at all");
  const std::string sound = *folder + "/tone.wav";
  int status = 0;
  ReadCommand("ffmpeg -v error -f lavfi -i sine=d=0.2 -y '" + sound + "' 2>&1", &status);
  ASSERT_EQ(status, 0);
  for (const std::string& path : {text, sound, *folder + "/missing.mp4"}) {
    SCOPED_TRACE(path);
    LMovieFrameReader reader;
    EXPECT_FALSE(reader.Open(path.c_str()));
    EXPECT_FALSE(reader.GetError().empty());
    LImageBuffer frame;
    EXPECT_FALSE(reader.ReadFrameAt(0, frame));
  }
}

}  // namespace
