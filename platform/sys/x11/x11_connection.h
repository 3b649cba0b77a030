// Internal to platform/sys/x11: the connection record behind LX11Connection.
#pragma once

#include <X11/Xlib.h>

struct LX11Connection {
  Display* display = nullptr;
  Window root = 0;
  // Errors the handler recorded since the last LX11SyncErrors.
  int errorCount = 0;
  unsigned char lastError = 0;
  unsigned char lastRequest = 0;
  bool keyDown[256] = {};
  int screenSaverSuspends = 0;
};

// Waits until the server has handled every request and answers the number
// of errors recorded meanwhile, with the last error code; clears the record.
int LX11SyncErrors(LX11Connection* connection, unsigned char* lastError);
