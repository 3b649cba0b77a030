// Screen geometry of captures: the screens in one global pixel space (origin
// at the top left of the first screen, which is the primary monitor), the
// bounds and picture of one window by its number, the pointer, and the text
// form by which a chosen window is stored and found again.
//
// X has no backing scale: points are pixels, every scale here is 1.0.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/rectangle.h"

class LImageBuffer;
class LImageBufferPool;
class LImageFormat;

// One screen of the system's list. Number 0 stands for "no screen".
struct LCaptureScreen {
  int number = 0;     // 1-based position in the screen list
  LRectangle rect;    // global pixels
  double scale = 1.0; // backing scale
  bool IsValid() const { return number > 0; }
};

// The screens, the primary first; empty without a display.
std::vector<LCaptureScreen> LGetCaptureScreens();
// Screen n (1-based; 0 or less means the first); invalid when the list has
// no such entry.
LCaptureScreen LGetCaptureScreen(int n);
// The screen's rectangle; all zero for no screen or when none are listed.
LRectangle LGetScreenRectInPixels(const LCaptureScreen& screen);
// Pixel format 0 with the width and height of display n (core/os/display.h
// numbering: 0 the whole desktop).
void LGetDisplayDimensions(LImageFormat& format, int n);

// Root-window pixels of the global origin.
bool LGetCaptureGlobalOrigin(int& x, int& y);

// The window's rectangle and the first screen that it meets (the first
// screen when it meets none). False, with both cleared, when there are no
// screens or the window is unknown or not on screen (unmapped, minimised).
bool LGetWindowBoundsInPixels(LRectangle& bounds, LCaptureScreen& screen, int32_t window);
// The window's picture alone (no frame, no shadow) as B,G,R,A at its own
// size. With keepRedirected its contents stay available off screen, covered
// parts included, until LReleaseCapturedWindow.
bool LCaptureWindowImage(LImageBuffer& image, int32_t window, bool keepRedirected = false);
// The same frame after frame without allocating: the grab lands in `pixels`
// (kept by the caller, its storage used again) and the picture comes from
// `pool`.
bool LCaptureWindowImage(LImageBuffer& image, int32_t window, bool keepRedirected, std::vector<uint8_t>& pixels,
                         LImageBufferPool& pool);
void LReleaseCapturedWindow(int32_t window);

// The pointer in global pixels, and the buttons held: 1 primary only,
// 2 secondary only, 3 both, bit 2 (4) the middle button.
bool LCaptureGetCursorPos(int& x, int& y);
bool LCaptureGetPointer(int& x, int& y, uint32_t& buttons);

// A window as stored: its number, its application's name and its title.
struct LWindowIdentity {
  int32_t number = 0;
  char ownerName[260] = {};
  char windowName[260] = {};
};

// "kCGWindowNumber=%d,kCGWindowOwnerName=%s,kCGWindowName=%s", cut to fit
// 260 bytes.
void LFormatWindowIdentity(const LWindowIdentity& identity, char out[260]);
// False when no number follows the first key.
bool LParseWindowIdentity(LWindowIdentity& identity, const char* text);
