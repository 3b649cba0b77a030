// Small painted controls of the main window and its panels (the preview's
// divider and border, the tab-shaped collapse button, the bitmap control)
// and LCoolButtonContainer, through which a window configures its image
// buttons by control id and draws them itself.
#pragma once

#include <QRectF>

#include "gui/paint/gui_image.h"
#include "gui/paint/paint_control.h"

class LPaintControlPreviewDivider : public LPaintControl {
 public:
  void OnPaint(LPaintContext& context) override;
};

class LPaintControlPreviewBorder : public LPaintControl {
 public:
  void OnPaint(LPaintContext& context) override;
};

// Message sent to the parent when the collapse button is released.
enum { kLCollapseButtonMessage = 41 };

class LPaintControlCollapseButton : public LPaintControl {
 public:
  explicit LPaintControlCollapseButton(bool collapsed = true) : collapsed(collapsed) {}
  // A tab 21.5 character widths wide at the top, widening by 1.5 on each side
  // towards the bottom.
  void SetTabShape();
  void OnMouseEnter() override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnPaint(LPaintContext& context) override;

  bool hover = false;
  bool pressed = false;
  bool collapsed;
};

class LBitmapControl : public LPaintControl {
 public:
  void SetImage(const LGuiCocoaImage& image);
  void OnPaint(LPaintContext& context) override;
  int GetScaledWidth() const { return m_scaledWidth; }

  bool drawWithAlpha = false;

 private:
  LGuiJPG m_image;
  LGuiJPG m_scaled;
  int m_scaledWidth = 0;
  int m_scaledHeight = 0;
};

class LCoolButtonEventFilter;

// A window's image buttons (any QAbstractButton tagged with its control id).
class LCoolButtonContainer {
 public:
  LCoolButtonContainer();
  virtual ~LCoolButtonContainer();
  virtual void OnCustomDraw(LPaintContext& context, int id) { (void)context, (void)id; }

  void Attach(LWindow* window) { m_window = window; }
  void Detach() { m_window = nullptr; }
  void SetCheckButtonState(int id, bool down);
  void SetCheckButtonDown(int id) { SetCheckButtonState(id, true); }
  // The button's border shows always and the container draws it.
  void EnableCustomDraw(int id);
  void SetShowBorderOnlyOnHover(int id, bool onHover);
  void SetButtonCommands(int id, int releaseCommand, int pressCommand, bool borderOnHover);
  // Only for drop-down buttons (those with a menu).
  void SetDropDownCommand(int id, int command, bool borderOnHover);
  bool IsButtonDown(int id) const;
  bool CustomDraw(int id, const QRectF& dirty);

 private:
  LWindow* m_window = nullptr;
  LCoolButtonEventFilter* m_filter = nullptr;
};
