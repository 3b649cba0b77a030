// The full-screen control bar: while the main window shows only its live
// preview over the whole screen, a bar along the bottom with painted
// Record, Pause, Stop, Snapshot and Exit buttons and tips that open half a
// second after the pointer stops over a button. It also puts the window
// into full-screen presentation and back. Main thread only.
#pragma once

#include <QRect>
#include <QTimer>
#include <cstdint>
#include <string>

#include "gui/paint/paint_control.h"
#include "gui/window/panels.h"

class QWidget;

enum : int {
  kFullScreenCtlBar = 2110,
  kFullScreenTipTimer = 501,
};

// A window's full-screen presentation: Enter remembers the window's frame
// and shows it full screen (the window manager's full-screen state), Leave
// brings it back.
class LWindowFullScreenMode {
 public:
  void Enter(QWidget* window);
  void Leave();
  bool IsEntered() const { return m_window != nullptr; }

 private:
  QWidget* m_window = nullptr;
  QRect m_saved;
  bool m_wasMaximized = false;
};

struct LMovraFullScreenButton {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool hovered = false;
  bool enabled = true;
};

class LMovraFullScreenWindow;

// The painted strip of the bar (the panel's one control).
class LMovraFullScreenBarControl : public LPaintControl {
 public:
  explicit LMovraFullScreenBarControl(LMovraFullScreenWindow& bar) : m_bar(bar) {}
  void OnMouseEnter() override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonUp(int x, int y) override;
  void OnPaint(LPaintContext& context) override;

 private:
  LMovraFullScreenWindow& m_bar;
};

class LMovraFullScreenWindow : public LEmbeddedWindow {
 public:
  LMovraFullScreenWindow();
  ~LMovraFullScreenWindow() override;

  // Creates the bar's panel in the owner (hidden until Enter); recording
  // gives the first enabled states.
  void Attach(LWindow* owner, int controlId, bool recording);
  void OnCreate() override;
  void OnDestroy() override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  // The bar's height for the owner's layout.
  int GetBarHeight() const;

  void Enter();
  void Leave();
  bool IsActive() const { return m_active; }
  void SetRecordingState();
  void SetPausedState();
  void SetStoppedState();
  void SetButtonEnabled(int index, bool enabled);
  void SetTipText(int index, const char* text);

  const LMovraFullScreenButton& GetButton(int index) const { return m_buttons[index]; }
  bool IsTipShown() const { return m_tipShown; }
  int GetTipButton() const { return m_tipButton; }
  const char* GetTipText(int index) const { return m_tips[index]; }
  QRectF GetTipRect() const { return m_tipRect; }
  // The button strictly inside which the point lies, -1 for none.
  int HitTest(float x, float y) const;

 private:
  friend class LMovraFullScreenBarControl;
  void PlaceButtons(int width, int height);
  void HideTip();
  void MouseMove(int x, int y);
  void MouseUp(int x, int y);
  void Paint(QPainter& p, int width, int height);

  LWindowFullScreenMode m_mode;
  LWindow* m_owner = nullptr;
  int m_controlId = kFullScreenCtlBar;
  bool m_active = false;
  bool m_created = false;
  LMovraFullScreenButton m_buttons[5];
  QRectF m_tipRect;
  int m_tipButton = -1;
  bool m_tipShown = false;
  char m_tips[5][260] = {};
  float m_buttonWidth = 0, m_buttonHeight = 0;
  QTimer m_tipTimer;
  LMovraFullScreenBarControl m_control{*this};
};
