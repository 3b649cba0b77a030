#include "gui/paint/colour_button.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <cmath>

#include "gui/paint/colour_panel.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/mouse_handler.h"
#include "gui/paint/paint_context.h"
#include "gui/window/views.h"

namespace {

// A colour role of the application's palette as 16-bit channels taken from
// 8-bit ones (c x 255 truncated, shifted left by 8).
LGuiColor PaletteColour(QPalette::ColorRole role, const LGuiColor& fallback) {
  if (!qApp) return fallback;
  const QColor c = QApplication::palette().color(QPalette::Active, role).toRgb();
  if (!c.isValid()) return fallback;
  return LGuiColor::FromBytes(c.red(), c.green(), c.blue());
}

// The desktop's light grey: two thirds white, as the toolkit's controls
// outline themselves.
LGuiColor LightGrey() { return LGuiColor::FromBytes(170, 170, 170); }

}  // namespace

LColorButton::LColorButton(const LGuiColor& c) : colour(c), borderColour(LightGrey()) {}

void LColorButton::OnMouseEnter() { LSetHandCursor(); }

void LColorButton::OnMouseLeave() { LSetArrowCursor(); }

void LColorButton::OnLButtonDown(int x, int y) {
  (void)x, (void)y;
  SetCapture();
}

void LColorButton::OnLButtonUp(int x, int y) {
  if (!HasCapture()) return;
  LReleaseMouseCapture();
  // A press that ends outside the swatch is no click.
  if (x >= 0 && x < GetWidth() && y >= 0 && y < GetHeight() && clickObserver)
    clickObserver->OnSwatchClicked(GetView(), x, y);
}

int LColorButton::OnSetFocus() {
  Invalidate();
  return 0;
}

int LColorButton::OnKillFocus() {
  Invalidate();
  return 0;
}

void LColorButton::SetColor(const LGuiColor& c) {
  colour = c;
  Invalidate();
}

void LColorButton::OnPaint(LPaintContext& context) {
  const int w = GetWidth(), h = GetHeight();
  const LGuiColorAlpha fill = IsEnabled() ? LGuiColorAlpha(colour) : LGuiColorAlpha::FromBytes(75, 75, 75);
  context.FillRect(LGuiSolidBrush(fill), 0, 0, static_cast<float>(w), static_cast<float>(h));
  context.StrokeRect(borderColour, 0.5f, 0.5f, std::fabs(w - 1.0f), std::fabs(h - 1.0f), 1);
  context.StrokeRect(borderColour, 1.5f, 1.5f, std::fabs(w - 3.0f), std::fabs(h - 3.0f), 1);
  if (GetView() && GetView()->hasFocus()) {
    const LGuiColor ring = PaletteColour(QPalette::Highlight, LGuiColor::FromBytes(0, 103, 244));
    context.StrokeRect(ring, 0.5f, 0.5f, std::fabs(w - 1.0f), std::fabs(h - 1.0f), 1);
  }
}

bool LColorPickerControl::Create(LWindow* parent, int id) {
  if (!LPaintControl::Create(parent, id)) return false;
  clickObserver = this;
  return true;
}

void LColorPickerControl::OnSwatchClicked(LViewRef view, int x, int y) {
  if (!IsEnabled() || !view) return;
  // The chooser opens with its corner at the click (x, y are the control's
  // device pixels; the screen position is in the desktop's points).
  const QPoint at = view->mapToGlobal(QPoint(0, 0));
  const double scale = GetBackingScale() > 0 ? GetBackingScale() : 1.0;
  LGuiColor chosen = colour;
  if (!LChooseColor(chosen, GetParent(), at.x() + static_cast<int>(x / scale), at.y() + static_cast<int>(y / scale)))
    return;
  // The chooser keeps the colour it shows however it is closed: only a
  // changed colour is the user's pick (compared in the 8 bits a channel
  // shows; the chooser answers in the full 16).
  if (chosen.GetRed8() == colour.GetRed8() && chosen.GetGreen8() == colour.GetGreen8() &&
      chosen.GetBlue8() == colour.GetBlue8())
    return;
  SetColor(chosen);
  if (observer) observer->OnColorPicked(view);
}
