// The trim dialog's frame preview loads its frames off the main thread from
// a movie made by FFmpeg's command-line tool (one red, one blue and one green
// second) and shows the one last asked for.
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/testing/test_support.h"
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

}  // namespace
