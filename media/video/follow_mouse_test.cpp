// The follow-mouse node over the screen source of the test X server: the
// rectangle rules for chosen pointer positions, and the grabbed rectangle
// moving after the pointer is moved with xdotool.
// test-labels: x11 realtime
#include "media/video/follow_mouse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/video/capture_moniker.h"
#include "media/video/screen_capture.h"
#include "media/video/screen_geometry.h"

namespace {

LVideoSourcePtr ScreenSource(const LRectangle& rect) {
  LStringLongTemplate<char> moniker;
  LFormatScreenCaptureMoniker(&moniker, rect, 1, 1, rect.GetWidth(), rect.GetHeight(), false, 30.0, false, false, false,
                              false, 0);
  return CreateScreenCaptureSourcePtr(moniker.GetText());
}

struct FollowMouseTest : ::testing::Test {
  void SetUp() override {
    display = LGetScreenRectInPixels(LGetCaptureScreen(1));
    ASSERT_EQ(display, LRectangle(0, 0, 1920, 1080)) << "the test server's screen";
  }
  // A node of the controller over a screen source of rect.
  LVideoSourceFollowMouse* Node(const LRectangle& rect) {
    controller.SetRect(rect);
    handle = controller.CreateNode(ScreenSource(rect), nullptr);
    return static_cast<LVideoSourceFollowMouse*>(handle.Get());
  }
  LRectangle display;
  LSimpleFollowMouseAndZoom controller;
  LVideoSourcePtr handle;
};

TEST_F(FollowMouseTest, ZoomCutsTheCentreOfTheTarget) {
  struct Case {
    int zoom;
    LRectangle want;
  } cases[] = {
      {100, LRectangle(0, 0, 1920, 1080)},
      {200, LRectangle(480, 270, 1440, 810)},
      {400, LRectangle(720, 405, 1200, 675)},
  };
  for (const Case& c : cases) {
    controller.SetZoom(c.zoom);
    LVideoSourceFollowMouse* node = Node(LRectangle(0, 0, 1920, 1080));
    EXPECT_EQ(node->ComputeRect(0, 0, nullptr), c.want) << c.zoom;
  }
}

TEST_F(FollowMouseTest, RectangleMovesOnlyNearItsEdgeAndStopsAtTheScreens) {
  controller.SetFollowMouse(1);
  LVideoSourceFollowMouse* node = Node(LRectangle(800, 400, 1120, 640));
  // Margin: 240 / 100 x 20 = 40 pixels.
  struct Step {
    int x, y;
    LRectangle want;
  } steps[] = {
      {960, 520, LRectangle(800, 400, 1120, 640)},      // the middle: no move
      {1075, 600, LRectangle(800, 400, 1120, 640)},     // still 45 pixels inside
      {1100, 520, LRectangle(820, 400, 1140, 640)},     // within 40 of the right edge
      {1100, 380, LRectangle(820, 340, 1140, 580)},     // above the top
      {1915, 1075, LRectangle(1600, 840, 1920, 1080)},  // the screen's corner
      {5, 5, LRectangle(0, 0, 320, 240)},
  };
  for (const Step& s : steps) EXPECT_EQ(node->ComputeRect(s.x, s.y, nullptr), s.want) << s.x << "," << s.y;
}

TEST_F(FollowMouseTest, FollowedWindowBecomesTheTarget) {
  LVideoSourceFollowMouse* node = Node(LRectangle(0, 0, 320, 240));
  const LRectangle window(100, 200, 740, 680);
  EXPECT_EQ(node->ComputeRect(0, 0, &window), window);
  // Gone or minimised (no rectangle): it stays where it was.
  EXPECT_EQ(node->ComputeRect(0, 0, nullptr), window);
  controller.CenterOn(960, 540);
  EXPECT_EQ(controller.GetRect(), LRectangle(640, 300, 1280, 780));
  handle.SetNull();
  EXPECT_FALSE(controller.HasNode());
}

TEST_F(FollowMouseTest, GrabbedRectangleFollowsThePointer) {
  ASSERT_EQ(movra_testing::RunProgram({"xdotool", "mousemove", "100", "100"}), 0);
  controller.SetFollowMouse(1);
  Node(LRectangle(0, 0, 320, 240));
  LScreenCaptureCG* screen = nullptr;
  // The source at the chain's end is the screen source.
  screen = static_cast<LScreenCaptureCG*>(static_cast<LVideoSourceFollowMouse*>(handle.Get())->GetUpstream().Get());
  LSyncClockBase clock;
  clock.Reset();
  ASSERT_TRUE(handle.Start(&clock));
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(handle.ReadFrame(&job, frame, 1000));
  EXPECT_EQ(screen->GetCaptureRect(), LRectangle(0, 0, 320, 240));
  ASSERT_EQ(movra_testing::RunProgram({"xdotool", "mousemove", "1000", "700"}), 0);
  ASSERT_TRUE(handle.ReadFrame(&job, frame, 1000));
  // Pushed right and down until the pointer is 40 pixels inside.
  EXPECT_EQ(screen->GetCaptureRect(), LRectangle(720, 500, 1040, 740));
  EXPECT_EQ(frame.GetImage().GetWidth(), 320);
}

// Where the pointer took the area outlives the node: a capture restarted
// just before following is turned off grabs from the given rectangle again,
// and the controller still tells where following had put it, until a new
// rectangle is given.
TEST_F(FollowMouseTest, TheFollowedRectangleOutlivesARestartedCapture) {
  ASSERT_EQ(movra_testing::RunProgram({"xdotool", "mousemove", "100", "100"}), 0);
  controller.SetFollowMouse(1);
  Node(LRectangle(0, 0, 320, 240));
  LRectangle followed;
  EXPECT_FALSE(controller.GetFollowedRect(followed)) << "nothing grabbed yet";
  LSyncClockBase clock;
  clock.Reset();
  ASSERT_TRUE(handle.Start(&clock));
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_EQ(movra_testing::RunProgram({"xdotool", "mousemove", "1000", "700"}), 0);
  ASSERT_TRUE(handle.ReadFrame(&job, frame, 1000));
  ASSERT_TRUE(controller.GetFollowedRect(followed));
  EXPECT_EQ(followed, LRectangle(720, 500, 1040, 740));
  EXPECT_TRUE(handle.Stop());

  // The restart, then following off before its first grab.
  handle = controller.CreateNode(ScreenSource(LRectangle(0, 0, 320, 240)), nullptr);
  controller.SetFollowMouse(0);
  LScreenCaptureCG* screen =
      static_cast<LScreenCaptureCG*>(static_cast<LVideoSourceFollowMouse*>(handle.Get())->GetUpstream().Get());
  clock.Reset();
  ASSERT_TRUE(handle.Start(&clock));
  ASSERT_TRUE(handle.ReadFrame(&job, frame, 1000));
  EXPECT_EQ(screen->GetCaptureRect(), LRectangle(0, 0, 320, 240)) << "the new node starts from the given rectangle";
  ASSERT_TRUE(controller.GetFollowedRect(followed));
  EXPECT_EQ(followed, LRectangle(720, 500, 1040, 740));

  // The followed place given back as the rectangle: the grab goes there and
  // the record is spent.
  controller.SetRect(followed);
  EXPECT_FALSE(controller.GetFollowedRect(followed));
  ASSERT_TRUE(handle.ReadFrame(&job, frame, 1000));
  EXPECT_EQ(screen->GetCaptureRect(), LRectangle(720, 500, 1040, 740));
}

// A node made before any rectangle was given to the controller (following
// off) grabs the source's own rectangle, not an empty one.
TEST_F(FollowMouseTest, WithoutARectangleTheSourcesOwnIsGrabbed) {
  handle = controller.CreateNode(ScreenSource(LRectangle(200, 200, 520, 440)), nullptr);
  auto* screen =
      static_cast<LScreenCaptureCG*>(static_cast<LVideoSourceFollowMouse*>(handle.Get())->GetUpstream().Get());
  LSyncClockBase clock;
  clock.Reset();
  ASSERT_TRUE(handle.Start(&clock));
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(handle.ReadFrame(&job, frame, 1000));
  EXPECT_EQ(screen->GetCaptureRect(), LRectangle(200, 200, 520, 440));
  EXPECT_EQ(frame.GetImage().GetWidth(), 320);
}

}  // namespace
