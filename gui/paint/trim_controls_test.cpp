// The trim timeline's thumbnail slots, time mapping and mouse behaviour,
// and the frame preview's fitting.
#include "gui/paint/trim_controls.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/window/window_test_app.h"

namespace {

struct Message {
  int32_t id;
  intptr_t a, b;
  bool operator==(const Message&) const = default;
};

// A timeline of a given size that records its messages to the parent.
class Timeline : public TrimTimelineControl {
 public:
  std::vector<Message> messages;
  void Resize(int w, int h) { m_width = w, m_height = h; }
  void Notify(int32_t id, intptr_t a, intptr_t b) override { messages.push_back({id, a, b}); }
};

// A source that is never read: the timeline only needs one to react.
class IdleSource : public LVideoSourceBase {
 public:
  bool ReadFrame(LProcessInterface*, LVideoFrame&, uint32_t) override { return false; }
  bool Seek(int64_t) override { return false; }
};

}  // namespace

TEST(TrimTimeline, ThumbnailSlotsAndSmallControls) {
  struct Case {
    int w, h, fw, fh;
    TrimThumbnailLayout expected;
  } cases[] = {
      {700, 112, 1920, 1080, {21, 12, 34}},  // 16:9
      {700, 16, 1920, 1080, {0, 0, 0}},      // too low for a thumbnail: none, no division by zero
      {10, 112, 1, 100, {0, 0, 0}},          // a slot narrower than a pixel
      {700, 112, 1920, 0, {0, 0, 0}},        // no format
      {0, 112, 1920, 1080, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const TrimThumbnailLayout got = TrimComputeThumbnails(c.w, c.h, c.fw, c.fh);
    EXPECT_EQ(got.width, c.expected.width) << c.w << "x" << c.h;
    EXPECT_EQ(got.height, c.expected.height) << c.w << "x" << c.h;
    EXPECT_EQ(got.count, c.expected.count) << c.w << "x" << c.h;
  }

  Timeline timeline;
  timeline.SetVideo(nullptr, LImageFormat(kLPixelFormatBGRA32, 1920, 1080), 60000);
  timeline.BuildThumbnails(700, 112);
  ASSERT_EQ(timeline.thumbnails.size(), 34u);
  for (const auto& t : timeline.thumbnails) {
    EXPECT_EQ(t.GetFormat().GetWidth(), 21);
    EXPECT_EQ(t.GetFormat().GetHeight(), 12);
  }
  timeline.BuildThumbnails(700, 16);
  EXPECT_TRUE(timeline.thumbnails.empty());
}

TEST(TrimTimeline, TimesAreExactForShortVideosOnWideControlsAndTheMarkerKeepsItsTime) {
  // 1 s over 1500 pixels: the middle is 500 ms (whole milliseconds per
  // pixel would give 0 everywhere).
  EXPECT_EQ(TrimTimelineControl::TimeAt(1000, 1500, 750), 500);
  EXPECT_EQ(TrimTimelineControl::TimeAt(1000, 0, 750), 0);
  EXPECT_DOUBLE_EQ(TrimTimelineControl::PixelOf(1000, 1500, 500), 750);
  EXPECT_DOUBLE_EQ(TrimTimelineControl::PixelOf(0, 1500, 500), 0);

  Timeline timeline;
  timeline.SetVideo(nullptr, LImageFormat(kLPixelFormatBGRA32, 1920, 1080), 60000);
  timeline.BuildThumbnails(600, 112);
  timeline.position = 300;
  timeline.BuildThumbnails(900, 112);
  EXPECT_EQ(timeline.position, 450);
}

TEST(TrimTimeline, ClicksAndDrags) {
  LTestApp();  // the pointer's cursor changes over the handles
  IdleSource source;
  Timeline t;
  t.Resize(1000, 70);  // strip 0..50, band 50..70 (20 high), handles 10 wide
  t.SetVideo(&source, LImageFormat(kLPixelFormatBGRA32, 1920, 1080), 10000);
  t.start = 2000, t.end = 8000, t.position = 500;

  // Locked handles: a click on the start handle still moves the position.
  t.handlesLocked = true;
  t.OnLButtonDown(205, 60);
  EXPECT_FALSE(t.draggingStart);
  EXPECT_EQ(t.messages, (std::vector<Message>{{kTrimMessagePosition, 205, 1000}}));
  t.handlesLocked = false;
  t.messages.clear();

  // The start handle cannot pass the end one (the marker, now at 205, is
  // hit first where they overlap).
  t.OnLButtonDown(208, 60);
  ASSERT_TRUE(t.draggingStart);
  t.OnMouseMove(700, 60);
  t.OnMouseMove(850, 60);  // 8500 ms: past the end, refused
  EXPECT_EQ(t.start, 7000);
  t.OnLButtonUp(850, 60);
  EXPECT_FALSE(t.draggingStart);
  EXPECT_EQ(t.messages, (std::vector<Message>{{kTrimMessageStart, 700, 1000}}));
  t.messages.clear();

  // The marker clamps to the control.
  t.position = 500;
  t.OnLButtonDown(500, 5);
  ASSERT_TRUE(t.draggingPosition);
  t.OnMouseMove(-40, 5);
  t.OnMouseMove(1300, 5);
  t.OnLButtonUp(1300, 5);
  EXPECT_EQ(t.position, 1000);
  EXPECT_EQ(t.messages, (std::vector<Message>{{kTrimMessagePosition, 0, 1000}, {kTrimMessagePosition, 1000, 1000}}));
  t.messages.clear();

  // Hovering a handle without a drag.
  t.OnMouseMove(t.endHandleRect.left + 1, 60);
  EXPECT_EQ(t.messages, (std::vector<Message>{{kTrimMessageOverEnd, 0, 0}}));

  // Without a source nothing reacts.
  Timeline idle;
  idle.Resize(1000, 70);
  idle.OnLButtonDown(100, 10);
  EXPECT_TRUE(idle.messages.empty());
}

TEST(TrimPreview, FitsKeepingTheAspect) {
  struct Case {
    int cw, ch, fw, fh;
    bool drawn;
    int w, h;
  } cases[] = {{640, 480, 1920, 1080, true, 640, 360},
               {400, 400, 1080, 1920, true, 225, 400},
               {1, 100, 1920, 1080, false, 1, 0},
               {100, 100, 0, 1080, false, 0, 0}};
  for (const auto& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(TrimFitFrame(c.cw, c.ch, c.fw, c.fh, &w, &h), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
  }
}
