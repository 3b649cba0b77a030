// Keeping the display awake: the desktop's screen-saver service on the
// session bus, and the X server's own screen saver.
#include "core/os/display_connection.h"
#include "core/os/power.h"
#include "platform/sys/dbus/dbus.h"
#include "platform/sys/x11/x11.h"

namespace {

// The holder's value when the screen-saver service gave no cookie.
constexpr uint32_t kServerOnly = 0xFFFFFFFF;

LDBusConnection* gSession = nullptr;

// The session bus connection, opened again when it was lost or could not be
// made before (the desktop's bus may come later than we do).
LDBusConnection* LPowerSessionBus() {
  if (gSession && !LDBusProcess(gSession)) {
    LDBusClose(gSession);
    gSession = nullptr;
  }
  if (!gSession) {
    char error[260];
    gSession = LDBusOpenSession(error);
  }
  return gSession;
}

}  // namespace

void LPreventDisplaySleep(uint32_t& holder) {
  if (holder != 0) {
    LAllowDisplaySleep(holder);
  }
  LX11Connection* x = LDisplayGetXConnection();
  LX11ResetScreenSaver(x);  // ends a running screen saver
  LDBusConnection* session = LPowerSessionBus();
  LScreenSaverSimulateUserActivity(session);
  uint32_t cookie = 0;
  if (LScreenSaverInhibit(session, "Movra", "DisableDisplaySleeping", &cookie) && cookie != 0 &&
      cookie != kServerOnly) {
    holder = cookie;
  } else {
    holder = kServerOnly;
  }
  LX11SuspendScreenSaver(x, true);
}

void LAllowDisplaySleep(uint32_t& holder) {
  if (holder == 0) {
    return;
  }
  if (holder != kServerOnly) {
    LScreenSaverUnInhibit(LPowerSessionBus(), holder);
  }
  LX11SuspendScreenSaver(LDisplayGetXConnection(), false);
  holder = 0;
}
