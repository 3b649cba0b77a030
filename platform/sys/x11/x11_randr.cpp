// The monitor list from XRandR, with each monitor's EDID.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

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

bool LX11GetMonitors(LX11Connection* connection, std::vector<LX11Monitor>& monitors) {
  monitors.clear();
  if (!connection) {
    return false;
  }
  Display* display = connection->display;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  const bool haveRandR = XRRQueryExtension(display, &eventBase, &errorBase) &&
                         XRRQueryVersion(display, &major, &minor) &&
                         (major > 1 || (major == 1 && minor >= 5));
  if (haveRandR) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, connection->root);
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(display, connection->root, True, &count);
    for (int i = 0; list && i < count; ++i) {
      LX11Monitor monitor;
      monitor.x = list[i].x;
      monitor.y = list[i].y;
      monitor.width = list[i].width;
      monitor.height = list[i].height;
      monitor.primary = list[i].primary != 0;
      if (list[i].noutput > 0) {
        const RROutput output = list[i].outputs[0];
        if (resources) {
          if (XRROutputInfo* info = XRRGetOutputInfo(display, resources, output)) {
            strncpy(monitor.connector, info->name, sizeof(monitor.connector) - 1);
            XRRFreeOutputInfo(info);
          }
        }
        monitor.edid = LX11ReadEdid(display, output);
      }
      if (!monitor.connector[0] && list[i].name != None) {
        if (char* name = XGetAtomName(display, list[i].name)) {
          strncpy(monitor.connector, name, sizeof(monitor.connector) - 1);
          XFree(name);
        }
      }
      monitors.push_back(monitor);
    }
    if (list) {
      XRRFreeMonitors(list);
    }
    if (resources) {
      XRRFreeScreenResources(resources);
    }
    LX11SyncErrors(connection, nullptr);
    if (!monitors.empty()) {
      return true;
    }
  }
  LX11Monitor whole;
  whole.width = DisplayWidth(display, DefaultScreen(display));
  whole.height = DisplayHeight(display, DefaultScreen(display));
  whole.primary = true;
  strcpy(whole.connector, "screen");
  monitors.push_back(whole);
  return haveRandR;
}
