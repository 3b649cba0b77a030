// LScrollPaintControl: a paint control whose host view is the document of a
// scroll view. Its content paints in the coordinates of the visible area,
// moved by the scroll offsets (the scroll position in device pixels), and is
// measured once at creation to give the scroll view its document size.
#pragma once

#include "gui/paint/paint_control.h"
#include "gui/window/scroll_view.h"

class LScrollPaintControl : public LScrollView, public LPaintControl {
 public:
  // Paints the content into an area of width by height pixels (the visible
  // area less the scroll bars), or with measure set only reports the content
  // size in pixels.
  virtual void PaintContent(LPaintContext& context, int& height, int& width, bool measure) = 0;

  // The scroll position in device pixels; 0 while unbound.
  int GetScrollOffsetX() override;
  int GetScrollOffsetY() override;
  void OnPaint(LPaintContext& context) override { Paint(context); }

  using LPaintControl::Paint;
  void Paint(LPaintContext& context);

 private:
  double ScrollScale() const;
};

// Binds control to the scroll view of id in parent, whose document view must
// be a paint-control host view, and sets the document size to the measured
// content. False (nothing bound) for a view of another kind.
bool LPaintControlCreateInScrollView(LScrollPaintControl* control, LWindow* parent, int id);
