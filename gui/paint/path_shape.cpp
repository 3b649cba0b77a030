/*
 * Keeps a shape as a linked list of segments in drawing order and turns it into Qt painter paths
 * on request. Drawing calls append segments, and m_hasCurrentPoint, set by MoveTo and ArcTo and
 * cleared by CloseFigure, decides whether a new line or arc joins the open figure or starts with a
 * move. GetPath replays the list without its labels and applies the transform. GetLabelPaths makes
 * label outlines separately and stores them in the segment; GetBounds uses both when there are
 * labels.
 */
#include "gui/paint/path_shape.h"

#include <algorithm>
#include <QFontMetricsF>
#include <QString>
#include <cmath>

LPathShape::~LPathShape() {
  while (m_head) {
    LPathSegment* next = m_head->next;
    delete m_head;
    m_head = next;
  }
}

// Takes ownership: the segment must come from new and sit on no other list, since the destructor
// deletes it.
void LPathShape::Append(LPathSegment* segment) {
  if (m_tail)
    m_tail->next = segment;
  else
    m_head = segment;
  m_tail = segment;
}

static LPathSegment* Make(int kind, std::initializer_list<QPointF> points = {}) {
  auto* s = new LPathSegment;
  s->kind = kind;
  s->points.assign(points);
  return s;
}

bool LPathSegment::SetPoints(const float* xy, size_t count) {
  points.clear();
  outlinesMade = false;
  if (!xy || count == 0) return false;
  size_t keep = 0;
  bool ok = false;
  switch (kind) {
    case kMove:
    case kLine:
    case kLabel:
      keep = 1, ok = count == 1;
      break;
    case kCubic:
    case kCubics:
      // Integer division drops an incomplete triple: 4 points keep 4 / 3 * 3 = 3 and fail, 2
      // points keep none.
      keep = count / 3 * 3, ok = count % 3 == 0;
      break;
    case kPolyline:
      keep = count, ok = true;
      break;
    default:
      return false;
  }
  for (size_t i = 0; i < keep; ++i) points.emplace_back(xy[2 * i], xy[2 * i + 1]);
  return ok;
}

void LPathShape::MoveTo(float x, float y) {
  Append(Make(LPathSegment::kMove, {QPointF(x, y)}));
  m_hasCurrentPoint = true;
}

void LPathShape::LineTo(float x, float y) {
  if (!m_hasCurrentPoint) return MoveTo(x, y);
  Append(Make(LPathSegment::kLine, {QPointF(x, y)}));
}

void LPathShape::CurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  AddCurveTo(QPointF(c1x, c1y), QPointF(c2x, c2y), QPointF(x, y));
}

// Needs a current point from an earlier call: unlike LineTo it neither checks nor sets
// m_hasCurrentPoint. AddBezier provides one before it calls this.
void LPathShape::AddCurveTo(QPointF control1, QPointF control2, QPointF end) {
  Append(Make(LPathSegment::kCubic, {control1, control2, end}));
}

void LPathShape::AddBezier(QPointF start, QPointF control1, QPointF control2, QPointF end) {
  if (m_hasCurrentPoint)
    Append(Make(LPathSegment::kLine, {start}));
  else
    MoveTo(static_cast<float>(start.x()), static_cast<float>(start.y()));
  AddCurveTo(control1, control2, end);
}

void LPathShape::CloseFigure() {
  if (!m_hasCurrentPoint) return;
  Append(Make(LPathSegment::kClose));
  // The next line or Bezier call then opens a new figure with a move instead of joining the closed
  // one.
  m_hasCurrentPoint = false;
}

void LPathShape::AddLine(float x0, float y0, float x1, float y1) {
  if (m_hasCurrentPoint) {
    Append(Make(LPathSegment::kPolyline, {QPointF(x0, y0), QPointF(x1, y1)}));
    return;
  }
  MoveTo(x0, y0);
  Append(Make(LPathSegment::kLine, {QPointF(x1, y1)}));
}

void LPathShape::AddLines(const float* xy, size_t count) {
  if (!xy || count < 2) return;
  size_t first = 0;
  if (!m_hasCurrentPoint) {
    MoveTo(xy[0], xy[1]);
    first = 1;
  }
  LPathSegment* s = Make(LPathSegment::kPolyline);
  for (size_t i = first; i < count; ++i) s->points.emplace_back(xy[2 * i], xy[2 * i + 1]);
  Append(s);
}

// Cuts the sweep into 45 degree steps, the remainder last, and draws each as one cubic whose
// control points lie on the tangents at its ends. The rotation turns the ellipse about its centre.
void LPathShape::AddArcRotated(float x, float y, float w, float h, float startDegrees, float sweepDegrees,
                               float rotationDegrees) {
  const double kRadians = 0.01745329251;
  const double sweep = std::clamp<double>(sweepDegrees, -360, 360);
  const double rotation = std::clamp<double>(rotationDegrees, -360, 360) * kRadians;
  const double sinR = std::sin(rotation), cosR = std::cos(rotation);
  const double step = sweep >= 0 ? 45 : -45;
  // sweep and step share a sign, so the quotient is not negative: 100 / 45 gives 3 pieces, -90 /
  // -45 gives 2, a zero sweep none.
  const int count = static_cast<int>(std::ceil(sweep / step));
  if (count <= 0) return;
  double start = startDegrees;
  // At most one turn is added before the clamp: -90 becomes 270, but -400 becomes -40 and then 0.
  if (start < 0) start += 360;
  start = std::clamp(start, 0.0, 360.0);
  const double rx = std::fabs(w / 2.0), ry = std::fabs(h / 2.0);
  const double cx = x + rx, cy = y + ry;
  auto point = [&](double t) {
    return QPointF(cx + rx * cosR * std::cos(t) - ry * sinR * std::sin(t),
                   cy + rx * sinR * std::cos(t) + ry * cosR * std::sin(t));
  };
  auto tangent = [&](double t) {
    return QPointF(-rx * cosR * std::sin(t) - ry * sinR * std::cos(t),
                   -rx * sinR * std::sin(t) + ry * cosR * std::cos(t));
  };
  auto toFloat = [](QPointF p) { return QPointF(static_cast<float>(p.x()), static_cast<float>(p.y())); };
  // With a radius this close to zero, t1 and t2 stay 0. That avoids dividing by it and makes k 0,
  // so all the arc's points coincide.
  const bool round = rx > 0x1p-52 && ry > 0x1p-52;
  double d = 0;
  for (int i = 0; i < count; ++i) {
    // The last piece stops at the sweep's end: for 100 degrees the pieces end at 45, 90 and 100,
    // not 135.
    const double e = std::fabs(d + step) > std::fabs(sweep) ? sweep : d + step;
    double t1 = 0, t2 = 0;
    if (round) {
      const double a1 = (start + d) * kRadians, a2 = (start + e) * kRadians;
      // Turns the angle seen from the centre into the ellipse's parameter. With rx 100 and ry 50,
      // 45 degrees becomes about 63.4, whose point, (44.7, 44.7) from the centre, lies on the 45
      // degree ray.
      t1 = std::atan2(std::sin(a1) / ry, std::cos(a1) / rx);
      t2 = std::atan2(std::sin(a2) / ry, std::cos(a2) / rx);
    }
    const double delta = t2 - t1;
    const double half = std::tan(delta / 2);
    // Length of the control arms relative to the tangent: about 0.265 for 45 degrees of a circle,
    // negative for a backward sweep. atan2 may wrap between t1 and t2, but a delta off by a full
    // turn has the same sine and half-angle tangent, so k does not change.
    const double k = std::sin(delta) * (std::sqrt(4 + 3 * half * half) - 1) / 3;
    const QPointF p1 = point(t1), p2 = point(t2);
    const QPointF c1 = p1 + k * tangent(t1), c2 = p2 - k * tangent(t2);
    if (i == 0)
      AddBezier(toFloat(p1), toFloat(c1), toFloat(c2), toFloat(p2));
    else
      AddCurveTo(toFloat(c1), toFloat(c2), toFloat(p2));
    d = e;
  }
}

QRectF LPathShape::GetBounds() const {
  bool labels = false, any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  auto add = [&](QPointF p) {
    if (!any) x0 = x1 = p.x(), y0 = y1 = p.y(), any = true;
    x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x()), y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
  };
  for (const LPathSegment* s = m_head; s; s = s->next) {
    if (s->kind == LPathSegment::kLabel) labels = true;
    if (s->kind == LPathSegment::kArc || s->kind == LPathSegment::kRect || s->kind == LPathSegment::kEllipse) {
      // The whole box counts, even where an arc covers just part of its ellipse.
      add(s->box.topLeft()), add(s->box.bottomRight());
      continue;
    }
    if (s->kind != LPathSegment::kLabel)
      for (const QPointF& p : s->points) add(p);
  }
  if (!labels) return any ? QRectF(QPointF(x0, y0), QPointF(x1, y1)) : QRectF();
  // With labels: the path's own box (without control points) and each
  // label's glyph and decoration boxes moved by the transform. A label below
  // its point also lengthens the box by the distance from the point.
  QRectF box = GetPath().boundingRect();
  auto join = [&box](const QRectF& moved) { box = box.isNull() ? moved : box.united(moved); };
  auto moved = [this](const QRectF& r) { return QRectF(transform.map(r.topLeft()), r.size()); };
  for (const LPathSegment* s = m_head; s; s = s->next) {
    if (s->kind != LPathSegment::kLabel) continue;
    QPainterPath glyphs, decorations;
    GetLabelPaths(*s, &glyphs, &decorations);
    if (!glyphs.isEmpty()) {
      const QRectF g = moved(glyphs.boundingRect());
      join(g);
      const double y = s->points.empty() ? 0 : s->points[0].y();
      // setHeight moves the bottom edge and keeps the top. For a lone label at y 50 whose glyphs
      // start at 55 and are 15 high, the box becomes 20 high, from 55 to 75. A label at y 0 is not
      // lengthened.
      if (std::fabs(y) > 1.1920929e-7 && g.top() > y) box.setHeight(box.height() + (g.top() - y));
    }
    if (!decorations.isEmpty()) join(moved(decorations.boundingRect()));
  }
  return box;
}

// Kept as box and angles for GetPath to hand to Qt, not split into cubics as in AddArcRotated. A
// line added next continues from the arc's end.
void LPathShape::ArcTo(const QRectF& box, double startAngle, double sweep) {
  m_hasCurrentPoint = true;
  LPathSegment* s = Make(LPathSegment::kArc);
  s->box = box;
  s->startAngle = startAngle;
  s->sweep = sweep;
  Append(s);
}

void LPathShape::AddRect(float x, float y, float w, float h) {
  LPathSegment* s = Make(LPathSegment::kRect);
  s->box = QRectF(x, y, w, h);
  Append(s);
}

void LPathShape::AddEllipse(float x, float y, float w, float h) {
  LPathSegment* s = Make(LPathSegment::kEllipse);
  s->box = QRectF(x, y, w, h);
  Append(s);
}

void LPathShape::AddLabel(const char* text, float x, float y, const LGuiFont& font, int alignment) {
  LPathSegment* s = Make(LPathSegment::kLabel);
  s->text = text ? text : "";
  s->points = {QPointF(x, y)};
  s->font = font;
  s->alignment = alignment;
  Append(s);
}

QPainterPath LPathShape::GetPath() const {
  QPainterPath path;
  for (const LPathSegment* s = m_head; s; s = s->next) {
    switch (s->kind) {
      case LPathSegment::kMove:
        if (!s->points.empty()) path.moveTo(s->points[0]);
        break;
      case LPathSegment::kLine:
        if (!s->points.empty()) path.lineTo(s->points[0]);
        break;
      case LPathSegment::kCubic:
      case LPathSegment::kCubics:
        for (size_t i = 0; i + 2 < s->points.size(); i += 3)
          path.cubicTo(s->points[i], s->points[i + 1], s->points[i + 2]);
        break;
      case LPathSegment::kPolyline:
        for (const QPointF& p : s->points) path.lineTo(p);
        break;
      // Qt's angles grow counter-clockwise on screen; ours clockwise.
      case LPathSegment::kArc:
        path.arcTo(s->box, -s->startAngle, -s->sweep);
        break;
      case LPathSegment::kClose:
        path.closeSubpath();
        break;
      case LPathSegment::kRect:
        path.addRect(s->box);
        break;
      case LPathSegment::kEllipse:
        path.addEllipse(s->box);
        break;
      default:
        break;
    }
  }
  path.setFillRule(nonZeroFill ? Qt::WindingFill : Qt::OddEvenFill);
  return transform.isIdentity() ? path : transform.map(path);
}

namespace {

// The text's lines: line feed, carriage return and the pair end a line.
std::vector<QString> SplitLines(const QString& text) {
  // Starting with one line means the result is not empty even for an empty text; a trailing line
  // feed adds an empty last line.
  std::vector<QString> lines(1);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

}  // namespace

void LPathShape::GetLabelPaths(const LPathSegment& label, QPainterPath* glyphsOut, QPainterPath* decorationsOut) {
  if (!label.outlinesMade) {
    // The stored outlines are returned until outlinesMade is cleared, as SetPoints does. Code that
    // changes a label's text, font or alignment after the first request must clear it too, or the
    // old outlines stay.
    label.outlinesMade = true;
    label.glyphs = QPainterPath();
    label.decorations = QPainterPath();
    const QString text = QString::fromUtf8(label.text.c_str());
    if (!text.isEmpty() && !label.points.empty()) {
      // The bars are drawn here, not by the font.
      QFont font = label.font.GetQFont();
      font.setUnderline(false);
      font.setStrikeOut(false);
      const QFontMetricsF metrics(font);
      const double ascent = metrics.ascent(), descent = metrics.descent(), leading = metrics.leading();
      const double thickness = metrics.lineWidth();
      // Offset of the underline above the baseline (negative below it).
      double underline = -metrics.underlinePos();
      // A font that reports no position below the baseline gets an eighth of the ascent instead:
      // with an ascent of 16, underline is -2 and the bar starts 2 below the baseline.
      if (underline >= 0) underline = -0.125 * ascent;
      const std::vector<QString> lines = SplitLines(text);
      std::vector<double> widths;
      double widest = 0;
      for (const QString& line : lines) widest = std::max(widest, widths.emplace_back(metrics.horizontalAdvance(line)));
      double top = label.points[0].y();
      for (size_t i = 0; i < lines.size(); ++i) {
        double x = label.points[0].x();
        // The spare width goes before the line: against a widest line of 100, one of 40 moves 30
        // when centred and 60 when right aligned.
        if (label.alignment == 1) x += (widest - widths[i]) / 2;
        if (label.alignment == 2) x += widest - widths[i];
        label.glyphs.addText(QPointF(x, top + ascent), font, lines[i]);
        // A blank line gets no bar, yet top still moves down by a full line step.
        if (widths[i] > 0) {
          if (label.font.IsStrikeOut()) label.decorations.addRect(QRectF(x, top + 0.75 * ascent, widths[i], thickness));
          if (label.font.IsUnderline())
            label.decorations.addRect(QRectF(x, top + ascent - underline, widths[i], thickness));
        }
        top += ascent + descent + leading;
      }
      label.glyphs.closeSubpath();
      label.decorations.closeSubpath();
    }
  }
  if (glyphsOut) *glyphsOut = label.glyphs;
  if (decorationsOut) *decorationsOut = label.decorations;
}

QPainterPath LPathShape::GetLabelPath(const LPathSegment& label) const {
  QPainterPath glyphs, decorations;
  GetLabelPaths(label, &glyphs, &decorations);
  glyphs.addPath(decorations);
  return glyphs;
}
