// The trim dialog's frame preview loads its frames off the main thread from
// a movie made by FFmpeg's command-line tool (one red, one blue and one green
// second) and shows the one last asked for; program and transport streams
// with long groups of pictures show, through their video index, the picture
// at the time asked for.
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/audio/video_index.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "gui/paint/trim_controls.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

namespace {

std::string MiddleColour(const LImageBuffer& image) {
  if (!image.IsValid()) return "";
  const uint8_t* p = image.GetData() + (image.GetHeight() / 2) * image.GetStride() + (image.GetWidth() / 2) * 4;
  const int b = p[0], g = p[1], r = p[2];
  if (r > 200 && g < 60 && b < 60) return "red";
  if (b > 200 && r < 60 && g < 60) return "blue";
  if (g > 100 && r < 60 && b < 60) return "green";
  if (r > 200 && g > 200 && b > 200) return "white";
  return "";
}

TEST(TrimPreviewLoader, ShowsTheFrameLastAskedFor) {
  LTestApp();
  const std::string movie = MakeTempFolder("movra-trim-preview") + "/colours.mp4";
  int status = 0;
  const std::string out = ReadCommand(
      "ffmpeg -v error -f lavfi -i color=red:s=160x120:r=30:d=1 -f lavfi -i color=blue:s=160x120:r=30:d=1 "
      "-f lavfi -i color=green:s=160x120:r=30:d=1 -filter_complex '[0][1][2]concat=n=3' -c:v libx264 -g 10 "
      "-pix_fmt yuv420p -y '" +
          movie + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  ASSERT_NE(LCreatePaintControlView(&window, 7, 0, 0, 320, 240), nullptr);
  TrimFramePreviewControl preview;
  ASSERT_TRUE(preview.Create(&window, 7));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  preview.ShowFrameAt(0);  // no file yet: nothing
  preview.SetFile(movie.c_str());
  preview.ShowFrameAt(1500);
  ASSERT_TRUE(LTestRunUntil([&] { return preview.GetLoadedCount() >= 1; }));
  EXPECT_EQ(preview.GetFrame().GetWidth(), 160);
  EXPECT_EQ(MiddleColour(preview.GetFrame()), "blue");
  // A new position while the loader may still work: the last one is shown.
  preview.ShowFrameAt(200);
  preview.ShowFrameAt(2500);
  ASSERT_TRUE(LTestRunUntil([&] { return MiddleColour(preview.GetFrame()) == "green"; }));
  // The painted control shows it fitted: the middle of the control is green.
  const QImage shown = window.GetControlView(7)->grab().toImage();
  const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  EXPECT_GT(middle.green(), 100);
  EXPECT_LT(middle.red(), 60);

  // A preview that goes while its loader works leaves nothing behind.
  {
    ASSERT_NE(LCreatePaintControlView(&window, 8, 0, 0, 100, 80), nullptr);
    auto other = std::make_unique<TrimFramePreviewControl>();
    ASSERT_TRUE(other->Create(&window, 8));
    other->SetFile(movie.c_str());
    other->ShowFrameAt(1000);
    other.reset();
    LTestRunUntil([] { return false; }, 100);
  }
  preview.Destroy();
  window.Destroy();
}

// Red, green, blue and white for one second each at 25 pictures a second,
// in one group of pictures with B pictures: a reader that cannot place
// these files by time lands on the key picture (red) or on none. The
// pictures are grainy, so that each starts a packet of its own (with its
// byte position) in the program stream, as those of cameras and discs do.
TEST(TrimPreviewLoader, IndexedKindsShowThePictureAtTheTimeAskedFor) {
  LTestApp();
  const std::string folder = MakeTempFolder("movra-trim-indexed");
  const struct {
    const char* name;
    const char* codec;
  } kinds[] = {{"clip.mts", "-c:v libx264 -pix_fmt yuv420p -bf 2 -f mpegts"},
               {"clip.mpg", "-c:v mpeg2video -q:v 4 -bf 2 -f mpeg"}};
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  ASSERT_NE(LCreatePaintControlView(&window, 7, 0, 0, 320, 240), nullptr);
  TrimFramePreviewControl preview;
  ASSERT_TRUE(preview.Create(&window, 7));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string movie = folder + "/" + kind.name;
    int status = 0;
    const std::string out = ReadCommand(
        "ffmpeg -nostdin -v error -f lavfi -i color=red:s=320x240:r=25:d=1 -f lavfi -i color=lime:s=320x240:r=25:d=1 "
        "-f lavfi -i color=blue:s=320x240:r=25:d=1 -f lavfi -i color=white:s=320x240:r=25:d=1 "
        "-filter_complex '[0][1][2][3]concat=n=4,noise=alls=12:allf=t' -g 100 " +
            std::string(kind.codec) + " -y '" + movie + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    LVideoIndex index;
    VideoIndexRequest request;
    request.path = movie.c_str();
    request.index = &index;
    LProcessInterfaceVoid job;
    ASSERT_EQ(BuildVideoIndex(&job, &request), 0);
    preview.SetFile(movie.c_str(), &index);
    index.Reset();  // the loader keeps its own copy
    const struct {
      int64_t ms;
      const char* colour;
    } marks[] = {{1500, "green"}, {2960, "blue"}, {1000, "green"}, {3500, "white"}, {500, "red"}, {2000, "blue"}};
    for (const auto& mark : marks) {
      const int before = preview.GetLoadedCount();
      preview.ShowFrameAt(mark.ms);
      ASSERT_TRUE(LTestRunUntil([&] { return preview.GetLoadedCount() > before; }, 30000)) << mark.ms;
      EXPECT_EQ(MiddleColour(preview.GetFrame()), mark.colour) << "at " << mark.ms << " ms";
    }
  }
  preview.Destroy();
  window.Destroy();
  RemoveTree(folder);
}

}  // namespace
