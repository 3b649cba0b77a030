// The level meters as painted controls: LDBDisplayHorizontal and
// LDBDisplayVertical show up to 256 channel levels as bars and redraw only
// the span a new level set changes.
#pragma once

#include "gui/paint/db_display_painter.h"
#include "gui/paint/paint_control.h"

class LDBDisplay : public LPaintControl {
 public:
  explicit LDBDisplay(bool vertical, bool lightScheme = false);
  bool Create(LWindow* parent, int id) override;
  void ResetLevels();
  void Detach();
  // After a resize or a theme change.
  void SetNeedsRebuild();
  void SetLevels(const LDBLevels& levels);
  void OnSize() override { SetNeedsRebuild(); }
  void OnBackingScaleChanged(double scale) override;
  void OnPaint(LPaintContext& context) override;

  LDBDisplayPainter painter;

 protected:
  int m_id = 0;
  uint8_t m_channelsDrawn = 0;
};

class LDBDisplayHorizontal : public LDBDisplay {
 public:
  explicit LDBDisplayHorizontal(bool lightScheme = false) : LDBDisplay(false, lightScheme) {}
  // Shows the level under the bar area as the tooltip.
  void OnMouseMove(int x, int y) override;
};

class LDBDisplayVertical : public LDBDisplay {
 public:
  explicit LDBDisplayVertical(bool lightScheme = false) : LDBDisplay(true, lightScheme) {}
};
