// Connections of the capture layer, the error handler that does not end the
// process, monitors and the pointer.
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/x11capture/x11capture.h"
#include "platform/sys/x11capture/x11capture_internal.h"

namespace {

// Guards gShared, gSharedName and the retired list in LX11CaptureShared. It protects the choice of
// the current connection; use of a connection is guarded by that connection's own lock.
std::mutex gSharedMutex;
LX11Capture* gShared = nullptr;
std::string gSharedName;

}  // namespace

int LX11CaptureSyncErrors(LX11Capture* capture) { return LX11SyncDisplayErrors(capture->display, nullptr); }

// Drains the event queue and only marks kept state as stale; the reading again happens later, in
// LX11CaptureRefreshGeometry for the geometry. A burst of ten screen events thus costs one new
// read.
void LX11CaptureTakeEvents(LX11Capture* capture) {
  Display* display = capture->display;
  // Whatever the descriptor holds is read; nothing waits for the server.
  while (XEventsQueued(display, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    // A monitor added or removed by hand reaches clients as a configure
    // notification of the root window.
    if ((event.type == ConfigureNotify && event.xconfigure.window == capture->root) ||
        (capture->hasRandr && event.type >= capture->randrEventBase &&
         event.type <= capture->randrEventBase + RRNotify)) {
      // Xlib keeps its own copy of the screen size, which RandR clients must bring up to date by
      // passing such events on. The range test above accepts two types: with an event base of 89,
      // 89 (screen change) and 90 (RRNotify, which carries CRTC and output changes).
      XRRUpdateConfiguration(&event);
      capture->geometryValid = false;
    } else if (capture->hasFixes && event.type == capture->fixesEventBase + XFixesCursorNotify) {
      capture->cursorValid = false;
    } else {
      // Configure notifications of the root's children also end here, since the first test accepts
      // only those of the root itself.
      LX11CaptureTrackEvent(capture, event);
    }
  }
}

// XSelectInput replaces this client's whole mask on the window, so both parts are named on each
// call. It has to run again whenever tracked becomes empty or stops being empty.
void LX11CaptureSelectRootInput(LX11Capture* capture) {
  // Moves of a window's frame reach us as configure notifications of the
  // root's children; they are asked for only while a window is followed.
  XSelectInput(capture->display, capture->root,
               StructureNotifyMask | (capture->tracked.empty() ? 0 : SubstructureNotifyMask));
}

bool LX11CaptureRefreshGeometry(LX11Capture* capture) {
  // Events come first, so that a change already reported clears geometryValid before it is tested.
  // When the flag survives, the kept values are used without a round trip.
  LX11CaptureTakeEvents(capture);
  if (capture->geometryValid) return true;
  XWindowAttributes attributes;
  // On failure geometryValid stays false, so the next call tries again.
  if (!XGetWindowAttributes(capture->display, capture->root, &attributes)) return false;
  capture->rootWidth = attributes.width;
  capture->rootHeight = attributes.height;
  LX11ReadMonitors(capture->display, capture->root, false, capture->monitors);
  // Without RandR events nothing would tell of a change: read every time.
  capture->geometryValid = capture->hasRandr;
  return true;
}

LX11Capture* LX11CaptureOpen(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (!display) {
    return nullptr;
  }
  LX11Capture* capture = new LX11Capture;
  capture->display = display;
  capture->root = DefaultRootWindow(display);
  LX11RegisterDisplay(display);
  int major = 0, minor = 0, event = 0, error = 0;
  Bool pixmaps = False;
  // This tells only that the server has the extension; attaching a segment can still fail, as on a
  // remote display.
  capture->hasShm = XShmQueryVersion(display, &major, &minor, &pixmaps) == True;
  if (XCompositeQueryExtension(display, &event, &error)) {
    major = 0, minor = 4;
    XCompositeQueryVersion(display, &major, &minor);
    // Version 0.4 or 1.0 passes, 0.1 does not.
    capture->hasComposite = major > 0 || minor >= 2;  // window pixmaps need 0.2
  }
  if (XFixesQueryExtension(display, &event, &error)) {
    major = 5, minor = 0;
    XFixesQueryVersion(display, &major, &minor);
    capture->hasFixes = major >= 1;  // cursor images and notifications are in 1.0
    capture->fixesEventBase = event;
    if (capture->hasFixes) XFixesSelectCursorInput(display, capture->root, XFixesDisplayCursorNotifyMask);
  }
  capture->hasRandr = LX11HasMonitorList(display, &capture->randrEventBase);
  LX11CaptureSelectRootInput(capture);
  if (capture->hasRandr) {
    XRRSelectInput(display, capture->root,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
  // Waits for the requests above to be processed. The result is dropped, so a refused event
  // selection does not make opening fail.
  LX11CaptureSyncErrors(capture);
  return capture;
}

// No other thread may still use the connection. One obtained from LX11CaptureShared must not be
// closed here, because gShared would keep pointing at it.
void LX11CaptureClose(LX11Capture* capture) {
  if (!capture) {
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(capture->lock);
    // The mode given to XCompositeUnredirectWindow must match the one used to redirect. A window
    // may be gone by now, so errors are collected below while the display is still registered.
    for (Window window : capture->redirected) {
      XCompositeUnredirectWindow(capture->display, window, CompositeRedirectAutomatic);
    }
    capture->redirected.clear();
    LX11CaptureFreeShm(capture);
    LX11CaptureSyncErrors(capture);
    LX11UnregisterDisplay(capture->display);
    XCloseDisplay(capture->display);
  }
  // Deleted outside the block because the lock is a member of capture and must be released before
  // it is destroyed.
  delete capture;
}

LX11Capture* LX11CaptureShared() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  const char* name = getenv("DISPLAY");
  const std::string current = name ? name : "";
  if (gShared && current != gSharedName) {
    // $DISPLAY changed (tests start servers): the old connection is kept
    // open, since other threads may still hold it, and a new one is made.
    static std::vector<LX11Capture*> retired;
    // Retired connections are not looked up again: going from :0 to :1 and back to :0 opens a
    // third connection.
    retired.push_back(gShared);
    gShared = nullptr;
  }
  if (!gShared) {
    gShared = LX11CaptureOpen(nullptr);
    // Recorded even when opening failed; gShared is then null, so the next call tries again
    // anyway.
    gSharedName = current;
  }
  return gShared;
}

bool LX11CaptureGetRootSize(LX11Capture* capture, int& width, int& height) {
  width = height = 0;
  if (!capture) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  if (!LX11CaptureRefreshGeometry(capture)) return false;
  width = capture->rootWidth;
  height = capture->rootHeight;
  return true;
}

// Answers what the server offers; LX11CaptureSetUseShm does not change it.
bool LX11CaptureHasShm(LX11Capture* capture) { return capture && capture->hasShm; }
bool LX11CaptureHasComposite(LX11Capture* capture) { return capture && capture->hasComposite; }

uint64_t LX11CaptureRequestCount(LX11Capture* capture) {
  if (!capture) return 0;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  // XNextRequest gives the serial number of the next request, and numbering starts at 1: a next
  // serial of 58 means 57 were sent, those of opening the display included.
  return uint64_t(XNextRequest(capture->display)) - 1;
}

uint64_t LX11CaptureGrabbedPixelCount(LX11Capture* capture) {
  if (!capture) return 0;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  return capture->grabbedPixels;
}

void LX11CaptureSetUseShm(LX11Capture* capture, bool use) {
  if (!capture) return;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  capture->useShm = use;
}

bool LX11CaptureGetMonitors(LX11Capture* capture, std::vector<LX11CaptureMonitor>& monitors) {
  monitors.clear();
  if (!capture) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  if (!LX11CaptureRefreshGeometry(capture)) return false;
  for (const LX11Monitor& m : capture->monitors) {
    monitors.push_back(LX11CaptureMonitor{m.x, m.y, m.width, m.height, m.primary});
  }
  return !monitors.empty();
}

bool LX11CaptureGetMonitor(LX11Capture* capture, size_t index, LX11CaptureMonitor& monitor) {
  monitor = LX11CaptureMonitor();
  if (!capture) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  // The refresh must run before the index test, since it can change the length of the list.
  if (!LX11CaptureRefreshGeometry(capture) || index >= capture->monitors.size()) return false;
  const LX11Monitor& m = capture->monitors[index];
  monitor = LX11CaptureMonitor{m.x, m.y, m.width, m.height, m.primary};
  return true;
}

bool LX11CaptureGetOrigin(LX11Capture* capture, int& x, int& y) {
  x = y = 0;
  if (!capture) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  if (!LX11CaptureRefreshGeometry(capture) || capture->monitors.empty()) return false;
  x = capture->monitors[0].x;
  y = capture->monitors[0].y;
  return true;
}

bool LX11CaptureQueryPointer(LX11Capture* capture, int& x, int& y, uint32_t& buttons) {
  x = y = 0;
  buttons = 0;
  if (!capture) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  Window rootReturn = 0, child = 0;
  int winX = 0, winY = 0;
  unsigned int mask = 0;
  // False means the pointer is on another screen of the display. x and y may then hold coordinates
  // on that screen, while buttons stays 0.
  if (!XQueryPointer(capture->display, capture->root, &rootReturn, &child, &x, &y, &winX, &winY, &mask)) {
    return false;
  }
  // X numbers the middle button 2 and the secondary 3, so the bits are not in X's order: primary
  // and middle held together give 1 | 4 = 5.
  if (mask & Button1Mask) buttons |= 1u;
  if (mask & Button3Mask) buttons |= 2u;
  if (mask & Button2Mask) buttons |= 4u;
  return true;
}
