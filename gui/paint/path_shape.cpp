#include "gui/paint/path_shape.h"

LPathShape::~LPathShape() {
  while (m_head) {
    LPathSegment* next = m_head->next;
    delete m_head;
    m_head = next;
  }
}

void LPathShape::Append(LPathSegment* segment) {
  if (m_tail)
    m_tail->next = segment;
  else
    m_head = segment;
  m_tail = segment;
}

static LPathSegment* Make(int kind) {
  auto* s = new LPathSegment;
  s->kind = kind;
  return s;
}

void LPathShape::MoveTo(float x, float y) {
  LPathSegment* s = Make(LPathSegment::kMove);
  s->points[0] = {x, y};
  Append(s);
}

void LPathShape::LineTo(float x, float y) {
  LPathSegment* s = Make(LPathSegment::kLine);
  s->points[0] = {x, y};
  Append(s);
}

void LPathShape::CurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  LPathSegment* s = Make(LPathSegment::kCubic);
  s->points[0] = {c1x, c1y};
  s->points[1] = {c2x, c2y};
  s->points[2] = {x, y};
  Append(s);
}

void LPathShape::ArcTo(const QRectF& box, double startAngle, double sweep) {
  LPathSegment* s = Make(LPathSegment::kArc);
  s->box = box;
  s->startAngle = startAngle;
  s->sweep = sweep;
  Append(s);
}

void LPathShape::Close() { Append(Make(LPathSegment::kClose)); }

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

void LPathShape::AddLabel(const char* text, float x, float y, const LGuiFont& font) {
  LPathSegment* s = Make(LPathSegment::kLabel);
  s->text = text ? text : "";
  s->points[0] = {x, y};
  s->font = font;
  Append(s);
}

QPainterPath LPathShape::GetPath() const {
  QPainterPath path;
  for (const LPathSegment* s = m_head; s; s = s->next) {
    switch (s->kind) {
      case LPathSegment::kMove:
        path.moveTo(s->points[0]);
        break;
      case LPathSegment::kLine:
        path.lineTo(s->points[0]);
        break;
      case LPathSegment::kCubic:
        path.cubicTo(s->points[0], s->points[1], s->points[2]);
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

QPainterPath LPathShape::GetLabelPath(const LPathSegment& label) const {
  QPainterPath path;
  path.addText(label.points[0], label.font.GetQFont(), QString::fromUtf8(label.text.c_str()));
  return path;
}
