// Screens, window bounds and pictures, the pointer and window identities.
#include "media/video/screen_geometry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/os/display.h"
#include "media/image/image_buffer.h"
#include "media/image/image_buffer_pool.h"
#include "platform/sys/x11capture/x11capture.h"

// Works in two coordinate spaces: the capture layer answers in root-window pixels, and the
// functions here take away the first monitor's position to get global ones. Screens, window bounds
// and the pointer go through the one connection of LX11CaptureShared(), so their results share an
// origin. A window's picture is made by checking its bounds, grabbing its pixels into a byte
// vector and copying them into an image from a pool. The identity functions only handle text and
// need no display; formatting and parsing share the same three keys.
std::vector<LCaptureScreen> LGetCaptureScreens() {
  std::vector<LCaptureScreen> screens;
  // Ordered by the capture layer: the primary first, the others in order.
  std::vector<LX11CaptureMonitor> monitors;
  if (!LX11CaptureGetMonitors(LX11CaptureShared(), monitors) || monitors.empty()) {
    return screens;
  }
  // With the first monitor at x 1920 and a second at x 0, the rectangles start at 0 and -1920:
  // coordinates left of or above the first monitor are negative.
  const int originX = monitors[0].x, originY = monitors[0].y;
  for (size_t i = 0; i < monitors.size(); ++i) {
    LCaptureScreen screen;
    screen.number = int(i) + 1;
    screen.rect = LRectangle(monitors[i].x - originX, monitors[i].y - originY,
                             monitors[i].x - originX + monitors[i].width, monitors[i].y - originY + monitors[i].height);
    screens.push_back(screen);
  }
  return screens;
}

LCaptureScreen LGetCaptureScreen(int n) {
  const std::vector<LCaptureScreen> screens = LGetCaptureScreens();
  // For two screens, n = 3 gives index 2, which fails the range check and returns the default
  // screen, number 0.
  const size_t index = n <= 0 ? 0 : size_t(n - 1);
  if (index >= screens.size()) return LCaptureScreen();
  return screens[index];
}

LRectangle LGetScreenRectInPixels(const LCaptureScreen& screen) {
  // The list only tells whether there are screens now; the rectangle is the one stored in the
  // argument and is not looked up again.
  if (!screen.IsValid() || LGetCaptureScreens().empty()) return LRectangle();
  return screen.rect;
}

bool LGetCaptureGlobalOrigin(int& x, int& y) { return LX11CaptureGetOrigin(LX11CaptureShared(), x, y); }

bool LGetWindowBoundsInPixels(LRectangle& bounds, LCaptureScreen& screen, int32_t window) {
  bounds = LRectangle();
  screen = LCaptureScreen();
  // Monitor by monitor from the connection's kept list: nothing is copied,
  // so a window followed frame after frame costs no allocation here.
  LX11Capture* capture = LX11CaptureShared();
  LX11CaptureMonitor first;
  // Zero and negative numbers are refused before the cast to unsigned could turn them into other
  // window ids. Monitor 0 supplies the origin.
  if (window <= 0 || !LX11CaptureGetMonitor(capture, 0, first)) return false;
  int x = 0, y = 0, width = 0, height = 0;
  if (!LX11CaptureGetWindowRect(capture, uint32_t(window), x, y, width, height)) return false;
  const int originX = first.x, originY = first.y;
  bounds = LRectangle(x - originX, y - originY, x - originX + width, y - originY + height);
  LX11CaptureMonitor monitor;
  for (size_t i = 0; LX11CaptureGetMonitor(capture, i, monitor); ++i) {
    LCaptureScreen candidate;
    candidate.number = int(i) + 1;
    candidate.rect = LRectangle(monitor.x - originX, monitor.y - originY, monitor.x - originX + monitor.width,
                                monitor.y - originY + monitor.height);
    if (i == 0) screen = candidate;
    // Intersect runs on a copy, so the returned screen keeps its whole rectangle. List order
    // decides, not the larger share: a window from x 1900 to 2100 over screens 0 to 1920 and 1920
    // to 3840 gets the first, though only 20 columns lie there.
    LRectangle common = candidate.rect;
    if (common.Intersect(bounds)) {
      screen = candidate;
      break;
    }
  }
  return true;
}

bool LCaptureWindowImage(LImageBuffer& image, int32_t window, bool keepRedirected) {
  std::vector<uint8_t> pixels;
  // This pool ends with the call while the image goes on to the caller, so a picture has to
  // outlast its pool.
  LImageBufferPool pool(1);
  return LCaptureWindowImage(image, window, keepRedirected, pixels, pool);
}

bool LCaptureWindowImage(LImageBuffer& image, int32_t window, bool keepRedirected, std::vector<uint8_t>& pixels,
                         LImageBufferPool& pool) {
  LRectangle bounds;
  LCaptureScreen screen;
  // The bounds only serve as a test that the window is on screen. The picture's size comes from
  // the grab itself, so it fits the pixels even if the window was resized in between.
  if (!LGetWindowBoundsInPixels(bounds, screen, window)) return false;
  int width = 0, height = 0;
  if (!LX11CaptureGrabWindow(LX11CaptureShared(), uint32_t(window), keepRedirected, pixels, width, height)) {
    return false;
  }
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, width, height);
  if (!pool.Allocate(image, format) || !image.IsValid()) return false;
  uint8_t* out = image.GetWritableData();
  for (int row = 0; row < height; ++row) {
    // Grabbed rows lie packed at width * 4 bytes, while the image's rows are a stride apart, so
    // one copy of the whole block would not do.
    memcpy(out + size_t(row) * image.GetStride(), pixels.data() + size_t(row) * size_t(width) * 4, size_t(width) * 4);
  }
  return true;
}

void LReleaseCapturedWindow(int32_t window) {
  if (window > 0) LX11CaptureReleaseWindow(LX11CaptureShared(), uint32_t(window));
}

bool LCaptureGetPointer(int& x, int& y, uint32_t& buttons) {
  int originX = 0, originY = 0;
  if (!LX11CaptureQueryPointer(LX11CaptureShared(), x, y, buttons)) return false;
  LGetCaptureGlobalOrigin(originX, originY);
  // Root position 2000, 50 with the first monitor at 1920, 0 becomes 80, 50.
  x -= originX;
  y -= originY;
  return true;
}

bool LCaptureGetCursorPos(int& x, int& y) {
  uint32_t buttons = 0;
  return LCaptureGetPointer(x, y, buttons);
}

namespace {

// The later keys begin with their comma, so finding a key also finds the end of the value before
// it.
const char kNumberKey[] = "kCGWindowNumber=";
const char kOwnerKey[] = ",kCGWindowOwnerName=";
const char kNameKey[] = ",kCGWindowName=";

// Takes a length because the text may be a slice that runs on into the next key. 259 bytes and the
// terminator fill a 260-byte field.
void LCopyBounded(char* out, const char* text, size_t length) {
  if (length > 259) length = 259;
  memcpy(out, text, length);
  out[length] = 0;
}

}  // namespace

void LFormatWindowIdentity(const LWindowIdentity& identity, char out[260]) {
  // Written whole, then cut to fit.
  char whole[sizeof(kNumberKey) + 12 + sizeof(kOwnerKey) + 260 + sizeof(kNameKey) + 260];
  snprintf(whole, sizeof(whole), "%s%d%s%.259s%s%.259s", kNumberKey, int(identity.number), kOwnerKey,
           identity.ownerName, kNameKey, identity.windowName);
  // The cut falls on the end, so the title goes first, then the owner's name; the number stays
  // whole.
  LCopyBounded(out, whole, strlen(whole));
}

bool LParseWindowIdentity(LWindowIdentity& identity, const char* text) {
  if (!text || strncmp(text, kNumberKey, sizeof(kNumberKey) - 1) != 0) return false;
  const char* digits = text + sizeof(kNumberKey) - 1;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const long number = strtol(digits, &end, 10);
  // Only a number that fits; no blanks before it.
  if (end == digits || errno == ERANGE || number < INT32_MIN || number > INT32_MAX || *digits == ' ' ||
      *digits == '\t') {
    return false;
  }
  // The identity is first written here; a rejected text leaves it as it was.
  identity.number = int32_t(number);
  identity.ownerName[0] = 0;
  identity.windowName[0] = 0;
  const char* owner = strstr(end, kOwnerKey);
  // The title is looked for only behind an owner key: "kCGWindowNumber=5,kCGWindowName=T" succeeds
  // with both names empty.
  if (!owner) return true;
  owner += sizeof(kOwnerKey) - 1;
  const char* name = strstr(owner, kNameKey);
  if (!name) {
    LCopyBounded(identity.ownerName, owner, strlen(owner));
    return true;
  }
  LCopyBounded(identity.ownerName, owner, size_t(name - owner));
  name += sizeof(kNameKey) - 1;
  LCopyBounded(identity.windowName, name, strlen(name));
  return true;
}

// Asks core/os/display.h and not the capture layer, so 0 differs here from LGetCaptureScreen,
// where it means the first screen.
void LGetDisplayDimensions(LImageFormat& format, int n) {
  int width = 0, height = 0;
  LGetDisplaySize(n, width, height);
  format.Set(kLPixelFormatBGRA32, width, height);
}
