// Building path shapes: lines and polylines, arcs as cubic curves, closing,
// segment points and bounds.
#include "gui/paint/path_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
  const QRectF glyphs = text.GetBounds();
  EXPECT_GT(glyphs.width(), 5);
  EXPECT_GT(glyphs.left(), 99);
  EXPECT_LT(glyphs.top(), 50) << "glyphs stand above their baseline";
}

}  // namespace
