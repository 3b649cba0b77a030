// Xlib connection, the error handler that does not end the process, and key
// grabs on the root window.
#include "platform/sys/x11/x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sys/x11/x11_connection.h"

namespace {

// The one X error handler of the process and the displays whose errors it
// keeps: ours (hot keys, displays, screen saver) and the capture layer's.
struct LX11ErrorRecord {
  Display* display = nullptr;
  int errorCount = 0;
  unsigned char lastError = 0;
};

// Guards gDisplays, gPreviousHandler and gHandlerInstalled, since X errors can arrive on whichever
// thread is talking to the server.
std::mutex gErrorMutex;
std::vector<LX11ErrorRecord> gDisplays;
XErrorHandler gPreviousHandler = nullptr;
bool gHandlerInstalled = false;

// Set while this thread runs the chained handler. Being per thread, it stops a loop between two
// handlers without muting errors that arrive on other threads.
thread_local bool tInHandler = false;

// Matches the error to a record by its Display pointer. A match is only counted, for
// LX11TakeDisplayErrors to pick up later; other errors go to the handler found in place before
// this one.
int LX11ErrorHandler(Display* display, XErrorEvent* error) {
  if (tInHandler) {
    return 0;  // a handler we chained to chained back to us
  }
  XErrorHandler previous = nullptr;
  {
    // The lock ends with this block, before the chained handler runs: that code is foreign, and
    // the mutex is not recursive, so calling it under the lock could deadlock.
    std::lock_guard<std::mutex> lock(gErrorMutex);
    for (LX11ErrorRecord& record : gDisplays) {
      if (record.display == display) {
        ++record.errorCount;
        record.lastError = error->error_code;
        return 0;
      }
    }
    previous = gPreviousHandler;
  }
  // Another part of the process owns this display: let its handler decide
  // (never Xlib's default, which ends the process).
  if (previous && previous != LX11ErrorHandler) {
    tInHandler = true;
    const int result = previous(display, error);
    tInHandler = false;
    return result;
  }
  return 0;
}

// Called with gErrorMutex held.
void LX11InstallErrorHandler() {
  XErrorHandler current = XSetErrorHandler(LX11ErrorHandler);
  // gPreviousHandler changes only when someone else's handler was in place. If ours was already
  // there, storing it would lose the foreign handler and make the chain point at itself. Example:
  // after foreign handler A, then ours, a second call gets ours back and keeps A.
  if (!gHandlerInstalled || current != LX11ErrorHandler) {
    if (current != LX11ErrorHandler) {
      gPreviousHandler = current;
    }
  }
  gHandlerInstalled = true;
}

void LX11InitThreadsOnce() {
  // Xlib's own lock keeps calls from the capture threads apart from ours.
  static std::once_flag threadsOnce;
  // LX11Open comes here before XOpenDisplay, because Xlib gives a display its lock only if threads
  // were initialised before it was opened.
  std::call_once(threadsOnce, [] { XInitThreads(); });
}

}  // namespace

void LX11RegisterDisplay(Display* display) {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  LX11InstallErrorHandler();
  gDisplays.push_back(LX11ErrorRecord{display, 0, 0});
}

void LX11UnregisterDisplay(Display* display) {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  gDisplays.erase(std::remove_if(gDisplays.begin(), gDisplays.end(),
                                 [display](const LX11ErrorRecord& r) { return r.display == display; }),
                  gDisplays.end());
}

void LX11ReinstallErrorHandler() {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  LX11InstallErrorHandler();
}

// Reads and clears under one lock, so an error arriving in between is not lost. After two
// BadAccess errors the first call answers 2 and that code, the next 0 and 0. A display without a
// record also answers 0.
int LX11TakeDisplayErrors(Display* display, unsigned char* lastError) {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  for (LX11ErrorRecord& record : gDisplays) {
    if (record.display == display) {
      const int count = record.errorCount;
      if (lastError) {
        *lastError = record.lastError;
      }
      record.errorCount = 0;
      record.lastError = 0;
      return count;
    }
  }
  if (lastError) {
    *lastError = 0;
  }
  return 0;
}

int LX11SyncDisplayErrors(Display* display, unsigned char* lastError) {
  // Requests are buffered and their errors come back later, so the count is complete only after
  // this round trip. False keeps the events that it reads in the queue instead of discarding them.
  XSync(display, False);
  return LX11TakeDisplayErrors(display, lastError);
}

LX11Connection* LX11Open(const char* displayName) {
  LX11InitThreadsOnce();
  Display* display = XOpenDisplay(displayName);
  if (!display) {
    return nullptr;
  }
  auto* connection = new LX11Connection;
  connection->display = display;
  connection->root = DefaultRootWindow(display);
  Bool supported = False;
  // Without this a held key sends release and press pairs, and each release would clear keyDown in
  // LX11ProcessEvents, so that every repeat looked like a new press.
  XkbSetDetectableAutoRepeat(display, True, &supported);
  LX11RegisterDisplay(display);
  return connection;
}

void LX11Close(LX11Connection* connection) {
  if (!connection) {
    return;
  }
  // Drop the record while the pointer is still ours: after XCloseDisplay a new display may get the
  // same address and would find a stale record.
  LX11UnregisterDisplay(connection->display);
  XCloseDisplay(connection->display);
  delete connection;
}

int LX11GetDescriptor(LX11Connection* connection) {
  return connection ? ConnectionNumber(connection->display) : -1;
}

void LX11Flush(LX11Connection* connection) {
  if (connection) {
    XFlush(connection->display);
  }
}

int LX11SyncErrors(LX11Connection* connection, unsigned char* lastError) {
  return LX11SyncDisplayErrors(connection->display, lastError);
}

uint32_t LX11GetNumLockMask(LX11Connection* connection) {
  if (!connection) {
    return 0;
  }
  uint32_t mask = 0;
  XModifierKeymap* map = XGetModifierMapping(connection->display);
  if (!map) {
    return 0;
  }
  const KeyCode numLock = XKeysymToKeycode(connection->display, XK_Num_Lock);
  // The map has 8 rows of max_keypermod key codes. With 4 per row, NumLock at index 17 is in row
  // 4, so the mask is 1 << 4 = 0x10, Mod2. Unused slots hold 0, so a missing NumLock key (code 0)
  // must skip the search or it would match them.
  for (int modifier = 0; numLock != 0 && modifier < 8; ++modifier) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) {
        mask = 1u << modifier;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

namespace {

// X matches a grab's modifiers exactly, so a hot key needs one grab for each lock state.
// Shift+Super (0x41) with NumLock on Mod2 (0x10) gives 0x41, 0x43, 0x51 and 0x53.
void LX11ForEachVariant(LX11Connection* connection, uint32_t modifiers, auto&& call) {
  const uint32_t numLock = LX11GetNumLockMask(connection);
  const uint32_t variants[4] = {0, LockMask, numLock, numLock | LockMask};
  for (int i = 0; i < 4; ++i) {
    // Without a NumLock modifier the last two variants would repeat the first two.
    if (i >= 2 && numLock == 0) {
      break;
    }
    call(modifiers | variants[i]);
  }
}

}  // namespace

int LX11GrabKey(LX11Connection* connection, uint32_t keyCode, uint32_t modifiers) {
  if (!connection || keyCode < 8 || keyCode > 255) {
    return kLX11GrabFailed;
  }
  // If another part of the process replaced the handler, a refused grab would be reported there
  // and look like success here.
  LX11ReinstallErrorHandler();
  LX11SyncErrors(connection, nullptr);  // start from a clean error record
  LX11ForEachVariant(connection, modifiers, [&](uint32_t mask) {
    XGrabKey(connection->display, static_cast<int>(keyCode), mask, connection->root, False,
             GrabModeAsync, GrabModeAsync);
  });
  unsigned char error = 0;
  if (LX11SyncErrors(connection, &error) == 0) {
    return kLX11GrabDone;
  }
  // Release the variants that did succeed so that a refused key leaves no
  // partial grab; ungrabbing what another client holds does nothing.
  LX11UngrabKey(connection, keyCode, modifiers);
  return error == BadAccess ? kLX11GrabHeldByOther : kLX11GrabFailed;
}

void LX11UngrabKey(LX11Connection* connection, uint32_t keyCode, uint32_t modifiers) {
  if (!connection || keyCode < 8 || keyCode > 255) {
    return;
  }
  LX11ForEachVariant(connection, modifiers, [&](uint32_t mask) {
    XUngrabKey(connection->display, static_cast<int>(keyCode), mask, connection->root);
  });
  LX11SyncErrors(connection, nullptr);
}

void LX11ProcessEvents(LX11Connection* connection,
                       void (*onKey)(void* context, const LX11KeyEvent& event), void* context) {
  if (!connection) {
    return;
  }
  // XPending flushes our requests and reads what has arrived without blocking, so XNextEvent finds
  // an event waiting each time.
  while (XPending(connection->display) > 0) {
    XEvent event;
    XNextEvent(connection->display, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      if (onKey && event.xmapping.request != MappingPointer) {
        onKey(context, LX11KeyEvent{0, 0, false, true});
      }
      continue;
    }
    if (event.type != KeyPress && event.type != KeyRelease) {
      continue;
    }
    const uint32_t code = event.xkey.keycode;
    const bool pressed = event.type == KeyPress;
    if (code < 256) {
      // Detectable auto-repeat sends presses only while a key is held:
      // the first one counts.
      if (pressed && connection->keyDown[code]) {
        continue;
      }
      // A release is passed on and clears the flag: press, press, press, release reaches onKey as
      // one press and one release.
      connection->keyDown[code] = pressed;
    }
    if (onKey) {
      onKey(context, LX11KeyEvent{code, event.xkey.state, pressed, false});
    }
  }
}

bool LX11HasQueuedEvents(LX11Connection* connection) {
  return connection && XEventsQueued(connection->display, QueuedAlready) > 0;
}

uint32_t LX11QueryModifiers(LX11Connection* connection) {
  if (!connection) {
    return 0;
  }
  Window rootReturn, childReturn;
  int rootX, rootY, x, y;
  unsigned int mask = 0;
  XQueryPointer(connection->display, connection->root, &rootReturn, &childReturn, &rootX, &rootY,
                &x, &y, &mask);
  return mask;
}

bool LX11GetKeyboardNames(LX11Connection* connection, char* rules, char* model, char* layout,
                          char* variant, char* options) {
  char* outs[5] = {rules, model, layout, variant, options};
  for (char* out : outs) {
    out[0] = 0;
  }
  if (!connection) {
    return false;
  }
  const Atom names = XInternAtom(connection->display, "_XKB_RULES_NAMES", True);
  if (names == None) {
    return false;
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(connection->display, connection->root, names, 0, 1024, False,
                         XA_STRING, &type, &format, &count, &after, &data) != Success ||
      !data || format != 8) {
    if (data) {
      XFree(data);
    }
    return false;
  }
  // Five NUL-separated names; the last may lack its NUL.
  unsigned long at = 0;
  // "evdev", "pc105", "us" and two empty names take 17 bytes, and at goes 0, 6, 12, 15, 16. at may
  // equal count: the inner loop then reads nothing and the name is empty.
  for (int i = 0; i < 5 && at <= count; ++i) {
    unsigned long end = at;
    while (end < count && data[end] != 0) {
      ++end;
    }
    const unsigned long length = std::min<unsigned long>(end - at, 259);
    memcpy(outs[i], data + at, length);
    outs[i][length] = 0;
    at = end + 1;
  }
  XFree(data);
  return true;
}

bool LX11SetNormalInitialState(LX11Connection* connection, uint32_t window) {
  if (!connection || window == 0) {
    return false;
  }
  XWMHints* hints = XGetWMHints(connection->display, window);
  if (hints && (hints->flags & StateHint) && hints->initial_state == NormalState) {
    XFree(hints);
    return true;
  }
  XWMHints normal{};
  // Changing the copy that was read, when there is one, keeps the other hints, as XSetWMHints
  // writes the whole property.
  XWMHints& changed = hints ? *hints : normal;
  changed.flags |= StateHint;
  changed.initial_state = NormalState;
  XSetWMHints(connection->display, window, &changed);
  if (hints) {
    XFree(hints);
  }
  return LX11SyncErrors(connection, nullptr) == 0;
}

bool LX11GetWindowFrame(LX11Connection* connection, uint32_t window, LX11WindowFrame* frame) {
  if (!connection || window == 0 || !frame) {
    return false;
  }
  Display* display = connection->display;
  LX11ReinstallErrorHandler();
  LX11SyncErrors(connection, nullptr);  // start from a clean error record
  XWindowAttributes inner{};
  Window child = 0;
  int x = 0, y = 0;
  // IsViewable means that the window and its ancestors are all mapped. The translation gives the
  // window's inner corner, inside its border, on the root.
  if (!XGetWindowAttributes(display, window, &inner) || inner.map_state != IsViewable ||
      !XTranslateCoordinates(display, window, inner.root, 0, 0, &x, &y, &child)) {
    LX11SyncErrors(connection, nullptr);
    return false;
  }
  // Up to the child of the root.
  Window top = window;
  // For a client window directly inside a frame the first step moves top to the frame, the second
  // finds the root as parent and stops. The root itself has parent 0.
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, top, &root, &parent, &children, &count)) {
      LX11SyncErrors(connection, nullptr);
      return false;
    }
    if (children) {
      XFree(children);
    }
    if (parent == root || parent == 0) {
      break;
    }
    top = parent;
  }
  XWindowAttributes outer = inner;
  if (top != window && !XGetWindowAttributes(display, top, &outer)) {
    LX11SyncErrors(connection, nullptr);
    return false;
  }
  if (LX11SyncErrors(connection, nullptr) != 0) {
    return false;
  }
  // A child of the root: its place is on the root's coordinates, at the
  // outer corner of its border.
  frame->x = top == window ? x - inner.border_width : outer.x;
  frame->y = top == window ? y - inner.border_width : outer.y;
  // X sizes leave out the border: width 320 with a border of 1 makes 322.
  frame->width = outer.width + 2 * outer.border_width;
  frame->height = outer.height + 2 * outer.border_width;
  frame->windowX = x;
  frame->windowY = y;
  frame->windowWidth = inner.width;
  frame->windowHeight = inner.height;
  frame->framed = top != window;
  return true;
}
