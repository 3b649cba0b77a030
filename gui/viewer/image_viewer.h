// LImageViewer: a modal, sizable window showing one image buffer that the
// user scrolls with the scroll bars, drags with the mouse and zooms with the
// status bar's zoom control or, while Command (Ctrl) is held, the wheel.
// LImageViewPanel holds the image control and the two scroll bars;
// LImageViewControl draws the visible part of the image and pans it.
// Main thread only; the image must outlive the window.
#pragma once

#include <memory>

#include "core/os/key_handler.h"
#include "gui/paint/paint_control.h"
#include "gui/paint/status_bar.h"
#include "gui/viewer/image_view_geometry.h"
#include "gui/window/geometry.h"
#include "gui/window/panels.h"
#include "gui/window/window_timers.h"
#include "media/image/image_buffer.h"

class LImageViewPanel;

enum : int32_t {
  kLImageViewControlId = 100,
  kLImageViewHorzBarId = 101,
  kLImageViewVertBarId = 102,
  kLImageViewHorzCommand = 103,
  kLImageViewVertCommand = 104,
  kLImageViewZoomCommand = 1020,
};

class LImageViewControl : public LPaintControl {
 public:
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseWheel(int x, int y, int delta) override;
  void OnMouseHWheel(int x, int y, int delta) override;
  void OnPaint(LPaintContext& context) override;
  // Draws the source part of the image, scaled, at the destination.
  virtual void DrawImagePart(LPaintContext& context, const LRectangle& source, const LRectangle& destination);

  LImageViewPanel* panel = nullptr;
  const LImageBuffer* image = nullptr;
  int lastX = 0;
  int lastY = 0;
  bool zoomMode = false;
  int pendingWheel = 0;

 private:
  LImageBuffer m_scaled;  // reused between paints
};

class LImageViewPanel : public LEmbeddedWindow {
 public:
  explicit LImageViewPanel(const LImageBuffer* image);

  void OnCreate() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  // The image rectangle the control shows, image pixels.
  LRectangle GetVisibleRect() const;
  double GetZoom() const;
  void Pan(int dx, int dy);
  void SetZoom(double zoom, bool keepCentre);
  // Lays the panel out again at its current size.
  void Relayout();

  LImageViewControl control;
  LImageViewState state;
  LImageView view;  // the last layout's result

 private:
  int m_width = 0;
  int m_height = 0;
};

// The status bar's first part with the zoom control.
// The key that zooms with the wheel is kLKeyCommand, Ctrl on this keyboard.
inline constexpr const char* kLImageViewZoomHint = "To zoom: Move slider bar or press Ctrl key + scroll mouse wheel";

class LImageViewer : public LDialog, public LResizable, public LWindowTimers, public LKeyHandler {
 public:
  LImageViewer(LImageBuffer* image, const char* title, bool zoomControl, int wheelDivisor);
  ~LImageViewer() override;

  // Opens the window modally over parent (may be null) and returns when it
  // closes (Escape closes it).
  bool RunViewer(LWindow* parent);

  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool OnSize(int32_t width, int32_t height) override;
  void OnTimer(int32_t id) override;
  bool OnKeyDown(LKey key) override;

  // Zoom mode while the Command key is held: the wheel zooms.
  void BeginZoomMode();
  void EndZoomMode();
  // The wheel's delta in zoom mode, applied on the next timer tick.
  void AddWheel(int delta);

  LImageViewPanel& GetPanel() { return *m_panel; }
  LStatusBar& GetStatusBar() { return m_statusBar; }
  const LImageViewInitialSize& GetInitialSize() const { return m_initial; }
  int GetZoomMinimum() const { return m_zoomMinimum; }
  int GetZoomMaximum() const { return m_zoomMaximum; }

 protected:
  LImageBuffer* m_image;
  char m_title[260];
  bool m_zoomControl;
  int m_wheelDivisor;
  int m_zoomMinimum = 10;
  int m_zoomMaximum = 500;

 private:
  void LayoutContents(int width, int height);

  LStatusBar m_statusBar;
  std::unique_ptr<LImageViewPanel> m_panel;
  LImageViewInitialSize m_initial;
};
