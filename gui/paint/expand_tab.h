// The expand/collapse tab: a trapezoid tab with a centred label and two
// chevrons (up while collapsed, down while expanded) standing on a thin
// strip along the control's bottom; a click sends the control's id to its
// window. Each state is rendered once into a bitmap of the control's size;
// a change of hover, texts, position or style drops both bitmaps, so the
// next painting shows it.
#pragma once

#include <QPointF>

#include "gui/paint/paint_control.h"
#include "media/image/image_buffer.h"

class LWindow;

class LExpandTab {
 public:
  virtual ~LExpandTab();
  // The window whose character cell and view the tab draws with.
  virtual LWindow* GetWindow() = 0;

  // The labels are kept as given (not copied); null draws none.
  void SetTexts(const char* expanded, const char* collapsed);
  void SetExpanded(bool on) { expanded = on; }
  bool IsExpanded() const { return expanded; }
  void SetTabPosition(int position);
  void SetPanelStyle(bool on);
  void SetSolidFill(bool on);
  void SetHover(bool on);
  // Renders the current state into image (B,G,R,A, width x height); false
  // without a window.
  bool RenderBitmap(LImageBuffer& image, int width, int height);

  struct Geometry {
    int tabTop = 0, slant = 0, tabFoot = 0, endInset = 0, strip = 0;
    QPointF p1, p2, p3, p4;  // top left, top right, foot right, foot left
  };
  // Position 0 full width, 1 middle, 2 near the left end, other near the right.
  static Geometry ComputeGeometry(int width, int height, float charWidth, float charHeight, bool expanded,
                                  int position);

  const char* collapsedText = nullptr;
  const char* expandedText = nullptr;
  bool expanded = false;
  bool hover = false;
  bool panelStyle = false;
  bool solidFill = false;
  int tabPosition = 3;
  LImageBuffer expandedBitmap;
  LImageBuffer collapsedBitmap;
  int renderCount = 0;  // bitmaps rendered so far

 protected:
  void DropBitmaps();
};

class LExpandTabControl : public LExpandTab, public LPaintControl {
 public:
  LWindow* GetWindow() override { return LPaintControl::GetParent(); }
  bool Create(LWindow* parent, int id) override;
  // The control's clip polygon: the tab and the strip below it.
  virtual void UpdateClipShape();
  virtual void Paint(LPaintContext& context);
  virtual void OnMouseDown();
  virtual void OnMouseUp();
  virtual void OnMouseEntered();
  virtual void OnMouseExited();

  void OnPaint(LPaintContext& context) override { Paint(context); }
  void OnLButtonDown(int, int) override { OnMouseDown(); }
  void OnLButtonUp(int, int) override { OnMouseUp(); }
  void OnMouseEnter() override { OnMouseEntered(); }
  void OnMouseLeave() override { OnMouseExited(); }

 protected:
  int m_id = 0;
};
