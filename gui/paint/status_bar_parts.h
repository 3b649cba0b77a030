// The parts of the status bar (text, tooltip, icon, width, command, zoom
// buttons), their widths from right edges, the part under a point, the zoom
// steps and the drawing of the bar. The status bar control (status_bar.h)
// keeps them and binds them to its window.
#pragma once

#include <memory>

#include "gui/paint/gui_image.h"
#include "gui/paint/paint_context.h"

enum { kLStatusBarMaxParts = 8 };

class LStatusBarZoomButton {
 public:
  // Images of resource ids (any type folder); a hover or pressed id of 0
  // means the normal one. The disabled image is a greyed copy of the normal.
  LStatusBarZoomButton(int normalId, int hoverId, int pressedId);
  void Draw(LPaintContext& context) const;
  bool Contains(int px, int py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }

  LGuiCocoaImage normal, hover, pressed, disabled;
  int x = 0, y = 0, width = 0, height = 0;
  bool hidden = false;
  bool enabled = true;
  bool hovered = false;
  bool down = false;
  char tooltip[260] = {};
};

struct LStatusBarPart {
  char text[260] = {};
  char tooltip[260] = {};
  unsigned width = 2000;
  std::unique_ptr<LStatusBarZoomButton> zoomOut;
  std::unique_ptr<LStatusBarZoomButton> zoomIn;
  LGuiImage icon;
  int command = -1;
};

// Widths of count parts (at most 8) on a bar of barWidth pixels: an edge of -1
// takes what is left, any other edge its distance from the sum so far (never
// below 0). Returns the count used.
int LStatusBarComputeWidths(int count, const int* rightEdges, int barWidth, unsigned* widths);
// Index of the part whose cumulative right edge first exceeds x; -1 for none.
int LStatusBarPartAt(const LStatusBarPart* parts, int count, int x);
int LStatusBarZoomInValue(int zoom);
int LStatusBarZoomOutValue(int zoom);

struct LStatusBarPaintMetrics {
  int charWidth = 8;
  int charHeight = 17;
  double backingScale = 1;
  bool darkTheme = true;
  bool active = true;
};

// Background, top line and the parts that meet the context's paint rectangle.
void LStatusBarPaint(LPaintContext& context, const LStatusBarPart* parts, int count, int height,
                     const LStatusBarPaintMetrics& metrics, const LGuiFont& font);
