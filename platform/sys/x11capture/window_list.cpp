// Top-level windows: the stacking list with titles, owners and kinds, the
// geometry of one window and its contents through XComposite.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sys/x11capture/x11capture.h"
#include "platform/sys/x11capture/x11capture_internal.h"

namespace {

// Reads a property; empty when it is missing or has another type.
std::string LReadProperty(Display* display, Window window, Atom property, Atom type, Atom* typeOut = nullptr) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(display, window, property, 0, 65536, False, type, &actualType, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (actualType != None) {
      const size_t bytes = format == 32 ? count * sizeof(long) : format == 16 ? count * 2 : count;
      value.assign(reinterpret_cast<const char*>(data), bytes);
    }
    XFree(data);
  }
  if (typeOut) *typeOut = actualType;
  return value;
}

std::vector<Atom> LReadAtoms(Display* display, Window window, const char* name) {
  const std::string raw = LReadProperty(display, window, XInternAtom(display, name, False), XA_ATOM);
  std::vector<Atom> atoms(raw.size() / sizeof(long));
  for (size_t i = 0; i < atoms.size(); ++i) {
    long value = 0;
    memcpy(&value, raw.data() + i * sizeof(long), sizeof(long));
    atoms[i] = Atom(value);
  }
  return atoms;
}

bool LHasAtom(const std::vector<Atom>& atoms, Atom atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

void LCopyText(char* out, const std::string& text) {
  size_t n = std::min(text.size(), size_t(259));
  // Never cut a UTF-8 sequence in half.
  while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
  memcpy(out, text.data(), n);
  out[n] = 0;
  out[strnlen(out, n)] = 0;  // stop at an embedded zero
}

std::string LLatin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool LHasWMState(Display* display, Window window) {
  Atom type = None;
  LReadProperty(display, window, XInternAtom(display, "WM_STATE", False), AnyPropertyType, &type);
  return type != None;
}

// The client window below a top-level frame: the first window, depth first,
// that carries WM_STATE.
Window LFindClient(Display* display, Window window, int depth) {
  if (LHasWMState(display, window)) return window;
  if (depth > 4) return 0;
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
    for (unsigned int i = count; i-- > 0 && !found;) found = LFindClient(display, children[i], depth + 1);
    if (children) XFree(children);
  }
  return found;
}

// Reads a window's rectangle, viewability and channel masks (two round
// trips). Caller holds the lock.
bool LReadWindowState(LX11Capture* capture, Window window, LX11TrackedWindow& state) {
  state = LX11TrackedWindow();
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(capture->display, window, &attributes)) return false;
  state.viewable = attributes.map_state == IsViewable;
  state.width = attributes.width;
  state.height = attributes.height;
  if (attributes.visual) {
    state.redMask = attributes.visual->red_mask;
    state.greenMask = attributes.visual->green_mask;
    state.blueMask = attributes.visual->blue_mask;
  }
  Window child = 0;
  return XTranslateCoordinates(capture->display, window, capture->root, 0, 0, &state.x, &state.y, &child) != 0;
}

void LFillInfo(LX11Capture* capture, Window client, bool overrideRedirect, LX11WindowInfo& info, bool& skip) {
  Display* display = capture->display;
  skip = false;
  info.id = uint32_t(client);
  const std::vector<Atom> types = LReadAtoms(display, client, "_NET_WM_WINDOW_TYPE");
  const std::vector<Atom> states = LReadAtoms(display, client, "_NET_WM_STATE");
  auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
  if (LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_DESKTOP")) || LHasAtom(states, atom("_NET_WM_STATE_HIDDEN"))) {
    skip = true;
    return;
  }
  if (LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_DOCK"))) {
    info.kind = kLX11WindowDock;
  } else if (LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_TOOLTIP")) ||
             LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"))) {
    info.kind = kLX11WindowHelp;
  } else if (LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")) ||
             LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")) ||
             LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_COMBO")) || overrideRedirect) {
    info.kind = kLX11WindowPopUp;
  } else if (LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_MENU"))) {
    info.kind = kLX11WindowTornOff;
  } else if (LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_UTILITY")) ||
             LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_TOOLBAR"))) {
    info.kind = kLX11WindowUtility;
  } else if (LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_DIALOG")) || LHasAtom(states, atom("_NET_WM_STATE_MODAL"))) {
    info.kind = kLX11WindowModal;
  } else if (LHasAtom(states, atom("_NET_WM_STATE_ABOVE"))) {
    info.kind = kLX11WindowFloating;
  } else if (types.empty() || LHasAtom(types, atom("_NET_WM_WINDOW_TYPE_NORMAL"))) {
    info.kind = kLX11WindowNormal;
  } else {
    info.kind = kLX11WindowOther;
  }
  std::string title = LReadProperty(display, client, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
  if (title.empty()) {
    Atom type = None;
    title = LReadProperty(display, client, XA_WM_NAME, AnyPropertyType, &type);
    if (type == XA_STRING) title = LLatin1ToUtf8(title);
  }
  LCopyText(info.title, title);
  const std::string wmClass = LReadProperty(display, client, XA_WM_CLASS, XA_STRING);
  const size_t split = wmClass.find('\0');
  std::string owner;
  if (split != std::string::npos) owner = wmClass.substr(split + 1);
  if (!owner.empty() && owner.back() == '\0') owner.pop_back();
  if (owner.empty()) owner = wmClass.substr(0, split);
  LCopyText(info.owner, LLatin1ToUtf8(owner));
  const std::string pid = LReadProperty(display, client, atom("_NET_WM_PID"), XA_CARDINAL);
  if (pid.size() >= sizeof(long)) {
    long value = 0;
    memcpy(&value, pid.data(), sizeof(long));
    info.pid = uint32_t(value);
  }
}

}  // namespace

bool LX11CaptureListWindows(LX11Capture* capture, std::vector<LX11WindowInfo>& windows) {
  windows.clear();
  if (!capture) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  Display* display = capture->display;
  LX11CaptureSyncErrors(capture);
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, capture->root, &rootReturn, &parent, &children, &count)) return false;
  // XQueryTree lists bottom to top; the result is front to back.
  for (unsigned int i = count; i-- > 0;) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
        attributes.c_class == InputOnly) {
      continue;
    }
    Window client = LFindClient(display, children[i], 0);
    if (!client) {
      if (!attributes.override_redirect) continue;  // window-manager decoration without a client
      client = children[i];
    }
    LX11WindowInfo info;
    bool skip = false;
    LFillInfo(capture, client, attributes.override_redirect != 0, info, skip);
    LX11TrackedWindow state;
    if (skip || !LReadWindowState(capture, client, state) || !state.viewable) continue;
    info.x = state.x;
    info.y = state.y;
    info.width = state.width;
    info.height = state.height;
    windows.push_back(info);
  }
  if (children) XFree(children);
  // Windows that vanished meanwhile only cause errors, which are dropped.
  LX11CaptureSyncErrors(capture);
  return true;
}

namespace {

// The window's state: the kept one of a followed window when no event
// touched it since, else read from the server (and kept when followed).
// False when the window is gone or cannot be read.
bool LWindowState(LX11Capture* capture, Window window, LX11TrackedWindow& state) {
  LX11CaptureTakeEvents(capture);
  const auto found = capture->tracked.find(window);
  if (found != capture->tracked.end() && (found->second.valid || found->second.gone)) {
    state = found->second;
    return !state.gone;
  }
  LX11CaptureSyncErrors(capture);
  const bool read = LReadWindowState(capture, window, state);
  if (LX11CaptureSyncErrors(capture) != 0 || !read) {
    // A window that cannot be read is gone for good (ids are not reused
    // while we follow it).
    if (found != capture->tracked.end()) found->second.gone = true;
    return false;
  }
  if (found != capture->tracked.end()) {
    state.changes = found->second.changes;
    found->second = state;
    found->second.valid = true;
  }
  return true;
}

// A window image's header with the channels read right: images of pixmaps
// carry no visual, and the shared-memory image (kept) carries the default
// one, so the window's visual tells the channels.
XImage LWindowChannels(const XImage* image, bool kept, const LX11TrackedWindow& attributes) {
  XImage channels = *image;
  if (kept ? (attributes.redMask | attributes.greenMask | attributes.blueMask) != 0
           : (image->red_mask == 0 && image->green_mask == 0 && image->blue_mask == 0)) {
    channels.red_mask = attributes.redMask;
    channels.green_mask = attributes.greenMask;
    channels.blue_mask = attributes.blueMask;
  }
  return channels;
}

// Starts following a window's structure events. Caller holds the lock.
void LTrackWindow(LX11Capture* capture, Window window) {
  if (capture->tracked.count(window) != 0) return;
  const bool first = capture->tracked.empty();
  capture->tracked[window] = LX11TrackedWindow();  // read on first use, after the selection
  XSelectInput(capture->display, window, StructureNotifyMask);
  if (first) LX11CaptureSelectRootInput(capture);
}

}  // namespace

void LX11CaptureTrackEvent(LX11Capture* capture, const XEvent& event) {
  if (capture->tracked.empty()) return;
  Window changed = 0;
  switch (event.type) {
    case ConfigureNotify:
      changed = event.xconfigure.window;
      break;
    case MapNotify:
      changed = event.xmap.window;
      break;
    case UnmapNotify:
      changed = event.xunmap.window;
      break;
    case DestroyNotify:
      changed = event.xdestroywindow.window;
      break;
    case ReparentNotify:
      changed = event.xreparent.window;
      break;
    case GravityNotify:
      changed = event.xgravity.window;
      break;
    default:
      return;
  }
  const auto found = capture->tracked.find(changed);
  if (found != capture->tracked.end()) {
    LX11TrackedWindow& state = found->second;
    ++state.changes;
    if (event.type == DestroyNotify) {
      state.gone = true;
    } else if (event.type == UnmapNotify && state.valid) {
      state.viewable = false;
    } else {
      state.valid = false;
    }
    return;
  }
  // A child of the root changed (a frame moved, was mapped or unmapped):
  // a followed window inside it may have moved or changed viewability.
  if (event.xany.window == capture->root) {
    for (auto& entry : capture->tracked) entry.second.valid = false;
  }
}

bool LX11CaptureGetWindowRect(LX11Capture* capture, uint32_t window, int& x, int& y, int& width, int& height) {
  x = y = width = height = 0;
  if (!capture || window == 0) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  LX11TrackedWindow state;
  if (!LWindowState(capture, Window(window), state) || !state.viewable) return false;
  x = state.x;
  y = state.y;
  width = state.width;
  height = state.height;
  return true;
}

bool LX11CaptureGrabWindow(LX11Capture* capture, uint32_t window, bool keepRedirected, std::vector<uint8_t>& pixels,
                           int& width, int& height) {
  pixels.clear();
  width = height = 0;
  if (!capture || window == 0) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  Display* display = capture->display;
  if (keepRedirected) LTrackWindow(capture, Window(window));
  LX11TrackedWindow attributes;
  if (!LWindowState(capture, Window(window), attributes) || !attributes.viewable || attributes.width <= 0 ||
      attributes.height <= 0) {
    return false;
  }
  XImage* image = nullptr;
  bool kept = false;  // image is the connection's, not to be destroyed
  const bool wasRedirected = capture->redirected.count(Window(window)) != 0;
  if (capture->hasComposite && (keepRedirected || wasRedirected)) {
    // A window's off-screen pixmap starts without its picture: it is seeded
    // with what the window shows now, and from then on receives all the
    // window's drawing, covered parts included.
    XImage* seed = nullptr;
    if (!wasRedirected) {
      seed = XGetImage(display, Window(window), 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                       AllPlanes, ZPixmap);
      if (LX11CaptureSyncErrors(capture) != 0 && seed) {
        XDestroyImage(seed);
        seed = nullptr;
      }
      XCompositeRedirectWindow(display, Window(window), CompositeRedirectAutomatic);
      if (LX11CaptureSyncErrors(capture) == 0) capture->redirected.insert(Window(window));
    }
    if (capture->redirected.count(Window(window)) != 0) {
      // The image's reply comes after any error of the requests before it:
      // no further round trip is needed to know that they all went well.
      const Pixmap pixmap = XCompositeNameWindowPixmap(display, Window(window));
      if (seed) {
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, seed, 0, 0, 0, 0, unsigned(attributes.width), unsigned(attributes.height));
        XFreeGC(display, gc);
      }
      // Frame after frame into the connection's shared-memory image, which
      // costs no allocation; else (a window of another depth) a new image.
      image = LX11CaptureGetImageShm(capture, pixmap, attributes.width, attributes.height);
      kept = image != nullptr;
      if (!image) {
        image = XGetImage(display, pixmap, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                          ZPixmap);
      }
      XFreePixmap(display, pixmap);
      if (LX11TakeDisplayErrors(display, nullptr) != 0 || !image) {
        if (image && !kept) XDestroyImage(image);
        image = nullptr;
        kept = false;
        LX11CaptureSyncErrors(capture);  // the pixmap may not have existed
      }
    }
    if (seed) XDestroyImage(seed);
  }
  if (!image) {
    // Without XComposite (or when another client redirects the window):
    // what the window shows on screen.
    image = XGetImage(display, Window(window), 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                      ZPixmap);
    if (LX11CaptureSyncErrors(capture) != 0 && image) {
      XDestroyImage(image);
      image = nullptr;
    }
  }
  if (!image) {
    // The kept state was old (the window went or was unmapped before its
    // event arrived): the next call reads the window again.
    const auto found = capture->tracked.find(Window(window));
    if (found != capture->tracked.end()) found->second.valid = false;
    return false;
  }
  const XImage channels = LWindowChannels(image, kept, attributes);
  width = attributes.width;
  height = attributes.height;
  pixels.resize(size_t(width) * size_t(height) * 4);
  LX11CaptureConvertImage(&channels, width, height, pixels.data(), size_t(width) * 4);
  if (!kept) XDestroyImage(image);
  return true;
}

void LX11CaptureReleaseWindow(LX11Capture* capture, uint32_t window) {
  if (!capture) return;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  const auto found = capture->tracked.find(Window(window));
  if (found != capture->tracked.end()) {
    if (!found->second.gone) XSelectInput(capture->display, Window(window), NoEventMask);
    capture->tracked.erase(found);
    if (capture->tracked.empty()) LX11CaptureSelectRootInput(capture);
  }
  if (capture->redirected.erase(Window(window)) != 0) {
    XCompositeUnredirectWindow(capture->display, Window(window), CompositeRedirectAutomatic);
  }
  LX11CaptureSyncErrors(capture);  // the window may be gone already
}

bool LX11CaptureGrabWindowRows(LX11Capture* capture, uint32_t window, int width, int height,
                               const LX11CaptureRowSpan* spans, int count, uint8_t* dst, size_t stride) {
  if (!capture || window == 0 || (count > 0 && (!spans || !dst))) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  Display* display = capture->display;
  if (capture->redirected.count(Window(window)) == 0) return false;
  LX11TrackedWindow attributes;
  if (!LWindowState(capture, Window(window), attributes) || !attributes.viewable || attributes.width != width ||
      attributes.height != height || width <= 0 || height <= 0) {
    return false;
  }
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, Window(window));
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const int top = std::max(spans[i].top, 0), bottom = std::min(spans[i].bottom, attributes.height);
    // Columns when the span names them, else whole rows.
    const bool columns = spans[i].right > spans[i].left;
    const int left = columns ? std::max(spans[i].left, 0) : 0;
    const int right = columns ? std::min(spans[i].right, attributes.width) : attributes.width;
    if (top >= bottom || left >= right) continue;
    const int rows = bottom - top, wide = right - left;
    XImage* image = LX11CaptureGetImageShm(capture, pixmap, wide, rows, top, left);
    const bool kept = image != nullptr;
    if (!image) {
      image = XGetImage(display, pixmap, left, top, unsigned(wide), unsigned(rows), AllPlanes, ZPixmap);
      if (LX11TakeDisplayErrors(display, nullptr) != 0 && image) {
        XDestroyImage(image);
        image = nullptr;
      }
    }
    if (!image) {
      ok = false;
      break;
    }
    const XImage channels = LWindowChannels(image, kept, attributes);
    LX11CaptureConvertImage(&channels, wide, rows, dst + size_t(top) * stride + size_t(left) * 4, stride);
    capture->grabbedPixels += uint64_t(wide) * uint64_t(rows);
    if (!kept) XDestroyImage(image);
  }
  XFreePixmap(display, pixmap);
  if (LX11CaptureSyncErrors(capture) != 0) ok = false;
  return ok;
}
