// LStatusBar: the strip along the bottom of a window (control 800), up to
// eight parts of icon and text with tooltips, and optional zoom controls (a
// pull-down list of zoom levels, control 803, a slider, control 802, and
// zoom-out and zoom-in buttons) in one part. LStatusBarPainter draws it.
#pragma once

#include <vector>

#include "gui/paint/paint_control.h"
#include "gui/paint/status_bar_parts.h"

class LStatusBar;

class LStatusBarPainter : public LPaintControl {
 public:
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnSize() override;
  void OnBackingScaleChanged(double scale) override;
  void OnPaint(LPaintContext& context) override;

  LStatusBar* bar = nullptr;
  LGuiFont font;
};

enum { kLStatusBarZoomSliderId = 802, kLStatusBarZoomListId = 803 };

class LStatusBar {
 public:
  LStatusBar();
  virtual ~LStatusBar();

  void Create(LWindowHandle handle);
  void SetParts(int count, const int* rightEdges);
  void SetPartText(const char* text, int index);
  void SetPartIcon(int index, const LGuiImage& icon);
  void SetPartToolTip(int index, const char* text);
  void SetPartCommand(int index, int command);
  void Show(bool show);
  // levels: null for {100, 75, 50, 25, 5}; count their number. fitCommand -1:
  // no "Fit to View" item.
  void SetupZoom(LWindow* window, int part, int command, const int* levels, int count, int fitCommand, int fitKey);
  void SetZoom(int value, bool automatic);
  int GetZoom() const;
  void ZoomIn();
  void ZoomOut();
  void OnZoomSliderChanged(LViewRef view);
  void OnZoomListChanged(LViewRef view);
  void OnBarResized();

  void OnMouseLeave();
  void OnMouseMove(int x, int y);
  void OnLButtonDown(int x, int y);
  void OnLButtonUp(int x, int y);

  int GetPartCount() const { return m_partCount; }
  unsigned GetPartWidth(int index) const { return m_parts[index].width; }
  const LStatusBarPart& GetPart(int index) const { return m_parts[index]; }
  const char* GetZoomText() const { return m_zoomText; }
  LStatusBarPainter& GetPainter() { return m_painter; }
  LWindow* GetWindow() const;
  void LayoutZoomControls();

 private:
  friend class LStatusBarPainter;
  void UpdateZoomText(int value, bool automatic);
  void SendZoomCommand();
  bool IsZoomSliderDisabled() const;
  LViewRef Control(int id) const;

  LStatusBarPainter m_painter;
  LWindowHandle m_handle = nullptr;
  LStatusBarPart m_parts[kLStatusBarMaxParts];
  int m_partCount = 1;
  int m_zoomPart = -1;
  int m_zoomMinimum = -1;
  int m_zoomMaximum = -1;
  int m_zoomX = 0;
  bool m_toolTipShown = false;
  bool m_shown = true;
  char m_zoomText[260] = {};
  int m_currentZoomItem = -1;
  int m_zoomCommand = -1;
  bool m_separatorAdded = false;
};

// The status bar of a window's content view (null when it has none).
LStatusBar* LGetStatusBarOfHandle(LViewRef handle);
