// Thin layer over Xlib for system-wide hot keys, the monitor list (XRandR)
// and the screen saver. No X header leaks out of this folder: the connection
// is opaque and every value crosses as a plain number.
//
// Key codes here are X key codes (evdev code + 8 on every current server);
// modifier masks are the X core masks below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LX11Connection;

enum : uint32_t {
  kLX11ShiftMask = 1u << 0,
  kLX11LockMask = 1u << 1,
  kLX11ControlMask = 1u << 2,
  kLX11Mod1Mask = 1u << 3,  // Alt
  kLX11Mod2Mask = 1u << 4,
  kLX11Mod4Mask = 1u << 6,  // Super
  kLX11Mod5Mask = 1u << 7,
  kLX11ButtonsMask = 0x1Fu << 8,  // pointer buttons 1 to 5
};

// Opens a connection of our own to the display (null: $DISPLAY). Installs the
// process's X error handler, which records errors of our connections instead
// of ending the process. Null when the display cannot be opened.
LX11Connection* LX11Open(const char* displayName);
void LX11Close(LX11Connection* connection);
int LX11GetDescriptor(LX11Connection* connection);
void LX11Flush(LX11Connection* connection);

// Results of LX11GrabKey.
enum LX11GrabResult : int { kLX11GrabDone = 0, kLX11GrabHeldByOther = 1, kLX11GrabFailed = 2 };

// Grabs the key on the root window for the modifier mask and for its
// NumLock, CapsLock and NumLock+CapsLock variants. A key that another client
// holds answers kLX11GrabHeldByOther and leaves no partial grab behind.
int LX11GrabKey(LX11Connection* connection, uint32_t keyCode, uint32_t modifiers);
void LX11UngrabKey(LX11Connection* connection, uint32_t keyCode, uint32_t modifiers);

// The mask of the modifier that NumLock sets on this server (usually Mod2).
uint32_t LX11GetNumLockMask(LX11Connection* connection);

struct LX11KeyEvent {
  uint32_t keyCode;
  uint32_t state;       // modifier mask at the time of the event
  bool pressed;         // false: released
  bool mappingChanged;  // the keyboard mapping changed (no key then)
};

// Reads every event that is queued or readable without blocking and calls
// onKey for key presses and releases and for keyboard mapping changes.
// Held keys do not repeat presses.
void LX11ProcessEvents(LX11Connection* connection, void (*onKey)(void* context, const LX11KeyEvent& event),
                       void* context);

// True when events already read from the server wait in the connection: a
// call that waited for the server (a grab, say) may have read them, and the
// descriptor then does not show them.
bool LX11HasQueuedEvents(LX11Connection* connection);

// Button presses anywhere on the display, whatever window or program they
// go to (XInput 2 raw events on the root window), on a connection of its
// own. Starting discards presses that happened before it. False when the
// server has no XInput 2.
bool LX11StartButtonPressWatch(LX11Connection* connection);
void LX11StopButtonPressWatch(LX11Connection* connection);
// Reads every event that is queued or readable without blocking; the number
// of button presses among them.
int LX11ReadButtonPresses(LX11Connection* connection);

// Modifier and button mask of the pointer right now (XQueryPointer).
uint32_t LX11QueryModifiers(LX11Connection* connection);

// The keyboard description the server uses: the rules, model, layout,
// variant and options names of the root window's _XKB_RULES_NAMES property.
// False when the property is missing. Each buffer has 260 bytes.
bool LX11GetKeyboardNames(LX11Connection* connection, char* rules, char* model, char* layout, char* variant,
                          char* options);

// One monitor as XRandR reports it, in root-window pixels.
struct LX11Monitor {
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
  char connector[64] = {};    // output name, e.g. "eDP-1"
  std::vector<uint8_t> edid;  // EDID of its first output, empty when none
};

// The active monitors (XRRGetMonitors), the primary first (else the first
// listed) and the others in XRandR's order. False when RandR is missing; the
// list then holds the whole screen as one monitor.
bool LX11GetMonitors(LX11Connection* connection, std::vector<LX11Monitor>& monitors);

// Marks a top-level window (an X window id) to map in its normal state the
// next time it is shown: its WM_HINTS initial state becomes normal, its
// other hints stay. A window once iconified keeps "iconic" there after the
// window manager brought it back, and would go straight to its icon again
// when shown after a hide. True once the server has done it.
bool LX11SetNormalInitialState(LX11Connection* connection, uint32_t window);

// A top-level window and the window manager's frame around it as the X
// server has them at this moment, on the root window's coordinates. The
// frame is the window's ancestor that is a child of the root, its border
// included; a window nothing reparented is its own frame.
struct LX11WindowFrame {
  int x = 0, y = 0, width = 0, height = 0;
  int windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;
  // Another window (the window manager's) holds the window.
  bool framed = false;
};
// Reads them for a window (an X window id); false when it is gone or not
// viewable (unmapped, or on its icon).
bool LX11GetWindowFrame(LX11Connection* connection, uint32_t window, LX11WindowFrame* frame);

// Screen saver: reset the idle timer and blank no more (XResetScreenSaver
// plus a forced reset), and suspend or resume it for this client
// (MIT-SCREEN-SAVER); Suspend answers false without the extension.
void LX11ResetScreenSaver(LX11Connection* connection);
bool LX11SuspendScreenSaver(LX11Connection* connection, bool suspend);

// Drag-and-drop Direct Save (the XdndDirectSave0 protocol). The source of
// the drag in progress (the owner of XdndSelection) names the file it
// offers in its XdndDirectSave0 property; the drop target replaces that
// with the file:// address the source is to write to, then asks for the
// selection in the XdndDirectSave0 target, and the source answers "S"
// once the file is written ("F" or "E" when it failed).
// The offered name (NUL-terminated, less than size bytes); false when no
// drag source owns the selection or it offers no usable name.
bool LX11GetDirectSaveName(LX11Connection* connection, char* name, size_t size);
// Sets the source's property to uri; true once the server has done it.
bool LX11SetDirectSaveTarget(LX11Connection* connection, const char* uri);
