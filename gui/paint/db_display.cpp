/*
 * Connects the meter painter to a window control. Level sets go into the painter's model, which
 * reports the changed span along the bar, and only that span is invalidated where possible; the
 * later paint draws from the model. Size, theme and scale changes instead mark the painter's
 * tables and gradient for rebuilding.
 */
#include "gui/paint/db_display.h"

#include "gui/window/window.h"

LDBDisplay::LDBDisplay(bool vertical, bool lightScheme) : painter(vertical) { painter.lightScheme = lightScheme; }

bool LDBDisplay::Create(LWindow* parent, int id) {
  m_id = id;
  const bool made = LPaintControl::Create(parent, id);
  painter.darkTheme = !parent || parent->UsesDarkTheme();
  // A light window forces the light scheme; a dark one keeps the constructor's choice. No parent
  // counts as dark.
  painter.lightScheme = painter.lightScheme || !painter.darkTheme;
  OnBackingScaleChanged(m_backingScale);
  return made;
}

void LDBDisplay::OnBackingScaleChanged(double scale) {
  painter.labelFont.CreateSystem(1, 0, false, false);
  painter.labelFont.SetPointSize(kLGuiSystemFontSize * 0.8 * scale);
  SetNeedsRebuild();
}

void LDBDisplay::ResetLevels() {
  painter.model.ResetLevels();
  Invalidate();
}

void LDBDisplay::Detach() {
  ResetLevels();
  if (m_view) m_view->setToolTip(QString());
  Destroy();
}

void LDBDisplay::SetNeedsRebuild() {
  painter.SetNeedsRebuild();
  Invalidate();
}

void LDBDisplay::SetLevels(const LDBLevels& levels) {
  int first = 0, last = 0;
  const bool countChanged = levels.channels != m_channelsDrawn;
  if (!painter.model.SetLevels(levels, first, last)) return;
  int length = 0, across = 0;
  painter.GetGeometry(m_width, m_height, length, across);
  // A new channel count changes the height of the strips, so the whole meter is redrawn.
  if (!painter.vertical && countChanged) {
    m_channelsDrawn = levels.channels;
    Invalidate();
  } else if (painter.vertical) {
    // Positions count from the bottom: with length 480, the span 100 to 150 is rows 330 to 379.
    InvalidateRect(0, length - last, m_width, last - first);
  } else {
    InvalidateRect(painter.leftMargin + first, 0, last - first, m_height);
  }
}

void LDBDisplay::OnPaint(LPaintContext& context) {
  painter.Paint(context, m_width, m_height, IsEnabled(), int(GetCharWidth()));
}

void LDBDisplayHorizontal::OnMouseMove(int x, int y) {
  if (!m_view) return;
  if (!painter.IsInBarArea(x, y, m_width, m_height)) {
    m_view->setToolTip(QString());
    return;
  }
  m_view->setToolTip(QString::fromStdString(painter.model.GetToolTipText()));
}
