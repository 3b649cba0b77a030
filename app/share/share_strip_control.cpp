/*
 * Shows the button strip in a control of its own and passes the mouse on to it. The strip decides
 * what is hit and what has changed; the control repaints, sets the tooltip, holds the mouse during
 * a press and carries out the command at the release. Strip and control share coordinates, so the
 * strip's right end must equal its width whenever the layout changes.
 */
#include "app/share/share_strip_control.h"

#include <QPainter>
#include <QWidget>
#include <utility>

#include "gui/paint/mouse_handler.h"
#include "gui/window/window.h"

ShareStripControl::ShareStripControl(std::string address) : m_address(std::move(address)) {}

bool ShareStripControl::Create(LWindow* parent, int id) {
  if (!LPaintControl::Create(parent, id)) return false;
  // Fill asks this control for its metrics and scale, so the base control is created first.
  strip.Fill(this);
  // The strip's own coordinates: its right end at the control's right edge.
  strip.right = strip.width;
  strip.top = 0;
  // One picture set for each button under the same index, which OnPaint relies on.
  m_images.resize(strip.Items().size());
  for (size_t i = 0; i < m_images.size(); ++i) m_images[i].Load(strip.Items()[i].imageResource);
  return true;
}

int32_t ShareStripControl::GetStripHeight() const {
  int32_t rect[4];
  strip.GetRect(rect);
  return rect[3] - rect[1];
}

void ShareStripControl::OnPaint(LPaintContext& context) {
  const QRectF r = context.paintRect;
  context.ClearRect(float(r.x()), float(r.y()), float(r.width()), float(r.height()));
  QPainter* painter = context.GetPainter();
  if (!painter || !strip.visible) return;
  const int32_t size = GetStripHeight();
  const std::vector<ShareLinkItem>& items = strip.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const ShareLinkItem& item = items[i];
    const LButtonImageSet& images = m_images[i];
    // Greyed wins over pressed; hovering has no picture of its own.
    const LGuiCocoaImage& image =
        !item.enabled ? images.greyed : (item.pressed ? images.darkened : images.source);
    const float x = float(strip.right + item.x), y = float(strip.top + item.y);
    if (image.IsValid()) {
      image.Draw(*painter, x, y, float(size), float(size));
    } else {
      // Without its picture a button is a plain square in its place.
      painter->fillRect(QRectF(x, y, size, size), item.pressed ? QColor(90, 90, 90) : QColor(150, 150, 150));
    }
  }
}

void ShareStripControl::UpdateTooltip() {
  char tip[260];
  strip.GetHoverTooltip(tip);
  if (QWidget* view = GetView()) view->setToolTip(QString::fromUtf8(tip));
}

void ShareStripControl::OnMouseMove(int x, int y) {
  if (strip.OnMouseMove(x, y)) {
    UpdateTooltip();
    Invalidate();
  }
}

void ShareStripControl::OnMouseLeave() {
  // While a button is held down its look belongs to the drag, so leaving the control clears
  // nothing.
  if (strip.pressed < 0 && strip.ClearHover()) {
    UpdateTooltip();
    Invalidate();
  }
}

void ShareStripControl::OnLButtonDown(int x, int y) {
  if (strip.OnMouseDown(x, y)) {
    // With the mouse captured, a release outside the control still arrives here and ends the
    // press.
    SetCapture();
    Invalidate();
  }
}

void ShareStripControl::OnLButtonUp(int x, int y) {
  // The press took the mouse; the release gives it back, or no other
  // widget (the menu bar first) would get a click again.
  if (HasCapture()) LReleaseMouseCapture();
  const int32_t command = strip.OnMouseUp(x, y);
  // Repainted before the command is looked at, since the pressed look must go even when the
  // release opens nothing.
  Invalidate();
  if (command < 0) return;
  lastCommand = command;
  HandleShareCommand(command, m_address.c_str());
}

void ShareStripControl::OnBackingScaleChanged(double scale) {
  strip.OnBackingScaleChanged(scale);
  // The width has changed with the scale; with the old right end the buttons would be drawn and
  // hit in the wrong place.
  strip.right = strip.width;
  Invalidate();
}
