// The cursor shape (XFixes), kept until the server reports another one, and
// the pointer position.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/sys/x11capture/x11capture.h"
#include "platform/sys/x11capture/x11capture_internal.h"

namespace {

// Caller holds the lock.
bool LRefreshCursor(LX11Capture* capture) {
  // Pending events are taken before the flag is read, so a shape change the server has already
  // reported is not answered from the kept copy.
  LX11CaptureTakeEvents(capture);
  if (capture->cursorValid) return true;
  XFixesCursorImage* image = XFixesGetCursorImage(capture->display);
  // The kept shape and its serial stay as they were, and cursorValid stays false, so the next call
  // asks the server again.
  if (!image) return false;
  LX11CursorImage& cursor = capture->cursor;
  cursor.x = image->x;
  cursor.y = image->y;
  cursor.hotX = image->xhot;
  cursor.hotY = image->yhot;
  cursor.width = image->width;
  cursor.height = image->height;
  // Our own count: the server's serial may repeat a shape we dropped.
  ++cursor.serial;
  const size_t count = size_t(cursor.width) * size_t(cursor.height);
  cursor.pixels.resize(count * 4);
  // One premultiplied A,R,G,B value per unsigned long.
  for (size_t i = 0; i < count; ++i) {
    // Only the low 32 bits count, even where a long has 64: 0x80402010 is stored as bytes 10, 20,
    // 40, 80, that is B,G,R,A.
    const unsigned long argb = image->pixels[i];
    cursor.pixels[i * 4 + 0] = uint8_t(argb);
    cursor.pixels[i * 4 + 1] = uint8_t(argb >> 8);
    cursor.pixels[i * 4 + 2] = uint8_t(argb >> 16);
    cursor.pixels[i * 4 + 3] = uint8_t(argb >> 24);
  }
  XFree(image);
  capture->cursorValid = true;
  return true;
}

}  // namespace

// Leaves x and y alone. A caller that passes the same cursor again pays for the pixel copy only
// when the serial or the buffer size differs.
bool LX11CaptureGetCursorShape(LX11Capture* capture, LX11CursorImage& cursor) {
  if (!capture || !capture->hasFixes) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  if (!LRefreshCursor(capture)) return false;
  const LX11CursorImage& kept = capture->cursor;
  cursor.hotX = kept.hotX;
  cursor.hotY = kept.hotY;
  cursor.width = kept.width;
  cursor.height = kept.height;
  if (cursor.serial != kept.serial || cursor.pixels.size() != kept.pixels.size()) {
    cursor.pixels = kept.pixels;
    cursor.serial = kept.serial;
  }
  return true;
}

// Starting from an empty cursor makes a non-empty shape copy in full on each call; the pointer
// query then supplies x and y.
bool LX11CaptureGetCursorImage(LX11Capture* capture, LX11CursorImage& cursor) {
  cursor = LX11CursorImage();
  if (!capture || !capture->hasFixes) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  // Locks again on the same thread, which the recursive mutex allows.
  if (!LX11CaptureGetCursorShape(capture, cursor)) return false;
  uint32_t buttons = 0;
  return LX11CaptureQueryPointer(capture, cursor.x, cursor.y, buttons);
}
