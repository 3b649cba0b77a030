// The window host of drawn controls (a container living in one paint-control
// view of a toolkit window) and the drawn dialog built on it, run modally in
// its own dialog window.
#pragma once

#include <memory>

#include "gui/paint/drawn/drawn_control.h"
#include "gui/paint/paint_control.h"
#include "gui/window/window.h"

class LDrawnControlHost;
class QObject;

// The paint control of a host: its callbacks become drawn events.
class LDrawnHostPaintControl : public LPaintControl {
 public:
  explicit LDrawnHostPaintControl(LDrawnControlHost* host) : m_host(host) {}
  bool Create(LWindow* parent, int id) override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  void OnMouseWheel(int x, int y, int delta) override;
  void OnMouseHWheel(int x, int y, int delta) override;
  int OnKeyDown(LKey key) override;
  int OnKeyRepeat(LKey key) override;
  int OnKeyUp(LKey key) override;
  int OnChar(int character) override;
  int OnKillFocus() override;
  void OnSize() override;
  void OnVisibilityChanged(bool shown) override;
  void OnPaint(LPaintContext& context) override;
  // True once painted since the view was last shown.
  bool HasPainted() const { return m_painted; }

 private:
  int Send(uint32_t id, int x, int y);
  int SendKey(uint32_t id, uint32_t code);
  LDrawnControlHost* m_host;
  std::unique_ptr<QObject> m_tabFilter;
  bool m_painted = false;
};

class LDrawnControlHost : public LDrawnControlContainer {
 public:
  LDrawnControlHost();
  ~LDrawnControlHost() override;

  void Paint(LPaintContext& context) override;
  void NotifyCommand() override { NotifyCommand(0); }
  void NotifyCommand(int32_t detail) override;
  int CharsToPixelsX(float chars) override;
  int CharsToPixelsY(float chars) override;
  float PointsToPixels(float points) override;
  LDrawnRect GetScreenRect() override;
  bool CaptureMouse(uint64_t h) override;
  bool ReleaseMouse() override;
  void SetFocus(uint64_t h, bool take) override;
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnDestroy() override;
  void Invalidate() override;
  void InvalidateChildArea(const LDrawnRect& rect) override;
  void InvalidateChildAreaUnclipped(const LDrawnRect& rect) override;
  void OnCommand(int32_t command, int32_t detail) override;
  void ScrollIntoView(int direction, int change, const LDrawnRect& rect) override;
  int GetScrollX() override { return 0; }
  int GetScrollY() override { return 0; }
  void SetClipChildren(bool clip) override { clipChildren = clip; }
  bool IsWindowHost() const override { return true; }
  void ApplyCursor(int shape) override;

  // Binds the host to view viewId of window (made the focused view).
  bool Attach(LWindow* window, int viewId);
  // Deletes the controls, frees the host's handle and forgets the window.
  void Detach();
  LWindow* GetWindow() const { return window; }
  LDrawnHostPaintControl& GetPaintControl() { return paintControl; }

  LWindow* window = nullptr;
  LDrawnHostPaintControl paintControl{this};
  int32_t controlId = 1;
};

class LDrawnDialog;

// The toolkit window of a drawn dialog while it runs.
class LDrawnDialogWindow : public LDialog {
 public:
  explicit LDrawnDialogWindow(LDrawnDialog* dialog) : m_dialog(dialog) {}
  void OnCreate() override;
  void OnDestroy() override;
  bool OnOK() override;
  bool OnCancel() override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

 private:
  LDrawnDialog* m_dialog;
};

class LDrawnDialogBase : public LDrawnControlHost {
 public:
  ~LDrawnDialogBase() override;
  virtual bool OnOK() { return true; }
  virtual bool OnCancel() { return true; }
  virtual void OnHelp() = 0;

  std::unique_ptr<LDrawnDialogWindow> dialogWindow;
};

class LDrawnDialog : public LDrawnDialogBase {
 public:
  void OnCreate() override;
  void OnCommand(int32_t command, int32_t detail) override;
  void OnLayout() override { Layout(); }
  int OnKeyDown(LDrawnEvent event) override;
  void OnHelp() override {}

  virtual void EndDialog(int32_t code);
  virtual void CreateControls() = 0;
  virtual void Layout() = 0;

  // Runs the dialog modally, widthChars x heightChars character cells;
  // true when it ended with OK.
  bool DoModal(LWindowHandle parent, float widthChars, float heightChars);
  void RunModal(LWindowHandle parent, float widthChars, float heightChars);
  void SetTitle(const char* title);
  // Creates the dialog's tooltip (id -1) once.
  void CreateTooltip();

  int32_t endCode = -1;
};
