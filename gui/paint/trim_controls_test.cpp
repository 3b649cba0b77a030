// The trim timeline's thumbnail slots, time mapping, mouse behaviour and
// ruler labels as painted, and the frame preview's fitting.
#include "gui/paint/trim_controls.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/text/playback_time.h"
#include "gui/paint/gui_font.h"
#include "gui/window/window.h"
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

// The ruler's time labels as painted (white on the grey band, above the
// ticks): the times of the five major ticks in the playback-time form with
// milliseconds, the first from the left edge, the last up to the right
// edge, the others centred on their ticks, none running into another; a
// control too narrow for all five keeps the ends and leaves out the labels
// that would overlap.
TEST(TrimTimeline, RulerLabelsSitAtTheirTicksWithoutOverlapping) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(1100, 200));
  ASSERT_NE(LCreatePaintControlView(&window, 7, 0, 0, 1000, 98), nullptr);
  IdleSource source;
  Timeline timeline;
  ASSERT_TRUE(timeline.Create(&window, 7));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  const int64_t duration = 10000;
  timeline.SetVideo(&source, LImageFormat(kLPixelFormatBGRA32, 1920, 1080), duration);
  timeline.start = 0, timeline.end = duration, timeline.position = 0;
  const int h = 98, band = 2 * h / 7, strip = 5 * h / 7;
  const int gap = timeline.DluToPixelsX(1);
  ASSERT_GT(gap, 0);
  // The labels' font, as the timeline makes it.
  LGuiFont font;
  font.Create(nullptr, false, false, 400, timeline.DluToPixelsY(1));
  const QFontMetricsF metrics(font.GetQFont());
  const auto widthOf = [&](int64_t ms) {
    return int(std::ceil(metrics.horizontalAdvance(QString::fromStdString(FormatPlaybackTime(ms, true)))));
  };

  const struct {
    int width;
    std::vector<int> shown;  // the ticks whose labels are painted
  } cases[] = {{1000, {0, 1, 2, 3, 4}}, {3 * widthOf(0) + 6 * gap, {0, 2, 4}}, {2 * widthOf(0) + 3 * gap, {0, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    window.SetControlRect(7, 0, 0, c.width, h);
    ASSERT_TRUE(LTestRunUntil([&] { return timeline.GetWidth() == c.width; }));
    const QImage shot = window.GetControlView(7)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.width(), c.width);
    if (const char* folder = getenv("MOVRA_SCREENSHOT_DIR"))
      shot.save(QString::fromStdString(std::string(folder) + "/trim-ruler-" + std::to_string(c.width) + ".png"));
    const int w = c.width;

    // Where the control says it put them: at the ticks, in the time form.
    ASSERT_EQ(timeline.rulerLabels.size(), c.shown.size());
    for (size_t k = 0; k < c.shown.size(); ++k) {
      const int i = c.shown[k];
      const TrimRect& r = timeline.rulerLabels[k];
      EXPECT_EQ(r.top, strip);
      EXPECT_NEAR(r.right - r.left, widthOf(i * duration / 4), 1) << "label " << i;
      // The first starts at 0, the last ends at w, the others are centred
      // on their ticks.
      const double expected = i == 0 ? r.left : i == 4 ? r.right - w : (r.left + r.right) / 2.0 - i * w / 4;
      EXPECT_NEAR(expected, 0.0, i == 0 || i == 4 ? 0.0 : 1.0) << "label " << i;
      const int apart = k > 0 ? r.left - timeline.rulerLabels[k - 1].right : gap;
      EXPECT_GE(apart, gap) << "labels " << k - 1 << " and " << k;
    }

    // The painted pixels: the rows above the ticks hold light text only
    // inside those places, and each place is inked from end to end. The
    // handles (at both ends) and the marker (at 0) lie over the band; their
    // columns are passed over.
    std::set<int> skipped;
    for (const TrimRect& r : {timeline.startHandleRect, timeline.endHandleRect, timeline.markerRect})
      for (int x = r.left - 1; x <= r.right; ++x) skipped.insert(x);
    std::vector<bool> ink(w, false);
    for (int x = 0; x < w; ++x) {
      if (skipped.count(x)) continue;
      for (int y = strip; y < strip + 2 * band / 3 && !ink[x]; ++y) {
        const QRgb p = shot.pixel(x, y);
        ink[x] = std::min({qRed(p), qGreen(p), qBlue(p)}) > 170;
      }
    }
    const auto inLabel = [&](int x) {
      return std::any_of(timeline.rulerLabels.begin(), timeline.rulerLabels.end(),
                         [&](const TrimRect& r) { return x >= r.left - 1 && x <= r.right; });
    };
    for (int x = 0; x < w; ++x) EXPECT_FALSE(ink[x] && !inLabel(x)) << "text outside the labels at x = " << x;
    for (const TrimRect& r : timeline.rulerLabels) {
      int first = -1, last = -1, from = r.left, to = r.right;
      while (from < to && skipped.count(from)) ++from;
      while (to > from && skipped.count(to - 1)) --to;
      for (int x = from; x < to; ++x)
        if (ink[x]) {
          if (first < 0) first = x;
          last = x;
        }
      ASSERT_GE(first, 0) << "no text painted in " << r.left << ".." << r.right;
      EXPECT_LE(first - from, 3) << r.left;
      EXPECT_LE(to - 1 - last, 3) << r.right;
    }
  }
  timeline.Destroy();
  window.Destroy();
}
