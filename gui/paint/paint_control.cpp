/*
 * Binds a control object to a Qt host view and runs its painting. Create finds the view by id and
 * registers the control with the view and the mouse handler; Destroy undoes both, and methods that
 * need the view or the parent test the pointers first, so a detached control can still be called.
 * Control coordinates are device pixels, while Qt works in points, so the backing scale is applied
 * on the way in and divided out on the way back. Each painting pass goes from OnHostPaint to
 * Paint, which prepares a new LPaintContext with dimming and clips before the subclass's OnPaint
 * draws. The scaling helpers at the end alter a context's transform for pictures of another size.
 */
#include "gui/paint/paint_control.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVariant>
#include <cmath>

#include "gui/window/command.h"
#include "gui/window/control_commands.h"
#include "gui/window/scroll_view.h"
#include "gui/window/window.h"

// Name of a Qt dynamic property on the view. Until SetClipPolygon sets it, reading it gives an
// invalid QVariant, which Paint takes as no clip.
static const char kClipPolygon[] = "movraClipPolygon";

LPaintControl::LPaintControl() : m_mouseHandler(this) {}

// The view and the mouse handling hold pointers into this object, so they must be unhooked before
// it goes away.
LPaintControl::~LPaintControl() { Destroy(); }

// m_parent is stored before the checks, so after a failure it may be set while m_view is still
// null; a non-null m_view is what shows that the control is bound. hostedInScrollView has to be
// set before this call.
bool LPaintControl::Create(LWindow* parent, int id) {
  m_parent = parent;
  if (!parent || !parent->GetHandle()) return false;
  m_backingScale = std::max(1.0, parent->GetBackingScale());
  QWidget* found = LGetDlgItem(parent->GetHandle(), id);
  if (hostedInScrollView) {
    auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(found);
    found = scroll ? scroll->documentView() : nullptr;
  }
  // dynamic_cast of null gives null, so an unknown id, a view of another kind and a scroll view
  // lookup that failed above all end at the one check below.
  auto* view = dynamic_cast<LCocoaPaintControlImpl*>(found);
  if (!view) return false;
  m_view = view;
  view->setPaintControl(this);
  // A view that lets mouse events through gets no mouse handler. The attribute is read only here,
  // so setting it on the view after Create does not unbind one.
  if (!view->testAttribute(Qt::WA_TransparentForMouseEvents)) LMouseHandler::BindToView(&m_mouseHandler, parent, view);
  // Fills in the size without calling OnSize, so a subclass can't count on that call during
  // Create.
  UpdateSize();
  return true;
}

// A second call returns at once, so an explicit Destroy followed by the destructor does no harm.
// The capture goes first, while the handler is still attached.
void LPaintControl::Destroy() {
  if (!m_view) return;
  if (HasCapture()) LReleaseMouseCapture();
  LMouseHandler::Detach(&m_mouseHandler);
  // Qt may have deleted the view already, so liveness is tested before the pointer is used. The
  // comparison with this keeps another control that has since been bound to the same view
  // registered.
  if (LCocoaViewBase::IsLiveView(m_view) && m_view->paintControl() == this) m_view->setPaintControl(nullptr);
  m_view = nullptr;
  m_parent = nullptr;
}

void LPaintControl::UpdateSize() {
  if (!m_view || !m_parent) {
    m_width = m_height = 0;
    return;
  }
  const LPointRect frame = LGetViewFramePoints(m_view);
  const double scale = m_parent->GetBackingScale();
  // The product is cut, not rounded: 100.5 points at scale 1.5 are 150.75 and give 150.
  m_width = int(frame.width * scale);
  m_height = int(frame.height * scale);
}

void LPaintControl::OnHostSize(int width, int height) {
  // Runs before the size comparison, so OnBackingScaleChanged comes before OnSize, and a scale
  // change is noticed even when the pixel size stays the same.
  CheckBackingScale();
  if (width == m_width && height == m_height) return;
  m_width = width;
  m_height = height;
  OnSize();
}

void LPaintControl::CheckBackingScale() {
  if (!m_parent || !m_view) return;
  const double scale = std::max(1.0, m_parent->GetBackingScale());
  // Only a change of the rounded scale is reported: 1.0 to 1.25 stays at 1 and is just stored,
  // while 1.25 to 1.5 goes from 1 to 2. During the callback GetBackingScale still returns the old
  // value; the new one is the argument.
  if (std::lround(scale) != std::lround(m_backingScale)) {
    OnBackingScaleChanged(scale);
    Invalidate();
  }
  m_backingScale = scale;
}

void LPaintControl::Invalidate() {
  // update() only schedules a paint, and Qt merges several requests into one; UpdateNow uses
  // repaint(), which paints before it returns.
  if (m_parent && m_view) m_view->update();
}

void LPaintControl::InvalidateRect(int x, int y, int w, int h) {
  if (!m_parent || !m_view) return;
  const double s = m_parent->GetBackingScale();
  // toAlignedRect rounds outwards, so partly covered points are repainted too: x 3 and width 3 at
  // scale 2 span 1.5 to 3 points and become 1 to 3.
  m_view->update(QRectF(x / s, y / s, w / s, h / s).toAlignedRect());
}

void LPaintControl::UpdateNow() {
  if (m_parent && m_view) m_view->repaint();
}

void LPaintControl::SetCapture() {
  if (!m_view || LGetMouseCapture() == &m_mouseHandler) return;
  LSetMouseCapture(&m_mouseHandler, m_view);
}

bool LPaintControl::HasCapture() const { return LGetMouseCapture() == &m_mouseHandler; }

LWindowHandle LPaintControl::GetParentHandle() const { return m_parent ? m_parent->GetHandle() : nullptr; }

bool LPaintControl::IsEnabled() const { return m_view && m_view->isEnabled(); }

// isVisibleTo leaves out the window's own state: a control in a hidden window still counts as
// visible, one inside a hidden parent widget does not.
bool LPaintControl::IsVisible() const { return m_view && m_view->isVisibleTo(m_view->window()) && !m_view->isHidden(); }

bool LPaintControl::IsMouseButtonDown(int button) {
  const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
  switch (button) {
    case 1:
      return buttons & Qt::LeftButton;
    case 2:
      return buttons & Qt::MiddleButton;
    case 3:
      return buttons & Qt::RightButton;
    default:
      return false;
  }
}

double LPaintControl::GetCharWidth() const { return m_parent ? m_parent->GetCharWidthPixels() : 0; }

int LPaintControl::DluToPixelsX(double units) const {
  // The unit is one character cell, not a fraction of it. Adding 0.5 before the cut rounds
  // positive values to the nearest pixel.
  return m_parent ? int(units * m_parent->GetCharWidthPixels() + 0.5) : 0;
}

int LPaintControl::DluToPixelsY(double units) const {
  return m_parent ? int(units * m_parent->GetCharHeightPixels() + 0.5) : 0;
}

bool LPaintControl::SendParentMessage(int32_t message, intptr_t a, intptr_t b) {
  return m_parent ? LSendMessage(m_parent->GetHandle(), message, a, b) : false;
}

bool LPaintControl::PostParentMessage(int32_t message, intptr_t a, intptr_t b) {
  return m_parent ? LPostMessage(m_parent->GetHandle(), message, a, b) : false;
}

void LPaintControl::SetOpaque(bool opaque) {
  if (m_view) m_view->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

// The points are in device pixels, like the painter that Paint gets. No repaint is requested, so
// the new shape shows at the next painting pass.
void LPaintControl::SetClipPolygon(const QPointF* points, int count) {
  if (!m_view || !points || count < 3) return;
  QPolygonF polygon;
  for (int i = 0; i < count; ++i) polygon << points[i];
  m_view->setProperty(kClipPolygon, QVariant::fromValue(polygon));
  // The attribute promises Qt that each paint covers the whole view, which no longer holds once
  // the clip leaves pixels untouched.
  SetOpaque(false);
}

void LPaintControl::OnHostPaint(QPainter& painter, const LPixelRect& dirty) {
  Paint(painter, LRectangle(dirty.left, dirty.top, dirty.right, dirty.bottom));
}

void LPaintControl::Paint(QPainter& painter, const LRectangle& dirty) {
  if (!m_parent || !m_parent->IsWindow() || !m_view) return;
  CheckBackingScale();
  painter.save();
  LPaintContext context;
  // The region handed to the context is moved by the scroll offset: dirty.left 120 with an offset
  // of 100 starts at 20.
  context.Begin(
      &painter, m_view,
      QRectF(dirty.left - GetScrollOffsetX(), dirty.top - GetScrollOffsetY(), dirty.GetWidth(), dirty.GetHeight()));
  if (dimWhenDisabled && !m_view->isEnabled()) context.SetAlpha(0.5f);
  // The outline is inset by one pixel, and the radius is in device pixels, not multiplied by the
  // scale. Qt measures angles counter-clockwise from three o'clock, so each -90 sweep turns a
  // corner clockwise. With W 100 and radius 10 the top edge runs from x 11 to 89 and its arc ends
  // at (99, 11).
  if (cornerRadius != 0) {
    const LPointRect frame = LGetViewFramePoints(m_view);
    const double s = m_backingScale, r = cornerRadius;
    const double W = frame.width * s, H = frame.height * s;
    QPainterPath outline;
    outline.moveTo(1 + r, 1);
    outline.lineTo(W - 1 - r, 1);
    outline.arcTo(QRectF(W - 1 - 2 * r, 1, 2 * r, 2 * r), 90, -90);
    outline.lineTo(W - 1, H - 1 - r);
    outline.arcTo(QRectF(W - 1 - 2 * r, H - 1 - 2 * r, 2 * r, 2 * r), 0, -90);
    outline.lineTo(1 + r, H - 1);
    outline.arcTo(QRectF(1, H - 1 - 2 * r, 2 * r, 2 * r), 270, -90);
    outline.lineTo(1, 1 + r);
    outline.arcTo(QRectF(1, 1, 2 * r, 2 * r), 180, -90);
    outline.closeSubpath();
    context.ClipToPath(outline);
  }
  const QVariant polygon = m_view->property(kClipPolygon);
  if (polygon.isValid()) {
    QPainterPath clip;
    clip.addPolygon(polygon.value<QPolygonF>());
    clip.closeSubpath();
    context.ClipToPath(clip);
  }
  OnPaint(context);
  // The context's states are undone before the painter's own save, so they unwind in reverse order
  // and the caller gets its painter back as it was.
  context.RestoreAllStates();
  context.context = nullptr;
  painter.restore();
}

bool LPaintControl::OnHostKeyDown(LKey key) { return OnKeyDown(key) != 0; }
bool LPaintControl::OnHostKeyRepeat(LKey key) { return OnKeyRepeat(key) != 0; }
bool LPaintControl::OnHostKeyUp(LKey key) { return OnKeyUp(key) != 0; }
// Going through uint8_t keeps bytes above 127 positive: -23 reaches OnChar as 233.
bool LPaintControl::OnHostChar(int8_t character) { return OnChar(uint8_t(character)) != 0; }

// The device position of the user point (1, 1) into px, py; modes 0 and 2
// turn the transform y-up; then the scale (uniform for modes 2 and 3).
static void ApplyContextScale(QPainter& painter, float& px, float& py, int mode, double sx, double sy, double uniform) {
  // Read before anything is changed, so px and py describe the transform as the caller left it.
  const QTransform t = painter.worldTransform();
  px = float(t.m11() + t.m21() + t.dx());
  py = float(t.m12() + t.m22() + t.dy());
  if (mode == 0 || mode == 2) {
    // This replaces the old transform and keeps only its translation; an earlier scale or rotation
    // is lost. The origin moves up one pixel, so y maps to dy - 1 - y.
    QTransform flipped;
    flipped.translate(t.dx(), t.dy() - 1);
    flipped.scale(1, -1);
    painter.setWorldTransform(flipped);
  }
  if (mode == 2 || mode == 3)
    painter.scale(uniform, uniform);
  else
    painter.scale(sx, sy);
}

void LPaintControl::ScaleContext(LPaintContext& pc, float& px, float& py, int mode, float sx, float sy) {
  if (sx == 0 || sy == 0 || !pc.context) return;
  // sx and sy are divisors. The uniform factor comes from the smaller one: 2 and 4 give 1/2 on
  // both axes. A zero returned above, leaving px and py unwritten.
  ApplyContextScale(*pc.context, px, py, mode, 1 / sx, 1 / sy, 1 / std::min(sx, sy));
}

void LPaintControl::ScaleContextToFit(LPaintContext& pc, int cw, int ch, float& px, float& py, int mode) {
  if (cw == 0 || ch == 0 || !pc.context) return;
  // The uniform factor is the control's shorter side over the picture's longer one, so the picture
  // fits in either orientation: a 50 by 20 picture in a 200 by 100 control gets 100 / 50 = 2 and
  // covers 100 by 40.
  ApplyContextScale(*pc.context, px, py, mode, double(m_width) / cw, double(m_height) / ch,
                    double(std::min(m_width, m_height)) / std::max(cw, ch));
}

void LPaintControl::GetContextInverseScale(LPaintContext& pc, float& sx, float& sy) {
  if (!pc.context) return;
  const QTransform t = pc.context->worldTransform();
  // Without rotation or shear m21 and m12 are 0, so these are the plain reciprocals of the scales,
  // negative on a flipped axis.
  sx = float(1 / (t.m11() + t.m21()));
  sy = float(1 / (t.m12() + t.m22()));
}

LPaintControl* LPaintControlFromView(LViewRef view) {
  if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(view)) view = scroll->documentView();
  auto* host = dynamic_cast<LCocoaPaintControlImpl*>(view);
  // The view may have no client, or one that isn't an LPaintControl; both give null.
  return host ? dynamic_cast<LPaintControl*>(host->paintControl()) : nullptr;
}

// Makes only the host view, with no control attached: LPaintControl::Create must follow with the
// same id. Pixels are turned into points, so a width of 120 at scale 2 becomes 60.
LCocoaPaintControlImpl* LCreatePaintControlView(LWindow* window, int id, int x, int y, int width, int height) {
  if (!window || !window->GetHandle()) return nullptr;
  const double s = std::max(1.0, window->GetBackingScale());
  auto* view =
      new LCocoaPaintControlImpl(LPointRect{x / s, y / s, width / s, height / s}, id, window, window->GetHandle());
  view->show();
  return view;
}
