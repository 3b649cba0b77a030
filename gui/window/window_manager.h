// The native window behind a toolkit window (a top-level QWidget holding the
// content view) and its window manager, which turns the window system's
// notifications (close button, Escape, activation, minimising, resizing,
// full screen, screen changes) into the window's virtual operations and
// keeps the window's character cell.
#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gui/window/window_types.h"

class LMacWindowManager;
class LResizable;

class LCocoaWindowImpl : public QWidget {
 public:
  LCocoaWindowImpl(bool panel, uint32_t style);
  ~LCocoaWindowImpl() override;

  LMacWindowManager* manager() const { return m_manager; }
  void setManager(LMacWindowManager* manager) { m_manager = manager; }
  bool isPanel() const { return m_panel; }
  uint32_t styleMask() const { return m_style; }
  void setStyleMask(uint32_t style);
  bool toolkitEnabled() const { return m_enabled; }
  void setToolkitEnabled(bool enabled);
  int level() const { return m_level; }
  void setLevel(int level);
  bool isTopMost() const { return m_topMost; }
  void setIsTopMost(bool topMost) { m_topMost = topMost; }
  bool isFloatingPanel() const { return m_floating; }
  virtual void setFloatingPanel(bool floating);
  bool isAutoCloseOnFocusLost() const { return m_autoCloseOnFocusLost; }
  void setAutoCloseOnFocusLost(bool flag);
  // An object whose presence lets the window always become key.
  void setAlwaysKey(bool alwaysKey) { m_alwaysKey = alwaysKey; }
  bool canBecomeKeyWindow() const;
  QWidget* contentView() const { return m_contentView; }
  void setContentView(QWidget* view);

  // Before the window is first shown: the window system shows it as a
  // dialog of owner (transient for it), which the window manager keeps
  // above owner, with the boxes shown over it; null: a window of its own.
  void setTransientFor(LCocoaWindowImpl* owner);
  // Child windows: ordered above this window and moved with it.
  void addChildWindow(LCocoaWindowImpl* child);
  void removeChildWindow(LCocoaWindowImpl* child);
  LCocoaWindowImpl* parentWindow() const { return m_parentWindow; }
  const std::vector<LCocoaWindowImpl*>& childWindows() const { return m_children; }

  // The frame in screen points (the client area: the window manager's
  // decoration is not part of it).
  QRect frameRect() const { return geometry(); }
  void setFrameRect(const QRect& frame);
  // The frame, decoration included, as the window system has it now. (The
  // toolkit's frame geometry of a widget keeps the decoration it saw at the
  // widget's last move or resize, which may have come before the window
  // manager framed the window: none, or one half built.)
  QRect windowSystemFrame() const;
  // Moves a framed window, decoration included, into the available area of
  // its screen, first making it smaller (down to its minimum size) when it
  // is larger than that area. It happens by itself each time the window
  // comes up and whenever its size changes while shown.
  void keepOnScreen();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyFlags();
  void WatchHandle();
  // Puts the frame's top-left corner at corner (the client area moves by
  // the decoration the window system has now).
  void moveFrameTo(const QPoint& corner);
  // Whether the window is on screen where the toolkit has it, as the X
  // server says at this moment (other platforms: always). The toolkit's
  // place is the last one it asked for or heard of, which may be a passing
  // one: a window manager that animates a window to or from its icon moves
  // the frame on the way, and tells of those places meanwhile.
  bool isPlacedOnServer() const;

  LMacWindowManager* m_manager = nullptr;
  QWidget* m_contentView = nullptr;
  bool m_panel = false;
  uint32_t m_style = 0;
  bool m_enabled = true;
  int m_level = 0;
  Qt::WindowFlags m_appliedFlags;
  bool m_flagsApplied = false;
  bool m_topMost = false;
  bool m_floating = false;
  bool m_autoCloseOnFocusLost = false;
  int m_nonAutoCloseLevel = 0;
  bool m_alwaysKey = false;
  bool m_transient = false;
  LCocoaWindowImpl* m_parentWindow = nullptr;
  std::vector<LCocoaWindowImpl*> m_children;
  // Where the frame's corner goes once the window manager framed the window
  // (placed while hidden, the frame's size is not known yet).
  QPoint m_pendingCorner;
  bool m_cornerPending = false;
  // Shown and not yet fitted to its screen.
  bool m_placeOnScreen = false;
  // Since the window came on screen (its moves are checked for a moment).
  QElapsedTimer m_settlingSince;
  // Since a fit found the window not yet framed or on its way to its place
  // (it looks again for a moment), and whether a look is queued.
  QElapsedTimer m_placingSince;
  bool m_placeCheckQueued = false;
  // Asked out of the maximised or full-screen state, and the window
  // manager's restored size has not come yet: until it does, the window
  // system still shows the zoomed size, possibly already at the restored
  // corner, which is no frame to fit (fitting it would ask for the zoomed
  // size again after the window manager restored the window).
  bool m_leavingZoom = false;
  QPoint m_lastPos;
  bool m_havePos = false;
  double m_lastScale = 0;
};

// The native window of panels: floating panels step down while the
// application is inactive and float again when it becomes active.
class LCocoaPanelImpl : public LCocoaWindowImpl {
 public:
  explicit LCocoaPanelImpl(uint32_t style);
  ~LCocoaPanelImpl() override;
  void setFloatingPanel(bool floating) override;
  bool wasVisible() const { return m_wasVisible; }

 private:
  void ApplicationStateChanged(bool active);

  bool m_wasVisible = false;
  QMetaObject::Connection m_observer;
};

class LMacWindowManager {
 public:
  LMacWindowManager(LCocoaWindowImpl* nativeWindow, LWindow* window);
  ~LMacWindowManager();
  LMacWindowManager(const LMacWindowManager&) = delete;
  LMacWindowManager& operator=(const LMacWindowManager&) = delete;

  LWindow* lkitWindow() const { return m_window; }
  LCocoaWindowImpl* nativeWindow() const { return m_nativeWindow; }
  LResizable* resizableHandler() const { return m_resizable; }
  void setResizableHandler(LResizable* handler) { m_resizable = handler; }
  bool closeWindowByEsc() const { return m_closeWindowByEsc; }
  void setCloseWindowByEsc(bool flag) { m_closeWindowByEsc = flag; }
  float charWidthPixels() const { return m_charWidthPixels; }
  float charHeightPixels() const { return m_charHeightPixels; }

  void closeWindow();
  void relayoutControls();
  void updateCharacterSize();
  void addEmbeddedWindow(LWindow* window);
  void removeEmbeddedWindow(LWindow* window);

  // Application activation: the command (the last one given) is sent to the
  // window whenever the application becomes active / resigns active.
  void handleAppActivation(int32_t command);
  void handleAppDeactivation(int32_t command);

  // The Escape key reached the window unconsumed.
  void cancel();

  // Full screen, with the requests other code makes while it is left.
  bool isWindowInFullScreen() const;
  bool isWindowTogglingFullScreen() const { return m_togglingOut; }
  void toggleFullScreen();
  void hideWindowOnExitingFullScreen() { m_hideOnExit = true; }
  void closeWindowOnExitingFullScreen() { m_closeOnExit = true; }
  void redrawWindowOnExitingFullScreen() { m_redrawOnExit = true; }
  void setWindowFrameOnExitingFullScreen(const QRect& frame) { m_frameAfterExit = frame; }

  // Notifications of the native window.
  void windowDidBecomeKey();
  void windowDidResignKey();
  bool windowShouldClose();
  void windowWillMiniaturize();
  void windowDidDeminiaturize();
  // The program hid the window or showed it again (not minimising).
  void windowDidHide();
  void windowDidShow();
  bool windowShouldZoom();
  void windowWillResize();
  void windowDidResize();
  void windowDidMove();
  void windowDidChangeBackingProperties(double oldScale, double newScale);

 private:
  void DidExitFullScreen();

  LCocoaWindowImpl* m_nativeWindow = nullptr;
  LWindow* m_window = nullptr;
  LResizable* m_resizable = nullptr;
  float m_charWidthPixels = 0;
  float m_charHeightPixels = 0;
  float m_charWidthPoints = 0;
  float m_charHeightPoints = 0;
  std::vector<LWindow*> m_embeddedWindows;
  QRect m_previousFrame;
  bool m_togglingOut = false;
  bool m_closeOnExit = false;
  bool m_hideOnExit = false;
  bool m_redrawOnExit = false;
  QRect m_frameAfterExit;
  bool m_closeWindowByEsc = false;
  int32_t m_activationCommand = 0;
  int32_t m_deactivationCommand = 0;
  bool m_observingActivation = false;
  // Lifetime guard for the application-state connection.
  QObject* m_observer = nullptr;
  // Tasks queued for a later turn hold it weakly: a manager gone by then is
  // left alone.
  std::shared_ptr<int> m_token = std::make_shared<int>(0);
};

// The character cell of the system font: average width of the 52 letters and
// the line height, in points, each rounded.
void LGetSystemFontCharacterSize(float* width, float* height);
