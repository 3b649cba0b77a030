// The toolkit's own views: LCocoaViewBase (flipped coordinates, mouse, key
// and drag hand-over), the content view of every window (the window
// handle) and the host view of custom-drawn controls.
//
// Views measure in points (Qt's device-independent pixels); the frame the
// toolkit sets is kept exactly (fractions included) beside the rounded
// widget geometry Qt draws with.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "core/os/key.h"
#include "gui/window/window_types.h"

class LKeyHandler;
class LDropTarget;
class LDragDropHandler;
class LDragSource;
class QPainter;

// What a custom-drawn control gives its host view. The painted-control
// layer implements it; all sizes are device pixels.
class LPaintControlClient {
 public:
  virtual ~LPaintControlClient() = default;
  virtual void OnHostSize(int width, int height) = 0;
  // painter draws in device pixels; dirty is in device pixels too.
  virtual void OnHostPaint(QPainter& painter, const LPixelRect& dirty) = 0;
  virtual bool OnHostKeyDown(LKey key) {
    (void)key;
    return false;
  }
  virtual bool OnHostKeyRepeat(LKey key) {
    (void)key;
    return false;
  }
  virtual bool OnHostKeyUp(LKey key) {
    (void)key;
    return false;
  }
  virtual bool OnHostChar(int8_t character) {
    (void)character;
    return false;
  }
  virtual void OnHostSetFocus() {}
  virtual void OnHostKillFocus() {}
  virtual void OnHostVisibilityChanged(bool visible) { (void)visible; }
  virtual void OnHostCommand(uint32_t command, uint32_t detail) { (void)command, (void)detail; }
};

// What a toolkit view hands its mouse events to (the painted controls'
// mouse handler). Points are device pixels of the view; modifiers are the
// modifier byte of an LKey. Each answers true when it consumed the event.
class LViewMouseClient {
 public:
  virtual ~LViewMouseClient() = default;
  virtual bool HandleMouseDown(const LPixelPoint& point, int clickCount, uint32_t modifiers) = 0;
  virtual bool HandleRightMouseDown(const LPixelPoint& point, uint32_t modifiers) = 0;
  virtual bool HandleMouseUp(const LPixelPoint& point, uint32_t modifiers) = 0;
  virtual bool HandleRightMouseUp(const LPixelPoint& point, uint32_t modifiers) = 0;
  virtual bool HandleMouseMove(const LPixelPoint& point, uint32_t modifiers) = 0;
  virtual bool HandleMouseEnter() = 0;
  virtual bool HandleMouseLeave() = 0;
  virtual bool HandleScrollWheel(double deltaX, double deltaY, uint32_t modifiers) = 0;
};

// The exact frame of any view, in points relative to its parent.
void LSetViewFramePoints(LViewRef view, const LPointRect& frame);
LPointRect LGetViewFramePoints(LViewRef view);
// The control id (tag) of any view; 0 when none was set.
void LSetViewTag(LViewRef view, int64_t tag);
int64_t LGetViewTag(LViewRef view);

class LCocoaViewBase : public QWidget {
 public:
  LCocoaViewBase(const LPointRect& frame, LWindow* window, QWidget* parent);
  ~LCocoaViewBase() override;

  LWindow* lkitWindow() const { return m_window; }
  // False for a pointer that is not a live toolkit view (main thread).
  static bool IsLiveView(const void* view);
  static LCocoaViewBase* draggedView();

  void setKeyHandler(LKeyHandler* handler);
  LKeyHandler* keyHandler() const { return m_keyHandler; }
  void setDropTarget(LDropTarget* target);
  LDropTarget* dropTarget() const { return m_dropTarget; }
  void setDragDropHandler(LDragDropHandler* handler);
  LDragDropHandler* dragDropHandler() const { return m_dragDropHandler; }
  void setDragSource(LDragSource* source) { m_dragSource = source; }
  // With a handler the view follows the pointer and hands it every event.
  void setMouseHandler(LViewMouseClient* handler);
  LViewMouseClient* mouseHandler() const { return m_mouseHandler; }
  bool isMouseDown() const { return m_mouseDown; }
  bool isMouseIn() const { return m_mouseIn; }
  bool isMouseDragging() const { return m_mouseDragging; }
  LDragSource* dragSource() const { return m_dragSource; }

  virtual bool isToolkitEnabled() const { return isEnabled(); }
  // A key went down in this view (or reached it unconsumed): true when it
  // was consumed.
  virtual bool handleKeyDown(const LKey& key, bool autoRepeat);
  // A key went up: the key handler's OnKeyUp gets it without its modifier
  // byte (a painted control's OnKeyUp gets it whole). The release of an
  // auto-repeat reaches neither: a held key gives one OnKeyDown, an
  // OnKeyRepeat per repeat and one OnKeyUp.
  virtual bool handleKeyUp(const LKey& key, bool autoRepeat);
  // Modifier changes as one key event (the first changed modifier): its bit
  // alone to OnKeyDown when pressed, to OnKeyUp when released.
  bool handleFlagsChanged(uint32_t newModifiers);

  // The character a key gives (virtual key through the current layout).
  static uint32_t CharacterOfKey(const LKey& key);
  // The key state shared by the key-handler path.
  static LKey& CurrentKey();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  LWindow* m_window = nullptr;
  LKeyHandler* m_keyHandler = nullptr;
  LDropTarget* m_dropTarget = nullptr;
  LDragDropHandler* m_dragDropHandler = nullptr;
  LDragSource* m_dragSource = nullptr;
  bool m_dropTaken = false;

 private:
  bool Handled() const { return m_mouseHandler && isToolkitEnabled(); }
  LPixelPoint PixelPoint(const QPointF& position) const;
  bool BlockedByModalWindow() const;
  void Press(QMouseEvent* event, int clickCount);

  LViewMouseClient* m_mouseHandler = nullptr;
  bool m_mouseDown = false;
  bool m_mouseIn = false;
  bool m_mouseDragging = false;
};

class LCocoaWindowContentView : public LCocoaViewBase {
 public:
  LCocoaWindowContentView(const LPointRect& frame, LWindow* window, QWidget* parent);

  void setToolkitEnabled(bool enabled);
  bool isToolkitEnabled() const override;
  void setIsParentEmbeddedWindow(bool embedded) { m_isParentEmbeddedWindow = embedded; }
  bool isParentEmbeddedWindow() const { return m_isParentEmbeddedWindow; }
  void setHasDarkBackground(bool dark);
  bool hasDarkBackground() const { return m_hasDarkBackground; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool m_enabled = true;
  bool m_isParentEmbeddedWindow = false;
  bool m_hasDarkBackground = false;
  std::vector<QWidget*> m_disabledChildren;
};

class LCocoaPaintControlImpl : public LCocoaViewBase {
 public:
  LCocoaPaintControlImpl(const LPointRect& frame, int64_t controlId, LWindow* window, QWidget* parent);
  ~LCocoaPaintControlImpl() override;

  void setPaintControl(LPaintControlClient* control);
  LPaintControlClient* paintControl() const { return m_paintControl; }
  // Device-pixel size last given to the control.
  int GetPixelWidth() const { return m_pixelWidth; }
  int GetPixelHeight() const { return m_pixelHeight; }
  void updatePaintControlSize();
  bool handleKeyDown(const LKey& key, bool autoRepeat) override;
  bool handleKeyUp(const LKey& key, bool autoRepeat) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  LPaintControlClient* m_paintControl = nullptr;
  int m_pixelWidth = 0;
  int m_pixelHeight = 0;
};

// A view's content view: the window handle of the window it belongs to.
LWindowHandle LGetContentViewOf(LViewRef view);
