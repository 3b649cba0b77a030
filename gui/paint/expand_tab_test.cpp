// The expand/collapse tab: its geometry, the bitmaps it keeps per state and
// drops on hover, text and style changes, and what a rendering holds.
#include "gui/paint/expand_tab.h"

#include "gui/paint/image_buffer_paint.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gui/paint/paint_test_support.h"
#include "gui/window/window.h"

namespace {

// Stands in for a created control: the size is set directly and the window is the one passed in,
// so painting works without calling Create. The window must outlive the tab.
class Tab : public LExpandTabControl {
 public:
  explicit Tab(LWindow* w) : m_window(w) { m_width = 400, m_height = 30; }
  LWindow* GetWindow() override { return m_window; }
  void Resize(int w, int h) { m_width = w, m_height = h; }
  // The image is thrown away; what the tests look at afterwards is renderCount.
  void PaintOnce() {
    QImage image(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    LPaintContext ctx;
    ctx.Begin(&painter, nullptr, QRectF(0, 0, m_width, m_height));
    Paint(ctx);
  }

 private:
  LWindow* m_window;
};

// Position 3 shows the sums: 400 - 12 - 172 - 40 = 176 for the left top corner, and 400 - 40 - 196
// = 164 for the left foot. The foot height is 30 less the strip, 25 collapsed and 29 expanded.
TEST(ExpandTab, Geometry) {
  struct Case {
    int position;
    bool expanded;
    double p1, p2, p3, p4, foot;
  } cases[] = {
      {1, false, 114, 286, 298, 102, 25},  // centred, cell 8 x 17
      {1, true, 114, 286, 298, 102, 29},  {0, false, 12, 388, 400, 0, 25},
      {2, false, 52, 224, 236, 40, 25},   {3, false, 176, 348, 360, 164, 25},
  };
  for (const Case& c : cases) {
    const LExpandTab::Geometry g = LExpandTab::ComputeGeometry(400, 30, 8, 17, c.expanded, c.position);
    EXPECT_EQ(g.tabTop, 172);
    EXPECT_EQ(g.slant, 12);
    EXPECT_EQ(g.p1.x(), c.p1) << c.position;
    EXPECT_EQ(g.p2.x(), c.p2) << c.position;
    EXPECT_EQ(g.p3.x(), c.p3) << c.position;
    EXPECT_EQ(g.p4.x(), c.p4) << c.position;
    EXPECT_EQ(g.p3.y(), c.foot) << c.position;
  }
}

// The steps build on each other, so their order matters and each number is the running total. A
// change drops both bitmaps but adds one rendering, because just the current state is painted
// after it.
TEST(ExpandTab, BitmapsAreKeptPerStateAndDroppedOnChanges) {
  movra_paint_testing::EnsureApplication();
  LWindow window;
  Tab tab(&window);
  tab.SetTabPosition(1);
  tab.SetTexts("Collapse", "Recording Options");
  struct Step {
    const char* change;
    std::function<void()> apply;
    int renders;
  } steps[] = {
      {"first painting", [] {}, 1},
      {"painted again", [] {}, 1},
      {"expanded", [&] { tab.SetExpanded(true); }, 2},
      {"collapsed again reuses its bitmap", [&] { tab.SetExpanded(false); }, 2},
      {"hover", [&] { tab.SetHover(true); }, 3},
      {"texts", [&] { tab.SetTexts("Collapse", "Expand"); }, 4},
      {"panel style", [&] { tab.SetPanelStyle(true); }, 5},
      {"solid fill", [&] { tab.SetSolidFill(true); }, 6},
      {"resized", [&] { tab.Resize(300, 30); }, 7},
  };
  for (const Step& step : steps) {
    step.apply();
    tab.PaintOnce();
    EXPECT_EQ(tab.renderCount, step.renders) << step.change;
  }
}

// At 400 x 30 the collapsed middle tab has its left foot at x 102, so column 5 lies beside it. The
// point (130, 6) is inside the slanted edge and above the chevron, so it tests the fill itself.
TEST(ExpandTab, RenderingFillsTheTabAndTheStripOnly) {
  movra_paint_testing::EnsureApplication();
  LWindow window;
  Tab tab(&window);
  tab.SetTabPosition(1);
  tab.SetSolidFill(true);
  LImageBuffer image;
  ASSERT_TRUE(tab.RenderBitmap(image, 400, 30));
  LImageBuffer converted;
  const QImage pixels = LImageBufferWrapForReading(image, converted, false);
  ASSERT_FALSE(pixels.isNull());
  EXPECT_EQ(qAlpha(pixels.pixel(5, 2)), 0) << "beside the tab: transparent";
  EXPECT_EQ(qAlpha(pixels.pixel(5, 28)), 255) << "the strip";
  EXPECT_EQ(qGray(pixels.pixel(5, 28)), 75);
  EXPECT_EQ(qAlpha(pixels.pixel(130, 6)), 255) << "inside the tab";
  // A strip of 5 covers rows 25 to 29, which is why row 28 was sampled above.
  LExpandTab::Geometry g = LExpandTab::ComputeGeometry(400, 30, 8, 17, false, 1);
  EXPECT_EQ(g.strip, 5);
}

}  // namespace
