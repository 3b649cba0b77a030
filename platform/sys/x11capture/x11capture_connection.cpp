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

std::mutex gErrorMutex;
std::vector<LX11Capture*> gConnections;
XErrorHandler gPreviousHandler = nullptr;
bool gHandlerInstalled = false;
thread_local bool tInHandler = false;

int LX11CaptureErrorHandler(Display* display, XErrorEvent* error) {
  if (tInHandler) {
    return 0;  // a handler we chained to chained back to us
  }
  XErrorHandler previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(gErrorMutex);
    for (LX11Capture* capture : gConnections) {
      if (capture->display == display) {
        ++capture->errorCount;
        capture->lastError = error->error_code;
        return 0;
      }
    }
    previous = gPreviousHandler;
  }
  // Another connection of the process: its own handler decides (never
  // Xlib's default, which ends the process).
  if (previous && previous != LX11CaptureErrorHandler) {
    tInHandler = true;
    const int result = previous(display, error);
    tInHandler = false;
    return result;
  }
  return 0;
}

void LX11CaptureInstallErrorHandler() {
  XErrorHandler current = XSetErrorHandler(LX11CaptureErrorHandler);
  if (!gHandlerInstalled || current != LX11CaptureErrorHandler) {
    if (current != LX11CaptureErrorHandler) gPreviousHandler = current;
  }
  gHandlerInstalled = true;
}

std::mutex gSharedMutex;
LX11Capture* gShared = nullptr;
std::string gSharedName;

}  // namespace

int LX11CaptureSyncErrors(LX11Capture* capture) {
  XSync(capture->display, False);
  std::lock_guard<std::mutex> lock(gErrorMutex);
  const int count = capture->errorCount;
  capture->errorCount = 0;
  return count;
}

LX11Capture* LX11CaptureOpen(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (!display) {
    return nullptr;
  }
  LX11Capture* capture = new LX11Capture;
  capture->display = display;
  capture->root = DefaultRootWindow(display);
  {
    std::lock_guard<std::mutex> lock(gErrorMutex);
    LX11CaptureInstallErrorHandler();
    gConnections.push_back(capture);
  }
  int major = 0, minor = 0, event = 0, error = 0;
  Bool pixmaps = False;
  capture->hasShm = XShmQueryVersion(display, &major, &minor, &pixmaps) == True;
  if (XCompositeQueryExtension(display, &event, &error)) {
    major = 0, minor = 4;
    XCompositeQueryVersion(display, &major, &minor);
    capture->hasComposite = major > 0 || minor >= 2;  // window pixmaps need 0.2
  }
  if (XFixesQueryExtension(display, &event, &error)) {
    major = 5, minor = 0;
    XFixesQueryVersion(display, &major, &minor);
    capture->hasFixes = major >= 1;
  }
  if (XRRQueryExtension(display, &event, &error)) {
    major = 1, minor = 5;
    XRRQueryVersion(display, &major, &minor);
    capture->hasRandr = major > 1 || (major == 1 && minor >= 5);
  }
  return capture;
}

void LX11CaptureClose(LX11Capture* capture) {
  if (!capture) {
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(capture->lock);
    for (Window window : capture->redirected) {
      XCompositeUnredirectWindow(capture->display, window, CompositeRedirectAutomatic);
    }
    capture->redirected.clear();
    LX11CaptureFreeShm(capture);
    LX11CaptureSyncErrors(capture);
    XCloseDisplay(capture->display);
  }
  {
    std::lock_guard<std::mutex> lock(gErrorMutex);
    gConnections.erase(std::remove(gConnections.begin(), gConnections.end(), capture), gConnections.end());
  }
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
    retired.push_back(gShared);
    gShared = nullptr;
  }
  if (!gShared) {
    gShared = LX11CaptureOpen(nullptr);
    gSharedName = current;
  }
  return gShared;
}

bool LX11CaptureGetRootSize(LX11Capture* capture, int& width, int& height) {
  width = height = 0;
  if (!capture) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(capture->display, capture->root, &attributes)) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

bool LX11CaptureHasShm(LX11Capture* capture) { return capture && capture->hasShm; }
bool LX11CaptureHasComposite(LX11Capture* capture) { return capture && capture->hasComposite; }

void LX11CaptureSetUseShm(LX11Capture* capture, bool use) {
  if (!capture) return;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  capture->useShm = use;
}

bool LX11CaptureGetMonitors(LX11Capture* capture, std::vector<LX11CaptureMonitor>& monitors) {
  monitors.clear();
  if (!capture) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  if (capture->hasRandr) {
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(capture->display, capture->root, True, &count);
    for (int i = 0; list && i < count; ++i) {
      LX11CaptureMonitor monitor;
      monitor.x = list[i].x;
      monitor.y = list[i].y;
      monitor.width = list[i].width;
      monitor.height = list[i].height;
      monitor.primary = list[i].primary != 0;
      monitors.push_back(monitor);
    }
    if (list) XRRFreeMonitors(list);
  }
  if (monitors.empty()) {
    LX11CaptureMonitor whole;
    if (!LX11CaptureGetRootSize(capture, whole.width, whole.height)) return false;
    whole.primary = true;
    monitors.push_back(whole);
  }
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
  if (!XQueryPointer(capture->display, capture->root, &rootReturn, &child, &x, &y, &winX, &winY, &mask)) {
    return false;
  }
  if (mask & Button1Mask) buttons |= 1u;
  if (mask & Button3Mask) buttons |= 2u;
  if (mask & Button2Mask) buttons |= 4u;
  return true;
}
