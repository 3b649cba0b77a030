/*
 * Routes pointer input from widgets to LMouseHandler objects. A handler bound to a toolkit view is
 * called by that view through the Handle methods, in view pixels; one attached to a marked main
 * window listens through an application-wide event filter instead, in screen pixels. Both paths
 * end in the same virtual On methods, which the two subclasses here forward to a paint control or
 * match against clickable regions. Attach and BindToView begin with Detach, so a handler has one
 * source at a time, and its destructor detaches it and gives up the capture.
 */
#include "gui/paint/mouse_handler.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

#include "core/os/key.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/paint_control.h"
#include "gui/window/command.h"
#include "gui/window/geometry.h"
#include "gui/window/window.h"

static const char kMainWindowMark[] = "movraMainWindowMark";

// Attach reads the mark once to choose the delivery path, so it has to be set before a handler is
// attached.
void LSetMainWindowMark(LViewRef view, bool on) {
  if (view) view->setProperty(kMainWindowMark, on);
}

// QPointer turns null when the widget is destroyed, so releasing the capture later does not touch
// a dead view.
static QPointer<QWidget> g_captureView;
static LMouseHandler* g_capture = nullptr;

void LSetMouseCapture(LMouseHandler* handler, LViewRef view) {
  if (g_capture == handler && g_captureView == view) return;
  // The previous holder's grab has to end first, because only one handler is recorded at a time.
  LReleaseMouseCapture();
  g_capture = handler;
  g_captureView = view;
  // Qt lets only visible widgets grab the mouse. For a hidden or null view the handler is still
  // recorded, so LGetMouseCapture reports it without a grab.
  if (view && view->isVisible()) view->grabMouse();
}

LMouseHandler* LGetMouseCapture() { return g_capture; }

void LReleaseMouseCapture() {
  // The grab may have passed to another widget meanwhile; that one is left alone, and only our own
  // record is cleared.
  if (g_captureView && QWidget::mouseGrabber() == g_captureView) g_captureView->releaseMouse();
  g_capture = nullptr;
  g_captureView = nullptr;
}

// Delivers the events of a main window (all of its widgets) to a handler:
// positions are the global pointer position in pixels of the main screen;
// no double-click or Control-click translation is done on this path.
class LMouseEventFilter : public QObject {
 public:
  explicit LMouseEventFilter(LMouseHandler* handler) : m_handler(handler) {}

  bool eventFilter(QObject* object, QEvent* event) override {
    QWidget* view = m_handler->m_view;
    QWidget* target = qobject_cast<QWidget*>(object);
    // The filter sits on the application and sees the events of every object. Accepting only the
    // top-level widget that holds the view keeps an event offered to a child and then to its
    // parents from being delivered more than once.
    if (!view || !m_handler->m_window || !target || !target->isWindow() || target != view->window()) return false;
    if (!m_handler->m_window->IsWindow() || !target->isEnabled()) return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->devicePixelRatio() == 0) return false;
    const double s = screen->devicePixelRatio();
    LMouseHandler* h = m_handler;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      // The second press of a double click arrives as its own event type and is reported as
      // another plain button press.
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const int x = int(e->globalPosition().x() * s), y = int(e->globalPosition().y() * s);
        const bool release = event->type() == QEvent::MouseButtonRelease;
        if (event->type() == QEvent::MouseMove)
          h->OnMouseMove(x, y);
        else if (e->button() == Qt::LeftButton)
          release ? h->OnLButtonUp(x, y) : h->OnLButtonDown(x, y);
        else if (e->button() == Qt::RightButton)
          release ? h->OnRButtonUp(x, y) : h->OnRButtonDown(x, y);
        // The event is only observed: false lets it go on to the widget it was meant for.
        return false;
      }
      case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        // Qt reports 120 units for one notch of a usual wheel, and a notch is passed on as 8. A
        // finer step of 60 units becomes 4. Sideways movement counts only when there is no
        // vertical one.
        const QPointF delta = QPointF(e->angleDelta()) / 120.0;
        const int x = int(e->globalPosition().x() * s), y = int(e->globalPosition().y() * s);
        if (delta.y() != 0)
          h->OnMouseWheel(x, y, int(std::lround(delta.y() * 8)));
        else if (delta.x() != 0)
          h->OnMouseHWheel(x, y, int(std::lround(delta.x() * 8)));
        return false;
      }
      case QEvent::Enter:
        h->OnMouseEnter();
        return false;
      case QEvent::Leave:
        h->OnMouseLeave();
        return false;
      default:
        return false;
    }
  }

 private:
  LMouseHandler* m_handler;
};

LMouseHandler::LMouseHandler() = default;

// Views and the capture record hold plain pointers to the handler, so both have to let go before
// it is gone.
LMouseHandler::~LMouseHandler() {
  Detach(this);
  if (g_capture == this) LReleaseMouseCapture();
}

// Binds the handler to the window's own view. A null window, or one without a view, leaves it
// detached.
void LMouseHandler::Attach(LMouseHandler* h, LWindow* window) {
  Detach(h);
  LViewRef view = window ? window->GetHandle() : nullptr;
  if (!view) {
    h->m_window = nullptr;
    return;
  }
  h->m_window = window;
  h->m_view = view;
  if (view->property(kMainWindowMark).toBool()) {
    // Tells Detach that the view was never given this handler, so that only the filter has to be
    // removed.
    h->m_monitor = true;
    h->m_filter = std::make_unique<LMouseEventFilter>(h);
    qApp->installEventFilter(h->m_filter.get());
  } else if (auto* toolkitView = dynamic_cast<LCocoaViewBase*>(view)) {
    toolkitView->setMouseHandler(h);
  }
}

// Binds to a given view inside the window and always uses the view's own delivery, whatever its
// mark says.
void LMouseHandler::BindToView(LMouseHandler* h, LWindow* window, LViewRef view) {
  Detach(h);
  h->m_view = view;
  if (!view) {
    h->m_window = nullptr;
    return;
  }
  h->m_window = window;
  if (auto* toolkitView = dynamic_cast<LCocoaViewBase*>(view)) toolkitView->setMouseHandler(h);
}

// Undoes either kind of binding and may be called on a handler that has none.
void LMouseHandler::Detach(LMouseHandler* h) {
  if (h->m_filter && qApp) qApp->removeEventFilter(h->m_filter.get());
  h->m_filter.reset();
  // The view may have been destroyed before the handler, so its pointer is checked for being live
  // before the cast reads it.
  if (!h->m_monitor && h->m_view && LCocoaViewBase::IsLiveView(h->m_view)) {
    auto* toolkitView = dynamic_cast<LCocoaViewBase*>(h->m_view);
    // Another handler may have taken over the view since; clearing it without this test would cut
    // that one off.
    if (toolkitView && toolkitView->mouseHandler() == h) toolkitView->setMouseHandler(nullptr);
  }
  h->m_monitor = false;
  h->m_window = nullptr;
  h->m_view = nullptr;
}

// The Handle methods return false when no window is bound, and otherwise true whatever the handler
// did. Exactly two clicks make a double click, which replaces the second press; a third click is
// an ordinary press again.
bool LMouseHandler::HandleMouseDown(const LPixelPoint& p, int clickCount, uint32_t modifiers) {
  if (!m_window) return false;
  // Control-click (Super here) is a right click.
  if (modifiers & kLKeyControl)
    OnRButtonDown(p.x, p.y);
  else if (clickCount == 2)
    OnLButtonDblClk(p.x, p.y);
  else
    OnLButtonDown(p.x, p.y);
  return true;
}

bool LMouseHandler::HandleRightMouseDown(const LPixelPoint& p, uint32_t) {
  if (!m_window) return false;
  OnRButtonDown(p.x, p.y);
  return true;
}

bool LMouseHandler::HandleMouseUp(const LPixelPoint& p, uint32_t modifiers) {
  if (!m_window) return false;
  if (modifiers & kLKeyControl)
    OnRButtonUp(p.x, p.y);
  else
    OnLButtonUp(p.x, p.y);
  return true;
}

bool LMouseHandler::HandleRightMouseUp(const LPixelPoint& p, uint32_t) {
  if (!m_window) return false;
  OnRButtonUp(p.x, p.y);
  return true;
}

bool LMouseHandler::HandleMouseMove(const LPixelPoint& p, uint32_t) {
  if (!m_window) return false;
  OnMouseMove(p.x, p.y);
  return true;
}

bool LMouseHandler::HandleMouseEnter() {
  if (!m_window) return false;
  OnMouseEnter();
  return true;
}

bool LMouseHandler::HandleMouseLeave() {
  if (!m_window) return false;
  OnMouseLeave();
  return true;
}

bool LMouseHandler::HandleScrollWheel(double deltaX, double deltaY, uint32_t) {
  if (!m_window) return false;
  LPixelPoint p;
  if (m_view) {
    // The scroll call carries no position, so the pointer is asked for its current place and
    // converted to pixels of the view.
    const QPointF local = m_view->mapFromGlobal(QCursor::pos());
    const double scale = LGetBackingScaleForView(m_view);
    p = LPixelPoint{int(local.x() * scale), int(local.y() * scale)};
  }
  // Rounds away from zero so that even the smallest movement scrolls one notch: 0.1 gives 8 and
  // -1.2 gives -16.
  auto notches = [](double d) { return int(d < 0 ? std::floor(d) : std::ceil(d)) * 8; };
  if (deltaY != 0)
    OnMouseWheel(p.x, p.y, notches(deltaY));
  else if (deltaX != 0)
    OnMouseHWheel(p.x, p.y, notches(deltaX));
  return true;
}

void LGetCursorPos(LPixelPoint& out) {
  const QPoint p = QCursor::pos();
  // The point is converted as a 1 x 1 rectangle to reuse the screen conversion; an empty result is
  // reported as position 0, 0.
  const LPixelRect r = LScreenRectToPixels(LPointRect{double(p.x()), double(p.y()), 1, 1});
  if (r.right <= r.left || r.bottom <= r.top) {
    out = LPixelPoint{};
    return;
  }
  out = LPixelPoint{r.left, r.top};
}

// Gives an 11 x 17 pixel box whose top left is the pointer position, relative to the view if there
// is one and otherwise to the screen.
void LGetCursorRect(LRectangle& out, LViewRef view) {
  int x = 0, y = 0;
  if (view && view->window()) {
    const QPointF local = view->mapFromGlobal(QCursor::pos());
    const double scale = LGetBackingScaleForView(view);
    x = int(local.x() * scale);
    y = int(local.y() * scale);
  } else {
    LPixelPoint p;
    LGetCursorPos(p);
    x = p.x, y = p.y;
  }
  out = LRectangle(x, y, x + 11, y + 17);
}

void LPaintControlMouseHandler::OnMouseEnter() { m_control->OnMouseEnter(); }
void LPaintControlMouseHandler::OnMouseLeave() { m_control->OnMouseLeave(); }
void LPaintControlMouseHandler::OnLButtonDown(int x, int y) { m_control->OnLButtonDown(x, y); }
void LPaintControlMouseHandler::OnLButtonDblClk(int x, int y) { m_control->OnLButtonDblClk(x, y); }
void LPaintControlMouseHandler::OnLButtonUp(int x, int y) { m_control->OnLButtonUp(x, y); }
void LPaintControlMouseHandler::OnRButtonUp(int x, int y) { m_control->OnRButtonUp(x, y); }
void LPaintControlMouseHandler::OnRButtonDown(int x, int y) { m_control->OnRButtonDown(x, y); }
void LPaintControlMouseHandler::OnMouseHook(int x, int y) { m_control->OnMouseHook(x, y); }
void LPaintControlMouseHandler::OnMouseWheel(int x, int y, int d) { m_control->OnMouseWheel(x, y, d); }
void LPaintControlMouseHandler::OnMouseHWheel(int x, int y, int d) { m_control->OnMouseHWheel(x, y, d); }

// Moves outside the control are dropped unless this handler holds the capture, so a drag can go on
// past the edges, with negative coordinates too. The right and bottom edges are exclusive: at
// width 40, x 39 is inside and 40 is not.
void LPaintControlMouseHandler::OnMouseMove(int x, int y) {
  const bool captured = LGetMouseCapture() == this;
  const bool inside = x >= 0 && y >= 0 && x < m_control->GetWidth() && y < m_control->GetHeight();
  if (captured || inside) m_control->OnMouseMove(x, y);
}

LClickRegionMouseHandler::~LClickRegionMouseHandler() {
  LSetArrowCursor();
  while (m_regions) {
    Region* next = m_regions->next;
    delete m_regions;
    m_regions = next;
  }
}

// Has to precede AddRegion, which does nothing without an owner. Regions added earlier are kept
// with their old rectangles.
void LClickRegionMouseHandler::Attach(LWindow* window) {
  LMouseHandler::Attach(this, window);
  m_owner = window;
  m_handShown = false;
  m_currentRegion = 0;
}

void LClickRegionMouseHandler::AddRegion(int32_t id, int32_t click, int32_t hover) {
  if (!m_owner) return;
  int x = 0, y = 0, w = 0, h = 0;
  m_owner->GetControlRect(id, &x, &y, &w, &h);
  // The rectangle is a snapshot: a control moved later keeps its old click area. New regions go to
  // the front of the list, so where two overlap the one added last gets the click.
  m_regions = new Region{m_regions, id, x, y, w, h, click, hover};
}

void LClickRegionMouseHandler::OnLButtonDown(int x, int y) {
  for (Region* r = m_regions; r; r = r->next) {
    if (x >= r->x && y >= r->y && x < r->x + r->width && y < r->y + r->height) {
      if (m_owner) m_owner->PostCommand(uint32_t(r->clickCommand));
      return;
    }
  }
}

// Decides the cursor anew on each move and posts a region's hover command on entry, not on every
// move within it.
void LClickRegionMouseHandler::OnMouseMove(int x, int y) {
  const bool wasShown = m_handShown;
  m_handShown = false;
  for (Region* r = m_regions; r; r = r->next) {
    const bool inside = x >= r->x && y >= r->y && x < r->x + r->width && y < r->y + r->height;
    if (inside) {
      LSetHandCursor();
      m_handShown = true;
      // Moving straight from one region to another posts the second one's hover command without
      // passing through the arrow cursor.
      if (r->controlId != m_currentRegion) {
        if (r->hoverCommand != 0 && m_owner) m_owner->PostCommand(uint32_t(r->hoverCommand));
        m_currentRegion = r->controlId;
      }
    }
  }
  if (wasShown && !m_handShown) {
    LSetArrowCursor();
    // Forgetting the region makes a later return to it count as a new entry, which posts its hover
    // command again.
    m_currentRegion = 0;
  }
}
