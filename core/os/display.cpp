// Display numbering and rectangles.
#include "core/os/display.h"

#include <algorithm>
#include <cstring>

#include "core/os/display_connection.h"
#include "core/text/utf.h"
#include "platform/sys/x11/x11.h"

namespace {

// While this is empty, LDisplayGetMonitors reads the X server. A list it returns need not be
// ordered, since ordering is applied afterwards.
std::function<std::vector<LDisplayMonitor>()> gMonitorSource;

LRectangle LDisplayUnion(const LRectangle& a, const LRectangle& b) {
  return LRectangle(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
}

// A frame relative to the primary display's top-left corner.
LRectangle LDisplayRelative(const std::vector<LDisplayMonitor>& ordered, size_t i) {
  // Works on a copy, so ordered[0] keeps its root-window position for later calls. With the
  // primary at 1920,0, a monitor at 0,200 comes out at -1920,200. The list must not be empty.
  LRectangle frame = ordered[i].frame;
  frame.Offset(-ordered[0].frame.left, -ordered[0].frame.top);
  return frame;
}

// Returns the monitors in the server's order; without a connection the list is empty, which the
// callers treat as no displays.
std::vector<LDisplayMonitor> LDisplayReadX() {
  std::vector<LDisplayMonitor> monitors;
  LX11Connection* connection = LDisplayGetXConnection();
  if (!connection) {
    return monitors;
  }
  std::vector<LX11Monitor> list;
  LX11GetMonitors(connection, list);
  for (const LX11Monitor& x : list) {
    LDisplayMonitor monitor;
    monitor.frame = LRectangle(x.x, x.y, x.x + x.width, x.y + x.height);
    monitor.primary = x.primary;
    LDisplayMakeName(x.connector, x.edid.data(), x.edid.size(), monitor.name);
    monitors.push_back(monitor);
  }
  return monitors;
}

}  // namespace

void LDisplayOrderMonitors(std::vector<LDisplayMonitor>& monitors) {
  auto primary = std::find_if(monitors.begin(), monitors.end(),
                              [](const LDisplayMonitor& m) { return m.primary; });
  if (primary != monitors.end()) {
    // Rotating rather than swapping keeps the others in order: A, B, P, C becomes P, A, B, C.
    std::rotate(monitors.begin(), primary, primary + 1);
  }
}

bool LDisplayIsMirror(const std::vector<LDisplayMonitor>& ordered, size_t i) {
  for (size_t j = 0; j < i && i < ordered.size(); ++j) {
    // Only an identical frame counts; a smaller monitor at the same origin is no mirror. Looking
    // only at earlier entries leaves the first of several equal frames in the union.
    if (ordered[j].frame == ordered[i].frame) {
      return true;
    }
  }
  return false;
}

LRectangle LDisplayComputeRect(const std::vector<LDisplayMonitor>& ordered, int n) {
  if (n < 0 || ordered.empty() || n > static_cast<int>(ordered.size())) {
    return LRectangle();
  }
  // Display n sits at index n - 1. The whole desktop of a single display is that display, so 0
  // also takes index 0.
  if (n > 0 || ordered.size() == 1) {
    return LDisplayRelative(ordered, n > 0 ? n - 1 : 0);
  }
  LRectangle all = LDisplayRelative(ordered, 0);
  for (size_t i = 1; i < ordered.size(); ++i) {
    if (!LDisplayIsMirror(ordered, i)) {
      all = LDisplayUnion(all, LDisplayRelative(ordered, i));
    }
  }
  return all;
}

int LDisplayComputeNumber(const std::vector<LDisplayMonitor>& ordered, const LRectangle& area) {
  if (ordered.empty()) {
    return 0;
  }
  int best = 1;
  // Starting at zero with a strict comparison gives ties, such as mirrors, to the lower number,
  // and leaves 1 when nothing overlaps.
  int64_t bestArea = 0;
  for (size_t i = 0; i < ordered.size(); ++i) {
    LRectangle common = LDisplayRelative(ordered, i);
    if (common.Intersect(area)) {
      // Widened before multiplying, so that a large overlap does not overflow int.
      const int64_t size = int64_t(common.GetWidth()) * common.GetHeight();
      if (size > bestArea) {
        bestArea = size;
        best = static_cast<int>(i) + 1;
      }
    }
  }
  return best;
}

void LDisplayMakeName(const char* connector, const uint8_t* edid, size_t size, char* out) {
  out[0] = 0;
  // Laptop panels, whatever their EDID says, are the built-in display.
  static const char* const kInternal[] = {"eDP", "LVDS", "DSI"};
  for (const char* prefix : kInternal) {
    if (connector && strncmp(connector, prefix, strlen(prefix)) == 0) {
      strcpy(out, "Built-in Display");
      return;
    }
  }
  // A false result may leave an empty name in out; the connector's name below then replaces it.
  if (LDisplayGetEdidName(edid, size, out)) {
    return;
  }
  utf8strlcpy(out, connector ? connector : "", 260);
}

std::vector<LDisplayMonitor> LDisplayGetMonitors() {
  // Nothing is cached: each call reads the monitors anew, so a display's number can change between
  // two calls.
  std::vector<LDisplayMonitor> monitors = gMonitorSource ? gMonitorSource() : LDisplayReadX();
  LDisplayOrderMonitors(monitors);
  return monitors;
}

void LDisplaySetMonitorSource(std::function<std::vector<LDisplayMonitor>()> source) {
  gMonitorSource = std::move(source);
}

int LGetDisplayCount() { return static_cast<int>(LDisplayGetMonitors().size()); }

void LGetDisplayRect(int n, LRectangle& out) { out = LDisplayComputeRect(LDisplayGetMonitors(), n); }

void LGetDisplaySize(int n, int& width, int& height) {
  const LRectangle rect = LDisplayComputeRect(LDisplayGetMonitors(), n);
  width = rect.GetWidth();
  height = rect.GetHeight();
}

void LGetDisplayName(int n, char* out) {
  out[0] = 0;
  // One list serves both the range check and the access, so the index stays valid even if a
  // monitor goes away meanwhile.
  const std::vector<LDisplayMonitor> monitors = LDisplayGetMonitors();
  if (n >= 1 && n <= static_cast<int>(monitors.size())) {
    utf8strlcpy(out, monitors[n - 1].name, 260);
  }
}

int LGetDisplayNumberForRect(const LRectangle& frame) {
  return LDisplayComputeNumber(LDisplayGetMonitors(), frame);
}
