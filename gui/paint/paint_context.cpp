/*
 * Paints shapes, strokes, clips and images through a borrowed QPainter, translating the toolkit's
 * brushes, pens and matrices into Qt's. Begin must run first: it records the painter's transform
 * as the base that the transform methods work against, and pushes the stored opacity and
 * antialiasing onto the painter. Fills and strokes build a QPainterPath and mostly pass through
 * FillWithBrush or StrokeWithBrush, which convert the brush for the current transform. The fields
 * alpha, antiAlias and savedStates mirror the painter's state, so code that changes the painter
 * directly has to leave them in step.
 */
#include "gui/paint/paint_context.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QWidget>
#include <cmath>

#include "gui/paint/gui_image.h"
#include "gui/paint/image_buffer_paint.h"
#include "gui/paint/path_shape.h"
#include "media/image/image_buffer.h"

// The gap between 1 and the next float; a radial brush whose horizontal radius is smaller counts
// as having none, because the radius is a divisor below.
static constexpr float kEpsilon = 1.1920929e-7f;

QColor LGuiColorToQColor(const LGuiColorAlpha& c) { return QColor(c.GetRed8(), c.GetGreen8(), c.GetBlue8(), c.alpha); }

QColor LGuiColorToQColor(const LGuiColor& c) { return QColor(c.GetRed8(), c.GetGreen8(), c.GetBlue8(), 255); }

// The stops of a gradient brush; positions that repeat are nudged so that Qt
// keeps both stops (a hard edge, as the stop table gives).
static QGradientStops StopsOf(const LGuiGradientBrush& brush, bool reversed) {
  // Qt wants ascending positions, so a reversed table is walked from its last stop and each
  // position p becomes 1 - p: stops at 0, 0.3 and 1 come out as 0, 0.7 and 1.
  QGradientStops stops;
  const uint64_t count = std::min<uint64_t>(brush.stopCount, kLGuiGradientMaxStops);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t k = reversed ? count - 1 - i : i;
    double position = std::clamp<double>(brush.stopPositions[k], 0.0, 1.0);
    if (reversed) position = 1.0 - position;
    // Two stops at 0.5 become 0.5 and 0.500001; the cap keeps a nudged position from passing 1.
    if (!stops.isEmpty() && position <= stops.last().first) position = std::min(1.0, stops.last().first + 1e-6);
    stops.append({position, LGuiColorToQColor(brush.stopColours[k])});
  }
  // A brush without stops paints evenly in its plain colour.
  if (stops.isEmpty()) stops.append({0.0, LGuiColorToQColor(brush.colour)});
  return stops;
}

QBrush LGuiBrushToQBrush(const LGuiBrush& brush, const QTransform& patternToUser) {
  switch (brush.kind) {
    case kLGuiBrushSolid:
      return QBrush(LGuiColorToQColor(brush.colour));
    case kLGuiBrushLinear: {
      const auto& b = static_cast<const LGuiLinearGradientBrush&>(brush);
      QLinearGradient g(b.startX, b.startY, b.endX, b.endY);
      g.setStops(StopsOf(b, false));
      g.setSpread(QGradient::PadSpread);
      g.setInterpolationMode(QGradient::ComponentInterpolation);
      return QBrush(g);
    }
    case kLGuiBrushRadial: {
      const auto& b = static_cast<const LGuiRadialGradientBrush&>(brush);
      // Without a horizontal radius the ratio below cannot be formed, and without a vertical one
      // the brush transform would be singular; either way nothing is painted.
      if (std::fabs(b.radiusX) < kEpsilon) return QBrush(Qt::NoBrush);
      const float scale = b.radiusY / b.radiusX;
      if (scale == 0) return QBrush(Qt::NoBrush);
      // Position 0 is the outer edge and 1 the centre.
      QRadialGradient g(QPointF(b.centerX, b.centerY / scale), std::fabs(b.radiusX));
      // Qt counts positions from the centre outwards, the opposite of the brush, hence the
      // reversed stops.
      g.setStops(StopsOf(b, true));
      g.setSpread(QGradient::PadSpread);
      g.setInterpolationMode(QGradient::ComponentInterpolation);
      QBrush out(g);
      // Qt gets a circle of radius radiusX, which this squeezes vertically into the ellipse; the
      // centre was divided by the same ratio beforehand so that it lands in place. With radii 10
      // and 5 and centerY 20, the ratio is 0.5, the circle sits at y 40, and scaling brings it
      // back to 20 with a vertical radius of 5.
      out.setTransform(QTransform::fromScale(1, scale));
      return out;
    }
    case kLGuiBrushPattern: {
      const auto& b = static_cast<const LGuiPatternBrush&>(brush);
      if (b.image.isNull()) return QBrush(Qt::NoBrush);
      QBrush out(b.image);
      // Qt applies the left factor first and the painter's world transform last. As patternToUser
      // ends with the inverse of that world transform, the two cancel and the pattern is placed by
      // its own transform and the base alone.
      out.setTransform(b.patternTransform * patternToUser);
      return out;
    }
    default:
      return QBrush(Qt::NoBrush);
  }
}

LPaintContext::LPaintContext() = default;

// Frees the matrices of pushes that were never popped; the painter is borrowed and stays
// untouched.
LPaintContext::~LPaintContext() {
  while (LListableMatrix<float>* item = transformStack.RemoveHead()) delete item;
}

void LPaintContext::Begin(QPainter* painter, QWidget* v, const QRectF& rect) {
  context = painter;
  view = v;
  paintRect = rect;
  // With a null painter the fields are still set, and the drawing methods here return early
  // because they test context.
  if (!context) return;
  baseTransform = context->worldTransform();
  QPen pen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  context->setPen(pen);
  context->setBrush(Qt::black);
  // Opacity and antialiasing chosen before Begin take effect here, since their setters merely
  // store the value while there is no painter.
  context->setRenderHint(QPainter::Antialiasing, antiAlias);
  context->setRenderHint(QPainter::TextAntialiasing, true);
  context->setOpacity(alpha);
}

double LPaintContext::GetBackingScale() const {
  if (!view) return 1.0;
  const double scale = view->devicePixelRatioF();
  // Scales below 1 are reported as 1, so widths multiplied by the result never shrink.
  return scale > 1 ? scale : 1.0;
}

void LPaintContext::GetSize(int& width, int& height) const {
  if (view) {
    width = view->width();
    height = view->height();
    const double scale = view->devicePixelRatioF();
    // The widget's size is in logical units; the product is cut to whole pixels, so a width of 101
    // at scale 1.5 gives 151.
    if (scale > 1) width = int(width * scale), height = int(height * scale);
    return;
  }
  width = int(paintRect.width());
  height = int(paintRect.height());
}

LRectangle LPaintContext::GetPaintRect() const {
  // The right and bottom edges are summed before truncation: x 10.5 with width 20.7 gives the
  // edges 10 and 31, not 10 and 30.
  return LRectangle(int(paintRect.x()), int(paintRect.y()), int(paintRect.x() + paintRect.width()),
                    int(paintRect.y() + paintRect.height()));
}

void LPaintContext::SetFont(const LGuiFontDescription& d) {
  double points;
  switch (d.sizeUnit) {
    case kLGuiFontUnitSystemRelative:
      points = d.size * kLGuiSystemFontSize;
      break;
    case kLGuiFontUnitToolkit:
      points = LGuiFontSizeToPoints(d.size);
      break;
    case kLGuiFontUnitMillimetres:
      // Millimetres go through inches at 72 points each, so 10 mm is about 28.3 points.
      points = d.size / 25.4 * 72;
      break;
    case kLGuiFontUnitPoints:
    case kLGuiFontUnitPixels:
      points = d.size;
      break;
    default:
      points = kLGuiSystemFontSize;
      break;
  }
  char face[261];
  std::copy(d.face, d.face + 260, face);
  // The copy takes exactly 260 characters whether or not a terminator is among them; the extra
  // element guarantees one.
  face[260] = 0;
  LGuiFont made;
  made.Create(face, d.style & kLGuiFontBold, d.style & kLGuiFontItalic, 0, points);
  made.SetUnderline(d.style & kLGuiFontUnderline);
  made.SetStrikeOut(d.style & kLGuiFontStrikeOut);
  // The font in use moves to secondFont before it is replaced, as in the other SetFont overload;
  // reversing these two lines would lose it.
  secondFont = font;
  font = made;
}

void LPaintContext::SetPen(const LGuiSolidPen& pen) {
  if (!context) return;
  const float width = float(pen.width * GetBackingScale());
  QPen q = context->pen();
  q.setColor(LGuiColorToQColor(pen.colour));
  q.setWidthF(width);
  // Qt measures dashes in pen widths, so dividing by the width gives dashes of 3 and gaps of 2
  // units for any pen: at width 2 the pattern is 1.5 and 1. A zero width cannot be divided by and
  // stays solid. The solid branch also clears a dash pattern left by an earlier pen.
  if (pen.dashed && width > 0)
    q.setDashPattern({3.0 / width, 2.0 / width});
  else
    q.setStyle(Qt::SolidLine);
  q.setDashOffset(0);
  context->setPen(q);
}

void LPaintContext::SetAlpha(float a) {
  alpha = a;
  if (context) context->setOpacity(a);
}

void LPaintContext::SetAntiAlias(bool on) {
  antiAlias = on;
  if (context) context->setRenderHint(QPainter::Antialiasing, on);
}

void LPaintContext::SetFillColor(const LGuiColorAlpha& c) {
  if (context) context->setBrush(LGuiColorToQColor(c));
}

void LPaintContext::SetStrokeColor(const LGuiColorAlpha& c) {
  if (!context) return;
  QPen q = context->pen();
  q.setColor(LGuiColorToQColor(c));
  context->setPen(q);
}

void LPaintContext::SetLineWidth(float width) {
  if (!context) return;
  QPen q = context->pen();
  q.setWidthF(width);
  context->setPen(q);
}

void LPaintContext::SaveState() {
  if (!context) return;
  context->save();
  ++savedStates;
}

// Brings back pen, brush, clip, opacity and hints but carries the current transform across the
// restore, so transforms made after SaveState survive. Without a counted state it does nothing,
// which protects saves made by the painter's owner.
void LPaintContext::RestoreState() {
  if (!context || savedStates == 0) return;
  const QTransform kept = context->worldTransform();
  context->restore();
  --savedStates;
  context->setWorldTransform(kept);
  // The painter's opacity and hint have just changed, so the mirrored fields are read back;
  // otherwise a later draw that puts back the previous alpha would use a stale value.
  alpha = float(context->opacity());
  antiAlias = context->testRenderHint(QPainter::Antialiasing);
}

// Undoes the clips made through ClipToPath as well, since these always sit above at least one
// saved state. The transform is carried along by RestoreState; ResetTransform is what returns it
// to the base.
void LPaintContext::RestoreAllStates() {
  while (savedStates > 0) RestoreState();
  m_path = QPainterPath();
}

void LPaintContext::Translate(float dx, float dy) {
  if (context) context->translate(dx, dy);
}

void LPaintContext::Rotate(float degrees) {
  if (context) context->rotate(degrees);
}

void LPaintContext::Scale(float sx, float sy) {
  if (context) context->scale(sx, sy);
}

void LPaintContext::ConcatTransform(const LListableMatrix<float>& matrix) {
  // The new matrix is the left factor, so it acts on coordinates before the transforms already in
  // force, just as Translate, Rotate and Scale do.
  if (context) context->setWorldTransform(matrix.ToTransform() * context->worldTransform());
}

void LPaintContext::ResetTransform() {
  if (context) context->setWorldTransform(baseTransform);
}

void LPaintContext::SetTransform(const LListableMatrix<float>& matrix) {
  ResetTransform();
  ConcatTransform(matrix);
}

void LPaintContext::GetTransform(LListableMatrix<float>& out) const {
  if (!context) {
    out = LListableMatrix<float>();
    return;
  }
  QTransform current = context->worldTransform();
  // The world transform is the user transform followed by the base, so the inverse base on the
  // right leaves the user part. With a base that scales by 2, Translate(10, 0) reads back as 10
  // although the painter holds 20.
  if (!baseTransform.isIdentity()) current = current * baseTransform.inverted();
  out = LListableMatrix<float>::FromTransform(current);
}

void LPaintContext::PushTransform() {
  LListableMatrix<float> current;
  GetTransform(current);
  if (current.Determinant3() == 0) return;
  // The stack owns the copy until PopTransform or the destructor deletes it.
  transformStack.AddHead(new LListableMatrix<float>(current));
}

void LPaintContext::PopTransform() {
  LListableMatrix<float>* item = transformStack.RemoveHead();
  if (!item) return;
  // The stored matrix is relative to the base, so the base has to be multiplied back in. This
  // replaces the current transform instead of adding to it; an empty stack leaves it alone.
  if (context) context->setWorldTransform(item->ToTransform() * baseTransform);
  delete item;
}

void LPaintContext::ClipToPath(const QPainterPath& path) {
  if (!context) return;
  // A clip can be widened again only by restoring the painter, so the first one makes sure there
  // is a state to return to.
  if (savedStates == 0) SaveState();
  QPainterPath clip = path;
  // ExcludeClipPath depends on the odd-even rule to cut a hole; under the winding rule the hole
  // could fill up.
  clip.setFillRule(Qt::OddEvenFill);
  // Successive clips intersect, including with one the painter already had, so the visible area
  // only gets smaller.
  context->setClipPath(clip, context->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void LPaintContext::ClipToPath(const LPathShape& shape) { ClipToPath(shape.GetPath()); }

void LPaintContext::ClipToRect(float x, float y, float w, float h) {
  QPainterPath path;
  path.addRect(x, y, w, h);
  ClipToPath(path);
}

void LPaintContext::ExcludeClipPath(const QPainterPath& path) {
  if (!context) return;
  // A rectangle far larger than any surface, in user units.
  const QRectF everything = context->worldTransform().inverted().mapRect(QRectF(-1.0e6, -1.0e6, 2.0e6, 2.0e6));
  // A point outside the path is enclosed once, by the big rectangle, and is kept; a point inside a
  // simple outline is enclosed twice, an even count, and is clipped away.
  QPainterPath outside;
  outside.addRect(everything);
  outside.addPath(path);
  ClipToPath(outside);
}

void LPaintContext::ExcludeClipPath(const LPathShape& shape) { ExcludeClipPath(shape.GetPath()); }

void LPaintContext::FillWithBrush(const LGuiBrush& brush, const QPainterPath& path) {
  if (!context || brush.kind < kLGuiBrushSolid || brush.kind > kLGuiBrushPattern) return;
  // Patterns tile in the base space, whatever the current transform.
  const QTransform patternToUser = baseTransform * context->worldTransform().inverted();
  const QBrush b = LGuiBrushToQBrush(brush, patternToUser);
  // Brushes that cannot paint, such as a pattern with a null image, end here.
  if (b.style() == Qt::NoBrush) return;
  context->fillPath(path, b);
}

void LPaintContext::FillRect(const LGuiBrush& brush, float x, float y, float w, float h) {
  QPainterPath path;
  path.addRect(x, y, w, h);
  FillWithBrush(brush, path);
}

void LPaintContext::FillEllipse(const LGuiBrush& brush, float x, float y, float w, float h) {
  QPainterPath path;
  path.addEllipse(x, y, w, h);
  FillWithBrush(brush, path);
}

// Draws the text segments of a shape one by one with the painter's current pen or brush, so the
// caller must set that first. Each label gets the shape's own transform and its own antialiasing
// setting, and both are put back before the next one.
static void DrawPathLabels(LPaintContext& pc, const LPathShape& shape, bool stroke) {
  QPainter* p = pc.context;
  if (!p) return;
  for (const LPathSegment* s = shape.GetSegments(); s; s = s->next) {
    if (s->kind != LPathSegment::kLabel || s->text.empty()) continue;
    pc.PushTransform();
    p->setWorldTransform(shape.transform * p->worldTransform());
    p->setRenderHint(QPainter::Antialiasing, pc.antiAliasPathLabels);
    QPainterPath outline = shape.GetLabelPath(*s);
    outline.setFillRule(shape.nonZeroFill ? Qt::WindingFill : Qt::OddEvenFill);
    if (stroke)
      p->strokePath(outline, p->pen());
    else
      p->fillPath(outline, p->brush());
    pc.PopTransform();
    p->setRenderHint(QPainter::Antialiasing, pc.antiAlias);
  }
}

void LPaintContext::FillPath(const LGuiBrush& brush, const LPathShape& shape) {
  if (!context) return;
  if (brush.kind == kLGuiBrushSolid) {
    // Sets the painter's brush for both the outline and the labels below, and leaves it set
    // afterwards. Labels are painted for solid brushes only, as the other kinds go through
    // FillWithBrush.
    SetFillColor(brush.colour);
    context->fillPath(shape.GetPath(), context->brush());
    DrawPathLabels(*this, shape, false);
    return;
  }
  FillWithBrush(brush, shape.GetPath());
}

void LPaintContext::FillPath(const LGuiColor& colour, const LPathShape& shape) {
  FillPath(LGuiSolidBrush(LGuiColorAlpha(colour, 255)), shape);
}

void LPaintContext::FillRoundRect(const LGuiColor& colour, bool tl, bool tr, bool bl, bool br, float x, float y,
                                  float w, float h, float r) {
  LPathShape shape;
  // A square corner gets radius 0, so the neighbouring edges run right up to it and its arc is
  // skipped.
  const float rtl = tl ? r : 0, rtr = tr ? r : 0, rbl = bl ? r : 0, rbr = br ? r : 0;
  shape.MoveTo(x + rtl, y);
  shape.LineTo(x + w - rtr, y);
  // Angles run clockwise from the right-hand side, so this arc goes from the top to the right.
  // With x 0, w 100 and r 10 the top edge ends at 90 and the arc's box spans 80 to 100.
  if (tr) shape.ArcTo(QRectF(x + w - 2 * r, y, 2 * r, 2 * r), -90, 90);
  shape.LineTo(x + w, y + h - rbr);
  if (br) shape.ArcTo(QRectF(x + w - 2 * r, y + h - 2 * r, 2 * r, 2 * r), 0, 90);
  shape.LineTo(x + rbl, y + h);
  if (bl) shape.ArcTo(QRectF(x, y + h - 2 * r, 2 * r, 2 * r), 90, 90);
  shape.LineTo(x, y + rtl);
  if (tl) shape.ArcTo(QRectF(x, y, 2 * r, 2 * r), 180, 90);
  shape.Close();
  FillPath(colour, shape);
}

void LPaintContext::FillTriangle(const LGuiBrush& brush, int x1, int y1, int x2, int y2, int x3, int y3) {
  if (!context) return;
  const float h = Half();
  QPainterPath path;
  path.moveTo(x1 + h, y1 + h);
  path.lineTo(x2 + h, y2 + h);
  path.lineTo(x3 + h, y3 + h);
  path.closeSubpath();
  // Takes the brush's plain colour whatever its kind.
  context->fillPath(path, LGuiColorToQColor(brush.colour));
}

void LPaintContext::FillGradientRect(const LGuiColor& c1, const LGuiColor& c2, bool vertical, float x, float y, float w,
                                     float h) {
  if (!context) return;
  // Uses the painter's own save, so savedStates stays unchanged; the pair must therefore remain
  // balanced within this method.
  context->save();
  context->setRenderHint(QPainter::Antialiasing, false);
  QLinearGradient g(x, y, vertical ? x : x + w, vertical ? y + h : y);
  g.setColorAt(0, LGuiColorToQColor(c1));
  g.setColorAt(1, LGuiColorToQColor(c2));
  g.setInterpolationMode(QGradient::ComponentInterpolation);
  context->fillRect(QRectF(x, y, w, h), g);
  context->restore();
}

void LPaintContext::FillCheckerboard(int x, int y, int w, int h, int cell, const LGuiColor& colour1,
                                     const LGuiColor& colour2, int ox, int oy) {
  if (!context) return;
  if (cell == 0) cell = 16;
  // The pattern repeats every two cells, so a negative offset is moved up by that period without
  // changing the colours: with cell 8, -3 becomes 13.
  if (ox < 0) ox = 2 * cell + ox % (2 * cell);
  if (oy < 0) oy = 2 * cell + oy % (2 * cell);
  context->fillRect(QRectF(x, y, w, h), LGuiColorToQColor(colour1));
  const QColor second = LGuiColorToQColor(colour2);
  const int px = std::abs(ox % cell), py = std::abs(oy % cell);
  const int rows = (h + py) / cell, columns = (w + px) / cell;
  // When parity is false, the even columns of the row get the second colour. With cell 8, ox 13
  // and oy 0, px is 5 and parity is true: the first column, 3 wide, keeps colour1 and the second
  // colour starts at x + 3.
  bool parity = ((oy / cell) % 2 == 1) != ((ox / cell) % 2 == 1);
  for (int r = 0; r <= rows; ++r) {
    const bool firstPartialRow = py != 0 && r == 0;
    const int top = firstPartialRow ? y : y - py + r * cell;
    int height = firstPartialRow ? cell - py : cell;
    // The loops run one step further than the whole cells to cover a cut-off last one; where the
    // cells fit exactly, this leaves 0 and the row is skipped.
    height = std::min(height, y + h - top);
    for (int c = 0; c <= columns && height > 0; ++c) {
      if (((parity ? 1 : 0) ^ c) % 2 != 0) continue;
      const bool firstPartialColumn = px != 0 && c == 0;
      const int left = firstPartialColumn ? x : x - px + c * cell;
      int width = firstPartialColumn ? cell - px : cell;
      width = std::min(width, x + w - left);
      if (width > 0) context->fillRect(QRect(left, top, width, height), second);
    }
    parity = !parity;
  }
}

void LPaintContext::ClearRect(float x, float y, float w, float h) {
  if (!context) return;
  context->save();
  // Source mode replaces the pixels; in the default mode a transparent fill would change nothing.
  context->setCompositionMode(QPainter::CompositionMode_Source);
  context->fillRect(QRectF(x, y, w, h), Qt::transparent);
  context->restore();
}

void LPaintContext::ApplyStrokeStyle(const LGuiStrokeStyle* style, float width) {
  if (!context) return;
  // Width 0 asks for a hairline: the width is chosen to come out as one unit under the weaker
  // scaling of the two axes. Scales of 4 and 2 give 0.5.
  if (width == 0) {
    LListableMatrix<float> t;
    GetTransform(t);
    const double first = std::hypot(t.m[0], t.m[1]), second = std::hypot(t.m[4], t.m[5]);
    const double shortest = std::min(first, second);
    width = shortest > 0 ? float(1.0 / shortest) : 1.0f;
  }
  QPen pen = context->pen();
  pen.setWidthF(width);
  // Without a style only the width changes; cap, dashes and joins stay those of the current pen.
  if (!style) {
    context->setPen(pen);
    return;
  }
  int cap = style->lineCap;
  if (style->dashStyle != kLGuiDashSolid && style->dashCap == 1) cap = kLGuiCapRound;
  pen.setCapStyle(cap == kLGuiCapSquare ? Qt::SquareCap : cap == kLGuiCapRound ? Qt::RoundCap : Qt::FlatCap);
  // Round and square caps lengthen a dash by half a width at both ends, so the tables below
  // shorten dashes and widen gaps by w: {2w, 2w} shows as 3w and w, like the butt version. Moving
  // the phase back by w / 2 puts the first cap's edge at the start of the line.
  const bool rounded = cap != kLGuiCapButt;
  const float w = width;
  std::vector<float> dashes;
  float phase = style->dashOffset;
  switch (style->dashStyle) {
    case kLGuiDashDash:
      if (rounded)
        dashes = {2 * w, 2 * w}, phase = style->dashOffset - w / 2;
      else
        dashes = {3 * w, w};
      break;
    case kLGuiDashDot:
      if (rounded)
        dashes = {0, 2 * w}, phase = style->dashOffset - w / 2;
      else
        dashes = {w, w}, phase = w;
      break;
    case kLGuiDashDashDot:
      if (rounded)
        dashes = {2 * w, 2 * w, 0, 2 * w}, phase = style->dashOffset - w / 2;
      else
        dashes = {3 * w, w, w, w};
      break;
    case kLGuiDashDashDotDot:
      if (rounded)
        dashes = {2 * w, 2 * w, 0, 2 * w, 0, 2 * w}, phase = style->dashOffset - w / 2;
      else
        dashes = {3 * w, w, w, w, w, w};
      break;
    case kLGuiDashCustom: {
      const uint64_t n = std::min<uint64_t>(style->customDashCount, 20);
      for (uint64_t i = 0; i < n && style->customDashes; ++i) {
        // Custom lengths are multiples of the width. With w 2, {3, 1} becomes 6 and 2, and under
        // rounded caps 4 and 4, which again shows as 6 and 2; a dash shorter than the cap becomes
        // a dot.
        float length = style->customDashes[i] * w;
        if (rounded) length = (i % 2 == 0) ? std::max(0.0f, length - w) : length + w;
        dashes.push_back(length);
      }
      break;
    }
    default:
      break;
  }
  if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
  float total = 0;
  for (float d : dashes) total += d;
  // Solid styles arrive here with no dashes; the width test also keeps the divisions below from
  // dividing by zero.
  if (dashes.empty() || total <= 0 || w <= 0) {
    pen.setStyle(Qt::SolidLine);
  } else {
    // Qt measures dashes in pen widths; a zero-length dash (a dot under a
    // round or square cap) must stay a dash.
    QList<qreal> pattern;
    for (float d : dashes) pattern.append(std::max(d, w * 1e-3f) / w);
    pen.setDashPattern(pattern);
    // The phase is wrapped into one pattern length before conversion to pen widths; fmod keeps the
    // sign, hence the correction. With w 2, total 8 and phase -1 it becomes 7, an offset of 3.5.
    phase = std::fmod(phase, total);
    if (phase < 0) phase += total;
    pen.setDashOffset(phase / w);
  }
  pen.setJoinStyle(style->lineJoin == kLGuiJoinBevel   ? Qt::BevelJoin
                   : style->lineJoin == kLGuiJoinRound ? Qt::RoundJoin
                                                       : Qt::SvgMiterJoin);
  // Qt's limit is measured from the join point, half the miter length.
  pen.setMiterLimit(style->miterLimit / 2);
  context->setPen(pen);
}

void LPaintContext::StrokeWithBrush(const LGuiBrush& brush, const QPainterPath& path, const LGuiStrokeStyle* style,
                                    float width) {
  if (!context || brush.kind < kLGuiBrushSolid || brush.kind > kLGuiBrushPattern) return;
  // The saved state confines the pen set by ApplyStrokeStyle to this stroke. The pen is read back
  // after that call, so it has the new width and dashes when the brush is added.
  SaveState();
  ApplyStrokeStyle(style, width);
  QPen pen = context->pen();
  const QTransform patternToUser = baseTransform * context->worldTransform().inverted();
  pen.setBrush(LGuiBrushToQBrush(brush, patternToUser));
  context->strokePath(path, pen);
  RestoreState();
}

void LPaintContext::DrawLine(int x1, int y1, int x2, int y2) {
  if (!context) return;
  const float h = Half();
  QPainterPath path;
  path.moveTo(x1 + h, y1 + h);
  path.lineTo(x2 + h, y2 + h);
  context->strokePath(path, context->pen());
}

void LPaintContext::DrawLineWithPen(const LGuiBrush& brush, const LGuiStrokeStyle* style, float x1, float y1, float x2,
                                    float y2, float width) {
  const float h = Half();
  QPainterPath path;
  path.moveTo(x1 + h, y1 + h);
  path.lineTo(x2 + h, y2 + h);
  StrokeWithBrush(brush, path, style, width);
}

void LPaintContext::MoveTo(float x, float y) {
  m_path = QPainterPath();
  m_path.moveTo(x + Half(), y + Half());
}

void LPaintContext::DrawPolyline(const QPointF* points, int count) {
  // Points are used as given, without the half-pixel shift that DrawLine adds, so callers choose
  // the exact positions.
  if (!context || !points || count <= 0) return;
  QPainterPath path;
  path.moveTo(points[0]);
  for (int i = 1; i < count; ++i) path.lineTo(points[i]);
  context->strokePath(path, context->pen());
}

void LPaintContext::StrokeRect(const QRectF& ltrb, const LGuiBrush& brush, const LGuiStrokeStyle* style, float width) {
  QPainterPath path;
  path.addRect(ltrb);
  StrokeWithBrush(brush, path, style, width);
}

void LPaintContext::StrokeRect(const LGuiColor& colour, float x, float y, float w, float h, float width) {
  StrokeRect(x, y, w, h, LGuiSolidBrush(LGuiColorAlpha(colour, 255)), nullptr, width);
}

void LPaintContext::StrokeEllipse(const LGuiBrush& brush, const LGuiStrokeStyle* style, float x, float y, float w,
                                  float h, float width) {
  QPainterPath path;
  path.addEllipse(x, y, w, h);
  StrokeWithBrush(brush, path, style, width);
}

void LPaintContext::StrokePath(const LGuiBrush& brush, const LPathShape& shape, float width) {
  StrokePath(brush, shape, nullptr, width);
}

void LPaintContext::StrokePath(const LGuiBrush& brush, const LPathShape& shape, const LGuiStrokeStyle* style,
                               float width) {
  if (!context) return;
  StrokeWithBrush(brush, shape.GetPath(), style, width);
  if (brush.kind == kLGuiBrushSolid) {
    // StrokeWithBrush has already restored the old pen, so style and colour are set again for the
    // labels, which are stroked with the painter's pen.
    SaveState();
    ApplyStrokeStyle(style, width);
    SetStrokeColor(brush.colour);
    DrawPathLabels(*this, shape, true);
    RestoreState();
  }
}

void LPaintContext::DrawImage(const LGuiCocoaImage& image, float x, float y) {
  if (!context) return;
  image.DrawAtNaturalSize(*context, x, y, 1);
}

void LPaintContext::DrawImageAtScale(const LGuiCocoaImage& image, float x, float y) {
  if (!context) return;
  const double scale = GetBackingScale();
  int w = 0, h = 0;
  image.GetSize(w, h);
  // Coordinates are device pixels, so on a scaled display the image's size is multiplied by the
  // scale to keep its apparent size.
  if (view && scale > 1)
    image.Draw(*context, x, y, float(w * scale), float(h * scale));
  else
    image.DrawAtPoint(*context, x, y);
}

void LPaintContext::DrawImageAlpha(const LGuiCocoaImage& image, float x, float y, float a) {
  const float previous = alpha;
  // The given opacity replaces the context's and is not multiplied with it: 0.5 over a current 0.5
  // draws at 0.5.
  SetAlpha(a);
  DrawImage(image, x, y);
  SetAlpha(previous);
}

void LPaintContext::DrawImageInRect(const LGuiCocoaImage& image, float x, float y, float w, float h, float a) {
  const float previous = alpha;
  SetAlpha(a);
  if (context) image.Draw(*context, x, y, w, h);
  SetAlpha(previous);
}

void LPaintContext::DrawImageAlphaByte(const LGuiCocoaImage& image, float x, float y, float w, float h, bool useAlpha,
                                       uint8_t alphaByte) {
  // A byte of 128 gives about 0.502; without useAlpha the image is drawn opaque even if the
  // context's alpha is lower.
  DrawImageInRect(image, x, y, w, h, useAlpha ? alphaByte / 255.0f : 1.0f);
}

void LPaintContext::DrawImageBuffer(const LImageBuffer& buffer, float x, float y, float w, float h, float a) {
  if (!context) return;
  const float previous = alpha;
  SetAlpha(a);
  // Declared before the image so that it is destroyed after it, as the image may refer to its
  // pixels.
  LImageBuffer converted;
  const QImage image = LImageBufferWrapForReading(buffer, converted, false);
  // A null image skips the drawing without returning, so the previous alpha is still put back
  // below.
  if (!image.isNull()) {
    context->save();
    context->setRenderHint(QPainter::SmoothPixmapTransform);
    context->drawImage(QRectF(x, y, w, h), image);
    context->restore();
  }
  SetAlpha(previous);
}

void LPaintContext::DrawImageBufferAt(const LImageBuffer& buffer, float x, float y) {
  DrawImageBuffer(buffer, x, y, float(buffer.GetWidth()), float(buffer.GetHeight()), 1);
}

void LPaintContext::DrawImageBufferPart(const LImageBuffer& buffer, float dx, float dy, float dw, float dh, float sx,
                                        float sy) {
  if (!context) return;
  LImageBuffer converted;
  const QImage image = LImageBufferWrapForReading(buffer, converted, false);
  if (image.isNull()) return;
  // A source offset or a size other than the buffer's selects a piece as large as the destination,
  // so it is copied unscaled: 50 x 50 from a 100 x 100 buffer shows its top left quarter, not a
  // reduced whole.
  const bool part = sx != 0 || sy != 0 || buffer.GetWidth() != dw || buffer.GetHeight() != dh;
  context->drawImage(QRectF(dx, dy, dw, dh), image, part ? QRectF(sx, sy, dw, dh) : QRectF(image.rect()));
}
