// The timeline's view logic (conversions, zoom, pan, following, ticks) and
// its painting on an offscreen window.
#include "gui/paint/video_position_control.h"

#include <gtest/gtest.h>

#include <QImage>

#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

namespace {

struct Counter : LVideoPositionControlNotify {
  void OnPositionControlChanged(int id) override { changed += id; }
  void OnViewScrolled(int id) override { scrolled += id; }
  void OnPositionChanged(int id) override { moved += id; }
  int changed = 0, scrolled = 0, moved = 0;
};

// A control of usable width w over a length, showing all of it.
void Prepare(LVideoPositionControl& c, int w, int64_t length) {
  c.SetUsableWidth(w);
  c.SetLength(length);
  c.SetView(0, length);
}

}  // namespace

TEST(VideoPositionControl, ConversionsRoundHalvesAwayFromZero) {
  LVideoPositionControl c;
  Prepare(c, 1000, 10000);
  EXPECT_EQ(c.TimeToX(5000), 500);
  EXPECT_EQ(c.TimeToX(15), 2);    // 1.5 -> 2
  EXPECT_EQ(c.TimeToX(-15), -2);  // -1.5 -> -2
  EXPECT_EQ(c.XToTime(3), 30);
  c.SetUsableWidth(0);
  EXPECT_EQ(c.XToTime(300), 0);
}

TEST(VideoPositionControl, ZoomStopsAtANineMillisecondSpan) {
  LVideoPositionControl c;
  Counter counter;
  c.SetNotify(&counter, 1);
  Prepare(c, 999, 100000);
  int steps = 0;
  int64_t anchor = c.XToTime(500);
  while (steps < 100) {
    const int64_t before = c.GetViewSpan();
    c.Zoom(500, 2.0);
    if (c.GetViewSpan() == before) break;
    ++steps;
    anchor = c.XToTime(500);
  }
  EXPECT_EQ(c.GetViewSpan(), 9);
  EXPECT_EQ(c.GetViewEnd() - c.GetViewStart(), 9);
  EXPECT_LE(c.GetViewStart(), anchor);
  EXPECT_GE(c.GetViewEnd(), anchor);
  EXPECT_EQ(counter.changed, steps);
  // Zooming out again widens around the pointer.
  c.Zoom(500, 0.5);
  EXPECT_GT(c.GetViewSpan(), 9);
}

TEST(VideoPositionControl, MinorTicksCloserThanSixPixelsDisappear) {
  LVideoPositionControl c;
  // 1999 ms over 999 pixels: minor steps of 10 ms are 5 pixels apart.
  Prepare(c, 999, 1999);
  bool minor = false;
  for (const auto& t : c.ListTicks()) minor |= !t.major;
  EXPECT_FALSE(minor);
  EXPECT_EQ(c.ListTicks().size(), 20u);  // 0, 100, ... 1900
  // Over 1250 pixels they are 6.25 pixels apart and shown.
  c.SetUsableWidth(1250);
  size_t minors = 0;
  for (const auto& t : c.ListTicks()) minors += !t.major;
  EXPECT_EQ(minors, 180u);
  EXPECT_EQ(LTimelineStepsForSpan(19).major, 1);
  EXPECT_EQ(LTimelineStepsForSpan(20000).major, 10000);
  EXPECT_EQ(LTimelineStepsForSpan(200000000).minor, 43200000);
}

TEST(VideoPositionControl, LengthPanAndFollowing) {
  LVideoPositionControl c;
  Counter counter;
  c.SetNotify(&counter, 1);
  Prepare(c, 1000, 60000);
  c.SetView(10000, 20000);
  // A shorter length pulls the view back.
  c.SetLength(15000);
  EXPECT_EQ(c.GetViewStart(), 10000);
  EXPECT_EQ(c.GetViewEnd(), 15000);
  c.SetLength(60000);
  c.SetView(10000, 20000);
  c.Pan(-240);  // two spans left: snaps to 0
  EXPECT_EQ(c.GetViewStart(), 0);
  EXPECT_EQ(c.GetViewEnd(), 10000);
  c.Pan(120 * 20);
  EXPECT_EQ(c.GetViewEnd(), 60000);
  EXPECT_EQ(c.GetViewStart(), 50000);
  // Following: playback past the right edge keeps the playhead there; a
  // seek before the start puts it at the left edge.
  c.SetView(0, 10000);
  c.SetPosition(12000, true, true);
  EXPECT_EQ(c.GetViewEnd(), 12000);
  EXPECT_EQ(c.TimeToX(c.GetPosition()), 1000);
  c.SetPosition(500, true, true);
  EXPECT_EQ(c.GetViewStart(), 500);
  EXPECT_EQ(counter.scrolled, 2);
  // Without following a page forward.
  c.SetFollowPosition(false);
  c.SetView(0, 10000);
  c.SetPosition(12000, true, false);
  EXPECT_EQ(c.GetViewEnd(), 22000);
  c.SetPosition(70000, false, false);
  EXPECT_EQ(c.GetPosition(), 60000);
}

TEST(VideoPositionControl, PaintsThePlayheadAndSeeksOnAClick) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(600, 100));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  ASSERT_NE(LCreatePaintControlView(&window, 800, 0, 0, 501, 40), nullptr);
  LVideoPositionControl c;
  Counter counter;
  ASSERT_TRUE(c.Create(&window, 800));
  c.SetNotify(&counter, 3);
  EXPECT_EQ(c.GetUsableWidth(), 500);
  c.SetLength(10000);
  c.SetView(0, 10000);
  c.SetPosition(2500, false, false);
  c.UpdateNow();
  const QImage shot = c.GetView()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(QColor(shot.pixel(125, 5)), QColor(237, 59, 31));
  EXPECT_NE(QColor(shot.pixel(200, 5)), QColor(237, 59, 31));
  c.OnLButtonDown(400, 20);
  EXPECT_EQ(c.GetPosition(), 8000);
  EXPECT_EQ(counter.moved, 3);
  c.OnLButtonUp(400, 20);
  window.Destroy();
}
