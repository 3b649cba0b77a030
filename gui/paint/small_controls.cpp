/*
 * Paints a few small controls and lets a window configure its buttons by control id. The painted
 * controls keep their state in fields and call Invalidate, and the next OnPaint draws from those
 * fields. The button container keeps its settings as dynamic properties on the Qt buttons, so it
 * holds no table of ids. For custom drawing, an event filter catches the button's paint event and
 * routes it through CustomDraw to the virtual OnCustomDraw. The button methods find nothing until
 * Attach has supplied a window.
 */
#include "gui/paint/small_controls.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolButton>
#include <QVariant>

#include "gui/window/control_commands.h"
#include "gui/window/window.h"

void LPaintControlPreviewDivider::OnPaint(LPaintContext& context) {
  context.DrawLine(0, 0, int(context.paintRect.width()), 0);
}

void LPaintControlPreviewBorder::OnPaint(LPaintContext& context) {
  const LRectangle r = context.GetPaintRect();
  const int w = r.GetWidth(), h = r.GetHeight();
  // A negative width or height is handled by starting from the smaller edge and using the absolute
  // size. The half-pixel inset centres the one-pixel stroke on the outermost pixels: left 0 and
  // width 10 give a line from 0.5 to 9.5, which covers pixels 0 to 9.
  context.StrokeRect(LGuiColor::FromBytes(0, 0, 0), float(r.left + std::min(w, 0)) + 0.5f,
                     float(r.top + std::min(h, 0)) + 0.5f, float(std::abs(w) - 1), float(std::abs(h) - 1), 1);
}

void LPaintControlCollapseButton::SetTabShape() {
  const int c = DluToPixelsX(21.5), d = DluToPixelsX(1.5);
  // With m_width 200, c 100 and d 7, the top edge runs from 50 to 150 and the bottom from 43 to
  // 157.
  const int e = (m_width - c) / 2, m = m_width / 2 + c / 2;
  const QPointF points[4] = {QPointF(e - d, m_height), QPointF(e, 0), QPointF(m, 0), QPointF(m + d, m_height)};
  SetClipPolygon(points, 4);
}

void LPaintControlCollapseButton::OnMouseEnter() {
  hover = true;
  Invalidate();
  LSetHandCursor();
}

// Treated as an entry, so hover and the hand cursor are set even if no enter event came first.
void LPaintControlCollapseButton::OnMouseMove(int, int) { OnMouseEnter(); }

void LPaintControlCollapseButton::OnMouseLeave() {
  // Leaving also drops the pressed look, so a button dragged off doesn't stay dark.
  hover = pressed = false;
  Invalidate();
  LSetArrowCursor();
}

void LPaintControlCollapseButton::OnLButtonDown(int, int) {
  pressed = true;
  Invalidate();
}

void LPaintControlCollapseButton::OnLButtonUp(int, int) {
  pressed = false;
  // Flipped before the message goes out, so a parent that reads collapsed in its handler sees the
  // new state.
  collapsed = !collapsed;
  SendParentMessage(kLCollapseButtonMessage, 0, 0);
  Invalidate();
}

void LPaintControlCollapseButton::OnPaint(LPaintContext& context) {
  // Pressed takes precedence over hover, which takes precedence over the resting grey.
  const int grey = pressed ? 40 : hover ? 96 : 64;
  context.FillRect(LGuiSolidBrush(LGuiColorAlpha::FromBytes(grey, grey, grey)), 0, 0, float(m_width), float(m_height));
  // A chevron pointing where the panels will go.
  const float cx = m_width / 2.0f, cy = m_height / 2.0f, s = std::max(2.0f, m_height / 5.0f);
  // The sign flips the chevron vertically: 1 points it down, -1 up. With m_height 20, cy is 10 and
  // s is 4, so the expanded chevron has its ends at y 8 and its tip at y 12.
  const float dir = collapsed ? -1.0f : 1.0f;
  const QPointF chevron[3] = {QPointF(cx - 2 * s, cy - dir * s / 2), QPointF(cx, cy + dir * s / 2),
                              QPointF(cx + 2 * s, cy - dir * s / 2)};
  context.SaveState();
  context.SetStrokeColor(LGuiColorAlpha::FromBytes(205, 205, 205));
  context.SetLineWidth(std::max(1.0f, float(m_backingScale) * 1.5f));
  context.DrawPolyline(chevron, 3);
  context.RestoreState();
}

void LBitmapControl::SetImage(const LGuiCocoaImage& image) {
  int w = 0, h = 0;
  image.GetSize(w, h);
  // A failed copy releases the old picture, so the control shows its cleared background instead of
  // a stale image.
  if (!m_image.ScaleFrom(image, w, h)) m_image.Release();
  // Marks the scaled copy as out of date, so the next paint at a nonzero width that needs scaling
  // rebuilds it from the new picture.
  m_scaledWidth = 0;
  Invalidate();
}

void LBitmapControl::OnPaint(LPaintContext& context) {
  const QRectF r = context.paintRect;
  // Cleared before the image check, so a control without a picture still erases what was there.
  context.ClearRect(float(r.x()), float(r.y()), float(r.width()), float(r.height()));
  if (!m_image.IsValid() || !context.context) return;
  int w = 0, h = 0;
  m_image.GetSize(w, h);
  const LGuiCocoaImage* shown = &m_image;
  if (w != m_width || h != m_height) {
    // The scaled copy is kept between paints and rebuilt when the control's size no longer matches
    // the one it was made for.
    if (m_scaledWidth != m_width || m_scaledHeight != m_height) {
      m_scaled.ScaleFrom(m_image, m_width, m_height);
      m_scaledWidth = m_width;
      m_scaledHeight = m_height;
    }
    shown = &m_scaled;
  }
  if (drawWithAlpha)
    shown->DrawAtNaturalSize(*context.context, 0, 0, 1);
  else
    shown->DrawAtPoint(*context.context, 0, 0);
}

static const char kCustomDraw[] = "movraCustomDraw";
static const char kBorderOnHover[] = "movraBorderOnHover";
static const char kPressCommand[] = "movraPressCommand";
static const char kReleaseCommand[] = "movraReleaseCommand";
static const char kDropDownCommand[] = "movraDropDownCommand";

// Draws the buttons marked for custom drawing through their container.
class LCoolButtonEventFilter : public QObject {
 public:
  explicit LCoolButtonEventFilter(LCoolButtonContainer* container) : m_container(container) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* button = qobject_cast<QAbstractButton*>(object);
    // Returning false passes the event on to the button; the property test leaves unmarked buttons
    // to Qt's own drawing.
    if (!button || event->type() != QEvent::Paint || !button->property(kCustomDraw).toBool()) return false;
    const int id = int(LGetViewTag(button));
    // True from CustomDraw stops the event here, so Qt's drawing of the button doesn't follow.
    return m_container->CustomDraw(id, QRectF(static_cast<QPaintEvent*>(event)->rect()));
  }

 private:
  LCoolButtonContainer* m_container;
};

LCoolButtonContainer::LCoolButtonContainer() : m_filter(new LCoolButtonEventFilter(this)) {}

LCoolButtonContainer::~LCoolButtonContainer() {
  m_window = nullptr;
  // Qt drops a destroyed filter from the objects it watches, so buttons that outlive the container
  // aren't left with a dangling one.
  delete m_filter;
}

// Null for no window, an unknown id or a control that isn't a button; the callers below treat all
// three as nothing to do.
static QAbstractButton* ButtonOf(LWindow* window, int id) {
  return window ? qobject_cast<QAbstractButton*>(window->GetControlView(id)) : nullptr;
}

void LCoolButtonContainer::SetCheckButtonState(int id, bool down) {
  QAbstractButton* button = ButtonOf(m_window, id);
  if (!button) return;
  // Qt ignores setChecked on a button that isn't checkable, so this has to come first.
  if (!button->isCheckable()) button->setCheckable(true);
  button->setDown(down);
  button->setChecked(down);
  button->update();
}

void LCoolButtonContainer::EnableCustomDraw(int id) {
  QAbstractButton* button = ButtonOf(m_window, id);
  if (!button) return;
  button->setProperty(kBorderOnHover, false);
  button->setProperty(kCustomDraw, true);
  // Removing before installing keeps a single filter on the button however often this is called.
  button->removeEventFilter(m_filter);
  button->installEventFilter(m_filter);
}

void LCoolButtonContainer::SetShowBorderOnlyOnHover(int id, bool onHover) {
  if (QAbstractButton* button = ButtonOf(m_window, id)) {
    button->setProperty(kBorderOnHover, onHover);
    // Auto-raise exists on tool buttons; for other kinds the property alone records the choice.
    if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setAutoRaise(onHover);
  }
}

void LCoolButtonContainer::SetButtonCommands(int id, int releaseCommand, int pressCommand, bool borderOnHover) {
  QAbstractButton* button = ButtonOf(m_window, id);
  if (!button) return;
  SetShowBorderOnlyOnHover(id, borderOnHover);
  button->setProperty(kPressCommand, pressCommand);
  button->setProperty(kReleaseCommand, releaseCommand);
  // The release command becomes the view's command, while the press command is stored just as a
  // property.
  LViewSetCommandId(button, releaseCommand, LEventKeyAction());
}

void LCoolButtonContainer::SetDropDownCommand(int id, int command, bool borderOnHover) {
  auto* button = qobject_cast<QToolButton*>(ButtonOf(m_window, id));
  // Qt's default popup mode is DelayedPopup, so a tool button must have been given another mode
  // before this call has an effect.
  if (!button || button->popupMode() == QToolButton::DelayedPopup) return;
  SetShowBorderOnlyOnHover(id, borderOnHover);
  button->setProperty(kDropDownCommand, command);
}

bool LCoolButtonContainer::IsButtonDown(int id) const {
  QAbstractButton* button = ButtonOf(m_window, id);
  return button && (button->isDown() || button->isChecked());
}

bool LCoolButtonContainer::CustomDraw(int id, const QRectF& dirty) {
  QAbstractButton* button = ButtonOf(m_window, id);
  if (!button) return false;
  // Qt allows painting on a widget during its paint event, so this must be reached from the event
  // filter.
  QPainter painter(button);
  const double scale = std::max(1.0, m_window->GetBackingScale());
  // Shrinking the painter lets OnCustomDraw work in device pixels: at scale 2, a dirty x of 10 and
  // width of 20 become 20 and 40.
  if (scale > 1) painter.scale(1 / scale, 1 / scale);
  LPaintContext context;
  context.Begin(&painter, button,
                QRectF(dirty.x() * scale, dirty.y() * scale, dirty.width() * scale, dirty.height() * scale));
  LGuiFont font;
  // Points become pixels through the screen's DPI: 12 points at 96 DPI give 16. Qt reports a point
  // size of -1 for a font set in pixels, hence the fallback.
  font.Create(button->font().family().toUtf8().constData(), button->font().bold(), button->font().italic(), 0,
              button->font().pointSizeF() > 0 ? button->font().pointSizeF() * button->logicalDpiY() / 72.0
                                              : kLGuiSystemFontSize);
  context.SetFont(font);
  OnCustomDraw(context, id);
  context.font = context.secondFont;
  // Unwinds any states OnCustomDraw left saved while the painter is still open.
  context.RestoreAllStates();
  return true;
}
