// The trim dialog on files of the indexed kinds (a transport stream and a
// program stream of a second each of red, green, blue and white, see
// gui/paint/trim_test_support.h): the file is indexed first, and the frame
// view shows at each marker the picture presented at the marker's time.
// test-labels: ffmpeg
#include "app/library/trim_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "gui/paint/trim_test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_trim_testing;

namespace {

TEST(TrimDialogIndexed, TheFrameViewShowsThePictureAtEachMarker) {
  LTestApp();
  const std::string home = MakeFreshHome("movra-trim-dialog-home");
  ASSERT_FALSE(home.empty());
  std::vector<std::string> boxes;
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    boxes.push_back(info.messageText);
    return 1;
  });
  for (const auto& kind : kIndexedKinds) {
    SCOPED_TRACE(kind.name);
    const std::string movie = home + "/" + kind.name;
    ASSERT_EQ(MakeColourSeconds(movie, kind), "");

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
