/*
 * Paints the dark look of check boxes, buttons, lists, scroll bars, sliders, steppers, group boxes
 * and header cells with a QPainter, keeping no state of the controls themselves. Layout functions
 * derive the rectangles, mostly from the character width or a scale, and the painters fill and
 * stroke them in colours chosen by the hover, pressed and enabled flags. Order matters throughout:
 * later layers cover earlier ones, and the veil for a disabled control comes last so that it dims
 * everything beneath it. Marks and arrows are images found by number in one cache shared by all
 * painters.
 */
#include "gui/theme/dark_drawers.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "gui/paint/gui_image.h"
#include "gui/paint/paint_context.h"
#include "gui/theme/dark_primitives.h"

namespace {

LGuiColor Grey(int v) { return LGuiColor::FromBytes(v, v, v); }
LGuiColor Rgb(int r, int g, int b) { return LGuiColor::FromBytes(r, g, b); }
const LGuiColor kBlack = Grey(0);
const LGuiColor kFrame = Grey(32);
const LGuiColor kField = Grey(48);
const LGuiColor kWhite = Grey(255);

// Rounds halves up for values of 0 or more: 10.5 gives 11 and 12.25 gives 12. Below 0 the cast
// cuts toward zero, so -1.6 gives -1.
int Round(double v) { return int(v + 0.5); }

// Built on first use. A std::map does not move its entries, so references handed out by
// LDarkThemeImage stay valid as more images come in. There is no lock here, so calls belong on one
// thread.
std::map<int, LGuiCocoaImage>& Images() {
  static std::map<int, LGuiCocoaImage> images;
  return images;
}

void DrawImage(QPainter& context, int id, const QRectF& target, float alpha = 1) {
  const LGuiCocoaImage& image = LDarkThemeImage(id);
  // Without a valid image the control is painted without its mark rather than failing.
  if (!image.IsValid()) return;
  context.save();
  context.setRenderHint(QPainter::SmoothPixmapTransform, true);
  image.DrawInContext(context, target, QRectF(), alpha);
  context.restore();
}

QRectF Area(const LRectangle& r) { return QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

const LGuiCocoaImage& LDarkThemeImage(int id) {
  auto& images = Images();
  auto found = images.find(id);
  if (found != images.end()) return found->second;
  // The entry is made before the load, so an image that did not load is remembered too and not
  // looked for again at each paint.
  LGuiCocoaImage& image = images[id];
  image.LoadResourceAnyType(std::to_string(id).c_str());
  return image;
}

// Changes the cached entry in place, so references already handed out show the new image. Called
// before the first use of an id, it also keeps the resource from being loaded, as the lookup then
// finds the entry.
void LDarkThemeReplaceImage(int id, const QImage& image) { Images()[id].SetImage(image); }

LDarkGradient LDarkRestGradient() { return {Grey(92), Grey(64)}; }
LDarkGradient LDarkHoverGradient() { return {Grey(100), Grey(75)}; }
// The rest gradient upside down, which makes the face look pushed in.
LDarkGradient LDarkPressedGradient() { return {Grey(64), Grey(92)}; }

// Pressed wins over hover, and a disabled control shows the rest gradient whatever its other flags
// say.
LDarkGradient LDarkFaceGradient(const LDarkControlState& state) {
  if (state.enabled && state.pressed) return LDarkPressedGradient();
  if (state.enabled && state.hover) return LDarkHoverGradient();
  return LDarkRestGradient();
}

void LDarkPaintDisabledVeil(QPainter& context, const LRectangle& rect, float radius) {
  LCGFillRect(context, rect, LGuiColorAlpha(Grey(75), 150), radius);
}

void LDarkPaintTitle(QPainter& context, const LRectangle& rect, const char* text, bool enabled, int horizontal,
                     int vertical, const LGuiFont* font) {
  LCGDrawShadowedText(context, rect, text, enabled ? kWhite : Grey(160), kField,
                      LCGTextFormat(horizontal, vertical, true, 0), font);
}

// The box has the same margin f at the left as above. With charW 7 and a height of 20, e is 12 and
// f is 4, so the box spans 4 to 16; the mark is inset by (12 - 9) / 2 = 1, and the title starts at
// 16 + 5 = 21.
LDarkCheckBoxGeometry LDarkCheckBoxLayout(const LRectangle& r, float charW) {
  LDarkCheckBoxGeometry g;
  const int e = Round(charW * 1.75);
  const int f = (r.GetHeight() - e) / 2;
  g.box = LRectangle(r.left + f, r.top + f, r.left + f + e, r.top + f + e);
  const int inset = (e - Round(charW * 1.25)) / 2;
  g.mark = LRectangle(g.box.left + inset, g.box.top + inset, g.box.right - inset, g.box.bottom - inset);
  // Ending f below the box, and not at the rectangle's bottom, centres the title on the box even
  // when the height left over is odd.
  g.title = LRectangle(g.box.right + Round(charW * 0.75), r.top, r.right, g.box.bottom + f);
  return g;
}

void LDarkPaintCheckBox(QPainter& context, const LRectangle& rect, float charW, int checkState, bool allowsMixed,
                        const LDarkControlState& state, const char* title, const LGuiFont* font) {
  const LDarkCheckBoxGeometry g = LDarkCheckBoxLayout(rect, charW);
  LCGStrokeRect(context, g.box, kBlack, 0);
  LGuiColor fill = kField;
  // A checked box keeps its dark fill under the pointer; only the other states show hover.
  if (state.enabled) fill = checkState == 2 ? kFrame : state.hover ? Grey(64) : kField;
  LCGFillRect(context, g.box, LGuiColorAlpha(fill, 255), 0);
  int mark = 0;
  // State 2 is the full check. State 1 has a mark only where mixed is allowed; elsewhere it leaves
  // the box empty.
  if (allowsMixed)
    mark = checkState == 1 ? 308 : checkState == 2 ? 307 : 0;
  else if (checkState == 2)
    mark = 307;
  if (mark) DrawImage(context, mark, Area(g.mark));
  if (title && *title) LDarkPaintTitle(context, g.title, title, state.enabled, 0, 1, font);
  if (!state.enabled) LDarkPaintDisabledVeil(context, rect);
}

// The left margin comes from the character height, not the rectangle's, so circles line up in rows
// of differing height. With charW 7, charH 15 and a height of 20, c is 11, d is (18 - 11) / 2 = 3
// and e is 4.
LRectangle LDarkRadioCircle(const LRectangle& rect, float charW, float charH) {
  const int c = Round(charW * 1.5);
  const int d = (Round(charH * 1.23) - c) / 2;
  const int e = (rect.GetHeight() - c) / 2;
  return LRectangle(rect.left + d, rect.top + e, rect.left + d + c, rect.top + e + c);
}

void LDarkPaintRadioButton(QPainter& context, const LRectangle& rect, float charW, float charH, bool on,
                           const LDarkControlState& state, const char* title, const LGuiFont* font) {
  const LRectangle circle = LDarkRadioCircle(rect, charW, charH);
  // Limits antialiasing to the circle; the title and the veil are drawn with the caller's
  // settings.
  context.save();
  context.setRenderHint(QPainter::Antialiasing, true);
  LCGStrokeEllipse(context, circle, kBlack);
  LGuiColor fill = kField;
  if (state.enabled) fill = on ? kFrame : state.hover ? Grey(64) : kField;
  LCGFillEllipse(context, circle, fill);
  context.restore();
  if (on) DrawImage(context, 309, Area(circle));
  if (title && *title) {
    LRectangle titleRect = rect;
    titleRect.left = circle.right + 5;
    LDarkPaintTitle(context, titleRect, title, state.enabled, 0, 1, font);
  }
  if (!state.enabled) LDarkPaintDisabledVeil(context, rect);
}

// A chevron pointing down when open and right when closed. Its points are counted from the
// rectangle's top-left corner, so a larger rectangle does not centre it; scales below 1 count as
// 1.
void LDarkPaintDisclosure(QPainter& context, const LRectangle& rect, double scale, bool open, bool hover) {
  if (hover) LCGFillRect(context, rect, LGuiColorAlpha(Grey(125), 255), 0);
  const double s = std::max(1.0, scale);
  const double x = rect.left, y = rect.top;
  QPainterPath path;
  if (open) {
    path.moveTo(x + 3 * s, y + 7 * s);
    path.lineTo(x + 6.5 * s, y + 10.5 * s);
    path.lineTo(x + 10 * s, y + 7 * s);
  } else {
    path.moveTo(x + 6 * s, y + 5 * s);
    path.lineTo(x + 9.5 * s, y + 8.5 * s);
    path.lineTo(x + 6 * s, y + 12 * s);
  }
  context.save();
  context.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(QColor(255, 255, 255));
  pen.setWidthF(1.5 * s);
  context.strokePath(path, pen);
  context.restore();
}

void LDarkPaintPushButton(QPainter& context, const LRectangle& rect, const LDarkControlState& state, const char* title,
                          const LGuiFont* font) {
  const LDarkGradient g = LDarkFaceGradient(state);
  LCGFillRoundedGradient(context, rect, g.top, g.bottom, 0);
  LCGStrokeRect(context, rect, kFrame, 0);
  LDarkPaintTitle(context, rect, title, state.enabled, 1, 1, font);
  if (!state.enabled) LDarkPaintDisabledVeil(context, rect);
}

namespace {

// Estimated from the point size, not measured, so that LDarkCoolButtonMargin and
// LDarkPaintCoolButton reckon with the same height: scale 2 and 11 points give 22.
int TitleHeight(const LDarkCoolButton& button) { return int(button.scale * button.pointSize + 0.5); }

}  // namespace

// The margin grows with the shorter side of the room left for the image. At scale 1 a 60 x 40 face
// without a title has 40 to spare over a base of 22, so (40 - 22) / 4 + 2 + 1 = 7. An 11 point
// title below the image (position 5) leaves 29, and the margin is 1 + 2 + 1 = 4.
int LDarkCoolButtonMargin(const LRectangle& rect, const LDarkCoolButton& button, bool hasTitle) {
  const int th = TitleHeight(button);
  int avail = rect.GetHeight();
  if (hasTitle && button.imagePosition == 5) avail -= th;
  avail = std::min(avail, rect.GetWidth());
  const int base = int(button.scale * 22);
  // A face of the base height or lower keeps the small margin.
  if (avail > base) return (avail - base) / 4 + int(2 * button.scale) + int(button.scale);
  return int(2 * button.scale);
}

void LDarkPaintCoolButton(QPainter& context, const LRectangle& rect, const LDarkCoolButton& button,
                          const LDarkControlState& state, const char* title, const LGuiFont* font) {
  // A check button that is on keeps the pressed look after the mouse button is released.
  const bool pressed = button.checkButton ? (state.pressed || button.on) : state.pressed;
  LDarkGradient g = button.isDefault ? LDarkGradient{Rgb(87, 132, 223), Rgb(47, 92, 183)} : LDarkRestGradient();
  if (pressed) {
    g = button.isDefault ? LDarkGradient{Rgb(32, 79, 174), Rgb(72, 119, 214)} : LDarkPressedGradient();
  } else if (state.enabled && state.hover) {
    g = button.isDefault ? LDarkGradient{Rgb(106, 158, 255), Rgb(66, 118, 218)} : LDarkHoverGradient();
  }
  LCGFillRoundedGradient(context, rect, g.top, g.bottom, 0);
  LCGStrokeRect(context, rect, kFrame, 0);

  const bool hasTitle = title && *title;
  const int th = hasTitle ? TitleHeight(button) : 0;
  const int m = LDarkCoolButtonMargin(rect, button, hasTitle);
  const int half = m / 2;
  const int W = rect.GetWidth(), H = rect.GetHeight();
  const int arrow = button.dropDown ? int(button.scale * 20) : 0;
  int iw = 0, ih = 0;
  // A null image counts as position 0, a plain title button, whatever position was asked for.
  const int pos = button.image.isNull() ? 0 : button.imagePosition;
  if (pos != 0) {
    const int pw = button.image.width(), ph = button.image.height();
    // Both sizes are divisors below.
    if (pw < 1 || ph < 1) return;
    // Fits the height first, then the width if that is too much, keeping the proportions. A 64 x
    // 32 image with margin 7 on a 100 x 40 face becomes 52 x 26; on a face 60 wide, 52 + 14 is too
    // wide, so it shrinks to 46 x 23.
    ih = H - 2 * m;
    if (th > 0 && (pos == 5 || pos == 4)) ih -= half + th;
    iw = pw * ih / ph;
    if (W < iw + 2 * m) {
      iw = W - 2 * m;
      ih = ph * iw / pw;
    }
  }
  int x = rect.left, y = rect.top;
  LRectangle titleRect = rect;
  switch (pos) {
    case 0:
      titleRect.right -= arrow;
      break;
    case 1:
    case 6:
      // The image is centred in what the drop-down arrow leaves; positions 1 and 6 show no title.
      x = rect.left + (W - (iw + arrow)) / 2;
      y = rect.top + (H - ih) / 2;
      break;
    case 2:
      x = rect.left + m;
      y = rect.top + (H - ih) / 2;
      titleRect = LRectangle(x + m + iw, y, rect.right - m - arrow, rect.bottom - (H - ih) / 2);
      break;
    case 3:
      x = rect.right - iw;
      y = rect.top + (H - ih) / 2;
      titleRect = LRectangle(rect.left + m, y, x - m, rect.bottom - (H - ih) / 2);
      break;
    case 5:
      x = rect.left + (W - iw) / 2;
      // Image, gap and title are centred as one block. For a square image with an 11 point title
      // on a 60 x 40 face at scale 1, the margin is 4 and the gap 2, so the image is 19 high from
      // 4 to 23 and the title runs from 25 to 36.
      y = rect.top + (H - th - half - ih) / 2;
      titleRect = LRectangle(rect.left, y + ih + half, rect.right, y + ih + half + th);
      break;
    default:  // 4: the image at the top-left, the title over the face
      break;
  }
  // On a small face the margins can use up all the room, leaving a size of 0 or less.
  if (pos != 0 && iw > 0 && ih > 0) {
    context.save();
    context.setRenderHint(QPainter::SmoothPixmapTransform, true);
    context.drawImage(QRectF(x, y, iw, ih), button.image);
    context.restore();
  }
  if (hasTitle && pos != 1 && pos != 6) {
    // Alignments other than 1 and 2 fall back to 0.
    const int horizontal = button.alignment == 2 ? 2 : button.alignment == 1 ? 1 : 0;
    LDarkPaintTitle(context, titleRect, title, state.enabled, horizontal, 1, font);
  }
  if (!state.enabled) LDarkPaintDisabledVeil(context, rect);
}

// The face is a centred circle: charW 7 gives b 18, which in a 30 x 20 rectangle leaves 6 at the
// sides and 1 above and below. A side no longer than b is used whole, so a small rectangle gives
// an ellipse.
void LDarkPaintHelpButton(QPainter& context, const LRectangle& rect, float charW, const LDarkControlState& state) {
  const int b = Round(charW * 2.5);
  LRectangle face = rect;
  if (b < rect.GetWidth()) {
    const int dx = (rect.GetWidth() - b) / 2;
    face.left += dx;
    face.right -= dx;
  }
  if (b < rect.GetHeight()) {
    const int dy = (rect.GetHeight() - b) / 2;
    face.top += dy;
    face.bottom -= dy;
  }
  context.save();
  context.setRenderHint(QPainter::Antialiasing, true);
  LCGStrokeEllipse(context, face, kFrame);
  const LDarkGradient g = LDarkFaceGradient(state);
  // The inner save holds the clip, the outer one antialiasing. The clip keeps gradient, image and
  // veil inside the ellipse; the frame is stroked before it so that its outer half is not cut off.
  context.save();
  QPainterPath clip;
  clip.addEllipse(Area(face));
  context.setClipPath(clip, Qt::IntersectClip);
  LCGFillLinearGradient(context, face, g.top, g.bottom, true);
  DrawImage(context, 313, Area(face));
  if (!state.enabled) LDarkPaintDisabledVeil(context, face);
  context.restore();
  context.restore();
}

namespace {

// The arrow box of pull-down lists and combo boxes: gradient (pressed wins
// over hover) and frame.
void PaintArrowBox(QPainter& context, const LRectangle& box, const LDarkControlState& state) {
  LDarkGradient g = LDarkRestGradient();
  if (state.pressed)
    g = LDarkPressedGradient();
  else if (state.hover)
    g = LDarkHoverGradient();
  LCGFillRoundedGradient(context, box, g.top, g.bottom, 0);
  LCGStrokeRect(context, box, kFrame, 0);
}

}  // namespace

void LDarkPaintPullDown(QPainter& context, const LRectangle& rect, float charW, const LDarkControlState& state,
                        const char* text, const LGuiFont* font) {
  const LGuiColor fill = state.enabled ? (state.hover ? Grey(64) : kField) : Grey(75);
  LCGFillRect(context, rect, LGuiColorAlpha(fill, 255), 0);
  LCGStrokeRect(context, rect, kFrame, 0);
  LDarkPaintTitle(context, LRectangle(rect.left + Round(charW), rect.top, rect.right, rect.bottom), text, state.enabled,
                  0, 1, font);
  const int f = Round(charW * 2.5);
  // Painted after the text, whose rectangle runs to the right edge, so that a long text disappears
  // under the arrow box.
  PaintArrowBox(context, LRectangle(rect.right - f, rect.top, rect.right, rect.bottom), state);
  const int a = Round(charW);
  // With charW 7 the box is 18 wide and the arrow 7, so the arrow starts (18 - 7) / 2 = 5 into the
  // box.
  DrawImage(context, 311, QRectF(rect.right - f + (f - a) / 2, rect.top + (rect.GetHeight() - a) / 2, a, a));
  if (!state.enabled) LDarkPaintDisabledVeil(context, rect);
}

void LDarkPaintComboBox(QPainter& context, const LRectangle& rect, double scale, const LDarkControlState& state,
                        const LRectangle* titleRect, const char* text, const LGuiFont* font) {
  // Whole scales only: 1.5 is drawn as 1 and anything below 1 as 1. At 1 the arrow box is 20 wide
  // with an 8 pixel arrow, 6 from its left side.
  const int k = std::max(1, int(scale));
  LCGFillRect(context, rect, LGuiColorAlpha(state.enabled ? kField : Grey(75), 255), 0);
  LCGStrokeRect(context, rect, kFrame, 0);
  // Without a title rectangle or text the field stays blank.
  if (titleRect && text && *text) LDarkPaintTitle(context, *titleRect, text, state.enabled, 0, 0, font);
  const int f = 20 * k;
  PaintArrowBox(context, LRectangle(rect.right - f, rect.top, rect.right, rect.bottom), state);
  const int a = 8 * k;
  DrawImage(context, 311, QRectF(rect.right - f + (f - a) / 2, rect.top + (rect.GetHeight() - a) / 2, a, a));
  if (!state.enabled) LDarkPaintDisabledVeil(context, rect);
}

// The 20 is the arrow box's width at scale 1, so both values are to be given in those units: at
// width 100 the arrow begins at 80.
bool LDarkComboBoxPressHitsArrow(double x, double width) { return x >= width - 20; }

void LDarkPaintFocusRing(QPainter& context, const LRectangle& rect, double scale) {
  context.save();
  QColor colour(30, 144, 255);
  colour.setAlphaF(0.6f);
  QPen pen(colour);
  // The pen is centred on the rectangle's edge, so at scale 1 the ring reaches 2.5 pixels beyond
  // it; a tighter clip would cut that part off.
  pen.setWidthF(5 * std::max(1.0, scale));
  QPainterPath path;
  path.addRect(Area(rect));
  context.strokePath(path, pen);
  context.restore();
}

// The knob is inset by t across the bar and by 1 along it. With charW 7, t is 2, so a knob of (0,
// 10, 15, 40) in an upright bar becomes (2, 11, 13, 39). A square bar counts as a horizontal one.
LRectangle LDarkScrollKnobRect(const LRectangle& bar, const LRectangle& knob, float charW) {
  const int t = Round(charW * 0.25);
  if (bar.GetWidth() < bar.GetHeight()) return LRectangle(knob.left + t, knob.top + 1, knob.right - t, knob.bottom - 1);
  return LRectangle(knob.left + 1, knob.top + t, knob.right - 1, knob.bottom - t);
}

void LDarkPaintScrollBar(QPainter& context, const LRectangle& rect, float charW, bool enabled, const LRectangle* knob) {
  LCGFillRect(context, rect, LGuiColorAlpha(Grey(64), 255), 0);
  LCGStrokeRect(context, rect, kFrame, 0);
  // A null knob leaves the bare track, and so does a disabled bar.
  if (enabled && knob) {
    const LRectangle k = LDarkScrollKnobRect(rect, *knob, charW);
    const float t = float(Round(charW * 0.25));
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    LCGFillRect(context, k, LGuiColorAlpha(Grey(100), 255), t);
    LCGStrokeRect(context, k, kField, t);
    context.restore();
  }
  if (!enabled) LDarkPaintDisabledVeil(context, rect);
}

// All three inputs run from 0 to 1, hue being a fraction of the full circle. The channels read the
// same curve a third of a circle apart: h 0, s 1, l 0.5 gives q 1 and p 0, so red gets q, green
// and blue get p, and the result is 255, 0, 0. With s 0 all three equal l, a grey.
LGuiColor LHslToRgb(double h, double s, double l) {
  auto channel = [](double p, double q, double t) {
    // One turn is enough while h stays within 0 to 1, as the offsets are only a third.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  double r = l, g = l, b = l;
  if (s > 0) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = channel(p, q, h + 1.0 / 3);
    g = channel(p, q, h);
    b = channel(p, q, h - 1.0 / 3);
  }
  return LGuiColor::FromBytes(int(r * 255 + 0.5), int(g * 255 + 0.5), int(b * 255 + 0.5));
}

void LDarkPaintSliderBar(QPainter& context, const QRectF& rect, bool hueFilling, const QColor* start, const QColor* end,
                         bool enabled) {
  const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  QPainterPath bar;
  // A bar 6 high, 8 in from each end. Halving the whole height puts it on a full pixel: h 21 gives
  // 10 - 3 = 7.
  bar.addRoundedRect(QRectF(x + 8, y + int(h) / 2 - 3, w - 16, 6), 3, 3);
  context.save();
  context.setRenderHint(QPainter::Antialiasing, true);
  context.strokePath(bar, QPen(QColor(32, 32, 32), 1));
  if (hueFilling) {
    context.save();
    // The columns below are filled over the full height; the clip gives them the bar's rounded
    // shape.
    context.setClipPath(bar, Qt::IntersectClip);
    const int columns = int(w);
    for (int i = 0; i < columns; ++i) {
      // One column per pixel of the whole width: of 100 columns, number 50 has hue 0.5, which is
      // cyan.
      const LGuiColor c = LHslToRgb(double(i) / columns, 1.0, 0.5);
      context.fillRect(QRectF(i, y, 1, h), QColor(c.GetRed8(), c.GetGreen8(), c.GetBlue8()));
    }
    context.restore();
  } else if (start && end) {
    QLinearGradient gradient(bar.boundingRect().topLeft(), bar.boundingRect().topRight());
    gradient.setColorAt(0, *start);
    gradient.setColorAt(1, *end);
    context.fillPath(bar, gradient);
  } else {
    context.fillPath(bar, QColor(64, 64, 64));
  }
  if (!enabled) {
    // Laid over the bar's own shape, so the ground around it keeps its colour. An alpha of 150 of
    // 255 turns white into about 75 * 0.59 + 255 * 0.41 = 149.
    const QColor veil(75, 75, 75, 150);
    context.strokePath(bar, QPen(veil, 1));
    context.fillPath(bar, veil);
  }
  context.restore();
}

// Centres an 11 x 13 knob: a 21 x 21 rectangle loses 5 at each side and 4 above and below. A
// smaller rectangle is widened instead, as the insets turn negative.
QRectF LDarkSliderKnobRect(const QRectF& given) {
  return given.adjusted((given.width() - 11) / 2, (given.height() - 13) / 2, -(given.width() - 11) / 2,
                        -(given.height() - 13) / 2);
}

void LDarkPaintSliderKnob(QPainter& context, const QRectF& given, bool enabled) {
  // 0.5882353 is 150 / 255, the strength of the bar's veil; the knob is faded itself, so no veil
  // covers its surroundings.
  DrawImage(context, 310, LDarkSliderKnobRect(given), enabled ? 1.0f : 0.5882353f);
}

// With charW 8 in a 19 x 27 rectangle the body is 11 x 21, inset by 4 and 3. The halves meet at
// 10, so the lower one is a pixel higher, and the pixels lost to halving go to the arrows: the
// nominal size is 6, the upper arrow is 7 x 6 and the lower 7 x 7.
LDarkStepperGeometry LDarkStepperLayout(const LRectangle& r, float charW) {
  LDarkStepperGeometry g;
  const int bw = Round(charW * 1.375), bh = Round(charW * 2.625);
  const int gx = bw < r.GetWidth() ? (r.GetWidth() - bw) / 2 : 1;
  const int gy = bh < r.GetHeight() ? (r.GetHeight() - bh) / 2 : 0;
  g.body = LRectangle(r.left + gx, r.top + gy, r.right - gx, r.bottom - gy);
  const int mid = g.body.top + g.body.GetHeight() / 2;
  g.upper = LRectangle(g.body.left, g.body.top, g.body.right, mid);
  g.lower = LRectangle(g.body.left, mid, g.body.right, g.body.bottom);
  g.radius = Round(charW * 0.25);
  const int a = Round(charW * 0.75);
  const int dx = (g.body.GetWidth() - a) / 2;
  const int dy = (g.body.GetHeight() / 2 - a) / 2;
  g.upArrow = LRectangle(g.body.left + dx, g.body.top + dy, g.body.right - dx, mid - dy);
  g.downArrow = LRectangle(g.body.left + dx, mid + dy, g.body.right - dx, g.body.bottom - dy);
  return g;
}

void LDarkPaintStepper(QPainter& context, const LRectangle& rect, float charW, bool enabled, bool hoverUp,
                       bool hoverDown, bool pressedUp, bool pressedDown) {
  const LDarkStepperGeometry g = LDarkStepperLayout(rect, charW);
  const float r = float(g.radius);
  context.save();
  context.setRenderHint(QPainter::Antialiasing, true);
  LCGFillRect(context, g.body, LGuiColorAlpha(Grey(64), 255), r);
  // A pixel larger to the right and below, then mostly covered by the black frame, so that a light
  // edge remains only at those two sides.
  LCGStrokeRect(context, LRectangle(g.body.left, g.body.top, g.body.right + 1, g.body.bottom + 1), Grey(75), r);
  LCGStrokeRect(context, g.body, kBlack, r);
  if (enabled) {
    context.save();
    // Both halves are filled as plain rectangles; without the clip their corners would stick out
    // of the rounded body.
    context.setClipPath(LCGRoundedRectPath(g.body, r), Qt::IntersectClip);
    auto half = [&](const LRectangle& part, bool hover, bool pressed) {
      LDarkGradient grad = LDarkRestGradient();
      // Hover is asked first here, unlike in LDarkFaceGradient, so a half flagged as both shows
      // the hover gradient.
      if (hover)
        grad = {Grey(125), Grey(75)};
      else if (pressed)
        grad = LDarkPressedGradient();
      LCGFillLinearGradient(context, part, grad.top, grad.bottom, true);
    };
    half(g.upper, hoverUp, pressedUp);
    half(g.lower, hoverDown, pressedDown);
    context.restore();
  }
  // Either both arrows appear or neither.
  if (LDarkThemeImage(304).IsValid() && LDarkThemeImage(305).IsValid()) {
    DrawImage(context, 305, Area(g.upArrow));
    DrawImage(context, 304, Area(g.downArrow));
  }
  if (!enabled) LDarkPaintDisabledVeil(context, g.body, r);
  context.restore();
}

// LDarkPaintGroupBox starts its frame this far down, so a group box without a title still gives up
// one row.
int LDarkGroupBoxTitleHeight(const char* title, const LGuiFont* font) {
  if (!title || !*title) return 1;
  LTextMeasureContext measure(LGuiFontDescription(), true);
  if (font) measure.SetFont(*font);
  float w = 0, h = 0;
  LMeasureText(measure, w, h, title, QRectF(), LDrawTextFormat());
  // The second pass measures the height at the width found by the first; rounding that width up
  // keeps a fraction of a pixel from breaking the line. A height of 14.2 gives 15 + 1 = 16.
  LMeasureText(measure, w, h, title, QRectF(QPointF(0, 0), QPointF(std::ceil(w), FLT_MAX)),
               LCGTextFormat(0, 0, true, 0));
  return int(std::ceil(h)) + 1;
}

void LDarkPaintGroupBox(QPainter& context, const LRectangle& rect, float charW, const char* title, const LGuiFont* font,
                        bool enabled) {
  const int th = LDarkGroupBoxTitleHeight(title, font);
  const float r = float(Round(charW * 0.5));
  const LRectangle frame(rect.left, rect.top + th, rect.right, rect.bottom);
  context.save();
  context.setRenderHint(QPainter::Antialiasing, true);
  LCGStrokeRect(context, frame, Grey(100), r);
  // The dark line one pixel inside the light one makes the frame look engraved.
  LCGStrokeRect(context, LRectangle(frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1), kFrame, r);
  context.restore();
  LCGDrawShadowedTextSimple(context, LRectangle(rect.left + Round(charW), rect.top, rect.right, rect.top + th), title,
                            Grey(205), kField, LSimpleTextFormat{0, 0}, font);
  if (!enabled) LDarkPaintDisabledVeil(context, rect);
}

// A dark and a light line with an untouched row between them, so the separator takes three rows
// from the rectangle's top.
void LDarkPaintSeparator(QPainter& context, const LRectangle& rect, bool enabled) {
  LCGDrawLine(context, rect.left, rect.top, rect.right, rect.top, kFrame);
  LCGDrawLine(context, rect.left, rect.top + 2, rect.right, rect.top + 2, Grey(100));
  if (!enabled) LDarkPaintDisabledVeil(context, rect);
}

void LDarkPaintHeaderCell(QPainter& context, const QRectF& frame, const char* title, const LGuiFont* font, int sort) {
  context.fillRect(frame, QColor(48, 48, 48));
  if (title && *title) {
    const QRectF moved = frame.translated(0, 1).adjusted(4, 0, -4, 0);
    // The title's rectangle is not shortened for the sort chevron, so a long title can reach under
    // it.
    LCGDrawText(context, LRectangle(int(moved.left()), int(moved.top()), int(moved.right()), int(moved.bottom())),
                title, kWhite, LCGTextFormat(0, 1, true, 3), font);
  }
  QPainterPath outline;
  outline.addRect(frame);
  context.strokePath(outline, QPen(QColor(100, 100, 100), 1));
  if (sort == 0) return;
  // The chevron is 7 wide and starts 15 before the right edge, which leaves 8 free. It points up
  // for sort 1 and down for other values except 0.
  const double x0 = frame.x() + frame.width() - 15;
  QPainterPath chevron;
  if (sort == 1) {
    chevron.moveTo(x0, 10);
    chevron.lineTo(x0 + 3.5, 6.5);
    chevron.lineTo(x0 + 7, 10);
  } else {
    chevron.moveTo(x0, 7);
    chevron.lineTo(x0 + 3.5, 10.5);
    chevron.lineTo(x0 + 7, 7);
  }
  // Uses the painter's current pen, which this function does not set, unlike the outline with its
  // own.
  context.strokePath(chevron, context.pen());
}
