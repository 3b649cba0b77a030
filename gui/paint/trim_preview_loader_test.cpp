// The trim dialog's frame preview loads its frames off the main thread from
// a movie made by FFmpeg's command-line tool (one red, one blue and one green
// second) and shows the one last asked for; a transport and a program
// stream show, through their video index, the picture at the time asked
// for.
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/audio/video_index.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "gui/paint/trim_controls.h"
#include "gui/paint/trim_test_support.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_trim_testing;

namespace {

// A window with a frame preview of 320 by 240 on the screen.
class TrimPreviewLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(400, 300));
    ASSERT_NE(LCreatePaintControlView(&window, 7, 0, 0, 320, 240), nullptr);
    ASSERT_TRUE(preview.Create(&window, 7));
    ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  }
  void TearDown() override {
    preview.Destroy();
    window.Destroy();
  }
  LWindow window;
  TrimFramePreviewControl preview;
};

TEST_F(TrimPreviewLoader, ShowsTheFrameLastAskedFor) {
  const std::string movie = MakeTempFolder("movra-trim-preview") + "/colours.mp4";
  int status = 0;
  const std::string out = ReadCommand(
      "ffmpeg -v error -f lavfi -i color=red:s=160x120:r=30:d=1 -f lavfi -i color=blue:s=160x120:r=30:d=1 "
      "-f lavfi -i color=green:s=160x120:r=30:d=1 -filter_complex '[0][1][2]concat=n=3' -c:v libx264 -g 10 "
      "-pix_fmt yuv420p -y '" +
          movie + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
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
}

// Through the index, the picture at each time asked for (see
// trim_test_support.h for the movies).
TEST_F(TrimPreviewLoader, IndexedKindsShowThePictureAtTheTimeAskedFor) {
  const std::string folder = MakeTempFolder("movra-trim-indexed");
  for (const auto& kind : kIndexedKinds) {
    SCOPED_TRACE(kind.name);
    const std::string movie = folder + "/" + kind.name;
    ASSERT_EQ(MakeColourSeconds(movie, kind), "");
    LVideoIndex index;
    VideoIndexRequest request;
    request.path = movie.c_str();
    request.index = &index;
    LProcessInterfaceVoid job;
    ASSERT_EQ(BuildVideoIndex(&job, &request), 0);
    preview.SetFile(movie.c_str(), &index);
    index.Reset();  // the loader keeps its own copy
    // In the middle of the group of pictures, at the first and the last
    // picture of a colour, and near the start.
    for (const int64_t ms : {1500, 2960, 1000, 3500, 500, 2000}) {
      const int before = preview.GetLoadedCount();
      preview.ShowFrameAt(ms);
      ASSERT_TRUE(LTestRunUntil([&] { return preview.GetLoadedCount() > before; }, 30000)) << ms;
      EXPECT_EQ(MiddleColour(preview.GetFrame()), ColourAt(ms)) << "at " << ms << " ms";
    }
  }
  RemoveTree(folder);
}

}  // namespace
