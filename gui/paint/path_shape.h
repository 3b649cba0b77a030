// LPathShape: a path made of segments (lines, curves, arcs, closed figures
// and text labels) with a fill rule and a transform, as the paint context
// fills, strokes and clips it.
#pragma once

#include <QPainterPath>
#include <QTransform>
#include <string>

#include "gui/paint/gui_font.h"

struct LPathSegment {
  enum Kind { kMove = 0, kLine = 1, kCubic = 2, kArc = 3, kClose = 4, kRect = 5, kEllipse = 6, kLabel = 20 };
  int kind = kLine;
  QPointF points[3];
  QRectF box;             // arcs, rectangles, ellipses
  double startAngle = 0;  // arcs, degrees, 0 at 3 o'clock, growing clockwise (y down)
  double sweep = 0;
  std::string text;  // labels: drawn with the font, baseline at points[0]
  LGuiFont font;
  LPathSegment* next = nullptr;
};

class LPathShape {
 public:
  LPathShape() = default;
  ~LPathShape();
  LPathShape(const LPathShape&) = delete;
  LPathShape& operator=(const LPathShape&) = delete;

  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void CurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // Arc of the ellipse in box from startAngle sweeping sweep degrees (clockwise on screen).
  void ArcTo(const QRectF& box, double startAngle, double sweep);
  void Close();
  void AddRect(float x, float y, float w, float h);
  void AddEllipse(float x, float y, float w, float h);
  void AddLabel(const char* text, float x, float y, const LGuiFont& font);

  // The outline of the segments other than labels, transform applied.
  QPainterPath GetPath() const;
  // The outlines of the labels, in the shape's own coordinates.
  QPainterPath GetLabelPath(const LPathSegment& label) const;
  const LPathSegment* GetSegments() const { return m_head; }

  bool nonZeroFill = true;  // false: even-odd fill
  QTransform transform;

 private:
  void Append(LPathSegment* segment);
  LPathSegment* m_head = nullptr;
  LPathSegment* m_tail = nullptr;
};
