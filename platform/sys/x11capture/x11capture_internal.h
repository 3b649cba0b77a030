// Internal to platform/sys/x11capture: the connection record.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/sys/x11/x11_connection.h"
#include "platform/sys/x11capture/x11capture.h"

struct LX11CaptureShmRing;

// What the connection keeps of a window a source captures: its rectangle in
// root pixels, whether it is viewable and its visual's channel masks. The
// connection follows the window's structure events (and those of the root's
// children, its frame among them) and reads the window again only after one
// of them.
struct LX11TrackedWindow {
  bool valid = false;  // false: read the window again before use
  bool gone = false;   // destroyed
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;
  unsigned long redMask = 0, greenMask = 0, blueMask = 0;
  // Counts the window's own structure events (moved, resized, mapped,
  // unmapped, reparented): damage trackers of the window compare it.
  uint64_t changes = 0;
};

struct LX11Capture {
  Display* display = nullptr;
  Window root = 0;
  std::recursive_mutex lock;
  bool hasShm = false;
  bool useShm = true;
  // Pixels the grabs of the root and of windows' rows wrote (made opaque).
  uint64_t grabbedPixels = 0;
  bool hasComposite = false;
  bool hasFixes = false;
  bool hasRandr = false;
  // The shared-memory image, kept while grabs keep their size.
  // The image may be a header of a smaller size over a larger segment
  // (bands of rows grabbed one after another): shmBytes is the segment's.
  XImage* shmImage = nullptr;
  XShmSegmentInfo shmInfo = {};
  size_t shmBytes = 0;
  bool shmAttached = false;
  // Shared-memory pictures handed out by LX11CaptureGrabRootShared.
  LX11CaptureShmRing* ring = nullptr;
  // Windows left redirected for later grabs.
  std::set<Window> redirected;
  // Windows captured frame after frame (LX11CaptureGrabWindow with
  // keepRedirected until LX11CaptureReleaseWindow).
  std::map<Window, LX11TrackedWindow> tracked;
  // Geometry and cursor kept between frames, read again when the server
  // tells of a change (RandR screen, CRTC or output events; XFixes cursor
  // notifications). Events are taken without waiting, before each use.
  int randrEventBase = 0;
  int fixesEventBase = 0;
  bool geometryValid = false;
  int rootWidth = 0, rootHeight = 0;
  std::vector<LX11Monitor> monitors;
  bool cursorValid = false;
  LX11CursorImage cursor;
};

// Reads the events that have arrived, without waiting, and marks what they
// change for reading again. Caller holds the lock.
void LX11CaptureTakeEvents(LX11Capture* capture);
// Invalidates tracked windows touched by a structure event. Caller holds the
// lock.
void LX11CaptureTrackEvent(LX11Capture* capture, const XEvent& event);
// The events the connection selects on the root window (the root's children
// too while windows are tracked). Caller holds the lock.
void LX11CaptureSelectRootInput(LX11Capture* capture);
// The root size and ordered monitors, read again only after a change.
// Caller holds the lock.
bool LX11CaptureRefreshGeometry(LX11Capture* capture);

// Waits until the server has handled every request and answers the number
// of errors recorded meanwhile; clears the record. Caller holds the lock.
int LX11CaptureSyncErrors(LX11Capture* capture);
// Frees the shared-memory image and lets the ring go (pictures still held
// are freed by their release). Caller holds the lock.
void LX11CaptureFreeShm(LX11Capture* capture);
// Reads width x height pixels of a drawable from its row `top` and column
// `left` into the connection's kept shared-memory image (of the default
// visual) and answers it, or null when shared memory is off or the drawable
// does not match that image (another depth); the caller then reads it with
// XGetImage. The image stays the connection's. Caller holds the lock.
XImage* LX11CaptureGetImageShm(LX11Capture* capture, Drawable drawable, int width, int height, int top = 0,
                               int left = 0);
// Converts an XImage of a TrueColor visual into B,G,R,A rows with alpha 255.
void LX11CaptureConvertImage(const XImage* image, int width, int height, uint8_t* dst, size_t stride);
