// The trim dialog on files of the indexed kinds (a transport stream and a
// program stream made by FFmpeg's command-line tool, one long group of
// pictures with B pictures, red, green, blue and white for a second each,
// grainy so that each picture starts a packet of its own):
// the file is indexed first, and the frame view shows at each marker the
// picture presented at the marker's time.
// test-labels: ffmpeg
#include "app/library/trim_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

namespace {

std::string MiddleColour(const LImageBuffer& image) {
  if (!image.IsValid() || image.GetFormat().GetPixelFormat() != kLPixelFormatBGRA32) return "";
  const uint8_t* p = image.GetData() + uint64_t(image.GetHeight() / 2) * image.GetStride() + image.GetWidth() / 2 * 4;
  const int b = p[0], g = p[1], r = p[2];
  if (r > 200 && g > 200 && b > 200) return "white";
  if (r > 200 && g < 60 && b < 60) return "red";
  if (g > 200 && r < 60 && b < 60) return "green";
  if (b > 200 && r < 60 && g < 60) return "blue";
  return "other";
}

// The colour presented at ms: a second each.
const char* ColourAt(int64_t ms) {
  static const char* const kColours[] = {"red", "green", "blue", "white"};
  return kColours[ms / 1000 > 3 ? 3 : ms / 1000];
}

TEST(TrimDialogIndexed, TheFrameViewShowsThePictureAtEachMarker) {
  LTestApp();
  const std::string home = MakeFreshHome("movra-trim-dialog-home");
  ASSERT_FALSE(home.empty());
  std::vector<std::string> boxes;
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    boxes.push_back(info.messageText);
    return 1;
  });
  const struct {
    const char* name;
    const char* codec;
  } kinds[] = {{"clip.m2ts", "-c:v libx264 -pix_fmt yuv420p -bf 2 -f mpegts"},
               {"clip.mpg", "-c:v mpeg2video -q:v 4 -bf 2 -f mpeg"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string movie = home + "/" + kind.name;
    int status = 0;
    const std::string out = ReadCommand(
        "ffmpeg -nostdin -v error -f lavfi -i color=red:s=320x240:r=25:d=1 -f lavfi -i color=lime:s=320x240:r=25:d=1 "
        "-f lavfi -i color=blue:s=320x240:r=25:d=1 -f lavfi -i color=white:s=320x240:r=25:d=1 "
        "-filter_complex '[0][1][2][3]concat=n=4,noise=alls=12:allf=t' -g 100 " +
            std::string(kind.codec) + " -y '" + movie + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;

    TrimDialog dialog(movie.c_str());
    ASSERT_TRUE(dialog.WasIndexed());
    EXPECT_NEAR(double(dialog.GetDuration()), 4000, 80);
    ASSERT_TRUE(dialog.CreateResizableWindow(1100, 700));
    ASSERT_TRUE(dialog.ShowModeless(nullptr, 2, true));
    TrimTimelineControl& timeline = dialog.GetTimeline();
    ASSERT_TRUE(LTestRunUntil([&] { return timeline.GetWidth() > 100; }, 30000));
    const int w = timeline.GetWidth();
    TrimFramePreviewControl& view = dialog.GetFrameView();
    // The frame the view shows after a command (once its loader delivered).
    const auto after = [&](uint32_t command) {
      const int before = view.GetLoadedCount();
      dialog.OnCommand(command, 0);
      EXPECT_TRUE(LTestRunUntil([&] { return view.GetLoadedCount() > before; }, 30000));
      return MiddleColour(view.GetFrame());
    };
    const auto at = [&](int64_t ms) { timeline.position = int(int64_t(w) * ms / timeline.duration); };

    // Markers in the middle of the group of pictures, far from its key
    // picture, and at the last picture of a colour (the frame is taken
    // first, then the marker it moved).
    at(1500);
    std::string shown = after(kTrimStartButton);
    EXPECT_EQ(shown, ColourAt(dialog.GetTrimStart())) << dialog.GetTrimStart();
    EXPECT_EQ(shown, "green");
    at(2980);
    shown = after(kTrimEndButton);
    EXPECT_EQ(shown, ColourAt(dialog.GetTrimEnd())) << dialog.GetTrimEnd();
    EXPECT_EQ(shown, "blue");
    // Go to start and Go to end show the markers' pictures.
    timeline.position = w - 1;
    EXPECT_EQ(after(kTrimGoStart), "green");
    EXPECT_EQ(after(kTrimGoEnd), "blue");
    // The end moved into the last second shows its picture; the start
    // keeps its own.
    at(3600);
    EXPECT_EQ(after(kTrimEndButton), "white") << dialog.GetTrimEnd();
    EXPECT_EQ(after(kTrimGoStart), "green");
    dialog.Destroy();
  }
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  LMessageBoxSetTestHook({});
  RemoveTree(home);
}

}  // namespace
