// The selection map: a small painted picture of the capture monitor in the
// main window that shows the capture rectangle to scale and lets the user
// move it (drag inside) or resize it (drag an edge or a corner).
//
// Messages to the main window, through sendMessage: 19 on a Control-click
// release (the monitor menu); 20 (x, y) on a double click, the point in
// control pixels; 21 (x, y) at the end of a move or resize and 22 (x, y)
// while moving and at the end of a move or resize, the rectangle's new centre
// in desktop pixels; 23 at the end of a resize with the new rectangle (owned
// by the receiver).
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>

#include "core/base/rectangle.h"
#include "gui/paint/paint_control.h"

enum {
  kSelectionMapMonitorMenu = 19,
  kSelectionMapDoubleClick = 20,
  kSelectionMapMoved = 21,
  kSelectionMapMoving = 22,
  kSelectionMapResized = 23,
};

// The smallest rectangle an edge drag leaves, in desktop pixels.
constexpr int kSelectionMapMinimumSize = 24;

// The edges a press grabs.
struct LSelectionMapEdges {
  bool left = false, right = false, top = false, bottom = false;
  bool Any() const { return left || right || top || bottom; }
};

// The map's arithmetic between the control (w x h pixels) and the desktop,
// for the capture monitor rectangle monitor.
struct LSelectionMapGeometry {
  LRectangle monitor;
  int width = 0, height = 0;

  // The rectangle in control pixels.
  LRectangle ToControl(const LRectangle& desktop) const;
  // A control point on the desktop while moving (scaled by W and H) and
  // while resizing (scaled by W - 1 and H - 1); a map less than 2 pixels
  // wide or high answers the monitor's top-left corner.
  void ToDesktopForMove(int x, int y, int* dx, int* dy) const;
  void ToDesktopForResize(int x, int y, int* dx, int* dy) const;
  // The edges within tolerance of (x, y), when the point lies inside the
  // rectangle grown by tolerance; nothing on a map less than 2 pixels.
  LSelectionMapEdges HitTest(const LRectangle& desktop, int x, int y, int tolerance) const;
};

// The feature variants of the map: display pictures under the rectangle,
// and the light-blue label colour.
bool SplitTestBgImageSelMap();
bool SplitTestFsNewFontColor();

// rect fitted into monitor: no larger than it, pushed inside it.
LRectangle LSelectionMapFit(const LRectangle& rect, const LRectangle& monitor);

class LPaintControlSelectionMap : public LPaintControl {
 public:
  // Reads the stored capture rectangle and fits it into the capture monitor
  // (which stores "FullScreenSelected" and "CaptureMonitor").
  LPaintControlSelectionMap();

  // Fits rect into the capture monitor, keeps it with the captured window
  // (0: none) and repaints.
  void SetCaptureRect(const LRectangle& rect, uint64_t window);
  const LRectangle& GetCaptureRect() const { return m_rect; }
  uint64_t GetCapturedWindow() const { return m_window; }
  // The fitted rectangle; stores "FullScreenSelected" (1 when it is the
  // whole monitor) and "CaptureMonitor".
  LRectangle FitToCaptureMonitor(const LRectangle& rect);
  void SetLabel(const char* text);
  void ClearLabel() { SetLabel(""); }
  const char* GetLabel() const { return m_label; }
  int GetDragMode() const { return m_mode; }
  // The map's geometry now (its size and the capture monitor).
  LSelectionMapGeometry GetGeometry() const;
  // What the map draws in its middle: the label, "Window Capture" or the
  // display name (empty when it draws only the rectangle).
  const char* GetShownText() const { return m_shownText; }

  // The pictures of the first and the other display drawn under the
  // rectangle while the background variant is on; each is scaled to the
  // map's size when it differs.
  void SetBackgroundImage(QImage image, bool second);
  bool HasBackgroundImage() const { return !m_backgrounds[0].isNull(); }
  // Set while the capture monitor is another display than the first.
  void SetUseSecondImage(bool on) { m_useSecond = on; }
  const QImage& GetBackgroundImage(bool second) const { return m_backgrounds[second ? 1 : 0]; }

  std::function<void(uint32_t code, intptr_t x, intptr_t y, LRectangle* rect)> sendMessage;

  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnPaint(LPaintContext& context) override;

 private:
  void Send(uint32_t code, intptr_t x, intptr_t y, LRectangle* rect = nullptr);
  void SendCentre();
  void EndResize();
  void CentreOn(int x, int y);
  void SetCursorFor(const LSelectionMapEdges& edges);

  int m_mode = 0;  // 0 none, 1 moving, 2 resizing
  LRectangle m_rect;
  int m_lastX = 0, m_lastY = 0;
  uint64_t m_window = 0;
  LSelectionMapEdges m_edges;
  char m_label[260] = {};
  QImage m_backgrounds[2];
  bool m_useSecond = false;
  char m_shownText[600] = {};
};
