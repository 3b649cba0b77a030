// The main window's live preview with the placement of a picture-in-picture
// rectangle over it: invisible square handles on the four corners, a drag
// from inside moves it, a close button sits in its top right corner. The
// control reports every step to its parent as a numbered message (50 close,
// 51 move by dx, dy, 52 grow corner by d, 62 a drag starts) and leaves the
// rectangle itself to the parent, which hands the new one back through
// SetSelectionRect. Other mouse events go to the parent as configurable
// message ids.
#pragma once

#include "core/base/rectangle.h"
#include "gui/paint/gui_image.h"
#include "gui/video/video_display_control.h"

enum : int {
  kSelectionCloseMessage = 50,
  kSelectionMoveMessage = 51,
  kSelectionCornerMessage = 52,
  kSelectionDragStartMessage = 62,
};

// Which corner square (24 pixels) of r holds (x, y): 0 top left, 1 bottom
// left, 2 top right, 3 bottom right, tested in that order; -1 for none.
int LSelectionHitTestCorner(const LRectangle& r, int x, int y);
// How far a drag of the corner by (dx, dy) = previous - new position grows
// the rectangle (the same on both sides).
int LSelectionCornerGrowth(int corner, int dx, int dy);

class LMovraVideoDisplayControl : public LVideoDisplayControlBase {
 public:
  LMovraVideoDisplayControl();

  // The parent's message id for a mouse event slot (0 left down, 1 left up,
  // 2 right down, 3 right up, 4 double click, 5 move, 9 the further mouse
  // callback); ids outside 0..10000 send nothing.
  void SetMessageId(int slot, int id);
  void SetSelectionRect(int left, int top, int right, int bottom);
  void SetSourceSize(int width, int height);
  void ClearSelection();

  const LRectangle& GetControlRect() const { return m_controlRect; }
  const LRectangle& GetCloseRect() const { return m_closeRect; }
  const LRectangle& GetSourceRect() const { return m_sourceRect; }
  // Maps the source rectangle into control pixels for the display
  // rectangle and frame size (run by every overlay paint).
  void MapSelection(const LRectangle& display, int frameWidth, int frameHeight);

  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnFurtherHook1() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;

 protected:
  bool HasOverlay() override { return !m_sourceRect.IsEmpty(); }
  void PaintOverlay(LPaintContext& context, const LRectangle& display, const LRectangle& area) override;

 private:
  void SendId(int slot, int x, int y);
  bool IsInside(int x, int y) const;

  int m_ids[16];
  bool m_closeHover = false;
  LGuiJPG m_closeImage;
  LGuiJPG m_closeHoverImage;
  LRectangle m_sourceRect;
  LRectangle m_controlRect;
  LRectangle m_closeRect;
  float m_scaleX = 1.0f, m_scaleY = 1.0f;
  int m_dragCorner = -1;
  bool m_moving = false;
  int m_lastX = 0, m_lastY = 0;
  int m_sourceWidth = 0, m_sourceHeight = 0;
  bool m_shown = false;
};
