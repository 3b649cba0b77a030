// LMouseHandler turns the mouse events of one view (or of a whole window)
// into calls with integer device-pixel coordinates relative to the view;
// LPaintControlMouseHandler forwards them to a paint control and
// LClickRegionMouseHandler makes rectangles of a window clickable.
//
// The shared mouse capture: one handler at a time may hold it; while it does,
// its view grabs the pointer, so moves keep arriving (with coordinates
// outside the view, negative ones included) until it is released.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/rectangle.h"
#include "gui/window/views.h"
#include "gui/window/window_types.h"

class LPaintControl;
class LMouseEventFilter;

class LMouseHandler : public LViewMouseClient {
 public:
  LMouseHandler();
  ~LMouseHandler() override;
  LMouseHandler(const LMouseHandler&) = delete;
  LMouseHandler& operator=(const LMouseHandler&) = delete;

  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  virtual void OnLButtonDown(int x, int y) { (void)x, (void)y; }
  virtual void OnLButtonDblClk(int x, int y) { (void)x, (void)y; }
  virtual void OnLButtonUp(int x, int y) { (void)x, (void)y; }
  virtual void OnRButtonUp(int x, int y) { (void)x, (void)y; }
  virtual void OnRButtonDown(int x, int y) { (void)x, (void)y; }
  virtual void OnMouseMove(int x, int y) { (void)x, (void)y; }
  virtual void OnMouseHook(int x, int y) { (void)x, (void)y; }
  virtual void OnMouseWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }
  virtual void OnMouseHWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }

  // The handler takes the events of the window's content view (of the whole
  // window, through an application-wide filter, for a main window).
  static void Attach(LMouseHandler* handler, LWindow* window);
  static void BindToView(LMouseHandler* handler, LWindow* window, LViewRef view);
  static void Detach(LMouseHandler* handler);

  // The view entry points: translate the view's events into the calls above.
  bool HandleMouseDown(const LPixelPoint& point, int clickCount, uint32_t modifiers) override;
  bool HandleRightMouseDown(const LPixelPoint& point, uint32_t modifiers) override;
  bool HandleMouseUp(const LPixelPoint& point, uint32_t modifiers) override;
  bool HandleRightMouseUp(const LPixelPoint& point, uint32_t modifiers) override;
  bool HandleMouseMove(const LPixelPoint& point, uint32_t modifiers) override;
  bool HandleMouseEnter() override;
  bool HandleMouseLeave() override;
  // Notches of the wheel (a part of one counts whole), 8 per notch.
  bool HandleScrollWheel(double deltaX, double deltaY, uint32_t modifiers) override;

  LWindow* GetWindow() const { return m_window; }
  LViewRef GetView() const { return m_view; }

 private:
  friend class LMouseEventFilter;
  LWindow* m_window = nullptr;
  LViewRef m_view = nullptr;
  std::unique_ptr<LMouseEventFilter> m_filter;
  bool m_monitor = false;
};

// Marks a content view as the main window's, whose handler watches every
// event of the application (set by the main window at creation).
void LSetMainWindowMark(LViewRef contentView, bool on);

// The shared capture.
void LSetMouseCapture(LMouseHandler* handler, LViewRef view);
LMouseHandler* LGetMouseCapture();
void LReleaseMouseCapture();

// The pointer on the screen in device pixels (origin top left of the primary).
void LGetCursorPos(LPixelPoint& out);
// With a view: the pointer relative to it times its backing scale; without,
// LGetCursorPos. out is {x, y, x + 11, y + 17}.
void LGetCursorRect(LRectangle& out, LViewRef view);

class LPaintControlMouseHandler : public LMouseHandler {
 public:
  explicit LPaintControlMouseHandler(LPaintControl* control) : m_control(control) {}
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  // Reaches the control only while this handler holds the capture or when
  // the point lies inside the control.
  void OnMouseMove(int x, int y) override;
  void OnMouseHook(int x, int y) override;
  void OnMouseWheel(int x, int y, int delta) override;
  void OnMouseHWheel(int x, int y, int delta) override;

 private:
  LPaintControl* m_control;
};

// Clickable and hoverable rectangles of a window's controls.
class LClickRegionMouseHandler : public LMouseHandler {
 public:
  ~LClickRegionMouseHandler() override;
  void Attach(LWindow* window);
  // The control's rectangle in pixels becomes a region (newest first).
  void AddRegion(int32_t controlId, int32_t clickCommand, int32_t hoverCommand);
  void OnLButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  int GetCurrentRegion() const { return m_currentRegion; }

 private:
  struct Region {
    Region* next;
    int32_t controlId;
    int x, y, width, height;
    int32_t clickCommand, hoverCommand;
  };
  Region* m_regions = nullptr;
  LWindow* m_owner = nullptr;
  bool m_handShown = false;
  int m_currentRegion = 0;
};
