// Test helpers for windows of the test X server.
#pragma once

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdint>

// Raises and maps window, then waits (at most 5 s) until the server reports
// it viewable; true when it is.
inline bool LTestMapRaisedAndWait(Display* display, Window window) {
  XMapRaised(display, window);
  XSync(display, False);
  for (int i = 0; i < 500; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable) return true;
    usleep(10000);
  }
  return false;
}

// Draws width x height pixels (0x00RRGGBB words, rows packed) into window at
// its top left, on the default visual of a 24-bit TrueColor test server.
inline void LTestPutPixels(Display* display, Window window, const uint32_t* pixels, int width, int height) {
  const int screen = DefaultScreen(display);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)), unsigned(width),
                               unsigned(height), 32, 0);
  if (!image) return;
  GC gc = XCreateGC(display, window, 0, nullptr);
  XPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
  XFreeGC(display, gc);
  image->data = nullptr;  // the pixels stay the caller's
  XDestroyImage(image);
  XSync(display, False);
}

// Sends window the ConfigureNotify a window manager sends it (synthetic, in
// root coordinates) when it moves or resizes the window's frame: the client
// area at x, y with width x height.
inline void LTestSendConfigureNotify(Display* display, Window window, int x, int y, int width, int height) {
  XEvent event = {};
  event.xconfigure.type = ConfigureNotify;
  event.xconfigure.display = display;
  event.xconfigure.event = window;
  event.xconfigure.window = window;
  event.xconfigure.x = x;
  event.xconfigure.y = y;
  event.xconfigure.width = width;
  event.xconfigure.height = height;
  event.xconfigure.above = None;
  XSendEvent(display, window, False, StructureNotifyMask, &event);
  XSync(display, False);
}

// A solid-coloured override-redirect window of a client of its own, mapped
// at x, y (a 24-bit TrueColor test server: rgb is 0x00RRGGBB).
class LTestColourWindow {
 public:
  LTestColourWindow(int x, int y, int width, int height, uint32_t rgb) {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return;
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = rgb;
    m_window =
        XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, unsigned(width), unsigned(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    m_shown = LTestMapRaisedAndWait(m_display, m_window);
    XClearWindow(m_display, m_window);
    XSync(m_display, False);
  }
  ~LTestColourWindow() {
    if (!m_display) return;
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
  }
  LTestColourWindow(const LTestColourWindow&) = delete;
  LTestColourWindow& operator=(const LTestColourWindow&) = delete;
  // Whether it is on the screen.
  bool IsOpen() const { return m_display != nullptr && m_shown; }
  // Painted in the colour once this returns.
  void SetColour(uint32_t rgb) {
    XSetWindowBackground(m_display, m_window, rgb);
    XClearWindow(m_display, m_window);
    XSync(m_display, False);
  }
  int32_t GetId() const { return int32_t(m_window); }
  // One pixel of the window in another colour.
  void DrawPixel(int x, int y, uint32_t rgb) {
    GC gc = XCreateGC(m_display, m_window, 0, nullptr);
    XSetForeground(m_display, gc, rgb);
    XDrawPoint(m_display, m_window, gc, x, y);
    XFreeGC(m_display, gc);
    XSync(m_display, False);
  }

 private:
  Display* m_display = nullptr;
  Window m_window = 0;
  bool m_shown = false;
};
