// Drag-and-drop Direct Save: the property exchange with the drag's source.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

#include "platform/sys/x11/x11.h"
#include "platform/sys/x11/x11_connection.h"

namespace {

// The window of the drag in progress: the owner of XdndSelection.
Window DragSource(LX11Connection* connection) {
  if (!connection) return 0;
  return XGetSelectionOwner(connection->display, XInternAtom(connection->display, "XdndSelection", False));
}

}  // namespace

bool LX11GetDirectSaveName(LX11Connection* connection, char* name, size_t size) {
  if (!name || size == 0) return false;
  name[0] = 0;
  const Window source = DragSource(connection);
  if (!source) return false;
  Display* display = connection->display;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A file name is short; 1024 bytes (256 longs) is far more than one.
  const int status = XGetWindowProperty(display, source, XInternAtom(display, "XdndDirectSave0", False), 0, 256, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
  const bool errors = LX11SyncErrors(connection, nullptr) != 0;
  bool found = false;
  if (status == Success && !errors && data && format == 8 && count > 0 && after == 0 && count < size) {
    memcpy(name, data, count);
    name[count] = 0;
    // A name with a zero byte inside is not a name.
    found = strlen(name) == count;
  }
  if (data) XFree(data);
  if (!found) name[0] = 0;
  return found;
}

bool LX11SetDirectSaveTarget(LX11Connection* connection, const char* uri) {
  const Window source = DragSource(connection);
  if (!source || !uri) return false;
  Display* display = connection->display;
  XChangeProperty(display, source, XInternAtom(display, "XdndDirectSave0", False),
                  XInternAtom(display, "text/plain", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(uri), static_cast<int>(strlen(uri)));
  // Handled by the server before the caller asks the source to write.
  return LX11SyncErrors(connection, nullptr) == 0;
}
