/*
 * Lets the user draw or adjust a rectangle over a still picture of one display. Run prepares the
 * picture and a starting rectangle, then blocks in a nested event loop while the widget turns
 * mouse events into desktop pixels for AreaSelectionState, which holds the rectangle and the zone
 * being dragged. A gesture goes through Down, Drag and Up, and a result other than kRunning ends
 * the overlay. Painting feeds input too: in edit mode it tells the state where the two buttons
 * lie. The widget ends by storing its result and hiding, which a timer in Run notices.
 */
#include "app/panels/area_selection_overlay.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/os/display.h"
#include "core/settings/settings.h"
#include "gui/window/modal_loops.h"

namespace {

// Copied in by the setter and read while Run waits, so the context must stay valid until the hooks
// are replaced.
AreaSelectionTestHooks g_hooks;

// Right and bottom edges are excluded, so of two buttons sharing an edge only one matches: with
// Cancel ending and Select starting at 660, x = 660 is Select.
bool Inside(const LRectangle& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

void LSetAreaSelectionTestHooks(const AreaSelectionTestHooks& hooks) { g_hooks = hooks; }

LRectangle AreaSelectionState::FitInto(const LRectangle& rect, const LRectangle& d) {
  // The absolute size and the smaller of each pair of edges let a rectangle with swapped corners
  // be fitted as well.
  const int width = std::min(d.GetWidth(), std::abs(rect.GetWidth()));
  const int height = std::min(d.GetHeight(), std::abs(rect.GetHeight()));
  int left = std::min(rect.left, rect.right), top = std::min(rect.top, rect.bottom);
  // Since the size was cut first, pulling back from the right edge cannot push the left one out.
  // On a display from 1920 to 3200, a rectangle from 3000 to 3400 keeps its width of 400 and moves
  // to 2800.
  if (left < d.left)
    left = d.left;
  else if (left + width > d.right)
    left = d.right - width;
  if (top < d.top)
    top = d.top;
  else if (top + height > d.bottom)
    top = d.bottom - height;
  return LRectangle(left, top, left + width, top + height);
}

LRectangle AreaSelectionState::PlaceSizeLabel(const LRectangle& rect, int width, int height, int displayWidth,
                                              int displayHeight) {
  int top = rect.top - 5 - height;
  // With a height of 20, a rectangle top of 300 puts the label at 275; a top of 10 would give -15,
  // so it goes to 15 instead.
  if (top < 0) top = rect.top + 5;
  int left = rect.right - width;
  // The maximum is applied last, so a label wider than the display starts at 0 and is cut off on
  // the right only.
  left = std::max(0, std::min(left, displayWidth - width));
  top = std::max(0, std::min(top, displayHeight - height));
  return LRectangle(left, top, left + width, top + height);
}

LRectangle AreaSelectionState::MakeReturnable(const LRectangle& in) {
  LRectangle r = in;
  // A plain click yields a rectangle of zero width, so this is the usual way in: left = right =
  // 300 becomes 288 to 312.
  if (r.GetWidth() <= 23) {
    const int left = r.left;
    r.left = left - 12;
    r.right = left + 12;
  }
  if (r.GetHeight() <= 23) {
    const int top = r.top;
    r.top = top - 12;
    r.bottom = top + 12;
  }
  // Runs after the enlargement, and an odd size is at least 25 by then, so losing a pixel never
  // goes below 24.
  if (r.GetWidth() & 1) --r.right;
  if (r.GetHeight() & 1) --r.bottom;
  return r;
}

bool AreaSelectionState::Down(int x, int y) {
  // Plain mode has no zones to pick: each press starts a new, empty rectangle anchored at the
  // pointer.
  if (!m_edit) {
    m_zone = kDraw;
    m_rect = LRectangle(x, y, x, y);
    return true;
  }
  const int l = m_rect.left, t = m_rect.top;
  // Handle positions come from the halved size, as in the painting, so the press test matches what
  // is drawn. With a width of 101, hw is 50 and the right-hand handles sit at l + 100.
  const int hw = (m_rect.right - l) / 2, hh = (m_rect.bottom - t) / 2;
  // A square of 2 * m_s pixels around the handle's centre: for a centre of 100 and m_s of 6 it
  // takes 94 to 105.
  const auto hit = [&](int hx, int hy) { return x >= hx - m_s && x < hx + m_s && y >= hy - m_s && y < hy + m_s; };
  m_zone = kNone;
  // The order decides overlaps: handles come before the buttons, and both before the move zone,
  // since handles reach into the rectangle and the buttons may lie on top of it.
  if (hit(l, t))
    m_zone = kTopLeft;
  else if (hit(l + hw, t))
    m_zone = kTop;
  else if (x >= l + 2 * hw - m_s && hit(l + 2 * hw, t))
    m_zone = kTopRight;
  else if (x >= l + 2 * hw - m_s && hit(l + 2 * hw, t + hh))
    m_zone = kRight;
  else if (x >= l + 2 * hw - m_s && hit(l + 2 * hw, t + 2 * hh))
    m_zone = kBottomRight;
  else if (hit(l + hw, t + 2 * hh))
    m_zone = kBottom;
  else if (hit(l, t + 2 * hh))
    m_zone = kBottomLeft;
  else if (hit(l, t + hh))
    m_zone = kLeft;
  else if (Inside(m_cancel, x, y))
    m_zone = kCancel;
  else if (Inside(m_select, x, y))
    m_zone = kSelect;
  else if (Inside(m_rect, x, y))
    m_zone = kMove;
  m_lastX = x;
  m_lastY = y;
  return m_zone != kNone;
}

// Edges may cross while dragging and are left that way until Up, so that the dragged edge keeps
// following the pointer. Whoever reads the rectangle in between has to normalise a copy.
void AreaSelectionState::Drag(int x, int y) {
  switch (m_zone) {
    case kTopLeft:
      m_rect.left = x, m_rect.top = y;
      break;
    case kTopRight:
      m_rect.right = x, m_rect.top = y;
      break;
    case kBottomRight:
    case kDraw:
      m_rect.right = x, m_rect.bottom = y;
      break;
    case kBottomLeft:
      m_rect.left = x, m_rect.bottom = y;
      break;
    case kLeft:
      m_rect.left = x;
      break;
    case kTop:
      m_rect.top = y;
      break;
    case kRight:
      m_rect.right = x;
      break;
    case kBottom:
      m_rect.bottom = y;
      break;
    case kMove:
      // Moves by the step since the last point, which is then advanced. Pressed at x = 150 and
      // dragged to 170, then 180, the rectangle shifts by 20 and then 10, keeping its size.
      m_rect.left += x - m_lastX, m_rect.right += x - m_lastX;
      m_rect.top += y - m_lastY, m_rect.bottom += y - m_lastY;
      m_lastX = x, m_lastY = y;
      break;
    default:
      break;
  }
}

AreaSelectionState::Result AreaSelectionState::Up(int x, int y) {
  // A release without a matching press, or after a press that hit nothing, must not end the
  // overlay.
  if (m_zone == kNone) return kRunning;
  // The release point counts as the last drag step, so the result is right even if no move event
  // came before it.
  Drag(x, y);
  m_rect.Normalize();
  const int zone = m_zone;
  // Clearing the zone makes later hover moves harmless; the copy is still needed for the button
  // checks.
  m_zone = kNone;
  if (!m_edit) return kOK;
  // A button counts only when both press and release are on it, so sliding off before letting go
  // takes the press back.
  if (zone == kCancel && Inside(m_cancel, x, y)) return kCancelled;
  if (zone == kSelect && Inside(m_select, x, y)) return kOK;
  return kRunning;
}

namespace {

// The window around the state. Qt works in logical units here, while the state and the display
// rectangle use desktop pixels, so each crossing goes through Scale().
class OverlayWidget : public QWidget {
 public:
  OverlayWidget(const LRectangle& display, bool edit, const LRectangle& start, const QPixmap& picture)
      : QWidget(nullptr,
                Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint),
        m_display(display),
        m_picture(picture),
        m_state(edit, int(std::lround(0.25 * QFontMetrics(QApplication::font()).height()))) {
    setObjectName("movraAreaSelectionOverlay");
    // The widget lives on the stack of Run, so Qt must not delete it on closing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    m_state.SetRect(start);
    const double s = Scale();
    setGeometry(int(display.left / s), int(display.top / s), int(display.GetWidth() / s), int(display.GetHeight() / s));
  }
  // Remains kRunning until Finish stores an outcome; Run reads it after the loop has ended.
  AreaSelectionState::Result result = AreaSelectionState::kRunning;
  AreaSelectionState& State() { return m_state; }

 protected:
  double Scale() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
  }
  // Scales to device pixels, adds the display's origin and makes the point even. At scale 2 on a
  // display starting at 0, a local x of 75.4 rounds to 151 and becomes 150.
  void ToDesktop(const QPointF& local, int* x, int* y) const {
    const double s = Scale();
    *x = AreaSelectionState::EvenPoint(m_display.left + int(std::lround(local.x() * s)));
    *y = AreaSelectionState::EvenPoint(m_display.top + int(std::lround(local.y() * s)));
  }
  void Finish(AreaSelectionState::Result r) {
    result = r;
    // Hiding is the signal to end: the timer in Run finds the window invisible on its next tick
    // and quits the loop.
    hide();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    int x, y;
    ToDesktop(e->position(), &x, &y);
    m_state.Down(x, y);
    update();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Mouse tracking delivers moves without a pressed button too. The comparison relies on kCancel
    // and kSelect being the last zones in the enum, as they drag nothing.
    if (m_state.GetZone() == AreaSelectionState::kNone || m_state.GetZone() >= AreaSelectionState::kCancel) return;
    int x, y;
    ToDesktop(e->position(), &x, &y);
    m_state.Drag(x, y);
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    int x, y;
    ToDesktop(e->position(), &x, &y);
    const AreaSelectionState::Result r = m_state.Up(x, y);
    update();
    if (r != AreaSelectionState::kRunning) Finish(r);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Enter accepts in edit mode only; in plain mode there may be no drawn rectangle yet to
    // accept.
    if (e->key() == Qt::Key_Escape)
      Finish(AreaSelectionState::kCancelled);
    else if (m_state.IsEditMode() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter))
      Finish(AreaSelectionState::kOK);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const double s = Scale();
    p.scale(1 / s, 1 / s);  // device pixels from here on
    const int W = m_display.GetWidth(), H = m_display.GetHeight();
    if (!m_picture.isNull())
      p.drawPixmap(QRect(0, 0, W, H), m_picture);
    else
      p.fillRect(QRect(0, 0, W, H), QColor(40, 40, 40));
    // A copy is normalised, because the state's own rectangle may have crossed edges in mid-drag.
    LRectangle r = m_state.GetRect();
    r.Normalize();
    const QRect local(r.left - m_display.left, r.top - m_display.top, r.GetWidth(), r.GetHeight());
    if (m_state.IsEditMode()) {
      // Cutting the selection out of the full area leaves the picture inside it at full brightness
      // while the rest is darkened.
      QPainterPath outside;
      outside.addRect(0, 0, W, H);
      QPainterPath inner;
      inner.addRect(local);
      p.fillPath(outside.subtracted(inner), QColor(0, 0, 0, 128));
    }
    QFont big = QApplication::font();
    // The painter shrinks by 1 / s, so the font is enlarged by s to keep its size on screen.
    big.setPointSizeF(big.pointSizeF() * 1.5 * s);
    p.setFont(big);
    const QString text = m_state.IsEditMode()
                             ? "Select an area on your desktop that you would like to capture"
                             : "Drag your mouse to select the area on your desktop that you would like to capture";
    const QFontMetrics fm(big);
    // Dividing by 1.5 undoes the enlargement of the font, so the padding is about two characters
    // of the normal font.
    const int pad = int(std::lround(2 * fm.averageCharWidth() / 1.5));
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    const QRect box((W - tw - 2 * pad) / 2, (H - th - 2 * pad) / 2, tw + 2 * pad, th + 2 * pad);
    p.fillRect(box, QColor(0, 0, 0, 178));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
    if (m_state.IsEditMode()) {
      const int bw = std::max(fm.horizontalAdvance("Cancel"), fm.horizontalAdvance("Select")) + 2 * pad;
      // QRect::bottom() is the last row inside the box, hence the + 1 before the gap.
      const int x0 = (W - 2 * bw) / 2, y0 = box.bottom() + 1 + pad;
      const QRect both(x0, y0, 2 * bw, box.height());
      QPainterPath rounded;
      rounded.addRoundedRect(both, box.height() / 8.0, box.height() / 8.0);
      p.fillPath(rounded, QColor(200, 200, 200));
      p.setPen(Qt::black);
      p.drawPath(rounded);
      p.drawLine(x0 + bw, y0, x0 + bw, y0 + box.height());
      p.drawText(QRect(x0, y0, bw, box.height()), Qt::AlignCenter, "Cancel");
      p.drawText(QRect(x0 + bw, y0, bw, box.height()), Qt::AlignCenter, "Select");
      const int dx = m_display.left, dy = m_display.top;
      // The press test uses desktop pixels, so the display's origin is added. Setting the areas on
      // each paint keeps them in step with what is drawn.
      m_state.SetButtons(LRectangle(x0 + dx, y0 + dy, x0 + bw + dx, y0 + box.height() + dy),
                         LRectangle(x0 + bw + dx, y0 + dy, x0 + 2 * bw + dx, y0 + box.height() + dy));
    }
    // In plain mode the outline shows only during the drag, as there is no rectangle before the
    // press.
    if (m_state.IsEditMode() || m_state.GetZone() == AreaSelectionState::kDraw) {
      p.setPen(QColor(255, 0, 0));
      p.setBrush(Qt::NoBrush);
      // A one pixel pen draws its right and bottom lines just past the given size, so one is taken
      // off to keep the outline inside the selection.
      p.drawRect(local.adjusted(0, 0, -1, -1));
    }
    if (m_state.IsEditMode()) {
      const int hs = m_state.GetHandleHalf();
      const int hw = local.width() / 2, hh = local.height() / 2;
      const int l = local.left(), t = local.top();
      const QPoint handles[] = {{l, t},
                                {l + hw, t},
                                {l + 2 * hw, t},
                                {l + 2 * hw, t + hh},
                                {l + 2 * hw, t + 2 * hh},
                                {l + hw, t + 2 * hh},
                                {l, t + 2 * hh},
                                {l, t + hh}};
      p.setPen(QColor(255, 0, 0));
      p.setBrush(Qt::white);
      for (const QPoint& h : handles) p.drawRect(h.x() - hs, h.y() - hs, 2 * hs, 2 * hs);
    }
    QFont small = QApplication::font();
    small.setPointSizeF(small.pointSizeF() * 1.2 * s);
    p.setFont(small);
    // This is the size as dragged. The returned one may differ, since MakeReturnable runs only at
    // the end: 0 x 0 shown comes back as 24 x 24.
    const QString size = QString("%1 x %2").arg(std::abs(r.GetWidth())).arg(std::abs(r.GetHeight()));
    const QFontMetrics sm(small);
    // At the rectangle, not in a far corner of the display.
    const LRectangle at = AreaSelectionState::PlaceSizeLabel(
        LRectangle(local.left(), local.top(), local.left() + local.width(), local.top() + local.height()),
        sm.horizontalAdvance(size), sm.height(), W, H);
    const QRect label(at.left, at.top, at.GetWidth(), at.GetHeight());
    p.fillRect(label, QColor(200, 200, 200));
    p.setPen(QColor(255, 0, 0));
    p.drawText(label, Qt::AlignCenter, size);
  }

 private:
  LRectangle m_display;
  QPixmap m_picture;
  AreaSelectionState m_state;
};

}  // namespace

bool AreaSelectionOverlay::Run(LRectangle* rect, int display, bool editMode) {
  LRectangle d;
  LGetDisplayRect(display, d);
  // An empty answer for the requested display falls back to the first one, as all later steps need
  // a real area.
  if (d.GetWidth() <= 0 || d.GetHeight() <= 0) LGetDisplayRect(1, d);
  LRectangle fitted = AreaSelectionState::FitInto(*rect, d);
  QPixmap picture;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const double s = screen->devicePixelRatio();
    // Taken before the overlay is shown, otherwise the picture would contain the overlay itself.
    picture = screen->grabWindow(0, int(d.left / s), int(d.top / s), int(d.GetWidth() / s), int(d.GetHeight() / s));
  }
  if (!picture.isNull()) {
    // A failed store is only reported; the selection goes on without it.
    if (!LUserSettingSetInt("Settings", "CaptureMonitor", display))
      fprintf(stderr, "movra: the capture display cannot be stored: %s\n", LSettingGetLastError());
  } else {
    // Without a picture the overlay starts from an empty rectangle at the same corner, over a
    // plain dark background.
    fitted = LRectangle(fitted.left, fitted.top, fitted.left, fitted.top);
  }
  // While the program is leaving nothing is asked: the area stays.
  if (LModalLoopScope::IsToGiveWay()) {
    *rect = AreaSelectionState::MakeReturnable(AreaSelectionState::FitInto(*rect, d));
    return false;
  }
  OverlayWidget overlay(d, editMode, fitted, picture);
  overlay.show();
  overlay.raise();
  overlay.activateWindow();
  QEventLoop loop;
  // The grabs succeed once the window is mapped.
  QTimer grab;
  // The timer polls for two things: first for the window to be exposed, then for it to be hidden.
  // Its interval doubles as the state, 20 meaning that the grabs are still to be made.
  QObject::connect(&grab, &QTimer::timeout, [&] {
    if (!overlay.isVisible()) {
      loop.quit();
      return;
    }
    if (overlay.windowHandle() && overlay.windowHandle()->isExposed() && grab.interval() == 20) {
      overlay.grabMouse(Qt::CrossCursor);
      overlay.grabKeyboard();
      // Changed before the hook is called, so a tick arriving while the hook runs cannot grab or
      // call it a second time.
      grab.setInterval(50);
      if (g_hooks.onShown) g_hooks.onShown(g_hooks.context);
    }
  });
  grab.start(20);
  {
    // Given way as Escape gives way.
    const LModalLoopScope scope([&overlay, &loop] {
      overlay.hide();
      loop.quit();
    });
    loop.exec();
  }
  overlay.releaseKeyboard();
  overlay.releaseMouse();
  overlay.hide();
  // If the modal scope hid the overlay, the result is still kRunning and counts as a cancel. Any
  // dragging is then dropped and the caller's own rectangle is fitted again.
  const bool ok = overlay.result == AreaSelectionState::kOK;
  *rect = AreaSelectionState::MakeReturnable(ok ? overlay.State().GetRect() : AreaSelectionState::FitInto(*rect, d));
  return ok;
}
