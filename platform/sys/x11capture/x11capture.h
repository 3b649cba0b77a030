// Thin layer over Xlib for screen capture: grabs of the root window (XShm
// when the server offers it, else XGetImage), window contents (XComposite
// keeps a covered window's pixels), the cursor image and position (XFixes,
// XQueryPointer), the monitors (XRandR) and the list of top-level windows.
// No X header leaks out of this folder: the connection is opaque and every
// value crosses as a plain number.
//
// Pixels always come out as B,G,R,A bytes with alpha 255. All coordinates
// are root-window pixels. Every call on one connection is serialised by the
// connection's own lock, so one connection may serve several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LX11Capture;

// Opens a connection (null: $DISPLAY) and installs an X error handler that
// records errors instead of ending the process. Null without a display.
LX11Capture* LX11CaptureOpen(const char* displayName);
void LX11CaptureClose(LX11Capture* capture);
// The process's shared connection, opened on first use (and again after a
// failed attempt). Null without a display.
LX11Capture* LX11CaptureShared();

bool LX11CaptureGetRootSize(LX11Capture* capture, int& width, int& height);
bool LX11CaptureHasShm(LX11Capture* capture);
bool LX11CaptureHasComposite(LX11Capture* capture);
// The number of requests sent to the server on this connection so far
// (benchmarks and tests count what a frame costs; a call that sent none
// waited for no reply).
uint64_t LX11CaptureRequestCount(LX11Capture* capture);
// The pixels written by grabs of the root (LX11CaptureGrabRoot and
// LX11CaptureGrabRootShared) and of window rows (LX11CaptureGrabWindowRows)
// on this connection so far (benchmarks and tests count what a frame
// grabs).
uint64_t LX11CaptureGrabbedPixelCount(LX11Capture* capture);
// Turns the shared-memory path off or on (benchmarks and tests).
void LX11CaptureSetUseShm(LX11Capture* capture, bool use);

struct LX11CaptureMonitor {
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};
// The active monitors, the primary first (else the first listed) and the
// others in XRandR's order; the whole root window as one monitor without
// RandR. The root size and the monitors are kept by the connection and read
// again only after the server reports a change of the screen, a CRTC or an
// output.
bool LX11CaptureGetMonitors(LX11Capture* capture, std::vector<LX11CaptureMonitor>& monitors);
// Monitor `index` of that list without copying the list; false past its end.
bool LX11CaptureGetMonitor(LX11Capture* capture, size_t index, LX11CaptureMonitor& monitor);
// The top-left corner of the first monitor of that list, in root pixels.
bool LX11CaptureGetOrigin(LX11Capture* capture, int& x, int& y);

// Grabs the root-window rectangle into dst (rows of `stride` bytes,
// width x 4 bytes used). Parts outside the root window come out opaque
// black. False on an empty rectangle or an X failure.
bool LX11CaptureGrabRoot(LX11Capture* capture, int x, int y, int width, int height, uint8_t* dst,
                         size_t stride);

// Grabs handed out without a copy: the root-window rectangle lands in one of
// a small ring of shared-memory pictures of the connection, which the caller
// holds until it releases it (the ring then uses it again). Its pixels are
// B,G,R,X: the fourth byte is whatever the server keeps there, not alpha.
// Null when shared memory is not in use, the server's pixels are not 32-bit
// B,G,R,X, the rectangle is not wholly inside the root window, every picture
// of the ring is held, or the grab fails; the caller then grabs with
// LX11CaptureGrabRoot. A held picture stays valid after the connection is
// closed.
struct LX11CaptureShmFrame;
LX11CaptureShmFrame* LX11CaptureGrabRootShared(LX11Capture* capture, int x, int y, int width, int height);
uint8_t* LX11CaptureShmFramePixels(LX11CaptureShmFrame* frame, size_t& stride);
void LX11CaptureReleaseShmFrame(LX11CaptureShmFrame* frame);

// Damage tracking of the root window (X Damage): which rows of the screen
// changed since the last look, so that a source grabs only those. Each
// tracker keeps its own record on the server; several may follow the screen
// at once. Every call goes through the connection's lock.
struct LX11CaptureDamage;
// Starts following the root window's changes; null without the Damage
// extension (the caller then grabs everything every time). The first take
// answers everything drawn since this call.
LX11CaptureDamage* LX11CaptureDamageOpen(LX11Capture* capture);
// The same for a followed window's own picture (redirected and followed by
// LX11CaptureGrabWindow with keepRedirected): the server records every
// drawing into the window and its children, covered parts included. Its
// takes answer window rows (0 its top; pass the rectangle 0, 0, width,
// height), and false (everything changed) for the first take and after the
// window was moved, resized, mapped, unmapped, reparented or destroyed. Null
// when the window is not followed that way or without the extension.
LX11CaptureDamage* LX11CaptureDamageOpenWindow(LX11Capture* capture, uint32_t window);
// Ends the tracker (null does nothing). Call before closing its connection.
void LX11CaptureDamageClose(LX11CaptureDamage* damage);
// A band of rows, [top, bottom) in root pixels. A take also tells the
// columns [left, right) its changes meet in the band (root pixels, cut to
// the rectangle); a grab of window rows takes those columns when right >
// left, else whole rows.
struct LX11CaptureRowSpan {
  int top = 0, bottom = 0;
  int left = 0, right = 0;
};
// Moves the changes reported since the last take into spans: the rows of
// the changes that meet the rectangle (root pixels), cut to its rows and
// merged where they touch or overlap, in order from the top, each with the
// columns of its changes (the union of those merged into it). One round
// trip. Take before grabbing: what is drawn after the take is answered by
// the next one. spans never grows past the capacity it has (changes beyond
// it widen a span instead), so a caller that reserves room once allocates
// nothing per frame. False when the server cannot answer (the caller treats
// everything as changed).
bool LX11CaptureDamageTake(LX11CaptureDamage* damage, int x, int y, int width, int height,
                           std::vector<LX11CaptureRowSpan>& spans);

// A window's geometry in root pixels; false when the window does not exist
// or is not viewable (unmapped, minimised). For a window being captured
// (see LX11CaptureGrabWindow) the kept geometry is answered without asking
// the server.
bool LX11CaptureGetWindowRect(LX11Capture* capture, uint32_t window, int& x, int& y, int& width,
                              int& height);
// Grabs the whole window into pixels (width x height x 4, tight rows; the
// vector's storage is used again when it is large enough).
// With keepRedirected (and XComposite) the window is redirected off screen
// on its first grab, its pixmap seeded with what it shows then, and it stays
// so until LX11CaptureReleaseWindow: later grabs read its own pixels, covered
// parts included. Otherwise the grab reads what the window shows on screen.
// With keepRedirected the connection also keeps the window's geometry and
// attributes from the first grab on, follows its structure events (moves,
// size changes, unmapping, destruction) and reads it again only after one;
// LX11CaptureReleaseWindow ends that.
bool LX11CaptureGrabWindow(LX11Capture* capture, uint32_t window, bool keepRedirected,
                           std::vector<uint8_t>& pixels, int& width, int& height);
void LX11CaptureReleaseWindow(LX11Capture* capture, uint32_t window);
// Grabs rows of a window redirected by LX11CaptureGrabWindow (keepRedirected)
// into dst, a picture of width x height (rows of `stride` bytes): each
// span's rows (its columns when it names them) get the bytes a whole grab
// gives them; nothing else of dst is written. False when the window
// is not redirected by this connection, not viewable, not of that size now,
// or a grab fails.
bool LX11CaptureGrabWindowRows(LX11Capture* capture, uint32_t window, int width, int height,
                               const LX11CaptureRowSpan* spans, int count, uint8_t* dst, size_t stride);

// Pointer position in root pixels and the mouse buttons held: bit 0 the
// primary (button 1), bit 1 the secondary (button 3), bit 2 the middle
// (button 2).
bool LX11CaptureQueryPointer(LX11Capture* capture, int& x, int& y, uint32_t& buttons);

// The current cursor shape as premultiplied B,G,R,A pixels (tight rows), its
// hot spot and the pointer position (XFixes). False without XFixes.
struct LX11CursorImage {
  int x = 0, y = 0;  // pointer position, root pixels
  int hotX = 0, hotY = 0;
  int width = 0, height = 0;
  uint64_t serial = 0;  // changes with the shape; 0 before the first read
  std::vector<uint8_t> pixels;
};
bool LX11CaptureGetCursorImage(LX11Capture* capture, LX11CursorImage& cursor);
// The cursor shape alone, kept by the connection and read from the server
// again only after it reports a change of cursor. When cursor.serial already
// names the current shape, its pixels are left as they are (nothing is
// copied); x and y are not filled.
bool LX11CaptureGetCursorShape(LX11Capture* capture, LX11CursorImage& cursor);

// Window classes, in the order of the system's levels.
enum LX11WindowKind : int {
  kLX11WindowNormal = 0,
  kLX11WindowFloating = 1,  // kept above others
  kLX11WindowModal = 2,     // dialogs
  kLX11WindowUtility = 3,
  kLX11WindowTornOff = 4,   // torn-off menus
  kLX11WindowPopUp = 5,     // pop-up and drop-down menus, override-redirect windows
  kLX11WindowHelp = 6,      // tooltips, notifications
  kLX11WindowDock = 7,      // panels and docks
  kLX11WindowOther = 8,
};

struct LX11WindowInfo {
  uint32_t id = 0;         // the client window (the one the application made)
  int x = 0, y = 0, width = 0, height = 0;  // client area in root pixels
  int kind = kLX11WindowNormal;
  uint32_t pid = 0;        // _NET_WM_PID, 0 when unknown
  char owner[260] = {};    // the application: WM_CLASS class, else instance
  char title[260] = {};    // _NET_WM_NAME, else WM_NAME (UTF-8)
};

// The viewable top-level windows, front to back, desktop windows left out.
bool LX11CaptureListWindows(LX11Capture* capture, std::vector<LX11WindowInfo>& windows);

// Row routine: copies n 32-bit pixels and sets their alpha byte to 255.
// The reference and the vector form must give the same bytes.
void LX11CaptureOpaqueRow_C(const uint8_t* src, uint8_t* dst, size_t n);
void LX11CaptureOpaqueRow_SSE2(const uint8_t* src, uint8_t* dst, size_t n);
// Needs AVX2 (LCPUHasFeature(kLCPUFeatureAVX2)).
void LX11CaptureOpaqueRow_AVX2(const uint8_t* src, uint8_t* dst, size_t n);
// The routine the grabs use, chosen at run time (the widest the processor
// and MOVRA_CPU_FEATURES allow).
void LX11CaptureOpaqueRow(const uint8_t* src, uint8_t* dst, size_t n);
