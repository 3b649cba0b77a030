// Screen saver reset and suspension.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/sys/x11/x11.h"
#include "platform/sys/x11/x11_connection.h"

void LX11ResetScreenSaver(LX11Connection* connection) {
  if (!connection) {
    return;
  }
  XResetScreenSaver(connection->display);
  XForceScreenSaver(connection->display, ScreenSaverReset);
  // Nothing here waits for a reply, so without the flush both requests could stay in Xlib's
  // buffer.
  XFlush(connection->display);
}

bool LX11SuspendScreenSaver(LX11Connection* connection, bool suspend) {
  if (!connection) {
    return false;
  }
  int eventBase = 0, errorBase = 0;
  if (!XScreenSaverQueryExtension(connection->display, &eventBase, &errorBase)) {
    return false;
  }
  // The server keeps one suspension per client; we count nested requests.
  if (suspend) {
    // Only the step from 0 to 1 and the step back to 0 reach the server: suspend, suspend, resume,
    // resume sends two requests. A resume at 0 changes nothing.
    if (connection->screenSaverSuspends++ == 0) {
      XScreenSaverSuspend(connection->display, True);
    }
  } else if (connection->screenSaverSuspends > 0 && --connection->screenSaverSuspends == 0) {
    XScreenSaverSuspend(connection->display, False);
  }
  return LX11SyncErrors(connection, nullptr) == 0;
}
