// LPathShape: a path made of segments (lines, polylines, cubic curves, arcs,
// closed figures and text labels) with a fill rule and a transform, as the
// paint context fills, strokes and clips it. Arcs added with AddArc become
// cubic curves of at most 45 degrees each.
#pragma once

#include <QPainterPath>
#include <QTransform>
#include <string>
#include <vector>

#include "gui/paint/gui_font.h"

struct LPathSegment {
  enum Kind {
    kMove = 0,
    kLine = 1,
    kCubic = 3,      // control 1, control 2, end
    kPolyline = 17,  // a line to each point in turn
    kCubics = 19,    // consecutive triples as kCubic
    kLabel = 20,
    kClose = 128,
    kArc = 129,  // an elliptic arc in box (the toolkit's rounded shapes)
    kRect = 130,
    kEllipse = 131,
  };
  int kind = kLine;
  std::vector<QPointF> points;
  // Replaces the points by kind: move, line and label keep exactly one (fail
  // otherwise), curves the largest multiple of 3 (fail when count is not
  // one), polylines all; other kinds and empty input keep nothing and fail.
  bool SetPoints(const float* xy, size_t count);
  QRectF box;             // arcs, rectangles, ellipses
  double startAngle = 0;  // arcs, degrees, 0 at 3 o'clock, growing clockwise (y down)
  double sweep = 0;
  // Labels: the text's lines from points[0] down (the first line's top at
  // its y), each placed by the alignment (0 left, 1 centre, 2 right) against
  // the widest line; bold, italic, underline and strike-out from the font.
  std::string text;
  LGuiFont font;
  int alignment = 0;
  // A label's glyph outlines and its underline and strike-out bars, made on
  // first request.
  mutable bool outlinesMade = false;
  mutable QPainterPath glyphs;
  mutable QPainterPath decorations;
  LPathSegment* next = nullptr;
};

class LPathShape {
 public:
  LPathShape() = default;
  ~LPathShape();
  LPathShape(const LPathShape&) = delete;
  LPathShape& operator=(const LPathShape&) = delete;

  void MoveTo(float x, float y);
  // A line from the current point; without one, a move.
  void LineTo(float x, float y);
  void CurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // Arc of the ellipse in box from startAngle sweeping sweep degrees (clockwise on screen).
  void ArcTo(const QRectF& box, double startAngle, double sweep);
  // Closes the current figure; nothing without a current point.
  void Close() { CloseFigure(); }
  void CloseFigure();
  // With a current point one polyline through both points; otherwise a move
  // to the first and a line to the second.
  void AddLine(float x0, float y0, float x1, float y1);
  // Nothing for fewer than two points; with a current point one polyline
  // through all, otherwise a move to the first and a polyline through the rest.
  void AddLines(const float* xy, size_t count);
  void AddBezier(QPointF start, QPointF control1, QPointF control2, QPointF end);
  void AddCurveTo(QPointF control1, QPointF control2, QPointF end);
  // The arc of the ellipse in (x, y, w, h) from start over sweep degrees
  // (each clamped to [-360, 360]) as cubic curves of at most 45 degrees.
  void AddArc(float x, float y, float w, float h, float startDegrees, float sweepDegrees) {
    AddArcRotated(x, y, w, h, startDegrees, sweepDegrees, 0);
  }
  void AddArcRotated(float x, float y, float w, float h, float startDegrees, float sweepDegrees, float rotationDegrees);
  bool HasCurrentPoint() const { return m_hasCurrentPoint; }
  // Smallest and largest x and y of every point (the glyph boxes of labels
  // joined when there are labels); zeros for a shape without points.
  QRectF GetBounds() const;
  void AddRect(float x, float y, float w, float h);
  void AddEllipse(float x, float y, float w, float h);
  void AddLabel(const char* text, float x, float y, const LGuiFont& font, int alignment = 0);

  // The outline of the segments other than labels, transform applied.
  QPainterPath GetPath() const;
  // A label's glyph outlines and decoration bars, in the shape's own
  // coordinates (both empty for an empty text); GetLabelPath joins them.
  static void GetLabelPaths(const LPathSegment& label, QPainterPath* glyphs, QPainterPath* decorations);
  QPainterPath GetLabelPath(const LPathSegment& label) const;
  const LPathSegment* GetSegments() const { return m_head; }

  bool nonZeroFill = true;  // false: even-odd fill
  QTransform transform;

 private:
  void Append(LPathSegment* segment);
  LPathSegment* m_head = nullptr;
  LPathSegment* m_tail = nullptr;
  bool m_hasCurrentPoint = false;
};
