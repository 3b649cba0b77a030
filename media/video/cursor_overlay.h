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
  LCaptureScreen screen;  // invalid: the first screen
  LRectangle screenRect;  // the screen's rectangle, global pixels
  int32_t windowId = -1;  // screen mode: the program's own window; window mode: the captured one
  bool showCursor = false;
  bool showBillboard = false;
  LRectangle billboardRect;  // global pixels; empty means none
  bool highlightClicks = false;
};

// The click highlight's settings, by pointer state: 0 moving, 1 left,
// 2 right, 3 middle button. Opacity 0..255 scales the ring's alpha (255:
// as drawn without settings); smoothness 0..4 sets its soft edge, which is
// (4 - smoothness) / 0.75 pixels wide (3.25, the default: one pixel; 4: a
// hard edge).
struct LScreenHighlightParameters {
  int opacity[4] = {255, 255, 255, 255};
  float smoothness[4] = {3.25f, 3.25f, 3.25f, 3.25f};
};

// The host of screen capture: the program's main window tells the screen
// sources its highlight settings. One host at a time, reached by the
// grabbing threads; clearing it waits for a call in progress.
class LScreenCaptureHost {
 public:
  virtual ~LScreenCaptureHost() = default;
  virtual void GetHighlightParameters(LScreenHighlightParameters& parameters) = 0;
};
void LSetScreenCaptureHost(LScreenCaptureHost* host);
// Clears the host when it is still `host`.
void LClearScreenCaptureHost(LScreenCaptureHost* host);
// The host's settings; false (and the defaults) without a host.
bool LReadScreenHighlightParameters(LScreenHighlightParameters& parameters);

// What the highlight and the cursor are drawn from besides the flags: the
// pointer's place (global pixels) and buttons, and the cursor shape's
// number. Two frames of the same capture whose keys are equal get the same
// overlay.
struct LCursorOverlayKey {
  bool pointer = false;  // the pointer was read
  int x = 0, y = 0;
  uint32_t buttons = 0;
  uint64_t shape = 0;  // the cursor shape's number (0: none read)
  bool operator==(const LCursorOverlayKey& other) const = default;
};
// Reads the pointer and the shape's number now (nothing with the cursor off).
void LReadCursorOverlayKey(const LMacScreenCaptureFlags& flags, LCursorOverlayKey& key);

// Draws billboard, highlight and cursor (each when its flag is on) into an
// image that shows `capture` (global pixels), scaled to the image's size.
// The ring's opacity and soft edge are the host's for the button held
// (left for both buttons). `drawn`, when given, receives the image
// rectangle that the highlight and cursor may have changed (empty when
// neither was drawn; the billboard is not counted). `pointer`, when given,
// is the pointer to draw (read with LReadCursorOverlayKey) instead of
// reading it again.
void LDrawCursorIntoFrame(LImageBuffer& image, const LMacScreenCaptureFlags& flags, const LRectangle& capture,
                          LRectangle* drawn = nullptr, const LCursorOverlayKey* pointer = nullptr);

// The current cursor shape as B,G,R,A (premultiplied alpha) and its hot spot.
bool LReadFramebufferCursor(LImageBuffer& image, int& hotX, int& hotY);
// Makes the cursor source ready once per process (retried after a failure).
bool LOpenFramebufferCursor();

// Drawing steps of the overlay on B,G,R,A images, colours non-premultiplied
// B,G,R with an alpha:
// an antialiased circle outline of the given radius and line width, its
// edges blending over `feather` pixels (0: a hard edge);
void LOverlayStrokeCircle(LImageBuffer& image, float centreX, float centreY, float radius, float lineWidth,
                          const uint8_t bgr[3], uint8_t alpha, float feather = 1.0f);
// a premultiplied B,G,R,A picture drawn source-over at (x, y), clipped;
void LOverlayDrawPremultiplied(LImageBuffer& image, const uint8_t* pixels, int width, int height, int stride, int x,
                               int y);
// Source-over of a premultiplied row onto an opaque row: reference and
// vector forms, chosen at run time.
void LOverlayBlendRow_C(const uint8_t* src, uint8_t* dst, int n);
void LOverlayBlendRow_SSE2(const uint8_t* src, uint8_t* dst, int n);
