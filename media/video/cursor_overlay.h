// What a grab draws over the grabbed pixels: the billboard (the program's
// own preview blacked out, except where other windows lie over it), a ring
// around the cursor while a mouse button is held, and the cursor itself.
#pragma once

#include <cstdint>

#include "core/base/rectangle.h"
#include "media/video/screen_geometry.h"

class LImageBuffer;

// Grab parameters, copied by value. A fresh record has no screen, empty
// rectangles, window id -1 and every flag off.
struct LMacScreenCaptureFlags {
  LCaptureScreen screen;    // invalid: the first screen
  LRectangle screenRect;    // the screen's rectangle, global pixels
  int32_t windowId = -1;    // screen mode: the program's own window; window mode: the captured one
  bool showCursor = false;
  bool showBillboard = false;
  LRectangle billboardRect; // global pixels; empty means none
  bool highlightClicks = false;
};

// Draws billboard, highlight and cursor (each when its flag is on) into an
// image that shows `capture` (global pixels), scaled to the image's size.
void LDrawCursorIntoFrame(LImageBuffer& image, const LMacScreenCaptureFlags& flags, const LRectangle& capture);

// The current cursor shape as B,G,R,A (premultiplied alpha) and its hot spot.
bool LReadFramebufferCursor(LImageBuffer& image, int& hotX, int& hotY);
// Makes the cursor source ready once per process (retried after a failure).
bool LOpenFramebufferCursor();

// Drawing steps of the overlay on B,G,R,A images, colours non-premultiplied
// B,G,R with an alpha:
// an antialiased circle outline of the given radius and line width;
void LOverlayStrokeCircle(LImageBuffer& image, float centreX, float centreY, float radius, float lineWidth,
                          const uint8_t bgr[3], uint8_t alpha);
// a premultiplied B,G,R,A picture drawn source-over at (x, y), clipped;
void LOverlayDrawPremultiplied(LImageBuffer& image, const uint8_t* pixels, int width, int height, int stride, int x,
                               int y);
// Source-over of a premultiplied row onto an opaque row: reference and
// vector forms, chosen at run time.
void LOverlayBlendRow_C(const uint8_t* src, uint8_t* dst, int n);
void LOverlayBlendRow_SSE2(const uint8_t* src, uint8_t* dst, int n);
