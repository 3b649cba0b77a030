// The cursor shape and position through XFixes.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/sys/x11capture/x11capture.h"
#include "platform/sys/x11capture/x11capture_internal.h"

bool LX11CaptureGetCursorImage(LX11Capture* capture, LX11CursorImage& cursor) {
  cursor = LX11CursorImage();
  if (!capture || !capture->hasFixes) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  XFixesCursorImage* image = XFixesGetCursorImage(capture->display);
  if (!image) return false;
  cursor.x = image->x;
  cursor.y = image->y;
  cursor.hotX = image->xhot;
  cursor.hotY = image->yhot;
  cursor.width = image->width;
  cursor.height = image->height;
  cursor.pixels.resize(size_t(cursor.width) * size_t(cursor.height) * 4);
  // One premultiplied A,R,G,B value per unsigned long.
  for (size_t i = 0; i < size_t(cursor.width) * size_t(cursor.height); ++i) {
    const unsigned long argb = image->pixels[i];
    cursor.pixels[i * 4 + 0] = uint8_t(argb);
    cursor.pixels[i * 4 + 1] = uint8_t(argb >> 8);
    cursor.pixels[i * 4 + 2] = uint8_t(argb >> 16);
    cursor.pixels[i * 4 + 3] = uint8_t(argb >> 24);
  }
  XFree(image);
  return true;
}
