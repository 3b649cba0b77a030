// Damage tracking of the root window: the server records every drawing
// (core requests, shared-memory puts, RENDER, GL) into a region of its own;
// a take moves that region into an XFixes region of ours and reads its
// rectangles, which become bands of rows.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <mutex>

#include "platform/sys/x11capture/x11capture.h"
#include "platform/sys/x11capture/x11capture_internal.h"

struct LX11CaptureDamage {
  LX11Capture* capture = nullptr;
  Damage damage = 0;
  XserverRegion region = 0;
  Window window = 0;     // a followed window; 0: the root
  uint64_t changes = 0;  // the window's structure changes seen by the last take
};

namespace {

LX11CaptureDamage* LOpenDamage(LX11Capture* capture, Window drawable) {
  Display* display = capture->display;
  int event = 0, error = 0, major = 1, minor = 1;
  // Regions are XFixes 2; the damage record's subtraction is Damage 1.1.
  if (!capture->hasFixes || !XDamageQueryExtension(display, &event, &error) ||
      !XDamageQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 1)) {
    return nullptr;
  }
  int fixesMajor = 0, fixesMinor = 0;
  if (!XFixesQueryVersion(display, &fixesMajor, &fixesMinor) || fixesMajor < 2) return nullptr;
  LX11CaptureSyncErrors(capture);
  // "Non-empty" sends one notification when the record stops being empty,
  // not one per drawing; the events are taken and dropped with the others.
  const Damage damage = XDamageCreate(display, drawable, XDamageReportNonEmpty);
  const XserverRegion region = XFixesCreateRegion(display, nullptr, 0);
  if (LX11CaptureSyncErrors(capture) != 0) {
    if (damage) XDamageDestroy(display, damage);
    if (region) XFixesDestroyRegion(display, region);
    LX11CaptureSyncErrors(capture);
    return nullptr;
  }
  LX11CaptureDamage* tracker = new LX11CaptureDamage;
  tracker->capture = capture;
  tracker->damage = damage;
  tracker->region = region;
  return tracker;
}

}  // namespace

LX11CaptureDamage* LX11CaptureDamageOpen(LX11Capture* capture) {
  if (!capture) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  return LOpenDamage(capture, capture->root);
}

LX11CaptureDamage* LX11CaptureDamageOpenWindow(LX11Capture* capture, uint32_t window) {
  if (!capture || window == 0) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  const auto found = capture->tracked.find(Window(window));
  if (capture->redirected.count(Window(window)) == 0 || found == capture->tracked.end()) return nullptr;
  LX11CaptureDamage* tracker = LOpenDamage(capture, Window(window));
  if (tracker) {
    tracker->window = Window(window);
    // The first take answers false: nothing is known of the picture before.
    tracker->changes = found->second.changes - 1;
  }
  return tracker;
}

void LX11CaptureDamageClose(LX11CaptureDamage* damage) {
  if (!damage) return;
  {
    std::lock_guard<std::recursive_mutex> lock(damage->capture->lock);
    Display* display = damage->capture->display;
    XDamageDestroy(display, damage->damage);
    XFixesDestroyRegion(display, damage->region);
    LX11CaptureSyncErrors(damage->capture);
  }
  delete damage;
}

bool LX11CaptureDamageTake(LX11CaptureDamage* damage, int x, int y, int width, int height,
                           std::vector<LX11CaptureRowSpan>& spans) {
  spans.clear();
  if (!damage || width <= 0 || height <= 0) return false;
  LX11Capture* capture = damage->capture;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  Display* display = capture->display;
  // Notifications of the record are not needed: the take below asks anyway.
  LX11CaptureTakeEvents(capture);
  XDamageSubtract(display, damage->damage, None, damage->region);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(display, damage->region, &count);
  if (LX11TakeDisplayErrors(display, nullptr) != 0) {
    if (rects) XFree(rects);
    return false;
  }
  if (damage->window != 0) {
    // A window moved, resized, mapped again or gone since the last take:
    // its picture may have changed in ways its record does not tell.
    const auto found = capture->tracked.find(damage->window);
    const bool same = found != capture->tracked.end() && !found->second.gone && found->second.changes == damage->changes;
    if (found != capture->tracked.end()) damage->changes = found->second.changes;
    if (!same) {
      if (rects) XFree(rects);
      return false;
    }
  }
  if (!rects) return count == 0;
  const int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  for (int i = 0; i < count; ++i) {
    const XRectangle& r = rects[i];
    if (r.x >= right || r.x + int64_t(r.width) <= x || r.width == 0 || r.height == 0) continue;
    const int top = int(std::max<int64_t>(r.y, y));
    const int end = int(std::min<int64_t>(r.y + int64_t(r.height), bottom));
    if (top >= end) continue;
    const int left = int(std::max<int64_t>(r.x, x));
    const int after = int(std::min<int64_t>(r.x + int64_t(r.width), right));
    if (spans.size() < spans.capacity() || spans.empty()) {
      spans.push_back({top, end, left, after});
    } else {
      // Full: folded into the last one (more rows and columns, no
      // allocation).
      LX11CaptureRowSpan& last = spans.back();
      last.top = std::min(last.top, top);
      last.bottom = std::max(last.bottom, end);
      last.left = std::min(last.left, left);
      last.right = std::max(last.right, after);
    }
  }
  XFree(rects);
  std::sort(spans.begin(), spans.end(),
            [](const LX11CaptureRowSpan& a, const LX11CaptureRowSpan& b) { return a.top < b.top; });
  size_t kept = 0;
  for (const LX11CaptureRowSpan& span : spans) {
    if (kept > 0 && span.top <= spans[kept - 1].bottom) {
      LX11CaptureRowSpan& last = spans[kept - 1];
      last.bottom = std::max(last.bottom, span.bottom);
      last.left = std::min(last.left, span.left);
      last.right = std::max(last.right, span.right);
    } else {
      spans[kept++] = span;
    }
  }
  spans.resize(kept);
  return true;
}
