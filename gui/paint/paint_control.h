// LPaintControl: the base of every custom-drawn control. It is bound to the
// host view (LCocoaPaintControlImpl) of a window's control id, keeps its size
// in device pixels and paints through an LPaintContext; the host view hands
// it painting, size, key, focus and visibility changes, and its mouse
// handler the mouse events.
#pragma once

#include <QPolygonF>
#include <cstdint>

#include "core/base/rectangle.h"
#include "core/os/key.h"
#include "gui/paint/mouse_handler.h"
#include "gui/paint/paint_context.h"
#include "gui/window/views.h"

class LWindow;

class LPaintControl : public LPaintControlClient {
 public:
  LPaintControl();
  ~LPaintControl() override;
  LPaintControl(const LPaintControl&) = delete;
  LPaintControl& operator=(const LPaintControl&) = delete;

  virtual int GetScrollOffsetX() { return m_scrollX; }
  virtual int GetScrollOffsetY() { return m_scrollY; }
  // For controls that draw a picture of another size: mode 0 and 2 turn the
  // transform y-up; 2 and 3 scale uniformly. px, py get the device position
  // of the user point (1, 1).
  virtual void ScaleContext(LPaintContext& context, float& px, float& py, int mode, float sx, float sy);
  virtual void ScaleContextToFit(LPaintContext& context, int cw, int ch, float& px, float& py, int mode);
  virtual void GetContextInverseScale(LPaintContext& context, float& sx, float& sy);
  // Binds the control to the host view of id in parent; a view of another
  // kind leaves the control detached.
  virtual bool Create(LWindow* parent, int id);
  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  virtual void OnMouseMove(int x, int y) { (void)x, (void)y; }
  virtual void OnMouseHook(int x, int y) { (void)x, (void)y; }
  virtual void OnLButtonDown(int x, int y) { (void)x, (void)y; }
  virtual void OnLButtonUp(int x, int y) { (void)x, (void)y; }
  virtual void OnRButtonUp(int x, int y) { (void)x, (void)y; }
  virtual void OnRButtonDown(int x, int y) { (void)x, (void)y; }
  virtual void OnFurtherHook1() {}
  virtual void OnFurtherHook2() {}
  virtual void OnMouseWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }
  virtual void OnMouseHWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }
  virtual void OnLButtonDblClk(int x, int y) { (void)x, (void)y; }
  virtual int OnKeyDown(LKey key) {
    (void)key;
    return 0;
  }
  virtual int OnKeyRepeat(LKey key) {
    (void)key;
    return 0;
  }
  virtual int OnKeyUp(LKey key) {
    (void)key;
    return 0;
  }
  virtual int OnChar(int character) {
    (void)character;
    return 0;
  }
  virtual int OnSetFocus() { return 0; }
  virtual int OnKillFocus() { return 0; }
  virtual void OnFurtherHook3() {}
  virtual void OnPaintWithoutContext(const LRectangle& dirty) { (void)dirty; }
  virtual void OnSize() {}
  virtual void OnVisibilityChanged(bool shown) { (void)shown; }
  virtual void OnBackingScaleChanged(double scale) { (void)scale; }
  virtual void OnPaint(LPaintContext& context) = 0;

  void Destroy();
  void UpdateSize();
  void Invalidate();
  void InvalidateRect(int x, int y, int w, int h);
  void InvalidateRect(const LRectangle& r) { InvalidateRect(r.left, r.top, r.GetWidth(), r.GetHeight()); }
  void UpdateNow();
  void SetCapture();
  bool HasCapture() const;
  LWindowHandle GetParentHandle() const;
  LWindow* GetParent() const { return m_parent; }
  LCocoaPaintControlImpl* GetView() const { return m_view; }
  bool IsEnabled() const;
  bool IsVisible() const;
  static bool IsMouseButtonDown(int button);
  int DluToPixelsX(double units) const;
  int DluToPixelsY(double units) const;
  double GetCharWidth() const;
  bool SendParentMessage(int32_t message, intptr_t a, intptr_t b);
  bool PostParentMessage(int32_t message, intptr_t a, intptr_t b);
  void SetOpaque(bool opaque);
  // Every later painting pass clips to the polygon; fewer than 3 points
  // change nothing.
  void SetClipPolygon(const QPointF* points, int count);
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  double GetBackingScale() const { return m_backingScale; }
  LPaintControlMouseHandler& GetMouseHandler() { return m_mouseHandler; }

  // The painting pass of the host view: device-pixel painter and dirty
  // rectangle.
  void Paint(QPainter& painter, const LRectangle& dirty);

  bool dimWhenDisabled = true;
  int cornerRadius = 0;
  // The control id names a scroll view whose document view is the host view.
  bool hostedInScrollView = false;

 protected:
  // LPaintControlClient.
  void OnHostSize(int width, int height) override;
  void OnHostPaint(QPainter& painter, const LPixelRect& dirty) override;
  bool OnHostKeyDown(LKey key) override;
  bool OnHostKeyRepeat(LKey key) override;
  bool OnHostKeyUp(LKey key) override;
  bool OnHostChar(int8_t character) override;
  void OnHostSetFocus() override { OnSetFocus(); }
  void OnHostKillFocus() override { OnKillFocus(); }
  void OnHostVisibilityChanged(bool visible) override { OnVisibilityChanged(visible); }

  int m_width = 0;
  int m_height = 0;
  int m_scrollX = 0;
  int m_scrollY = 0;
  LCocoaPaintControlImpl* m_view = nullptr;
  LWindow* m_parent = nullptr;
  LPaintControlMouseHandler m_mouseHandler;
  double m_backingScale = 1.0;

 private:
  void CheckBackingScale();
};

// The paint control of a host view, or of a scroll view whose document is
// one; null for any other view.
LPaintControl* LPaintControlFromView(LViewRef view);

// A host view for a paint control of id in the window's content view, at a
// rectangle in pixels (the controls' own creation in the native-controls layer
// does the same from generation data).
LCocoaPaintControlImpl* LCreatePaintControlView(LWindow* window, int id, int x, int y, int width, int height);
