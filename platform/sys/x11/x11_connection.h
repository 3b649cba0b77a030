// Shared inside platform/sys: the connection record behind LX11Connection,
// the process's one X error handler with its registry of our displays, and
// the ordered monitor list. The capture layer uses these on its own
// connections; nothing outside platform/sys includes this header.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/sys/x11/x11.h"

struct LX11Connection {
  Display* display = nullptr;
  Window root = 0;
  bool keyDown[256] = {};
  int screenSaverSuspends = 0;
};

// Puts the process's X error handler in place (again, if another part of the
// process replaced it since; errors of displays we do not know then go on to
// that handler) and records errors of `display` from now on.
void LX11RegisterDisplay(Display* display);
// Forgets the display's error record (before XCloseDisplay).
void LX11UnregisterDisplay(Display* display);
// Installs the handler again if another part of the process replaced it.
void LX11ReinstallErrorHandler();
// Waits until the server has handled every request of the display and
// answers the number of errors recorded meanwhile, with the last error
// code; clears the record.
int LX11SyncDisplayErrors(Display* display, unsigned char* lastError);
// The number of errors recorded for the display without waiting for the
// server (the caller waited for a reply already); clears the record.
int LX11TakeDisplayErrors(Display* display, unsigned char* lastError);

int LX11SyncErrors(LX11Connection* connection, unsigned char* lastError);

// The active monitors, ordered: the primary first (else the first listed),
// the others in XRandR's order. Connector names and EDIDs are read only with
// `details`. Without RandR 1.5 the whole screen is one monitor and the
// answer is false.
bool LX11ReadMonitors(Display* display, Window root, bool details, std::vector<LX11Monitor>& monitors);
// Whether the server has RandR 1.5 (monitor lists); the first event number
// of the extension in eventBase.
bool LX11HasMonitorList(Display* display, int* eventBase);
