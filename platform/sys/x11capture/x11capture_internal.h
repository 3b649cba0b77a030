// Internal to platform/sys/x11capture: the connection record.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <mutex>
#include <set>
#include <vector>

#include "platform/sys/x11/x11_connection.h"
#include "platform/sys/x11capture/x11capture.h"

struct LX11CaptureShmRing;

struct LX11Capture {
  Display* display = nullptr;
  Window root = 0;
  std::recursive_mutex lock;
  bool hasShm = false;
  bool useShm = true;
  bool hasComposite = false;
  bool hasFixes = false;
  bool hasRandr = false;
  // The shared-memory image, kept while grabs keep their size.
  XImage* shmImage = nullptr;
  XShmSegmentInfo shmInfo = {};
  bool shmAttached = false;
  // Shared-memory pictures handed out by LX11CaptureGrabRootShared.
  LX11CaptureShmRing* ring = nullptr;
  // Windows left redirected for later grabs.
  std::set<Window> redirected;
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
// The root size and ordered monitors, read again only after a change.
// Caller holds the lock.
bool LX11CaptureRefreshGeometry(LX11Capture* capture);

// Waits until the server has handled every request and answers the number
// of errors recorded meanwhile; clears the record. Caller holds the lock.
int LX11CaptureSyncErrors(LX11Capture* capture);
// Frees the shared-memory image and lets the ring go (pictures still held
// are freed by their release). Caller holds the lock.
void LX11CaptureFreeShm(LX11Capture* capture);
// Converts an XImage of a TrueColor visual into B,G,R,A rows with alpha 255.
void LX11CaptureConvertImage(const XImage* image, int width, int height, uint8_t* dst, size_t stride);
