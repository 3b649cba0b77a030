/*
 * Draws a close button over the live picture and turns presses, drags and releases into messages
 * for the parent window. SetSelectionRect stores the rectangle in source pixels, and the next
 * overlay paint runs MapSelection to derive the control and close rectangles that the hit tests
 * use. A press picks a corner drag or a move, OnMouseMove reports each step relative to the last
 * position, and a release or the pointer leaving ends the drag. During a drag this class leaves
 * the rectangle unchanged until the parent sets a new one.
 */
#include "gui/video/selection_display_control.h"

#include <QPainter>
#include <algorithm>

int LSelectionHitTestCorner(const LRectangle& r, int x, int y) {
  const int s = 24;
  // The far edges count here: for r from 100 to 130 the left band is 100..123 and the right band
  // 107..130. The bands overlap in small rectangles, so the order of the tests below decides. An
  // empty rectangle at the origin still has corners, (5, 5) gives 0, so callers check HasOverlay
  // as well.
  const bool left = r.left <= x && x < r.left + s, right = r.right - s < x && x <= r.right;
  const bool top = r.top <= y && y < r.top + s, bottom = r.bottom - s < y && y <= r.bottom;
  if (left && top) return 0;
  if (left && bottom) return 1;
  if (right && top) return 2;
  if (right && bottom) return 3;
  return -1;
}

int LSelectionCornerGrowth(int corner, int dx, int dy) {
  // Signs are turned so that outward motion is positive, and the smaller of the two wins. Dragging
  // corner 0 from (101, 101) to (104, 96) gives dx = -3, dy = 5 and a growth of -3.
  switch (corner) {
    case 0:
      return std::min(dx, dy);
    case 1:
      return std::min(dx, -dy);
    case 2:
      return std::min(-dx, dy);
    default:
      return std::min(-dx, -dy);
  }
}

// -1 lies below the range SendId accepts, so a slot without an id stays silent.
LMovraVideoDisplayControl::LMovraVideoDisplayControl() { std::fill(std::begin(m_ids), std::end(m_ids), -1); }

void LMovraVideoDisplayControl::SetMessageId(int slot, int id) {
  if (slot >= 0 && slot < 16) m_ids[slot] = id;
}

void LMovraVideoDisplayControl::SendId(int slot, int x, int y) {
  // The slot is not checked here; callers pass constants below 16.
  const int id = m_ids[slot];
  if (id < 0 || id > 10000) return;
  (void)SendParentMessage(id, x, y);  // a parent without a handler ignores it
}

void LMovraVideoDisplayControl::SetSelectionRect(int left, int top, int right, int bottom) {
  const LRectangle r(left, top, right, bottom);
  if (r.left != m_sourceRect.left || r.top != m_sourceRect.top || r.right != m_sourceRect.right ||
      r.bottom != m_sourceRect.bottom)
    m_sourceRect = r;
  // The first call loads the artwork and turns on m_shown, without which IsInside rejects every
  // point. Loading is tried again on later calls while the image is invalid.
  if (!m_closeImage.IsValid()) {
    m_shown = true;
    const int side = std::max(1, DluToPixelsX(2.667));
    (void)m_closeImage.LoadResourceIDSized(600, side, side);  // without artwork the button is not drawn
    (void)m_closeHoverImage.LoadResourceIDSized(602, side, side);
  }
  Invalidate();
}

void LMovraVideoDisplayControl::SetSourceSize(int width, int height) {
  m_sourceWidth = width;
  m_sourceHeight = height;
}

void LMovraVideoDisplayControl::ClearSelection() {
  // The close rectangle must go too, because OnMouseMove tests it without asking HasOverlay.
  m_sourceRect = m_controlRect = m_closeRect = LRectangle();
  Invalidate();
}

void LMovraVideoDisplayControl::MapSelection(const LRectangle& D, int fw, int fh) {
  // A zero size keeps the previous mapping and avoids the divisions by zero below.
  if (m_sourceWidth == 0 || m_sourceHeight == 0 || fw == 0 || fh == 0) return;
  m_scaleX = float(D.GetWidth()) / float(m_sourceWidth);
  m_scaleY = float(D.GetHeight()) / float(m_sourceHeight);
  const LRectangle& S = m_sourceRect;
  const int sw = S.GetWidth(), sh = S.GetHeight();
  // The right and bottom edges come first, and left and top are measured back from them. With
  // source 200..260 of 1920 shown 960 wide, right is 100 + 30 = 130 and left is 130 - 30 = 100.
  m_controlRect.right = int(float(S.left) * m_scaleX) + D.left + int(float(sw) * m_scaleX);
  m_controlRect.bottom = int(float(S.top) * m_scaleY) + D.top + int(float(sh) * m_scaleY);
  m_controlRect.left = m_controlRect.right - int(float(D.GetWidth()) * float(sw) / float(fw));
  m_controlRect.top = m_controlRect.bottom - int(float(D.GetHeight()) * float(sh) / float(fh));
  int iw = 0, ih = 0;
  if (m_closeImage.GetSize(iw, ih)) {
    const int cw = DluToPixelsX(1.0), ch = DluToPixelsY(1.0);
    m_closeRect.left = m_controlRect.right - iw - cw / 2;
    m_closeRect.top = m_controlRect.top + ch / 3;
    m_closeRect.right = m_controlRect.right - cw / 2;
    m_closeRect.bottom = m_closeRect.top + ih;
  }
}

void LMovraVideoDisplayControl::PaintOverlay(LPaintContext& context, const LRectangle& display,
                                             const LRectangle& area) {
  (void)area;
  const LImageBuffer& frame = GetCurrentFrame();
  // Mapping before drawing keeps the hit rectangles in step with the picture just painted.
  MapSelection(display, frame.GetWidth(), frame.GetHeight());
  const LGuiJPG& image = m_closeHover ? m_closeHoverImage : m_closeImage;
  QPainter* painter = context.GetPainter();
  if (!painter || m_closeRect.IsEmpty() || !image.IsValid()) return;
  image.Draw(*painter, float(m_closeRect.left), float(m_closeRect.top), float(m_closeRect.GetWidth()),
             float(m_closeRect.GetHeight()));
}

bool LMovraVideoDisplayControl::IsInside(int x, int y) const {
  return m_shown && m_controlRect.left <= x && x < m_controlRect.right && m_controlRect.top <= y &&
         y < m_controlRect.bottom;
}

void LMovraVideoDisplayControl::OnLButtonDown(int x, int y) {
  if (HasOverlay()) {
    // The button lies within the top right corner square, so it must be tested before the corners.
    if (m_closeRect.Contains(x, y)) {
      (void)SendParentMessage(kSelectionCloseMessage, 0, 0);  // the rectangle goes either way
      m_sourceRect = m_controlRect = m_closeRect = LRectangle();
      Invalidate();
      return;
    }
    // Corners go before the inside test. A rectangle at most 47 pixels wide and high is all corner
    // squares and cannot be moved from inside.
    const int corner = LSelectionHitTestCorner(m_controlRect, x, y);
    if (corner >= 0 || IsInside(x, y)) {
      m_moving = corner < 0;
      m_dragCorner = corner;
      m_lastX = x;
      m_lastY = y;
      (void)SendParentMessage(kSelectionDragStartMessage, 0, 0);  // a parent without a handler ignores it
      return;
    }
  }
  SendId(0, x, y);
}

void LMovraVideoDisplayControl::OnMouseMove(int x, int y) {
  if (m_moving || m_dragCorner >= 0) {
    // Previous minus new: going from x = 200 to 190 gives dx = 10.
    const int dx = m_lastX - x, dy = m_lastY - y;
    m_lastX = x;
    m_lastY = y;
    // A repeated position during a drag sends no drag message and falls through to the cursor code
    // and slot 5.
    if (dx != 0 || dy != 0) {
      if (m_moving)
        (void)SendParentMessage(kSelectionMoveMessage, dx, dy);  // the parent moves the rectangle
      else
        (void)SendParentMessage(kSelectionCornerMessage, LSelectionCornerGrowth(m_dragCorner, dx, dy), m_dragCorner);
      return;
    }
  }
  if (m_closeRect.Contains(x, y)) {
    m_closeHover = true;
    LSetHandCursor();
    return;
  }
  const int corner = LSelectionHitTestCorner(m_controlRect, x, y);
  if (HasOverlay() && (corner == 0 || corner == 3))
    LSetCursor420();
  else if (HasOverlay() && (corner == 1 || corner == 2))
    LSetCursor421();
  else if (HasOverlay() && IsInside(x, y))
    LSetCursor422();
  else if (m_dragCorner < 0 && !m_moving)
    LSetArrowCursor();
  m_closeHover = false;
  SendId(5, x, y);
}

void LMovraVideoDisplayControl::OnLButtonUp(int x, int y) {
  if (!m_shown || !IsInside(x, y)) LSetArrowCursor();
  // The end of a drag has no message of its own; the parent sees the slot 1 message, if that slot
  // has an id.
  m_moving = false;
  m_dragCorner = -1;
  SendId(1, x, y);
}

void LMovraVideoDisplayControl::OnMouseLeave() {
  m_closeHover = false;
  m_moving = false;
  m_dragCorner = -1;
  LSetArrowCursor();
}

void LMovraVideoDisplayControl::OnFurtherHook1() { SendId(9, 0, 0); }
void LMovraVideoDisplayControl::OnRButtonUp(int x, int y) { SendId(3, x, y); }
void LMovraVideoDisplayControl::OnRButtonDown(int x, int y) { SendId(2, x, y); }
void LMovraVideoDisplayControl::OnLButtonDblClk(int x, int y) { SendId(4, x, y); }
