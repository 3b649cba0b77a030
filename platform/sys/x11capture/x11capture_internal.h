// Internal to platform/sys/x11capture: the connection record.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <mutex>
#include <set>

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
  // Windows left redirected for later grabs.
  std::set<Window> redirected;
  // Errors the handler recorded since the last LX11CaptureSyncErrors.
  int errorCount = 0;
  unsigned char lastError = 0;
};

// Waits until the server has handled every request and answers the number
// of errors recorded meanwhile; clears the record. Caller holds the lock.
int LX11CaptureSyncErrors(LX11Capture* capture);
// Frees the shared-memory image. Caller holds the lock.
void LX11CaptureFreeShm(LX11Capture* capture);
// Converts an XImage of a TrueColor visual into B,G,R,A rows with alpha 255.
void LX11CaptureConvertImage(const XImage* image, int width, int height, uint8_t* dst, size_t stride);
