// Button presses of the whole display through XInput 2 raw events.
#include <X11/extensions/XInput2.h>

#include <cstring>

#include "platform/sys/x11/x11_connection.h"

namespace {

// The XInput extension's major opcode; 0 when the server lacks XInput 2.
int XInputOpcode(Display* display) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return 0;
  // These go out as the version this client knows and come back as the one the server supports.
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return 0;
  return opcode;
}

// A new selection replaces the connection's earlier one on the window, so the all-zero mask of on
// == false ends the watch.
void SelectRawPresses(LX11Connection* connection, bool on) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask;
  mask.deviceid = XIAllDevices;
  mask.mask_len = sizeof bits;
  mask.mask = bits;
  XISelectEvents(connection->display, connection->root, &mask, 1);
}

}  // namespace

bool LX11StartButtonPressWatch(LX11Connection* connection) {
  if (!connection || XInputOpcode(connection->display) == 0) return false;
  SelectRawPresses(connection, true);
  // Presses the server handled before the selection are not ours to see.
  XSync(connection->display, False);
  // The sync has put those older presses in the queue; reading them here makes the next count
  // start at 0.
  LX11ReadButtonPresses(connection);
  return true;
}

void LX11StopButtonPressWatch(LX11Connection* connection) {
  if (!connection || XInputOpcode(connection->display) == 0) return;
  SelectRawPresses(connection, false);
  XFlush(connection->display);
}

int LX11ReadButtonPresses(LX11Connection* connection) {
  if (!connection) return 0;
  const int opcode = XInputOpcode(connection->display);
  int presses = 0;
  // Takes every event off the queue, key events too, so key grabs and the watch must not share a
  // connection.
  while (XPending(connection->display) > 0) {
    XEvent event;
    XNextEvent(connection->display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    // Raw button events carry type, extension and evtype in the cookie itself, so counting needs
    // no XGetEventData.
    if (cookie->type != GenericEvent || cookie->extension != opcode) continue;
    if (cookie->evtype == XI_RawButtonPress) ++presses;
  }
  return presses;
}
