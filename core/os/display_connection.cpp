/*
 * Keeps one X connection for the process and remembers a failed attempt with its DISPLAY value, so
 * that repeated queries do not try the same display again.
 */
#include "core/os/display_connection.h"

#include <cstdlib>
#include <string>

#include "platform/sys/x11/x11.h"

namespace {

LX11Connection* gConnection = nullptr;
bool gTried = false;
std::string gTriedDisplay;

}  // namespace

LX11Connection* LDisplayGetXConnection() {
  const char* display = getenv("DISPLAY");
  const std::string current = display ? display : "";
  // An open connection is kept even when DISPLAY changes later.
  if (gConnection) {
    return gConnection;
  }
  if (gTried && gTriedDisplay == current) {
    return nullptr;
  }
  gTried = true;
  gTriedDisplay = current;
  if (current.empty()) {
    return nullptr;
  }
  gConnection = LX11Open(nullptr);
  return gConnection;
}

void LDisplayCloseXConnection() {
  LX11Close(gConnection);
  gConnection = nullptr;
  gTried = false;
}
