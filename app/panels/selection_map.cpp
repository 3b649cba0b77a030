/*
 * Holds a capture rectangle in desktop pixels and lets the mouse move or resize it on a scaled
 * drawing of one monitor. A press hit-tests the edges and picks the drag mode; each move during a
 * drag turns the pointer into a desktop point and passes the new rectangle through
 * FitToCaptureMonitor, which also stores the full-screen flag and the capture monitor. With no
 * captured window, the release ends the drag and reports through sendMessage. Painting reads the
 * flag, the zoom and the monitor back from the settings.
 */
#include "app/panels/selection_map.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/options/app_settings.h"
#include "app/services/feature_variants.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "gui/paint/paint_context.h"

namespace {

constexpr const char kSettings[] = "Settings";

bool IsFullScreenSelected() {
  char text[260];
  _LUserSettingGetString(kSettings, "FullScreenSelected", "", text);
  return strcmp(text, "0") != 0;
}

int Zoom() { return LUserSettingGetInt(kSettings, "Zoom", 100); }

bool IsFollowingCursor() { return SettingsReadFlagDefaultOff(kSettings, "FollowCursor"); }

// The display the capture is on; the desktop when it has no size.
LRectangle CaptureMonitorRect() {
  LRectangle monitor;
  LGetDisplayRect(SettingsGetCaptureMonitor(), monitor);
  if (monitor.GetWidth() <= 0 || monitor.GetHeight() <= 0) LGetDisplayRect(0, monitor);
  return monitor;
}

}  // namespace

bool SplitTestBgImageSelMap() { return LSplitTestIsOn("MOVRABgimageselmapon", "MOVRABgimageselmapoff"); }
bool SplitTestFsNewFontColor() { return LSplitTestIsOn("MOVRAFsnewfontcoloron", "MOVRAFsnewfontcoloroff"); }

// Stretching to the exact map size spares OnPaint a second scaling: 1920 x 1080 becomes 160 x 90
// on a 160 x 90 map. A null image empties its slot.
void LPaintControlSelectionMap::SetBackgroundImage(QImage image, bool second) {
  // A map not laid out yet (1 x 1 at its creation) scales the picture at
  // its first paint instead.
  if (!image.isNull() && m_width > 1 && m_height > 1 && image.size() != QSize(m_width, m_height))
    image = image.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  m_backgrounds[second ? 1 : 0] = std::move(image);
  Invalidate();
}

// ------------------------------------------------------------ geometry --

LRectangle LSelectionMapFit(const LRectangle& rect, const LRectangle& monitor) {
  // The size is cut before the position is chosen, so pushing one edge to the border cannot leave
  // the opposite edge outside. On a monitor from 1920 to 3840, a rectangle from 3700 to 4020 keeps
  // its width of 320 and starts at 3840 - 320 = 3520.
  const int w = std::min(monitor.GetWidth(), rect.GetWidth());
  const int h = std::min(monitor.GetHeight(), rect.GetHeight());
  int left = rect.left, top = rect.top;
  if (rect.left < monitor.left)
    left = monitor.left;
  else if (rect.right > monitor.right)
    left = monitor.right - w;
  if (rect.top < monitor.top)
    top = monitor.top;
  else if (rect.bottom > monitor.bottom)
    top = monitor.bottom - h;
  return LRectangle(left, top, left + w, top + h);
}

// The size is scaled on its own rather than from the right and bottom edges, so rounding cannot
// change it as the rectangle moves. With 1920 pixels on a map of 192, 200 to 520 gives left 20,
// width 32 and right 52.
LRectangle LSelectionMapGeometry::ToControl(const LRectangle& r) const {
  const int mw = std::max(1, monitor.GetWidth()), mh = std::max(1, monitor.GetHeight());
  const int left = int(int64_t(width) * (r.left - monitor.left) / mw);
  const int top = int(int64_t(height) * (r.top - monitor.top) / mh);
  const int w = int(int64_t(width) * r.GetWidth() / mw);
  const int h = int(int64_t(height) * r.GetHeight() / mh);
  return LRectangle(left, top, left + w, top + h);
}

void LSelectionMapGeometry::ToDesktopForMove(int x, int y, int* dx, int* dy) const {
  *dx = monitor.left;
  *dy = monitor.top;
  if (width < 2 || height < 2) return;
  *dx = monitor.left + int(int64_t(x) * monitor.GetWidth() / width);
  *dy = monitor.top + int(int64_t(y) * monitor.GetHeight() / height);
}

// Dividing by W - 1 lets the last pixel reach the far edge: on a 192-pixel map of a 1920-pixel
// monitor, x = 191 gives 1920, where the scale for moving would stop at 1910 and a drag could not
// reach the border.
void LSelectionMapGeometry::ToDesktopForResize(int x, int y, int* dx, int* dy) const {
  *dx = monitor.left;
  *dy = monitor.top;
  // The scale divides by W - 1 and H - 1.
  if (width < 2 || height < 2) return;
  *dx = monitor.left + int(int64_t(x) * monitor.GetWidth() / (width - 1));
  *dy = monitor.top + int(int64_t(y) * monitor.GetHeight() / (height - 1));
}

LSelectionMapEdges LSelectionMapGeometry::HitTest(const LRectangle& r, int x, int y, int tolerance) const {
  LSelectionMapEdges edges;
  const int mw = monitor.GetWidth(), mh = monitor.GetHeight();
  if (width < 2 || height < 2 || mw <= 0 || mh <= 0) return edges;
  const int l = int(int64_t(width - 1) * (r.left - monitor.left) / mw);
  const int rr = int(int64_t(width - 1) * (r.right - monitor.left) / mw);
  const int t = int(int64_t(height - 1) * (r.top - monitor.top) / mh);
  const int b = int(int64_t(height - 1) * (r.bottom - monitor.top) / mh);
  // Without this test a point far above or below the rectangle, but in line with a side, would
  // grab that side. The comparisons are strict: with an edge at 20 and tolerance 2, x from 19 to
  // 21 hits and 18 does not.
  if (x <= l - tolerance || x >= rr + tolerance || y <= t - tolerance || y >= b + tolerance) return edges;
  if (std::abs(x - l) < tolerance)
    edges.left = true;
  else if (std::abs(x - rr) < tolerance)
    edges.right = true;
  if (std::abs(y - t) < tolerance)
    edges.top = true;
  else if (std::abs(y - b) < tolerance)
    edges.bottom = true;
  return edges;
}

// ----------------------------------------------------------------- map --

LPaintControlSelectionMap::LPaintControlSelectionMap() {
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  m_rect = FitToCaptureMonitor(stored);
}

// m_rect is only assigned from this result, which keeps it inside the monitor that was current at
// that time. Each call writes settings, so a drag does so at every mouse move.
LRectangle LPaintControlSelectionMap::FitToCaptureMonitor(const LRectangle& rect) {
  const LRectangle monitor = CaptureMonitorRect();
  const LRectangle fitted = LSelectionMapFit(rect, monitor);
  const bool whole = fitted.left == monitor.left && fitted.top == monitor.top && fitted.right == monitor.right &&
                     fitted.bottom == monitor.bottom;
  SettingsStoreText(kSettings, "FullScreenSelected", whole ? "1" : "0");
  SettingsSetCaptureMonitorFromRect(&fitted);
  return fitted;
}

void LPaintControlSelectionMap::SetCaptureRect(const LRectangle& rect, uint64_t window) {
  m_rect = FitToCaptureMonitor(rect);
  m_window = window;
  Invalidate();
}

void LPaintControlSelectionMap::SetLabel(const char* text) {
  snprintf(m_label, sizeof(m_label), "%s", text ? text : "");
  Invalidate();
}

LSelectionMapGeometry LPaintControlSelectionMap::GetGeometry() const {
  LSelectionMapGeometry g;
  g.monitor = CaptureMonitorRect();
  g.width = m_width;
  g.height = m_height;
  return g;
}

// Ownership of rect passes to the handler, which must delete it; with no handler set it is deleted
// here, so callers never free it.
void LPaintControlSelectionMap::Send(uint32_t code, intptr_t x, intptr_t y, LRectangle* rect) {
  if (sendMessage)
    sendMessage(code, x, y, rect);
  else
    delete rect;
}

void LPaintControlSelectionMap::SendCentre() {
  const int cx = (m_rect.left + m_rect.right) / 2, cy = (m_rect.top + m_rect.bottom) / 2;
  Send(kSelectionMapMoving, cx, cy);
  Send(kSelectionMapMoved, cx, cy);
}

void LPaintControlSelectionMap::CentreOn(int x, int y) {
  int dx = 0, dy = 0;
  GetGeometry().ToDesktopForMove(x, y, &dx, &dy);
  const int w = m_rect.GetWidth(), h = m_rect.GetHeight();
  // The right and bottom are built from the left and top plus the full size, so halving an odd
  // size loses nothing: width 321 around 1000 gives 840 to 1161.
  m_rect = FitToCaptureMonitor(LRectangle(dx - w / 2, dy - h / 2, dx - w / 2 + w, dy - h / 2 + h));
}

void LPaintControlSelectionMap::SetCursorFor(const LSelectionMapEdges& e) {
  QWidget* view = static_cast<QWidget*>(GetView());
  if (!view) return;
  if ((e.left && e.top) || (e.right && e.bottom))
    view->setCursor(Qt::SizeFDiagCursor);
  else if ((e.right && e.top) || (e.left && e.bottom))
    view->setCursor(Qt::SizeBDiagCursor);
  else if (e.left || e.right)
    view->setCursor(Qt::SizeHorCursor);
  else if (e.top || e.bottom)
    view->setCursor(Qt::SizeVerCursor);
}

void LPaintControlSelectionMap::OnLButtonDown(int x, int y) {
  if (IsFollowingCursor()) return;
  SettingsSetScreenCaptureRect(&m_rect);
  const LSelectionMapGeometry g = GetGeometry();
  // Rounded to whole pixels and at least 1, since HitTest with 0 would find no edge; a scale of 2
  // gives 2.
  const int tolerance = std::max(1, int(m_backingScale + 0.5));
  m_edges = g.HitTest(m_rect, x, y, tolerance);
  m_lastX = x;
  m_lastY = y;
  if (m_edges.Any()) {
    if (IsFullScreenSelected() && Zoom() == 100) SettingsStoreText(kSettings, "FullScreenSelected", "0");
    // The window must be dropped for the resize to be reported, because OnLButtonUp returns early
    // while one is set.
    m_window = 0;
    m_mode = 2;
  } else if (m_window == 0 && (!IsFullScreenSelected() || Zoom() != 100)) {
    // The press need not lie inside the rectangle: any point off the edges can start a move, and
    // the rectangle then centres on the pointer, even at a plain click.
    m_mode = 1;
  }
}

void LPaintControlSelectionMap::OnMouseMove(int x, int y) {
  if (m_mode == 2) {
    m_lastX = x;
    m_lastY = y;
    int dx = 0, dy = 0;
    GetGeometry().ToDesktopForResize(x, y, &dx, &dy);
    LRectangle r = m_rect;
    // Each grabbed edge follows only while the rectangle stays at least the
    // minimum size.
    if (m_edges.left && r.right - dx >= kSelectionMapMinimumSize) r.left = dx;
    // With left at 200 a pointer at 224 is taken, and one at 223 leaves the right edge where it
    // was.
    if (m_edges.right && dx - r.left >= kSelectionMapMinimumSize) r.right = dx;
    if (m_edges.top && r.bottom - dy >= kSelectionMapMinimumSize) r.top = dy;
    if (m_edges.bottom && dy - r.top >= kSelectionMapMinimumSize) r.bottom = dy;
    SetCursorFor(m_edges);
    m_rect = FitToCaptureMonitor(r);
    Invalidate();
  } else if (m_mode == 1) {
    if (QWidget* view = static_cast<QWidget*>(GetView())) view->setCursor(Qt::ClosedHandCursor);
    m_lastX = x;
    m_lastY = y;
    CentreOn(x, y);
    Send(kSelectionMapMoving, (m_rect.left + m_rect.right) / 2, (m_rect.top + m_rect.bottom) / 2);
    Invalidate();
  } else if (!IsFollowingCursor()) {
    const int tolerance = std::max(1, int(m_backingScale + 0.5));
    SetCursorFor(GetGeometry().HitTest(m_rect, x, y, tolerance));
  }
}

void LPaintControlSelectionMap::EndResize() {
  // The drag state is cleared before anything is sent, so a handler that asks for the drag mode
  // already finds none. The receiver gets its own heap copy of the rectangle.
  m_edges = LSelectionMapEdges();
  m_mode = 0;
  Send(kSelectionMapResized, 0, 0, new LRectangle(m_rect));
  SendCentre();
  Invalidate();
}

void LPaintControlSelectionMap::OnLButtonUp(int x, int y) {
  if (QWidget* view = static_cast<QWidget*>(GetView())) view->setCursor(Qt::ArrowCursor);
  if (m_window != 0) {
    m_mode = 0;
    return;
  }
  if (m_mode == 2) {
    EndResize();
  } else if (m_mode == 1) {
    CentreOn(x, y);
    m_mode = 0;
    SendCentre();
    Invalidate();
  }
}

void LPaintControlSelectionMap::OnMouseLeave() {
  if (QWidget* view = static_cast<QWidget*>(GetView())) view->setCursor(Qt::ArrowCursor);
  // Leaving drops a move without the closing messages, keeping the rectangle where it was last
  // put, but finishes a resize like a release.
  if (m_mode == 1) {
    m_mode = 0;
    Invalidate();
  } else if (m_mode == 2) {
    EndResize();
  }
}

void LPaintControlSelectionMap::OnLButtonDblClk(int x, int y) {
  m_mode = 0;
  Send(kSelectionMapDoubleClick, x, y);
}

void LPaintControlSelectionMap::OnRButtonUp(int, int) { Send(kSelectionMapMonitorMenu, 0, 0); }

void LPaintControlSelectionMap::OnPaint(LPaintContext& context) {
  if (m_width < 1 || m_height < 1) return;
  QPainter* p = context.GetPainter();
  if (!p) return;
  const int W = m_width, H = m_height;
  p->save();
  const bool pictures = SplitTestBgImageSelMap();
  QImage& background = m_backgrounds[m_useSecond ? 1 : 0];
  if (pictures && !background.isNull()) {
    // A picture of about the map's proportions that the map's size changed
    // since is scaled again, keeping its proportions.
    const double ratio = double(background.width()) * H / (double(background.height()) * W);
    // A 1600 x 1200 picture on a 160 x 90 map has ratio 0.75 and is drawn unscaled; 1920 x 1080
    // has 1.0 and is scaled. background refers to the stored image, so later paints start from the
    // result.
    if (ratio >= 0.95 && background.size() != QSize(W, H))
      background = background.scaled(W, H, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p->drawImage(0, 0, background);
  } else {
    p->fillRect(0, 0, W, H, QColor(100, 100, 100));
  }
  // The bevel: black along the top and left, white along the right and
  // bottom.
  p->fillRect(0, 0, W, std::min(3, H), Qt::black);
  p->fillRect(0, 0, std::min(3, W), H, Qt::black);
  p->fillRect(std::max(0, W - 2), 0, std::min(2, W), H, Qt::white);
  p->fillRect(0, std::max(0, H - 2), W, std::min(2, H), Qt::white);
  if (IsFullScreenSelected() && Zoom() == 100) snprintf(m_label, sizeof(m_label), "Full screen");
  QFont font = QFont();
  font.setPixelSize(std::max(6, int(H / 4)));
  p->setFont(font);
  const QColor textColour = SplitTestFsNewFontColor() ? QColor(127, 219, 255) : QColor(0, 178, 0);
  p->setPen(textColour);
  m_shownText[0] = 0;
  // A word of the map's own set smaller until it fits inside the bevel (a
  // narrow map cut "Window Capture" at both ends).
  const auto drawFitted = [&](const QString& text) {
    QFont fitted = font;
    while (fitted.pixelSize() > 6 && QFontMetrics(fitted).horizontalAdvance(text) > W - 8)
      fitted.setPixelSize(fitted.pixelSize() - 1);
    p->setFont(fitted);
    p->drawText(QRect(0, 0, W, H), Qt::AlignCenter, text);
    p->setFont(font);
  };
  // The stored window id decides here, not m_window, and neither rectangle nor label is drawn; the
  // painter must be restored before this early exit.
  if (LUserSettingGetInt(kSettings, "ScreenCaptureWindowID", 0) > 0) {
    snprintf(m_shownText, sizeof(m_shownText), "Window Capture");
    drawFitted(QString::fromUtf8(m_shownText));
    p->restore();
    return;
  }
  char name[260] = {};
  if (LGetDisplayCount() >= 2) LGetDisplayName(SettingsGetCaptureMonitor(), name);
  if (!m_label[0] || pictures) {
    LSelectionMapGeometry g = GetGeometry();
    LRectangle r = g.ToControl(m_rect);
    if (m_mode == 1) {
      const int w = r.GetWidth(), h = r.GetHeight();
      r = LRectangle(m_lastX - w / 2, m_lastY - h / 2, m_lastX - w / 2 + w, m_lastY - h / 2 + h);
    }
    // Kept inside the control.
    if (r.GetWidth() > W - 1) r.right = r.left + W - 1;
    // The size is cut before shifting, or the pushes from opposite sides would undo each other.
    // drawRect puts its far line at left + width, so W - 1 is the last column: on a 160-pixel map
    // 150 to 180 moves to 129 to 159.
    if (r.GetHeight() > H - 1) r.bottom = r.top + H - 1;
    if (r.left < 0) r.Offset(-r.left, 0);
    if (r.top < 0) r.Offset(0, -r.top);
    if (r.right > W - 1) r.Offset(W - 1 - r.right, 0);
    if (r.bottom > H - 1) r.Offset(0, H - 1 - r.bottom);
    QPen pen(Zoom() == 100 ? QColor(0, 191, 255) : QColor(255, 0, 0));
    pen.setWidth(pictures ? 4 : 2);
    pen.setDashPattern({3, 2});
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRect(r.left, r.top, std::max(0, r.GetWidth()), std::max(0, r.GetHeight())));
    p->setPen(textColour);
    if (name[0]) {
      snprintf(m_shownText, sizeof(m_shownText), "%s", name);
      drawFitted(QString::fromUtf8(m_shownText));
    }
  } else {
    char text[600];
    if (name[0])
      snprintf(text, sizeof(text), "%s (%s)", m_label, name);
    else
      snprintf(text, sizeof(text), "%s", m_label);
    // The label is not shrunk like the other words: one wider than the map is left out and
    // m_shownText stays empty.
    if (QFontMetrics(font).horizontalAdvance(QString::fromUtf8(text)) <= W) {
      snprintf(m_shownText, sizeof(m_shownText), "%s", text);
      p->drawText(QRect(0, 0, W, H), Qt::AlignCenter, QString::fromUtf8(m_shownText));
    }
  }
  p->restore();
}
