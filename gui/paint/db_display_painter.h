// Drawing of the level meters: bars of a green-to-yellow-to-orange gradient
// that turns red above the warning level, one strip per channel, with an
// optional dB scale. The meter controls hand it their paint context and size.
#pragma once

#include <QImage>

#include "gui/paint/paint_context.h"
#include "media/sound/level_meter.h"

class LDBDisplayPainter {
 public:
  explicit LDBDisplayPainter(bool vertical) : vertical(vertical) {}

  // Marks the tables and gradient image for rebuilding on the next paint.
  void SetNeedsRebuild() { m_needsRebuild = true; }
  // charWidth: the window's character-cell width in pixels.
  void Paint(LPaintContext& context, int width, int height, bool enabled, int charWidth);
  // Bar length and the bar area across it for a control of this size.
  void GetGeometry(int width, int height, int& length, int& across) const;
  // True when the point lies on the bar area of a horizontal meter.
  bool IsInBarArea(int x, int y, int width, int height) const;

  LDBMeterModel model;
  bool vertical;
  bool showScale = false;
  bool scaleOnOtherSide = false;
  bool darkTheme = true;
  bool lightScheme = false;
  int leftMargin = 0, rightMargin = 0, topMargin = 0, bottomMargin = 0;
  LGuiFont labelFont;

 private:
  void Rebuild(int length, int across, int charWidth, double backingScale);
  bool m_needsRebuild = true;
  int m_builtLength = -1;
  QImage m_gradient;  // the full bar: one pixel per position along it
};
