// Drawing helpers of the dark control looks: rectangles with optional rounded
// corners, two-colour gradients, ellipses, lines and text with a one-pixel
// drop shadow. Geometry is an LRectangle in device pixels (right and bottom
// exclusive) on a painter whose user space is pixels.
#pragma once

#include "core/base/rectangle.h"
#include "gui/paint/colour.h"
#include "gui/paint/paint_context.h"

class QPainter;
class QPainterPath;
class LGuiFont;

// A two-field text style: mode 1 or 2 is one line ended with an ellipsis when
// it does not fit, any other mode wraps; alignment 0 left, 1 centre, 2 right,
// other values left.
struct LSimpleTextFormat {
  int mode = 0;
  int alignment = 0;
};

// A radius whose magnitude is at most the single-precision epsilon is zero.
bool LCGIsZeroRadius(float radius);
// The closed rounded-rectangle path: four quarter arcs joined by the edges.
QPainterPath LCGRoundedRectPath(const LRectangle& rect, float radius);
void LCGAddRoundedRectPath(QPainterPath& path, const LRectangle& rect, float radius);

void LCGFillRect(QPainter& context, const LRectangle& rect, const LGuiColorAlpha& colour, float radius);
// Strokes with the painter's current line width, opaque.
void LCGStrokeRect(QPainter& context, const LRectangle& rect, const LGuiColor& colour, float radius);
// Axial gradient between the two colours (alpha 1), vertical from the top
// edge's middle to the bottom edge's, horizontal from the left edge's middle to
// the right edge's; the rectangle alone is filled.
void LCGFillLinearGradient(QPainter& context, const LRectangle& rect, const LGuiColor& start, const LGuiColor& end,
                           bool vertical);
// The vertical gradient clipped to the rounded rectangle.
void LCGFillRoundedGradient(QPainter& context, const LRectangle& rect, const LGuiColor& start, const LGuiColor& end,
                            float radius);
void LCGStrokeEllipse(QPainter& context, const LRectangle& rect, const LGuiColor& colour);
void LCGFillEllipse(QPainter& context, const LRectangle& rect, const LGuiColor& colour);
void LCGDrawLine(QPainter& context, int x0, int y0, int x1, int y1, const LGuiColor& colour);
// The painter's line width (the pen's width, 1 for a cosmetic pen).
void LCGSetLineWidth(QPainter& context, float width);
float LCGGetLineWidth(const QPainter& context);

// Text through a paint context over the painter; a null font draws with the
// system font.
void LCGDrawText(QPainter& context, const LRectangle& rect, const char* text, const LGuiColor& colour,
                 const LDrawTextFormat& format, const LGuiFont* font);
// The text engine's format: its wrap field is the opposite of a single-line flag.
LDrawTextFormat LCGTextFormat(int horizontal, int vertical, bool singleLine, int trimming);
LDrawTextFormat LCGSimpleToDrawFormat(const LSimpleTextFormat& format);
void LCGDrawTextSimple(QPainter& context, const LRectangle& rect, const char* text, const LGuiColor& colour,
                       const LSimpleTextFormat& format, const LGuiFont* font);
// The text in the shadow colour one pixel right and down, then in the colour.
void LCGDrawShadowedText(QPainter& context, const LRectangle& rect, const char* text, const LGuiColor& colour,
                         const LGuiColor& shadow, const LDrawTextFormat& format, const LGuiFont* font);
void LCGDrawShadowedTextSimple(QPainter& context, const LRectangle& rect, const char* text, const LGuiColor& colour,
                               const LGuiColor& shadow, const LSimpleTextFormat& format, const LGuiFont* font);
