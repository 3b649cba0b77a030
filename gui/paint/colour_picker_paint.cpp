/*
 * Paints the picker box, the colour swatches and the gradient sliders, and turns mouse positions
 * into picker messages or slider values. The picker box state holds the colour both as RGB and as
 * whole degrees and percent; its mode decides which component the strip shows, and the square
 * field shows the other two. LColorPickerBoxPaint stores the origin it centred the field at, and
 * LColorPickerBoxDrag subtracts it, so a paint has to come before a drag.
 */
#include "gui/paint/colour_picker_paint.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>

LGuiColor LGetDarkThemeBackgroundColor() {
  static const LGuiColor background = LGuiColor::FromBytes(75, 75, 75);
  return background;
}

namespace {

LGuiColorAlpha Rgba(int r, int g, int b, int a = 255) { return LGuiColorAlpha::FromBytes(r, g, b, a); }

// Red stands at both ends because hue is a circle; the stops between are a sixth, or 60 degrees,
// apart.
const LGuiColorAlpha kRainbow[7] = {Rgba(255, 0, 0), Rgba(255, 255, 0), Rgba(0, 255, 0), Rgba(0, 255, 255),
                                    Rgba(0, 0, 255), Rgba(255, 0, 255), Rgba(255, 0, 0)};
const float kRainbowStops[7] = {0, 1 / 6.0f, 1 / 3.0f, 0.5f, 2 / 3.0f, 5 / 6.0f, 1};

void Gradient(LPaintContext& pc, float x0, float y0, float x1, float y1, std::initializer_list<LGuiColorAlpha> colours,
              std::initializer_list<float> positions, float x, float y, float w, float h) {
  LGuiLinearGradientBrush brush(x0, y0, x1, y1);
  brush.SetStops(colours.begin(), positions.begin(), colours.size());
  pc.FillRect(brush, x, y, w, h);
}

void Rainbow(LPaintContext& pc, bool vertical, float side, float x, float w) {
  LGuiLinearGradientBrush brush(x, 0, vertical ? x : x + side, vertical ? side : 0);
  brush.SetStops(kRainbow, kRainbowStops, 7);
  pc.FillRect(brush, x, 0, w, side);
}

// Corner colours: a from the top left to b at the bottom right, then c at the
// bottom left through transparent to d at the top right.
void DiagonalPair(LPaintContext& pc, float s, const LGuiColorAlpha& a, const LGuiColorAlpha& b, const LGuiColorAlpha& c,
                  const LGuiColorAlpha& d) {
  // The second gradient goes over the first and is opaque at its two corners but clear along the
  // middle, where the first shows through. In Red mode this puts green rising to the right and
  // blue rising upwards, as GetFieldBytes expects.
  Gradient(pc, 0, 0, s, s, {a, b}, {0, 1}, 0, 0, s, s);
  Gradient(pc, 0, s, s, 0, {c, Rgba(0, 0, 0, 0), d}, {0, 0.5f, 1}, 0, 0, s, s);
}

LGuiColorAlpha PureHue(int hueByte) { return LGuiColorAlpha(LHSVToRGB(hueByte / 255.0f, 1, 1), 255); }

}  // namespace

// Hue and saturation arrive as fractions, but value arrives on the byte scale and is divided by
// 2.55. A value of 160 gives 62.7 + 0.5, floored to 63.
void LColorPickerBoxState::SetFromColour(const LGuiColor& c) {
  colour = c;
  const LHSV hsv = LRGBToHSV(c.GetRed8(), c.GetGreen8(), c.GetBlue8());
  hue = LRoundHalfAway(hsv.hue * 360);
  saturation = LRoundHalfAway(hsv.saturation * 100);
  value = int(std::floor(float(hsv.value) / 2.55f + 0.5f));
}

// The factor is 255 / 360, so 90 degrees gives 63.75, rounded to 64, and 360 gives 255. The
// percentages below use 255 / 100.
int LColorPickerBoxState::HueByte() const { return LRoundHalfAway(hue * 0.7083333f); }
int LColorPickerBoxState::SaturationByte() const { return LRoundHalfAway(saturation * 2.55f); }
int LColorPickerBoxState::ValueByte() const { return LRoundHalfAway(value * 2.55f); }

// Gives the two components the field shows, h growing to the right and v growing upwards. The
// third one is left to GetStripByte, so the two switches must stay in step.
void LColorPickerBoxState::GetFieldBytes(int& h, int& v) const {
  switch (mode) {
    case kLColorModeSaturation:
      h = HueByte(), v = ValueByte();
      break;
    case kLColorModeValue:
      h = HueByte(), v = SaturationByte();
      break;
    case kLColorModeRed:
      h = colour.GetGreen8(), v = colour.GetBlue8();
      break;
    case kLColorModeGreen:
      h = colour.GetRed8(), v = colour.GetBlue8();
      break;
    case kLColorModeBlue:
      h = colour.GetGreen8(), v = colour.GetRed8();
      break;
    default:
      h = SaturationByte(), v = ValueByte();
      break;
  }
}

int LColorPickerBoxState::GetStripByte() const {
  switch (mode) {
    case kLColorModeSaturation:
      return SaturationByte();
    case kLColorModeValue:
      return ValueByte();
    case kLColorModeRed:
      return colour.GetRed8();
    case kLColorModeGreen:
      return colour.GetGreen8();
    case kLColorModeBlue:
      return colour.GetBlue8();
    default:
      return HueByte();
  }
}

// Hue runs down the strip from 0 at the top, while the other components have their maximum there.
// With side 200, byte 51 is 40 rows along: row 40 for hue, row 159 for the rest.
int LColorPickerBoxState::GetStripRow() const {
  if (mode == kLColorModeHue) return int(HueByte() * side / 255);
  return side - 1 - int(GetStripByte() * side / 255);
}

void LColorPickerBoxPaint(LPaintContext& pc, LColorPickerBoxState& st, int width, int height, double cw) {
  const int gap = LCharUnitsToPixels(1, cw), stripW = LCharUnitsToPixels(7.5, cw);
  int pointerW = 0, pointerH = 0;
  st.pointer.GetSize(pointerW, pointerH);
  // Field, strip and pointer are centred as one group. The origin is stored before the context
  // check, so drags have it even when there is nothing to draw on.
  st.originX = (width - st.side - LCharUnitsToPixels(9.5, cw) - pointerW) / 2;
  st.originY = (height - st.side) / 2;
  pc.FillRect(LGuiSolidBrush(LGuiColorAlpha(LGetDarkThemeBackgroundColor(), 255)), 0, 0, float(width), float(height));
  if (!pc.context) return;
  pc.SaveState();
  pc.Translate(float(st.originX), float(st.originY));
  const float s = float(st.side);
  const int hueByte = st.HueByte();
  switch (st.mode) {
    case kLColorModeSaturation: {
      Rainbow(pc, false, s, 0, s);
      // The lower the saturation, the stronger the white veil over the rainbow: 60 percent gives
      // alpha 40 * 255 / 100 = 102. The veil turns to black towards the bottom, where value is 0.
      const int a = (100 - st.saturation) * 255 / 100;
      Gradient(pc, 0, 0, 0, s, {Rgba(255, 255, 255, a), Rgba(0, 0, 0)}, {0, 1}, 0, 0, s, s);
      break;
    }
    case kLColorModeValue:
      Rainbow(pc, false, s, 0, s);
      Gradient(pc, 0, 0, 0, s, {Rgba(255, 255, 255, 0), Rgba(255, 255, 255)}, {0, 1}, 0, 0, s, s);
      // The black veil goes on last so that it darkens the white part too. A value of 75 gives
      // alpha 25 * 255 / 100 = 63.
      pc.FillRect(LGuiSolidBrush(Rgba(0, 0, 0, (100 - st.value) * 255 / 100)), 0, 0, s, s);
      break;
    case kLColorModeRed: {
      const int r = st.colour.GetRed8();
      DiagonalPair(pc, s, Rgba(r, 0, 255), Rgba(r, 255, 0), Rgba(r, 0, 0), Rgba(r, 255, 255));
      break;
    }
    case kLColorModeGreen: {
      const int g = st.colour.GetGreen8();
      DiagonalPair(pc, s, Rgba(0, g, 255), Rgba(255, g, 0), Rgba(0, g, 0), Rgba(255, g, 255));
      break;
    }
    case kLColorModeBlue: {
      const int b = st.colour.GetBlue8();
      DiagonalPair(pc, s, Rgba(255, 0, b), Rgba(0, 255, b), Rgba(0, 0, b), Rgba(255, 255, b));
      break;
    }
    default:
      pc.FillRect(LGuiSolidBrush(PureHue(hueByte)), 0, 0, s, s);
      // White fades out to the right for saturation, then black grows downwards for value. Black
      // has to come second, or the bottom left corner would be white.
      Gradient(pc, 0, 0, s, 0, {Rgba(255, 255, 255), Rgba(255, 255, 255, 0)}, {0, 1}, 0, 0, s, s);
      Gradient(pc, 0, 0, 0, s, {Rgba(0, 0, 0, 0), Rgba(0, 0, 0)}, {0, 1}, 0, 0, s, s);
      break;
  }
  // The strip.
  const float stripX = s + float(gap);
  switch (st.mode) {
    case kLColorModeHue:
      Rainbow(pc, true, s, stripX, float(stripW));
      break;
    case kLColorModeSaturation: {
      const int grey = st.value * 255 / 100;
      Gradient(pc, 0, 0, 0, s, {PureHue(hueByte), Rgba(grey, grey, grey)}, {0, 1}, stripX, 0, float(stripW), s);
      break;
    }
    case kLColorModeValue:
      Gradient(pc, 0, 0, 0, s, {Rgba(255, 255, 255), Rgba(0, 0, 0)}, {0, 1}, stripX, 0, float(stripW), s);
      break;
    default: {
      const LGuiColorAlpha top = st.mode == kLColorModeRed     ? Rgba(255, 0, 0)
                                 : st.mode == kLColorModeGreen ? Rgba(0, 255, 0)
                                                               : Rgba(0, 0, 255);
      Gradient(pc, 0, 0, 0, s, {top, Rgba(0, 0, 0)}, {0, 1}, stripX, 0, float(stripW), s);
      break;
    }
  }
  // The field marker.
  int hb = 0, vb = 0;
  st.GetFieldBytes(hb, vb);
  // v is turned round because rows count downwards: vb 255 lands at the top edge and vb 0 at side.
  const float mx = float(hb * st.side / 255), my = float((255 - vb) * st.side / 255);
  const float r = float(LCharUnitsToPixels(1, cw));
  pc.StrokeEllipse(LGuiSolidBrush(Rgba(0, 0, 0)), nullptr, mx - r, my - r, 2 * r, 2 * r, 3);
  // The narrower white ring leaves a dark edge on both sides, so the marker shows on light and
  // dark colours.
  pc.StrokeEllipse(LGuiSolidBrush(Rgba(255, 255, 255)), nullptr, mx - r, my - r, 2 * r, 2 * r, 2);
  // The strip marker.
  const int m = st.GetStripRow();
  pc.StrokeRect(LGuiColor::FromBytes(0, 0, 0), stripX + 0.5f, float(m - 2) + 0.5f, float(stripW - 1), 4, 1);
  pc.StrokeRect(LGuiColor::FromBytes(255, 255, 255), stripX + 0.5f, float(m - 1) + 0.5f, float(stripW - 1), 2, 1);
  // The strip pointer.
  const float right = stripX + float(stripW);
  if (st.pointer.IsValid()) {
    int pw = 0, ph = 0;
    st.pointer.GetSize(pw, ph);
    pc.DrawImageAlpha(st.pointer, right + float(LCharUnitsToPixels(0.5, cw)), float(m - ph / 2), 1);
  } else {
    QPainterPath triangle;
    triangle.moveTo(right + 20, float(m - 10));
    triangle.lineTo(right, float(m));
    triangle.lineTo(right + 20, float(m + 10));
    pc.context->strokePath(triangle, QPen(Qt::black, 1));
  }
  pc.RestoreState();
  pc.ResetTransform();
}

LColorPickerBoxMessage LColorPickerBoxDrag(LColorPickerBoxState& st, int x, int y, double cw) {
  LColorPickerBoxMessage out;
  x -= st.originX;
  y -= st.originY;
  // The first position decides between field and strip, split half a character into the gap, and
  // the choice holds while the drag wanders across. dragTarget must be negative again before a new
  // drag can choose afresh.
  if (st.dragTarget < 0) st.dragTarget = x > st.side + LCharUnitsToPixels(0.5, cw) ? 1 : 0;
  if (st.dragTarget == 1) {
    out.message = 2;
    out.a = std::clamp(y, 0, st.side);
  } else {
    out.message = 1;
    // The inner max keeps the upper bound from falling below 0 when side is 0, which std::clamp
    // does not allow.
    out.a = std::clamp(x, 0, std::max(0, st.side - 1));
    out.b = std::clamp(y, 0, std::max(0, st.side - 1));
  }
  return out;
}

LGuiColorAlpha LColorSwatchLabelColour(const LGuiColorAlpha& under) {
  // Works per channel, so the label differs strongly from what lies under it: (40, 90, 160) gives
  // (255, 255, 0).
  auto flip = [](int c) { return c <= 128 ? 255 : 0; };
  return Rgba(flip(under.GetRed8()), flip(under.GetGreen8()), flip(under.GetBlue8()));
}

static LGuiColor FocusColour() {
  QColor c(0, 122, 255);
  if (qApp) c = QApplication::palette().color(QPalette::Highlight);
  return LGuiColor::FromBytes(c.red(), c.green(), c.blue());
}

void LColorSwatchPaint(LPaintContext& pc, const LColorSwatchState& st, int w, int h, double cw, double scale) {
  if (w == 0 || h == 0 || !pc.context) return;
  const LGuiColor white = LGuiColor::FromBytes(255, 255, 255), light = LGuiColor::FromBytes(223, 223, 223);
  const int cell = std::max(1, w / 5);
  // The split form draws the new colour in the top left triangle and the current one in the bottom
  // right, over a checkerboard that shows through where a colour is transparent. Each label takes
  // its contrast from its own half.
  if (st.split) {
    pc.FillCheckerboard(0, 0, w, h, cell, white, light, 0, 0);
    QPainterPath first, second;
    first.moveTo(0, 0), first.lineTo(w, 0), first.lineTo(0, h), first.closeSubpath();
    second.moveTo(0, h), second.lineTo(w, 0), second.lineTo(w, h), second.closeSubpath();
    pc.context->fillPath(first, LGuiColorToQColor(st.colour));
    pc.context->fillPath(second, LGuiColorToQColor(st.secondColour));
    pc.SaveState();
    LGuiFont font;
    font.CreateSystem(scale, 0, false, false);
    font.SetPointSize(kLGuiSystemFontSize * 1.3 * scale);
    pc.SetFont(font);
    pc.textColour = LColorSwatchLabelColour(st.colour);
    pc.DrawTextAt("New", 0, 0, nullptr);
    float tw = 0, th = 0;
    LMeasureText(pc, tw, th, "Current", QRectF(), LDrawTextFormat{});
    pc.textColour = LColorSwatchLabelColour(st.secondColour);
    pc.DrawTextAt("Current", float(w - LRoundHalfAway(tw + 3)), float(h - LRoundHalfAway(th)), nullptr);
    pc.RestoreState();
  } else {
    if (st.colour.alpha != 255) pc.FillCheckerboard(0, 0, w, h, cell, white, light, 0, 0);
    pc.FillRect(LGuiSolidBrush(st.colour), 0, 0, float(w), float(h));
  }
  pc.StrokeRect(LGuiColor::FromBytes(0, 0, 0), 0.5f, 0.5f, float(w - 1), float(h - 1), 1);
  if (st.selected)
    pc.StrokeRect(FocusColour(), 0.5f, 0.5f, float(w - 1), float(h - 1), float(LCharUnitsToPixels(0.5, cw)));
  else
    pc.StrokeRect(LGuiColor::FromBytes(0, 0, 0), 0.5f, 0.5f, float(w - 1), float(h - 1), 2);
}

// Colours and positions are parallel lists paired by index, so they must grow together. Alpha is
// forced to 255, which keeps the bar opaque whatever the caller passes.
void LColorTrackBarState::AddColorStop(const LGuiColorAlpha& colour, float position) {
  LGuiColorAlpha opaque = colour;
  opaque.alpha = 255;
  stopColours.push_back(opaque);
  stopPositions.push_back(position);
}

bool LColorTrackBarState::ValueAt(int x, int width, float& out) const {
  // With no width or an empty range, out is left untouched. Otherwise x is held within the
  // control: on a 0 to 360 range 200 pixels wide, x 50 gives 90 and x -10 gives 0.
  if (width < 1 || !(maximum > minimum)) return false;
  out = minimum + float(std::clamp(x, 0, width)) / float(width) * (maximum - minimum);
  return true;
}

void LColorTrackBarPaint(LPaintContext& pc, const LColorTrackBarState& st, int w, int h, double cw, bool dark) {
  if (!pc.context) return;
  if (dark)
    pc.FillRect(LGuiSolidBrush(LGuiColorAlpha(LGetDarkThemeBackgroundColor(), 255)), 0, 0, float(w), float(h));
  else
    pc.ClearRect(0, 0, float(w), float(h));
  const float barY = float(h / 5), barH = float(h - 2 * h / 5);
  LGuiLinearGradientBrush bar(1, 0, float(w - 1), 0);
  const size_t n = std::min(st.stopColours.size(), st.stopPositions.size());
  bar.SetStops(st.stopColours.data(), st.stopPositions.data(), n);
  if (n > 0) pc.FillRect(bar, 1, barY, float(w - 2), barH);
  pc.StrokeRect(LGuiColor::FromBytes(0, 0, 0), 1, barY, float(w - 2), barH, 1);
  if (!(st.maximum - st.minimum > 0)) return;
  const int t = std::max(LCharUnitsToPixels(0.5, cw), 3);
  // The range check above keeps this from dividing by zero. With w 200 and t 4 the thumb's left
  // edge travels 192 pixels, from 2 at the minimum to 194 at the maximum, leaving 2 pixels free at
  // both ends.
  const float x = float(w - 2 - (t + 2)) * (st.value - st.minimum) / (st.maximum - st.minimum) + 2;
  const LGuiColor thumb = dark ? LGuiColor::FromBytes(255, 255, 255) : LGuiColor::FromBytes(0, 0, 0);
  pc.StrokeRect(thumb, x, 1, float(t), float(h - 2), float(std::max(LCharUnitsToPixels(0.25, cw), 1)));
}
