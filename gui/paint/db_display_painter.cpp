/*
 * Paints a level meter in layers: scale, bar background, step lines and frame, then one strip per
 * channel on top. The strips are cut from a gradient image that holds the full bar, which is
 * rebuilt when flagged or when the bar length changes. Paint and the hit test take their sizes
 * from the same geometry, so a horizontal meter reacts where its bars are drawn.
 */
#include "gui/paint/db_display_painter.h"

#include <QPainter>
#include <cstdio>

static LGuiColorAlpha Grey(int level) { return LGuiColorAlpha::FromBytes(level, level, level); }

// The scale takes two thirds of a vertical meter's width (20 pixels leave 8) or half of a
// horizontal one's height (21 leave 11). The margins count only for horizontal meters. A small
// control can give zero or negative results, which Paint checks for.
void LDBDisplayPainter::GetGeometry(int width, int height, int& length, int& across) const {
  if (vertical) {
    length = height;
    across = width - (showScale ? width / 3 * 2 : 0);
  } else {
    length = width - leftMargin - rightMargin;
    across = height - (showScale ? height / 2 : 0) - bottomMargin;
  }
}

bool LDBDisplayPainter::IsInBarArea(int x, int y, int width, int height) const {
  int length = 0, across = 0;
  GetGeometry(width, height, length, across);
  const int top = (showScale && !scaleOnOtherSide) ? height / 2 : topMargin;
  return x >= leftMargin && x < leftMargin + length && y >= top && y < top + across;
}

// The model comes first, as the colours are read from it. The image is one pixel thick because
// Paint stretches it across each strip. The length must be at least 1, which Paint ensures.
void LDBDisplayPainter::Rebuild(int length, int, int charWidth, double) {
  model.Rebuild(length, charWidth, vertical);
  // One line per pixel along the bar in its table colour.
  m_gradient = vertical ? QImage(1, length, QImage::Format_ARGB32_Premultiplied)
                        : QImage(length, 1, QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < length; ++i) {
    const LDBMeterColour c = model.GetPixelColour(i);
    const QRgb rgb = qRgb(c.red, c.green, c.blue);
    if (vertical)
      m_gradient.setPixel(0, i, rgb);
    else
      m_gradient.setPixel(i, 0, rgb);
  }
  m_builtLength = length;
  m_needsRebuild = false;
}

void LDBDisplayPainter::Paint(LPaintContext& pc, int width, int height, bool enabled, int charWidth) {
  QPainter* p = pc.context;
  int length = 0, across = 0;
  GetGeometry(width, height, length, across);
  if (!p) return;
  pc.ClearRect(0, 0, float(width), float(height));
  if (length < 1 || across < 1) return;
  // A new length is noticed here, but a new character width is not and needs SetNeedsRebuild.
  if (m_needsRebuild || m_builtLength != length) Rebuild(length, across, charWidth, pc.GetBackingScale());

  const int tickGrey = lightScheme ? 80 : 160, labelGrey = lightScheme ? 80 : 205;
  // Bar area: x0, y0 and its extent.
  int barX, barY, barW, barH;
  if (vertical) {
    barX = (showScale && !scaleOnOtherSide) ? width - across : 0;
    barY = 0, barW = across, barH = length;
  } else {
    barX = leftMargin;
    barY = (showScale && !scaleOnOtherSide) ? height / 2 : topMargin;
    barW = length, barH = across;
  }

  if (showScale) {
    pc.SaveState();
    pc.SetFont(labelFont);
    pc.textColour = Grey(vertical ? tickGrey : labelGrey);
    LDrawTextFormat format{0, 0, 0, 0, 0, false, 0};
    // A vertical scale labels the minimum too, a horizontal one stops before it. The step must be
    // positive or the loop would not end.
    for (int d = model.scaleMaximum; vertical ? d >= model.scaleMinimum : d > model.scaleMinimum;
         d -= model.scaleStep) {
      char label[16];
      snprintf(label, sizeof label, "%d", d);
      float tw = 0, th = 0;
      LMeasureText(pc, tw, th, label, QRectF(), format);
      const int pos = model.GetPosition(d);
      if (vertical) {
        // Position 0 is the bottom row, so the position is subtracted from length - 1.
        const int y = length - 1 - pos;
        const float x = scaleOnOtherSide ? float(barW + 2) : float(width - across - 2 - tw);
        pc.DrawTextAt(label, x, std::clamp(y - th / 2, 0.0f, float(height) - th), nullptr);
        continue;
      }
      const int x = barX + pos;
      const int scaleTop = scaleOnOtherSide ? barY + barH : 0;
      const int scaleH = height / 2;
      pc.SetPen(LGuiSolidPen{false, LGuiColor::FromBytes(tickGrey, tickGrey, tickGrey), 1});
      // The three-pixel tick touches the bar: with a height of 21 and the scale above, it covers
      // rows 7 to 9 and the bar starts at 10.
      const int tickTop = scaleOnOtherSide ? scaleTop : scaleTop + scaleH - 3;
      pc.DrawLine(x, tickTop, x, tickTop + 2);
      // The maximum's label ends at its tick so that it stays within the bar's end; others have
      // two thirds of their width to the left, so at x = 100 an 18 pixel label starts at 88.
      const float left = d == model.scaleMaximum ? x - tw : x - tw * 2 / 3;
      const float top = scaleOnOtherSide ? float(scaleTop + 3) : float(scaleTop + scaleH - 3 - th);
      pc.DrawTextAt(label, std::max(0.0f, left), std::max(0.0f, top), nullptr);
    }
    pc.RestoreState();
  }

  if (darkTheme && enabled) {
    LGuiLinearGradientBrush shade = vertical ? LGuiLinearGradientBrush(float(barX), 0, float(barX + barW), 0)
                                             : LGuiLinearGradientBrush(0, float(barY), 0, float(barY + barH));
    const LGuiColorAlpha colours[] = {Grey(65), Grey(52)};
    const float positions[] = {0, 1};
    shade.SetStops(colours, positions, 2);
    pc.FillRect(shade, float(barX), float(barY), float(barW), float(barH));
  } else {
    const int flat = enabled ? 0 : (lightScheme ? 128 : 92);
    pc.FillRect(LGuiSolidBrush(Grey(flat)), float(barX), float(barY), float(barW), float(barH));
  }

  if (darkTheme) {
    const int stepGrey = enabled ? 52 : 76;
    pc.SetPen(LGuiSolidPen{false, LGuiColor::FromBytes(stepGrey, stepGrey, stepGrey), 1});
    // Starts one step below the maximum and stops above the minimum, as the frame marks both ends.
    for (int d = model.scaleMaximum - model.scaleStep; d > model.scaleMinimum; d -= model.scaleStep) {
      const int pos = model.GetPosition(d);
      if (vertical)
        pc.DrawLine(barX, length - 1 - pos, barX + barW - 1, length - 1 - pos);
      else
        pc.DrawLine(barX + pos, barY, barX + pos, barY + barH - 1);
    }
    const int frame = enabled ? 44 : 66;
    // The half-pixel inset centres the line on the outermost pixels of the bar.
    pc.StrokeRect(LGuiColor::FromBytes(frame, frame, frame), barX + 0.5f, barY + 0.5f, barW - 1.0f, barH - 1.0f, 1);
    pc.SetPen(LGuiSolidPen{false, LGuiColor::FromBytes(125, 125, 125), 1});
    if (vertical)
      pc.DrawLine(barX, length - 1, barX + barW - 1, length - 1);
    else
      pc.DrawLine(barX, barY + barH - 1, barX + barW - 1, barY + barH - 1);
  }

  const LDBLevels& levels = model.GetLevels();
  // Leaving at zero channels also protects the division below.
  if (!enabled || levels.channels == 0) return;
  const int n = levels.channels;
  const int gap = n < 3 ? 1 : 0;
  const int usable = barH * !vertical + barW * vertical - gap * (n - 1);
  // The remainder goes to the first strips one pixel each: 3 channels in 20 pixels get 7, 7 and 6.
  // With two channels in 21 pixels the gap takes one and each gets 10. If there are more channels
  // than pixels, the later strips have size 0 and are skipped.
  const int strip = usable / n, extra = usable % n;
  int offset = 0;
  p->save();
  // Without smoothing, stretching the one-pixel line keeps its exact table colours.
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (int i = 0; i < n; ++i) {
    const int size = strip + (i < extra ? 1 : 0);
    const int level = levels.levels[i];
    const int extent = level < model.scaleMinimum ? 0 : model.GetExtent(level) + (level >= model.scaleMinimum ? 1 : 0);
    if (extent > 0 && size > 0) {
      // Source and target cover the same stretch of the bar, so a colour belongs to a position and
      // not to the level. A vertical extent of 180 in 480 copies rows 300 to 479.
      if (vertical)
        p->drawImage(QRectF(barX + offset, length - extent, size, extent), m_gradient,
                     QRectF(0, length - extent, 1, extent));
      else
        p->drawImage(QRectF(barX, barY + offset, extent, size), m_gradient, QRectF(0, 0, extent, 1));
    }
    offset += size + gap;
  }
  p->restore();
}
