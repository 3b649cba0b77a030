// The area selection overlay: a window over one display, showing a still
// picture of it, in which the user drags the rectangle a screen recording
// captures. Plain mode: press, drag, release ends it. Edit mode: it starts
// with the caller's rectangle and eight handles, the rectangle can be moved
// or its edges and corners dragged, and painted "Cancel" and "Select"
// buttons end it. Escape cancels in both modes.
//
// The window bypasses the window manager and grabs the pointer and the
// keyboard, so it works with or without one. Coordinates are desktop
// pixels. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/rectangle.h"
#include "gui/window/window_types.h"

// The overlay's selection rules, apart from any window.
class AreaSelectionState {
 public:
  enum Zone : int {
    kNone = 0,
    kTopLeft = 1,
    kTopRight = 2,
    kBottomRight = 3,
    kBottomLeft = 4,
    kLeft = 5,
    kTop = 6,
    kRight = 7,
    kBottom = 8,
    kMove = 9,
    kDraw = 10,
    kCancel = 11,
    kSelect = 12,
  };
  enum Result : int { kRunning = 0, kOK = 1, kCancelled = 2 };

  AreaSelectionState(bool editMode, int handleHalf) : m_edit(editMode), m_s(handleHalf) {}

  // The caller's rectangle fitted into the display (size cut to the
  // display's, then moved inside it).
  static LRectangle FitInto(const LRectangle& rect, const LRectangle& display);
  // The rule applied to the returned rectangle whatever the result: a
  // width or height of 23 or less becomes 24 around the old left or top
  // (12 on each side), then an odd width or height loses one pixel.
  static LRectangle MakeReturnable(const LRectangle& rect);
  // Where the label of the rectangle's size (width x height pixels) goes
  // on a display of displayWidth x displayHeight, all in the overlay's
  // pixels: its top-right corner 5 pixels above the rectangle's top-right
  // corner, or 5 pixels inside the rectangle's top where there is no room
  // above; kept on the display.
  static LRectangle PlaceSizeLabel(const LRectangle& rect, int width, int height, int displayWidth,
                                   int displayHeight);
  // A positive odd coordinate is lowered by one.
  static int EvenPoint(int v) { return v > 0 && (v & 1) ? v - 1 : v; }

  void SetRect(const LRectangle& rect) { m_rect = rect; }
  const LRectangle& GetRect() const { return m_rect; }
  void SetButtons(const LRectangle& cancel, const LRectangle& select) {
    m_cancel = cancel;
    m_select = select;
  }
  int GetZone() const { return m_zone; }
  bool IsEditMode() const { return m_edit; }
  int GetHandleHalf() const { return m_s; }

  // The mouse, in desktop pixels (already made even). Down answers false
  // when the press does nothing (edit mode, outside everything); Up answers
  // the result it leads to.
  bool Down(int x, int y);
  void Drag(int x, int y);
  Result Up(int x, int y);

 private:
  bool m_edit;
  int m_s;
  int m_zone = kNone;
  LRectangle m_rect;
  int m_lastX = 0, m_lastY = 0;
  LRectangle m_cancel, m_select;
};

struct AreaSelectionTestHooks {
  // Called once the overlay shows and holds its grabs (tests drive it).
  void (*onShown)(void* context) = nullptr;
  void* context = nullptr;
};
void LSetAreaSelectionTestHooks(const AreaSelectionTestHooks& hooks);

class AreaSelectionOverlay {
 public:
  // Runs the overlay over display `display` (1 and up) with rect in and out
  // (desktop pixels); true for OK. The rectangle comes back fitted into the
  // display, at least 24 x 24 and of even size, also after a cancel.
  static bool Run(LRectangle* rect, int display, bool editMode);
};
