/*
 * Turns integer pixel rectangles, colours and text styles into QPainter fills, strokes and text.
 * LCGFillRect and LCGStrokeRect choose between a plain rectangle and the one rounded path built
 * here, while the rounded gradient uses that path as a clip. The line width is kept in the
 * painter's own pen, so strokes follow whatever width was last set on that painter, and the
 * painter's save and restore cover it too. The text functions all end in LCGDrawText, the simple
 * ones after translating their format.
 */
#include "gui/theme/dark_primitives.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cfloat>
#include <cmath>

#include "gui/paint/gui_font.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Leaves out any alpha, so a caller that needs one sets it afterwards, as LCGFillRect does.
QColor Opaque(const LGuiColor& colour) { return QColor(colour.GetRed8(), colour.GetGreen8(), colour.GetBlue8()); }

// The edges are widened to double before the subtraction. The rectangle (2, 2, 18, 18) becomes
// origin 2, 2 with a size of 16 by 16.
QRectF Area(const LRectangle& rect) {
  return QRectF(rect.left, rect.top, double(rect.right) - rect.left, double(rect.bottom) - rect.top);
}

// Angles in radians as the drawing model has them (y down, clockwise flag 0):
// Qt's arcTo counts degrees anticlockwise with y up, so the sign flips.
void ArcAbout(QPainterPath& path, double cx, double cy, double r, double from, double to) {
  const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
  // For a top right corner, -pi/2 to 0 gives a start of 90 degrees and a sweep of -90: from the
  // top of the circle clockwise to its right.
  path.arcTo(box, -from * 180.0 / kPi, -(to - from) * 180.0 / kPi);
}

// The mitre join keeps rectangle corners square, and the flat cap ends a line exactly at its end
// points.
QPen StrokePen(const QPainter& context, const LGuiColor& colour) {
  QPen pen(Opaque(colour));
  pen.setWidthF(LCGGetLineWidth(context));
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

}  // namespace

bool LCGIsZeroRadius(float radius) { return std::fabs(radius) <= FLT_EPSILON; }

// Runs clockwise from the right end of the top left corner. The radius is used as given, so it
// must not exceed half the shorter side or the corners overlap. The subpath is added to whatever
// the path already holds.
void LCGAddRoundedRectPath(QPainterPath& path, const LRectangle& rect, float radius) {
  const double r = radius, l = rect.left, t = rect.top, rt = rect.right, b = rect.bottom;
  path.moveTo(l + r, t);
  path.lineTo(rt - r, t);
  ArcAbout(path, rt - r, t + r, r, -kPi / 2, 0);
  path.lineTo(rt, b - r);
  ArcAbout(path, rt - r, b - r, r, 0, kPi / 2);
  path.lineTo(l + r, b);
  ArcAbout(path, l + r, b - r, r, kPi / 2, kPi);
  path.lineTo(l, t + r);
  ArcAbout(path, l + r, t + r, r, kPi, 3 * kPi / 2);
  path.closeSubpath();
}

QPainterPath LCGRoundedRectPath(const LRectangle& rect, float radius) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  LCGAddRoundedRectPath(path, rect, radius);
  return path;
}

void LCGFillRect(QPainter& context, const LRectangle& rect, const LGuiColorAlpha& colour, float radius) {
  QColor fill = Opaque(colour);
  fill.setAlpha(colour.alpha);
  if (LCGIsZeroRadius(radius)) {
    // A radius within the epsilon takes the same call as 0, so both give identical pixels.
    context.fillRect(Area(rect), fill);
    return;
  }
  context.fillPath(LCGRoundedRectPath(rect, radius), fill);
}

void LCGStrokeRect(QPainter& context, const LRectangle& rect, const LGuiColor& colour, float radius) {
  // The stroke is centred on the edge, so half the line width lies outside the rectangle.
  const QPen pen = StrokePen(context, colour);
  if (LCGIsZeroRadius(radius)) {
    QPainterPath path;
    path.addRect(Area(rect));
    context.strokePath(path, pen);
    return;
  }
  context.strokePath(LCGRoundedRectPath(rect, radius), pen);
}

void LCGFillLinearGradient(QPainter& context, const LRectangle& rect, const LGuiColor& start, const LGuiColor& end,
                           bool vertical) {
  QLinearGradient gradient;
  if (vertical) {
    // Only the two y values shape a vertical gradient, so rounding in the middle x changes no
    // colour. The same holds for y in the horizontal case.
    const double x = rect.left + (rect.right - rect.left) / 2;
    gradient = QLinearGradient(x, rect.top, x, rect.bottom);
  } else {
    const double y = rect.top + (rect.bottom - rect.top) / 2;
    gradient = QLinearGradient(rect.left, y, rect.right, y);
  }
  gradient.setColorAt(0, Opaque(start));
  gradient.setColorAt(1, Opaque(end));
  context.fillRect(Area(rect), gradient);
}

void LCGFillRoundedGradient(QPainter& context, const LRectangle& rect, const LGuiColor& start, const LGuiColor& end,
                            float radius) {
  // The save and restore keep the clip from reaching later drawing; intersecting keeps any clip
  // the caller had set.
  context.save();
  context.setClipPath(LCGRoundedRectPath(rect, radius), Qt::IntersectClip);
  LCGFillLinearGradient(context, rect, start, end, true);
  context.restore();
}

void LCGStrokeEllipse(QPainter& context, const LRectangle& rect, const LGuiColor& colour) {
  QPainterPath path;
  path.addEllipse(Area(rect));
  context.strokePath(path, StrokePen(context, colour));
}

void LCGFillEllipse(QPainter& context, const LRectangle& rect, const LGuiColor& colour) {
  QPainterPath path;
  path.addEllipse(Area(rect));
  context.fillPath(path, Opaque(colour));
}

void LCGDrawLine(QPainter& context, int x0, int y0, int x1, int y1, const LGuiColor& colour) {
  QPainterPath path;
  path.moveTo(x0, y0);
  path.lineTo(x1, y1);
  context.strokePath(path, StrokePen(context, colour));
}

void LCGSetLineWidth(QPainter& context, float width) {
  // The pen is copied, changed and set again, so its colour and style survive.
  QPen pen = context.pen();
  pen.setWidthF(width);
  context.setPen(pen);
}

float LCGGetLineWidth(const QPainter& context) {
  const QPen& pen = context.pen();
  // Qt uses width 0 for a cosmetic pen, which is drawn one pixel wide.
  return pen.widthF() > 0 ? float(pen.widthF()) : 1.0f;
}

void LCGDrawText(QPainter& context, const LRectangle& rect, const char* text, const LGuiColor& colour,
                 const LDrawTextFormat& format, const LGuiFont* font) {
  LPaintContext paint;
  paint.Begin(&context, nullptr, Area(rect));
  paint.textColour = LGuiColorAlpha(colour, 255);
  if (font) paint.SetFont(*font);
  // A null text is drawn as an empty one, so callers need not check it.
  LDrawTextWithFormat(paint, text ? text : "", QRectF(QPointF(rect.left, rect.top), QPointF(rect.right, rect.bottom)),
                      format, true);
}

LDrawTextFormat LCGTextFormat(int horizontal, int vertical, bool singleLine, int trimming) {
  LDrawTextFormat out;
  out.horizontal = horizontal;
  out.vertical = vertical;
  out.wrap = singleLine ? 0 : 1;
  out.trimming = trimming;
  out.drawing = true;
  return out;
}

LDrawTextFormat LCGSimpleToDrawFormat(const LSimpleTextFormat& format) {
  // Mode 1 with alignment 2 gives horizontal 2, no wrap and trimming 3; mode 0 with alignment 5
  // gives horizontal 0, wrap and trimming 0.
  const bool singleLine = format.mode == 1 || format.mode == 2;
  return LCGTextFormat((format.alignment >= 0 && format.alignment <= 2) ? format.alignment : 0, 0, singleLine,
                       singleLine ? 3 : 0);
}

void LCGDrawTextSimple(QPainter& context, const LRectangle& rect, const char* text, const LGuiColor& colour,
                       const LSimpleTextFormat& format, const LGuiFont* font) {
  LCGDrawText(context, rect, text, colour, LCGSimpleToDrawFormat(format), font);
}

void LCGDrawShadowedText(QPainter& context, const LRectangle& rect, const char* text, const LGuiColor& colour,
                         const LGuiColor& shadow, const LDrawTextFormat& format, const LGuiFont* font) {
  // All four edges move, so the size stays the same and both passes break and align the text
  // alike.
  const LRectangle moved(rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1);
  // The shadow goes first, so the text covers it where they overlap.
  LCGDrawText(context, moved, text, shadow, format, font);
  LCGDrawText(context, rect, text, colour, format, font);
}

void LCGDrawShadowedTextSimple(QPainter& context, const LRectangle& rect, const char* text, const LGuiColor& colour,
                               const LGuiColor& shadow, const LSimpleTextFormat& format, const LGuiFont* font) {
  LCGDrawShadowedText(context, rect, text, colour, shadow, LCGSimpleToDrawFormat(format), font);
}
