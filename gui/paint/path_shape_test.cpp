// Building path shapes: lines and polylines, arcs as cubic curves, closing,
// segment points and bounds.
#include "gui/paint/path_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QPainter>

#include "gui/paint/paint_context.h"
#include "gui/paint/paint_test_support.h"

namespace {

std::vector<int> Kinds(const LPathShape& shape) {
  std::vector<int> kinds;
  for (const LPathSegment* s = shape.GetSegments(); s; s = s->next) kinds.push_back(s->kind);
  return kinds;
}

QPointF LastPoint(const LPathShape& shape) {
  QPointF last;
  for (const LPathSegment* s = shape.GetSegments(); s; s = s->next)
    if (!s->points.empty()) last = s->points.back();
  return last;
}

TEST(PathShape, ArcsBecomeCurvesOfAtMost45Degrees) {
  constexpr int M = LPathSegment::kMove, C = LPathSegment::kCubic;
  struct Case {
    const char* name;
    float start, sweep;
    std::vector<int> kinds;
    QPointF end;  // on the circle of radius 50 around (50, 50), y down
  } cases[] = {
      {"quarter", 0, 90, {M, C, C}, {50, 100}},
      {"100 degrees: 45, 45, 10",
       0,
       100,
       {M, C, C, C},
       {50 + 50 * std::cos(100 * M_PI / 180), 50 + 50 * std::sin(100 * M_PI / 180)}},
      {"negative sweep runs back", 0, -90, {M, C, C}, {50, 0}},
      {"sweep clamped to a full turn", 90, 720, {M, C, C, C, C, C, C, C, C}, {50, 100}},
      {"nothing to sweep", 30, 0, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    LPathShape shape;
    shape.AddArc(0, 0, 100, 100, c.start, c.sweep);
    EXPECT_EQ(Kinds(shape), c.kinds) << c.name;
    if (c.kinds.empty()) continue;
    EXPECT_NEAR(LastPoint(shape).x(), c.end.x(), 1e-3) << c.name;
    EXPECT_NEAR(LastPoint(shape).y(), c.end.y(), 1e-3) << c.name;
  }
  // The middle of a quarter arc's curve lies on the circle (within a hair).
  LPathShape quarter;
  quarter.AddArc(0, 0, 100, 100, 0, 45);
  const QPointF mid = quarter.GetPath().pointAtPercent(0.5);
  EXPECT_NEAR(std::hypot(mid.x() - 50, mid.y() - 50), 50, 0.05);
  // A zero-size box collapses every curve to its centre.
  LPathShape dot;
  dot.AddArc(10, 20, 0, 0, 0, 90);
  for (const LPathSegment* s = dot.GetSegments(); s; s = s->next)
    for (const QPointF& p : s->points) EXPECT_EQ(p, QPointF(10, 20));
}

TEST(PathShape, LinesFiguresAndPoints) {
  LPathShape shape;
  shape.AddLine(0, 0, 10, 0);
  shape.AddLine(10, 10, 0, 10);
  EXPECT_EQ(Kinds(shape), (std::vector<int>{LPathSegment::kMove, LPathSegment::kLine, LPathSegment::kPolyline}));
  shape.CloseFigure();
  EXPECT_FALSE(shape.HasCurrentPoint());
  shape.CloseFigure();  // no current point: nothing
  EXPECT_EQ(Kinds(shape).size(), 4u);
  EXPECT_EQ(shape.GetPath().elementCount(), 5) << "one connected figure of three edges, then closed";
  LPathShape lines;
  const float xy[] = {1, 2, 3, 4, 5, 6};
  lines.AddLines(xy, 1);
  EXPECT_TRUE(Kinds(lines).empty());
  lines.AddLines(xy, 3);
  EXPECT_EQ(Kinds(lines), (std::vector<int>{LPathSegment::kMove, LPathSegment::kPolyline}));
  LPathSegment curve;
  curve.kind = LPathSegment::kCubic;
  const float four[] = {0, 0, 1, 1, 2, 2, 3, 3};
  EXPECT_FALSE(curve.SetPoints(four, 4));
  EXPECT_EQ(curve.points.size(), 3u);
  EXPECT_TRUE(curve.SetPoints(four, 3));
  curve.kind = LPathSegment::kClose;
  EXPECT_FALSE(curve.SetPoints(four, 1));
  EXPECT_TRUE(curve.points.empty());
}

TEST(PathShape, Bounds) {
  LPathShape empty;
  EXPECT_TRUE(empty.GetBounds().isNull());
  LPathShape shape;
  shape.AddBezier({0, 0}, {10, -20}, {30, 40}, {20, 5});
  const QRectF all = shape.GetBounds();
  EXPECT_EQ(all.top(), -20) << "control points count without labels";
  EXPECT_EQ(all.bottom(), 40);
  EXPECT_EQ(all.right(), 30);
  movra_paint_testing::EnsureApplication();
  LPathShape text;
  LGuiFont font;
  font.Create(nullptr, false, false, 0, 20);
  text.AddLabel("Hi", 100, 50, font);
  const QRectF bounds = text.GetBounds();
  QPainterPath glyphs;
  LPathShape::GetLabelPaths(*text.GetSegments(), &glyphs, nullptr);
  const QRectF box = glyphs.boundingRect();
  EXPECT_GT(box.width(), 5);
  EXPECT_GT(box.left(), 99);
  EXPECT_GT(box.top(), 50) << "the text hangs below its point";
  // The box reaches down to the glyphs' bottom plus their distance from the
  // point.
  EXPECT_DOUBLE_EQ(bounds.top(), box.top());
  EXPECT_DOUBLE_EQ(bounds.height(), box.height() + (box.top() - 50));
  LPathShape empty2;
  empty2.AddLabel("", 10, 10, font);
  EXPECT_TRUE(empty2.GetBounds().isNull());
}

// Label outlines: lines from the point down, placed by the alignment against
// the widest line, the underline below the baseline and the strike-out above
// it, each as long as its line's advance.
TEST(PathShape, LabelLinesAlignmentAndDecorations) {
  movra_paint_testing::EnsureApplication();
  LGuiFont font;
  font.Create("DejaVu Sans", false, true, 0, 20);  // italic
  font.SetUnderline(true);
  QFont plain = font.GetQFont();
  plain.setUnderline(false);
  const QFontMetricsF m(plain);
  const double wide = m.horizontalAdvance(QStringLiteral("Recording")),
               narrow = m.horizontalAdvance(QStringLiteral("on"));
  const double lineStep = m.ascent() + m.descent() + m.leading();
  struct Case {
    int alignment;
    double narrowLeft;  // of the second line, from the point's x
  } cases[] = {{0, 0}, {1, (wide - narrow) / 2}, {2, wide - narrow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    LPathShape shape;
    shape.AddLabel("Recording\r\non", 10, 20, font, c.alignment);
    QPainterPath glyphs, bars;
    LPathShape::GetLabelPaths(*shape.GetSegments(), &glyphs, &bars);
    ASSERT_FALSE(glyphs.isEmpty());
    // One underline bar per line: below each baseline, the line's advance long.
    const QList<QPolygonF> polygons = bars.toSubpathPolygons();
    ASSERT_EQ(polygons.size(), 2);
    const QRectF first = polygons[0].boundingRect(), second = polygons[1].boundingRect();
    EXPECT_NEAR(first.left(), 10, 1e-3);
    EXPECT_NEAR(first.width(), wide, 1e-3);
    EXPECT_NEAR(second.left(), 10 + c.narrowLeft, 1e-3);
    EXPECT_NEAR(second.width(), narrow, 1e-3);
    EXPECT_GT(first.top(), 20 + m.ascent());
    EXPECT_LT(first.top(), 20 + m.ascent() + m.descent());
    EXPECT_NEAR(second.top() - first.top(), lineStep, 1e-3);
    // The second line's glyphs start where its bar does (within the side bearing).
    double lowerLeft = 1e9;
    for (const QPolygonF& outline : glyphs.toSubpathPolygons())
      if (outline.boundingRect().top() > 20 + lineStep) lowerLeft = std::min(lowerLeft, outline.boundingRect().left());
    EXPECT_NEAR(lowerLeft, 10 + c.narrowLeft, 4);
  }
  // Strike-out alone: one bar per line, a quarter of the ascent above the baseline.
  LGuiFont struck;
  struck.Create("DejaVu Sans", true, false, 0, 20);
  struck.SetStrikeOut(true);
  LPathShape shape;
  shape.AddLabel("Stop", 0, 0, struck);
  QPainterPath bars;
  LPathShape::GetLabelPaths(*shape.GetSegments(), nullptr, &bars);
  QFont bold = struck.GetQFont();
  bold.setStrikeOut(false);
  EXPECT_NEAR(bars.boundingRect().top(), 0.75 * QFontMetricsF(bold).ascent(), 1e-3);
  // Without underline or strike-out there are no bars; an empty text has nothing.
  LPathShape none;
  none.AddLabel("Plain", 0, 0, LGuiFont());
  LPathShape::GetLabelPaths(*none.GetSegments(), nullptr, &bars);
  EXPECT_TRUE(bars.isEmpty());
  LPathShape blank;
  blank.AddLabel("", 0, 0, font);
  QPainterPath glyphs;
  LPathShape::GetLabelPaths(*blank.GetSegments(), &glyphs, &bars);
  EXPECT_TRUE(glyphs.isEmpty());
  EXPECT_TRUE(bars.isEmpty());
}

// A filled label paints its underline bar with the glyphs.
TEST(PathShape, FilledLabelPaintsItsUnderline) {
  movra_paint_testing::EnsureApplication();
  LGuiFont font;
  font.Create("DejaVu Sans", false, false, 0, 24);
  font.SetUnderline(true);
  LPathShape shape;
  shape.AddLabel("__ii__", 4, 4, font);
  QPainterPath bars;
  LPathShape::GetLabelPaths(*shape.GetSegments(), nullptr, &bars);
  const QRectF bar = bars.boundingRect();
  ASSERT_GE(bar.height(), 1);
  QImage image(120, 50, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    LPaintContext context;
    context.Begin(&painter, nullptr, QRectF(0, 0, 120, 50));
    context.FillPath(LGuiColor::FromBytes(0, 0, 0), shape);
  }
  // Under the "ii" (between the underscores' own bars) only the underline inks.
  const int x = int(bar.center().x()), y = int(bar.center().y());
  EXPECT_LT(qRed(image.pixel(x, y)), 64);
  EXPECT_EQ(qRed(image.pixel(x, int(bar.bottom()) + 3)), 255);
}

}  // namespace
