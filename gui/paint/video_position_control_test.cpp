// The timeline's view logic (conversions, zoom, pan, following, ticks) and
// its painting on an offscreen window.
#include "gui/paint/video_position_control.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <vector>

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

// In a timeline as high as the preview window's (1.3 character heights) the
// first label's figures show whole: as many rows of ink as the same text
// drawn on its own with the control's font, none in the control's top row.
TEST(VideoPositionControl, LabelsShowWholeInAPreviewHighTimeline) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(600, 100));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  const int h = int(1.3f * window.GetCharHeightPixels() + 0.5f);
  ASSERT_NE(LCreatePaintControlView(&window, 801, 0, 0, 501, h), nullptr);
  LVideoPositionControl c(false);
  ASSERT_TRUE(c.Create(&window, 801));
  c.SetLabelMilliseconds(false);
  const QColor black(0, 0, 0), white(255, 255, 255);
  c.SetBackgroundColour(black);
  c.SetBorderColour(black);
  c.SetTrackColours(black, black);
  c.SetLabelColour(white);
  c.SetLength(10000);
  c.SetView(0, 10000);
  c.SetPosition(10000, false, false);
  c.UpdateNow();
  const QImage shot = c.GetView()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(shot.height(), h);

  // The same text alone, its top at 2h, in the font the control paints with.
  QImage alone(200, 4 * h, QImage::Format_ARGB32);
  alone.fill(black);
  QFont font = c.GetView()->font();
  font.setPointSizeF(font.pointSizeF() * 1.1);
  const QFontMetrics metrics(font);
  const int labelWidth = metrics.horizontalAdvance("0:00:00.0");
  {
    QPainter painter(&alone);
    painter.setFont(font);
    painter.setPen(white);
    painter.drawText(10, 2 * h + metrics.ascent(), "0:00:00.0");
  }
  // The columns of the ticks' lines (a pixel either side) hold no label ink.
  std::vector<bool> tickColumn(size_t(shot.width()) + 2, false);
  for (const LVideoPositionControl::Tick& tick : c.ListTicks()) {
    const int x = int(double(tick.time) * shot.width() / 10000);
    for (int d = -1; d <= 1; ++d)
      if (x + d >= 0 && x + d < shot.width()) tickColumn[size_t(x + d)] = true;
  }
  // Whether row y holds bright pixels in columns [x0, x1) (of the shot: off
  // the ticks).
  const auto ink = [&](const QImage& image, int y, int x0, int x1) {
    for (int x = x0; x < x1; ++x)
      if ((&image != &shot || !tickColumn[size_t(x)]) && qRed(image.pixel(x, y)) > 128) return true;
    return false;
  };
  int aloneTop = -1, aloneRows = 0;
  for (int y = 0; y < alone.height(); ++y)
    if (ink(alone, y, 10, 10 + labelWidth)) {
      if (aloneTop < 0) aloneTop = y;
      ++aloneRows;
    }
  ASSERT_GT(aloneRows, 4);
  // The first label's figures: the same rows of ink from the same distance
  // below the label's top.
  const int top = aloneTop - 2 * h;
  EXPECT_GT(top, 0);
  ASSERT_LE(top + aloneRows, h) << "the label's figures do not fit a " << h << " px timeline";
  for (int y = 0; y < top; ++y) EXPECT_FALSE(ink(shot, y, 0, labelWidth)) << "ink above the figures at row " << y;
  for (int y = top; y < top + aloneRows; ++y) EXPECT_TRUE(ink(shot, y, 0, labelWidth)) << "no ink at row " << y;
  window.Destroy();
}
