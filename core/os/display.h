// Displays: numbered with the primary display first (1) and the whole
// desktop as 0, rectangles in pixels with the origin at the top left of the
// primary display, and names. The monitors come from XRandR; the geometry
// works on any monitor list, so it can be given one. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/rectangle.h"

struct LDisplayMonitor {
  LRectangle frame;   // in X root-window pixels
  bool primary = false;
  char name[260] = {};
};

// Puts the primary monitor first (the first of the list when none is marked)
// and keeps the others in their order.
void LDisplayOrderMonitors(std::vector<LDisplayMonitor>& monitors);
// True when monitor i shows the same area as a monitor before it.
bool LDisplayIsMirror(const std::vector<LDisplayMonitor>& ordered, size_t i);
// The rectangle of display n of an ordered list; all zero when n is negative
// or above the count, or the list is empty. n = 0 is the union of the
// primary and every display that is not a mirror.
LRectangle LDisplayComputeRect(const std::vector<LDisplayMonitor>& ordered, int n);
// The display showing most of the rectangle (1-based); 1 when none does,
// 0 without displays.
int LDisplayComputeNumber(const std::vector<LDisplayMonitor>& ordered, const LRectangle& area);

// The monitor name of an EDID block (its display-name descriptor); false
// when it has none. 260 bytes.
bool LDisplayGetEdidName(const uint8_t* edid, size_t size, char* out);
// A display's name: "Built-in Display" for a laptop panel, else the EDID
// name, else the connector's name.
void LDisplayMakeName(const char* connector, const uint8_t* edid, size_t size, char* out);

// The current monitors, ordered; empty without a display. A source set with
// LDisplaySetMonitorSource answers instead of the X server (null: back to it).
std::vector<LDisplayMonitor> LDisplayGetMonitors();
void LDisplaySetMonitorSource(std::function<std::vector<LDisplayMonitor>()> source);

int LGetDisplayCount();
void LGetDisplayRect(int n, LRectangle& out);
void LGetDisplaySize(int n, int& width, int& height);
// Empty when n is not between 1 and the count. 260 bytes.
void LGetDisplayName(int n, char* out);
// The number of the display that shows most of a window's frame (given in
// display pixels); 1 when none does, 0 without displays.
int LGetDisplayNumberForRect(const LRectangle& frame);
