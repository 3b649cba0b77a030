// The monitor list from XRandR, with each monitor's EDID.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>

#include "platform/sys/x11/x11.h"
#include "platform/sys/x11/x11_connection.h"

namespace {

std::vector<uint8_t> LX11ReadEdid(Display* display, RROutput output) {
  std::vector<uint8_t> edid;
  const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
  if (edidAtom == None) {
    return edid;
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 4-byte units: 256 allows 1024 bytes, eight EDID blocks of 128. Anything but
  // 8-bit integers leaves the result empty.
  if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
      data && format == 8 && type == XA_INTEGER) {
    edid.assign(data, data + count);
  }
  if (data) {
    XFree(data);
  }
  return edid;
}

}  // namespace

bool LX11HasMonitorList(Display* display, int* eventBase) {
  int events = 0, errorBase = 0, major = 0, minor = 0;
  // Monitor lists came with RandR 1.5: 1.4 answers false, 1.5 and 2.0 true.
  const bool have = XRRQueryExtension(display, &events, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
                    (major > 1 || (major == 1 && minor >= 5));
  if (eventBase) {
    *eventBase = events;
  }
  return have;
}

bool LX11ReadMonitors(Display* display, Window root, bool details, std::vector<LX11Monitor>& monitors) {
  monitors.clear();
  const bool haveRandR = LX11HasMonitorList(display, nullptr);
  if (haveRandR) {
    // The Current call returns the configuration the server already has, without making it probe
    // the outputs, which can be slow.
    XRRScreenResources* resources = details ? XRRGetScreenResourcesCurrent(display, root) : nullptr;
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; list && i < count; ++i) {
      LX11Monitor monitor;
      monitor.x = list[i].x;
      monitor.y = list[i].y;
      monitor.width = list[i].width;
      monitor.height = list[i].height;
      monitor.primary = list[i].primary != 0;
      if (details && list[i].noutput > 0) {
        const RROutput output = list[i].outputs[0];
        if (resources) {
          if (XRROutputInfo* info = XRRGetOutputInfo(display, resources, output)) {
            // At most 63 characters are copied into a zeroed array of 64, so the name stays
            // NUL-terminated.
            strncpy(monitor.connector, info->name, sizeof(monitor.connector) - 1);
            XRRFreeOutputInfo(info);
          }
        }
        monitor.edid = LX11ReadEdid(display, output);
      }
      // Falls back to the monitor's own name when no output name was read.
      if (details && !monitor.connector[0] && list[i].name != None) {
        if (char* name = XGetAtomName(display, list[i].name)) {
          strncpy(monitor.connector, name, sizeof(monitor.connector) - 1);
          XFree(name);
        }
      }
      monitors.push_back(std::move(monitor));
    }
    if (list) {
      XRRFreeMonitors(list);
    }
    if (resources) {
      XRRFreeScreenResources(resources);
    }
    // An output can vanish during the reads; its errors are cleared here so that a later call does
    // not count them.
    LX11SyncDisplayErrors(display, nullptr);
    if (!monitors.empty()) {
      // The primary first, the others keep their order.
      auto primary = std::find_if(monitors.begin(), monitors.end(), [](const LX11Monitor& m) { return m.primary; });
      if (primary != monitors.end()) {
        // Moves the primary to the front and shifts those before it by one: A, B, P, C becomes P,
        // A, B, C, where a swap would disturb the order.
        std::rotate(monitors.begin(), primary, primary + 1);
      }
      return true;
    }
  }
  // Also reached when RandR is there but lists no monitor.
  LX11Monitor whole;
  XWindowAttributes attributes;
  // The root's attributes come from the server now; DisplayWidth is the size Xlib stored and is
  // only the fallback.
  if (XGetWindowAttributes(display, root, &attributes)) {
    whole.width = attributes.width;
    whole.height = attributes.height;
  } else {
    whole.width = DisplayWidth(display, DefaultScreen(display));
    whole.height = DisplayHeight(display, DefaultScreen(display));
  }
  whole.primary = true;
  strcpy(whole.connector, "screen");
  monitors.push_back(std::move(whole));
  return false;
}

bool LX11GetMonitors(LX11Connection* connection, std::vector<LX11Monitor>& monitors) {
  // Cleared before the check, so a null connection gives false with an empty list, not the single
  // whole-screen entry.
  monitors.clear();
  if (!connection) {
    return false;
  }
  return LX11ReadMonitors(connection->display, connection->root, true, monitors);
}
