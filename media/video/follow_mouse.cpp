/*
 * Decides, before each grab, which part of the screen is taken. The capture source calls Callback,
 * which looks up the controller's current node, reads the window bounds and pointer, and lets
 * ComputeRect turn the node's target into the rectangle to grab. Setters store a value in the
 * controller and pass most of them on to a live node, so settings outlast the node. The
 * controller's lock guards both objects, and each destructor clears the other side's raw pointer.
 */
#include "media/video/follow_mouse.h"

#include <algorithm>

#include "media/video/screen_capture.h"
#include "media/video/screen_geometry.h"

namespace {

// Only the width counts: a rectangle of zero width is unset wherever it lies.
bool IsUnset(const LRectangle& r) { return r.left == r.right; }

// r moved (and cut to the display's size) so that it lies inside display.
LRectangle ClampInto(LRectangle r, const LRectangle& display) {
  // Cutting the size first lets the shifts below satisfy both edges. On a display 0 to 1920 wide,
  // 1755 to 2075 keeps its width of 320 and moves to 1600 to 1920.
  const int width = std::min(r.GetWidth(), display.GetWidth());
  const int height = std::min(r.GetHeight(), display.GetHeight());
  r.right = r.left + width;
  r.bottom = r.top + height;
  if (r.left < display.left) r.Offset(display.left - r.left, 0);
  if (r.right > display.right) r.Offset(display.right - r.right, 0);
  if (r.top < display.top) r.Offset(0, display.top - r.top);
  if (r.bottom > display.bottom) r.Offset(0, display.bottom - r.bottom);
  return r;
}

}  // namespace

// ---- node ----

LVideoSourceFollowMouse::LVideoSourceFollowMouse(const LVideoSourcePtr& upstream, LSimpleFollowMouseAndZoom* controller,
                                                 LQueuedNotifyDataHandler* notify)
    : LVideoSourceFilter(upstream), m_notify(notify), m_controller(controller) {}

LVideoSourceFollowMouse::~LVideoSourceFollowMouse() {
  if (!m_controller) return;
  std::lock_guard<std::recursive_mutex> lock(m_controller->m_lock);
  // A newer node may already have taken this one's place, and the controller must then keep
  // pointing at that one.
  if (m_controller->m_node == this) m_controller->m_node = nullptr;
  m_followMouse = 0;
}

// Starts over from rect. The display bounds are read only here, so a new capture monitor reaches a
// live node at its next Reset.
void LVideoSourceFollowMouse::Reset(const LRectangle& rect) {
  m_display = m_controller->DisplayRect();
  m_target = m_current = rect;
  m_smoothed = LRectangle();
}

LRectangle LVideoSourceFollowMouse::ComputeRect(int mouseX, int mouseY, const LRectangle* windowRect) {
  // Only a window that moved or changed size resets; otherwise the smoothed position would be lost
  // at each grab.
  if (windowRect && !windowRect->IsEmpty() && !(*windowRect == m_target)) Reset(*windowRect);
  LRectangle zoomed = m_target;
  if (m_zoom != 100 && m_zoom > 0) {
    // At 200 percent g is 0.5: a 1920 wide target at 0 gives a width of 960 and a left edge of 0 +
    // 960 - 480 = 480.
    const double g = 100.0 / m_zoom;
    const int width = m_target.GetWidth(), height = m_target.GetHeight();
    const int newWidth = int(width * g), newHeight = int(height * g);
    zoomed.left = m_target.left + width / 2 - int(width * g / 2);
    zoomed.top = m_target.top + height / 2 - int(height * g / 2);
    zoomed.right = zoomed.left + newWidth;
    zoomed.bottom = zoomed.top + newHeight;
  }
  // m_smoothed carries over from grab to grab, so a new target or zoom shows only after it has
  // been unset.
  if (IsUnset(m_smoothed)) m_smoothed = zoomed;
  if (m_followMouse & 1) {
    LRectangle around(mouseX - zoomed.GetWidth() / 2, mouseY - zoomed.GetHeight() / 2, 0, 0);
    around.right = around.left + zoomed.GetWidth();
    around.bottom = around.top + zoomed.GetHeight();
    m_current = ClampInto(around, m_display);
    // The division comes first and is in whole numbers: a shorter side of 240 gives 2 x 20 = 40,
    // and one below 100 gives no margin at all.
    const int margin = std::min(m_current.GetWidth(), m_current.GetHeight()) / 100 * 20;
    LRectangle& s = m_smoothed;
    // Taken before the sideways shift, which would bring the pointer back inside and change the
    // answer.
    const bool outsideHorizontally = mouseX < s.left || mouseX > s.right;
    if (mouseX < s.left + margin)
      s.Offset(mouseX - margin - s.left, 0);
    else if (mouseX > s.right - margin)
      s.Offset(mouseX + margin - s.right, 0);
    // A pointer that left sideways, but is still between top and bottom, causes no vertical move.
    // With 800,400 to 1120,640 and the pointer at (1200, 410), the rectangle goes right by 120 and
    // its top stays at 400, although 410 is within the margin.
    if (!outsideHorizontally || mouseY < s.top || mouseY > s.bottom) {
      if (mouseY < s.top + margin)
        s.Offset(0, mouseY - margin - s.top);
      else if (mouseY > s.bottom - margin)
        s.Offset(0, mouseY + margin - s.bottom);
    }
    m_notify.NotifyData(kFollowMouseNotifyRect, &m_current, sizeof m_current);
  } else {
    m_current = zoomed;
  }
  m_smoothed = ClampInto(m_smoothed, m_display);
  m_current = m_smoothed;
  return m_smoothed;
}

// ---- controller ----

LSimpleFollowMouseAndZoom::~LSimpleFollowMouseAndZoom() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The node can outlive the controller; with a null pointer its destructor returns without
  // touching the lock.
  if (m_node) m_node->m_controller = nullptr;
  m_node = nullptr;
}

LRectangle LSimpleFollowMouseAndZoom::DisplayRect() const {
  return LGetScreenRectInPixels(LGetCaptureScreen(m_monitor));
}

LVideoSourcePtr LSimpleFollowMouseAndZoom::CreateNode(const LVideoSourcePtr& source, LQueuedNotifyDataHandler* notify) {
  LVideoSourceFollowMouse* node = new LVideoSourceFollowMouse(source, this, notify);
  LVideoSourcePtr handle(node);
  // The context is the controller, not the node, so the callback finds whichever node is current
  // under the lock.
  LVideoSourceAddHook(source, Callback, this);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  node->m_followMouse = m_followMouse;
  node->m_zoom = m_zoom;
  node->m_window = m_window;
  // Starts from the given rectangle, not from m_followed. It may still be unset, in which case
  // Callback fills in the source's own.
  node->Reset(m_rect);
  m_node = node;
  return handle;
}

// Turning following off leaves m_smoothed alone, so a live node's grab stays where the pointer
// last took it.
void LSimpleFollowMouseAndZoom::SetFollowMouse(int flags) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_followMouse = flags;
  if (m_node) m_node->m_followMouse = flags;
}

void LSimpleFollowMouseAndZoom::SetZoom(int percent) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_zoom = percent;
  if (!m_node) return;
  m_node->m_zoom = percent;
  m_node->m_smoothed = LRectangle();
}

void LSimpleFollowMouseAndZoom::SetRect(const LRectangle& rect) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_rect = rect;
  m_followed = LRectangle();
  if (m_node) m_node->Reset(rect);
}

// m_rect is not changed, so GetRect keeps giving the last rectangle set, not the window's. Window
// 0 leaves the node's target where it was.
void LSimpleFollowMouseAndZoom::SetWindow(int32_t window) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_window = window;
  if (!m_node) return;
  m_node->m_window = window;
  LRectangle bounds;
  LCaptureScreen screen;
  if (window && LGetWindowBoundsInPixels(bounds, screen, window)) m_node->Reset(bounds);
}

// Does nothing without a node, since the size comes from the node's target. The result is not
// clamped here, so GetRect may give a rectangle partly off the display; ComputeRect clamps the
// grab.
void LSimpleFollowMouseAndZoom::CenterOn(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_node) return;
  LRectangle& t = m_node->m_target;
  const int width = t.GetWidth(), height = t.GetHeight();
  t.left = x - width / 2;
  t.top = y - height / 2;
  t.right = t.left + width;
  t.bottom = t.top + height;
  m_node->m_current = t;
  m_node->m_smoothed = LRectangle();
  m_rect = t;
  m_followed = LRectangle();
}

void LSimpleFollowMouseAndZoom::SetCaptureMonitor(int screen) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_monitor = screen;
}

LRectangle LSimpleFollowMouseAndZoom::GetRect() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_rect;
}

bool LSimpleFollowMouseAndZoom::GetFollowedRect(LRectangle& rect) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (IsUnset(m_followed)) return false;
  rect = m_followed;
  return true;
}

bool LSimpleFollowMouseAndZoom::HasNode() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_node != nullptr;
}

void LSimpleFollowMouseAndZoom::Callback(LRectangle* capture, void* context) {
  LSimpleFollowMouseAndZoom* self = static_cast<LSimpleFollowMouseAndZoom*>(context);
  std::lock_guard<std::recursive_mutex> lock(self->m_lock);
  LVideoSourceFollowMouse* node = self->m_node;
  if (!node || !capture) return;
  // No rectangle given yet: the source's own is the one to start from.
  if (IsUnset(node->m_target)) node->Reset(*capture);
  // A followed window that is gone or minimised leaves the rectangle alone.
  LRectangle bounds;
  LCaptureScreen screen;
  const bool haveWindow = node->m_window && LGetWindowBoundsInPixels(bounds, screen, node->m_window);
  int x = 0, y = 0;
  if (node->m_followMouse & 1) LCaptureGetCursorPos(x, y);
  *capture = node->ComputeRect(x, y, haveWindow ? &bounds : nullptr);
  // A place that came from a window is not recorded as followed.
  if ((node->m_followMouse & 1) && !haveWindow) self->m_followed = *capture;
}
