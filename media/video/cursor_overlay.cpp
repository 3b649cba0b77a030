// Billboard, click highlight and cursor drawn into grabbed frames.
#include "media/video/cursor_overlay.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/base/cpu_features.h"
#include "media/image/image_buffer.h"
#include "media/video/window_list.h"
#include "platform/sys/x11capture/x11capture.h"

namespace {

// Draws the billboard, the click highlight and the mouse cursor into B,G,R,A frames in main
// memory, each over the one before. LDrawCursorIntoFrame runs the passes: it maps desktop
// coordinates to image pixels, reads the pointer at most once and hands the pixel work to the
// overlay functions, which clip to the image and blend premultiplied colour. The server's cursor
// shape, the picture made from it and the open flag are shared between calls under gCursorMutex.
// It is recursive because the drawing holds it while calling LReadFramebufferCursor, which locks
// it again. The highlight's host has a mutex of its own.
std::recursive_mutex gCursorMutex;
// Once true it stays true; a failed opening leaves it false, so the next call tries again.
bool gCursorOpen = false;

// Edges are half open: rectangles that merely touch do not overlap, and an empty one overlaps
// nothing.
bool LOverlaps(const LRectangle& a, const LRectangle& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool LIsDrawable(const LImageBuffer& image) {
  return image.IsValid() && !image.IsOnGPU() && image.GetPixelFormat() == kLPixelFormatBGRA32;
}

// dst = src + dst * (255 - a) / 255 per channel, rounded.
inline uint8_t LBlendChannel(uint8_t src, uint8_t dst, uint8_t alpha) {
  // Division by 255 without a divide: for dst 200 and alpha 128, t = 200 x 127 + 128 = 25528, and
  // (25528 + 99) >> 8 = 100, the rounded value of 99.6.
  const uint32_t t = uint32_t(dst) * (255u - alpha) + 128u;
  return uint8_t(std::min(255u, uint32_t(src) + ((t + (t >> 8)) >> 8)));
}

// The colour must already be multiplied by a, since the source is added unscaled. Alpha goes
// through the same formula, so an opaque destination stays at 255.
void LBlendPixel(uint8_t* dst, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  dst[0] = LBlendChannel(b, dst[0], a);
  dst[1] = LBlendChannel(g, dst[1], a);
  dst[2] = LBlendChannel(r, dst[2], a);
  dst[3] = LBlendChannel(a, dst[3], a);
}

void (*LChooseBlendRow())(const uint8_t*, uint8_t*, int) {
  return LCPUHasFeature(kLCPUFeatureSSE2) ? LOverlayBlendRow_SSE2 : LOverlayBlendRow_C;
}

// Paints the billboard's part of the image opaque black except where application windows lie, so
// with no such window listed the whole rectangle turns black. capture is in desktop coordinates
// here, like the window bounds; imageRect is already in image pixels and is clipped below.
void LDrawBillboard(LImageBuffer& image, const LMacScreenCaptureFlags& flags, const LRectangle& capture,
                    const LRectangle& imageRect, float sx, float sy) {
  LWindowListManager list(flags.windowId > 0 ? flags.windowId : 0);
  const int width = image.GetWidth(), height = image.GetHeight();
  const int left = std::max(imageRect.left, 0), right = std::min(imageRect.right, width);
  const int top = std::max(imageRect.top, 0), bottom = std::min(imageRect.bottom, height);
  if (left >= right || top >= bottom) return;
  // Window rectangles in image coordinates (floating point).
  struct Hole {
    float x0, y0, x1, y1;
  };
  std::vector<Hole> holes;
  for (const LWindowListEntry& entry : list.GetList()) {
    if (!LWindowLevelIsApplication(entry.layer)) continue;
    if (entry.bounds.left == 0 && entry.bounds.top == 0) continue;  // origin exactly (0, 0)
    // An empty screenRect means no restriction to one screen.
    if (!flags.screenRect.IsEmpty() && !LOverlaps(flags.screenRect, entry.bounds)) continue;
    // With capture.left 100 and sx 0.5, a window at 300 starts at image x 100.
    const float x = float(entry.bounds.left - capture.left) * sx;
    const float y = float(entry.bounds.top - capture.top) * sy;
    holes.push_back({x, y, x + float(entry.bounds.GetWidth()) * sx, y + float(entry.bounds.GetHeight()) * sy});
  }
  // A pixel shows through when its centre lies in a window's rectangle.
  uint8_t* data = image.GetWritableData();
  for (int row = top; row < bottom; ++row) {
    uint32_t* line = reinterpret_cast<uint32_t*>(data + size_t(row) * image.GetStride());
    const float cy = float(row) + 0.5f;
    for (int column = left; column < right; ++column) {
      const float cx = float(column) + 0.5f;
      bool covered = false;
      for (const Hole& hole : holes) {
        if (cx >= hole.x0 && cx < hole.x1 && cy >= hole.y0 && cy < hole.y1) {
          covered = true;
          break;
        }
      }
      // As a little-endian word this is B, G, R = 0 and alpha 255.
      if (!covered) line[column] = 0xFF000000u;
    }
  }
}

}  // namespace

void LOverlayBlendRow_C(const uint8_t* src, uint8_t* dst, int n) {
  for (int i = 0; i < n; ++i) LBlendPixel(dst + i * 4, src[i * 4], src[i * 4 + 1], src[i * 4 + 2], src[i * 4 + 3]);
}

// Gives the same bytes as LOverlayBlendRow_C, two pixels at a time; n counts pixels, and neither
// row needs to be aligned.
void LOverlayBlendRow_SSE2(const uint8_t* src, uint8_t* dst, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i k128 = _mm_set1_epi16(128);
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i * 4)), zero);
    const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i * 4)), zero);
    // Alpha of each pixel in all four of its lanes.
    __m128i a = _mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    // The 16-bit lanes hold the unsigned products: at most 255 x 255 + 128 = 65153, and adding its
    // high byte, 254, in the next step gives 65407, still below 65536.
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(k255, a)), k128);
    t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    const __m128i sum = _mm_packus_epi16(_mm_add_epi16(s, t), zero);  // saturates at 255
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i * 4), sum);
  }
  // An odd n leaves one pixel for the plain version; otherwise n - i is 0 and nothing happens.
  LOverlayBlendRow_C(src + i * 4, dst + i * 4, n - i);
}

// Blends a picture of premultiplied B,G,R,A pixels with its top left corner at (x, y), which may
// lie outside the image; stride is in bytes.
void LOverlayDrawPremultiplied(LImageBuffer& image, const uint8_t* pixels, int width, int height, int stride, int x,
                               int y) {
  if (!LIsDrawable(image) || !pixels || width <= 0 || height <= 0) return;
  // The processor is asked once, at the first drawing, and the choice is kept.
  static void (*const blend)(const uint8_t*, uint8_t*, int) = LChooseBlendRow();
  // The right and bottom ends are added in 64 bits, so that a large x or y cannot overflow before
  // the clipping.
  const int x0 = std::max(x, 0), x1 = int(std::min<int64_t>(int64_t(x) + width, image.GetWidth()));
  const int y0 = std::max(y, 0), y1 = int(std::min<int64_t>(int64_t(y) + height, image.GetHeight()));
  if (x0 >= x1 || y0 >= y1) return;
  uint8_t* data = image.GetWritableData();
  for (int row = y0; row < y1; ++row) {
    // Clipped rows and columns are skipped in the source too: with x = -5 and width 32, the blend
    // starts 20 bytes into the source row and covers 27 pixels.
    blend(pixels + size_t(row - y) * size_t(stride) + size_t(x0 - x) * 4,
          data + size_t(row) * image.GetStride() + size_t(x0) * 4, x1 - x0);
  }
}

void LOverlayStrokeCircle(LImageBuffer& image, float centreX, float centreY, float radius, float lineWidth,
                          const uint8_t bgr[3], uint8_t alpha, float feather) {
  if (!LIsDrawable(image) || radius <= 0 || lineWidth <= 0 || alpha == 0) return;
  if (!(feather > 0)) feather = 0;  // also a feather that is not a number
  // Half the stroke and half the soft edge lie outside the radius; one more pixel covers rounding.
  // Pixels beyond this box are not visited.
  const float outer = radius + lineWidth / 2 + feather / 2 + 1;
  const int x0 = std::max(0, int(std::floor(centreX - outer)));
  const int x1 = std::min(image.GetWidth(), int(std::ceil(centreX + outer)));
  const int y0 = std::max(0, int(std::floor(centreY - outer)));
  const int y1 = std::min(image.GetHeight(), int(std::ceil(centreY + outer)));
  uint8_t* data = image.GetWritableData();
  for (int row = y0; row < y1; ++row) {
    uint8_t* line = data + size_t(row) * image.GetStride();
    for (int column = x0; column < x1; ++column) {
      const float dx = float(column) + 0.5f - centreX, dy = float(row) + 0.5f - centreY;
      const float distance = std::sqrt(dx * dx + dy * dy);
      // Coverage of the stroke band, its edges soft over `feather` pixels.
      const float offset = std::fabs(distance - radius);
      // With lineWidth 4 and feather 2, a pixel 1 away from the circle is fully covered, one 2
      // away half, and one 3 away not at all.
      const float coverage = feather > 0 ? std::clamp((lineWidth / 2 + feather / 2 - offset) / feather, 0.0f, 1.0f)
                                         : (offset <= lineWidth / 2 ? 1.0f : 0.0f);
      if (coverage <= 0) continue;
      const uint32_t a = uint32_t(float(alpha) * coverage + 0.5f);
      if (a == 0) continue;
      // The colour is scaled by the pixel's own alpha, rounded, because LBlendPixel expects it
      // premultiplied.
      LBlendPixel(line + column * 4, uint8_t((bgr[0] * a + 127) / 255), uint8_t((bgr[1] * a + 127) / 255),
                  uint8_t((bgr[2] * a + 127) / 255), uint8_t(a));
    }
  }
}

namespace {

// Guards gHost, and is held while the host is being asked for its parameters.
std::mutex gHostMutex;
LScreenCaptureHost* gHost = nullptr;

}  // namespace

void LSetScreenCaptureHost(LScreenCaptureHost* host) {
  std::lock_guard<std::mutex> lock(gHostMutex);
  gHost = host;
}

// Clears the host only if it is still the registered one, so a host going away late does not
// remove its successor.
void LClearScreenCaptureHost(LScreenCaptureHost* host) {
  std::lock_guard<std::mutex> lock(gHostMutex);
  if (gHost == host) gHost = nullptr;
}

// The parameters are reset to their defaults first, so they are usable even when the result is
// false.
bool LReadScreenHighlightParameters(LScreenHighlightParameters& parameters) {
  parameters = LScreenHighlightParameters();
  std::lock_guard<std::mutex> lock(gHostMutex);
  if (!gHost) return false;
  // Called under the lock, so LClearScreenCaptureHost cannot return while the host is in use here.
  // The host must not set or clear itself from this call: the mutex is not recursive.
  gHost->GetHighlightParameters(parameters);
  return true;
}

namespace {

// The cursor picture drawn into frames, made again when the shape changes.
// Guarded by gCursorMutex.
LImageBuffer& LKeptCursorShape() {
  static LImageBuffer shape;
  return shape;
}

// The shape as the server last gave it. Guarded by gCursorMutex.
LX11CursorImage& LServerCursorShape() {
  static LX11CursorImage cursor;
  return cursor;
}

}  // namespace

bool LOpenFramebufferCursor() {
  std::lock_guard<std::recursive_mutex> lock(gCursorMutex);
  if (!gCursorOpen) gCursorOpen = LX11CaptureShared() != nullptr;
  return gCursorOpen;
}

// Copies the current cursor picture into image and gives its hot spot; false when the capture
// cannot be opened, no shape is delivered or the picture cannot be allocated.
bool LReadFramebufferCursor(LImageBuffer& image, int& hotX, int& hotY) {
  if (!LOpenFramebufferCursor()) return false;
  hotX = hotY = 0;
  std::lock_guard<std::recursive_mutex> lock(gCursorMutex);
  // The shape is kept between frames; its pixels are copied only when the
  // server reported another one.
  LX11CursorImage& cursor = LServerCursorShape();
  if (!LX11CaptureGetCursorShape(LX11CaptureShared(), cursor) || cursor.width <= 0 || cursor.height <= 0) {
    return false;
  }
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, cursor.width, cursor.height);
  // Serial of the pixels in the kept picture. It is separate from cursor.serial because
  // LReadCursorOverlayKey can refresh the server's shape without copying any pixels.
  static uint64_t shownSerial = 0;
  // The copy is skipped only for the kept picture; for another buffer the serial says nothing
  // about its contents.
  if (image.IsValid() && image.GetPixelFormat() == kLPixelFormatBGRA32 && image.GetWidth() == cursor.width &&
      image.GetHeight() == cursor.height && shownSerial == cursor.serial && &image == &LKeptCursorShape()) {
    hotX = cursor.hotX;
    hotY = cursor.hotY;
    return true;
  }
  if (!image.Allocate(format) || !image.IsValid()) return false;
  uint8_t* out = image.GetWritableData();
  for (int row = 0; row < cursor.height; ++row) {
    // Row by row, since the server's rows are packed at width x 4 bytes while the image has its
    // own stride.
    memcpy(out + size_t(row) * image.GetStride(), cursor.pixels.data() + size_t(row) * size_t(cursor.width) * 4,
           size_t(cursor.width) * 4);
  }
  // Recording the serial for a foreign buffer would make the next call take outdated kept pixels
  // for current ones.
  if (&image == &LKeptCursorShape()) shownSerial = cursor.serial;
  hotX = cursor.hotX;
  hotY = cursor.hotY;
  return true;
}

// Collects what the cursor's look depends on: pointer place, buttons and shape serial. With the
// cursor off the key stays at its defaults, which also suits the highlight, as that needs
// showCursor too. The pointer is filled in even if the shape cannot be read.
void LReadCursorOverlayKey(const LMacScreenCaptureFlags& flags, LCursorOverlayKey& key) {
  key = LCursorOverlayKey();
  if (!flags.showCursor) return;
  key.pointer = LCaptureGetPointer(key.x, key.y, key.buttons);
  if (!LOpenFramebufferCursor()) return;
  std::lock_guard<std::recursive_mutex> lock(gCursorMutex);
  LX11CursorImage& cursor = LServerCursorShape();
  if (LX11CaptureGetCursorShape(LX11CaptureShared(), cursor)) key.shape = cursor.serial;
}

// A given pointer key is used instead of asking for the pointer again. drawn receives the bounds
// of highlight and cursor, not of the billboard; it is not clipped to the image and stays empty
// when neither is drawn.
void LDrawCursorIntoFrame(LImageBuffer& image, const LMacScreenCaptureFlags& flags, const LRectangle& capture,
                          LRectangle* drawn, const LCursorOverlayKey* pointer) {
  if (drawn) *drawn = LRectangle();
  // Without a screen the first one stands in (the grab used the same).
  LCaptureScreen screen = flags.screen;
  if (!screen.IsValid()) screen = LGetCaptureScreen(1);
  if (!screen.IsValid() || !LIsDrawable(image)) return;
  const int cornerX = flags.screenRect.left, cornerY = flags.screenRect.top;
  LRectangle c = capture;
  // The capture, billboard and pointer are all taken relative to the screen's corner, so their
  // differences stay the same as on the desktop.
  c.Offset(-cornerX, -cornerY);
  if (c.IsEmpty()) return;
  const double scale = std::max(1.0, screen.scale);
  // Image pixels per capture unit: a capture 1920 wide in an image 960 wide gives 0.5.
  const float sx = float(image.GetWidth()) / float(c.GetWidth());
  const float sy = float(image.GetHeight()) / float(c.GetHeight());

  bool drawBillboard = false;
  LRectangle billboardImage;
  if (flags.showBillboard && !flags.billboardRect.IsEmpty()) {
    LRectangle b = flags.billboardRect;
    b.Offset(-cornerX, -cornerY);
    if (LOverlaps(c, b)) {
      drawBillboard = true;
      billboardImage = LRectangle(int(float(b.left - c.left) * sx), int(float(b.top - c.top) * sy),
                                  int(float(b.right - c.left) * sx), int(float(b.bottom - c.top) * sy));
    }
  }

  bool havePointer = false, pointerRead = false;
  int mx = 0, my = 0;
  uint32_t buttons = 0;
  // Run at most once per frame, so that highlight and cursor are drawn at the same place.
  const auto readPointer = [&] {
    pointerRead = true;
    if (pointer) {
      havePointer = pointer->pointer;
      mx = pointer->x, my = pointer->y, buttons = pointer->buttons;
    } else {
      havePointer = LCaptureGetPointer(mx, my, buttons);
    }
    mx -= cornerX;
    my -= cornerY;
  };
  bool drawHighlight = false;
  const int radius = int(20 * scale);
  if (flags.highlightClicks && flags.showCursor) {
    readPointer();
    const LRectangle square(mx - radius, my - radius, mx + radius, my + radius);
    // Buttons must be 1, 2 or 3: any further button held down suppresses the highlight.
    drawHighlight = havePointer && LOverlaps(square, c) && (buttons & 3u) != 0 && (buttons & ~3u) == 0;
  }
  if (!drawBillboard && !drawHighlight && !flags.showCursor) return;

  if (drawBillboard) LDrawBillboard(image, flags, capture, billboardImage, sx, sy);

  if (drawHighlight) {
    static const uint8_t kWhite[3] = {255, 255, 255};
    static const uint8_t kInner[3][3] = {{0, 0, 0}, {0, 255, 0}, {0, 0, 255}};  // B,G,R: black, green, red
    const float cx = float(int(float(mx - c.left) * sx)), cy = float(int(float(my - c.top) * sy));
    // The host's opacity and soft edge for the button (left for both).
    LScreenHighlightParameters parameters;
    (void)LReadScreenHighlightParameters(parameters);  // without a host the defaults draw as before
    // With both buttons down, bit 0 decides and the left button's settings apply.
    const int state = (buttons & 1u) ? 1 : 2;
    // Opacity scales a half-transparent stroke: 255 gives alpha 128, 0 gives 0 and so draws
    // nothing.
    const uint8_t alpha = uint8_t((128 * std::clamp(parameters.opacity[state], 0, 255) + 127) / 255);
    // Smoothness runs backwards: 4 gives a hard edge, 1 a soft edge of 4 pixels, 0 one of about
    // 5.3.
    const float feather = (4.0f - std::clamp(parameters.smoothness[state], 0.0f, 4.0f)) / 0.75f;
    // The squares of half-side R - 0.1 and R hold circles of those radii.
    LOverlayStrokeCircle(image, cx, cy, float(radius) - 0.1f, float(4 * scale), kWhite, alpha, feather);
    // Half as wide as the white ring and drawn over it, so white remains visible on both sides.
    // Buttons 1, 2 and 3 pick black, green and red.
    LOverlayStrokeCircle(image, cx, cy, float(radius), float(2 * scale), kInner[(buttons & 3u) - 1], alpha, feather);
    if (drawn) {
      // The outer stroke's half width and its soft edge, with room to spare.
      const int reach = radius + int(4 * scale) + 8;
      *drawn = LRectangle(int(cx) - reach, int(cy) - reach, int(cx) + reach + 1, int(cy) + reach + 1);
    }
  }

  if (flags.showCursor) {
    if (!pointerRead) readPointer();
    // Only a hot spot inside the capture rectangle draws the cursor.
    if (!havePointer || mx < c.left || mx >= c.right || my < c.top || my >= c.bottom) return;
    // Held until the picture is blended, because another thread's call could otherwise remake the
    // shared shape during the drawing.
    std::lock_guard<std::recursive_mutex> lock(gCursorMutex);
    LImageBuffer& shape = LKeptCursorShape();
    int hotX = 0, hotY = 0;
    if (!LReadFramebufferCursor(shape, hotX, hotY)) return;
    // The cursor keeps its pixel size; only its place follows the scale.
    const int x = int(float(mx - c.left - hotX) * sx), y = int(float(my - c.top - hotY) * sy);
    LOverlayDrawPremultiplied(image, shape.GetData(), shape.GetWidth(), shape.GetHeight(), int(shape.GetStride()), x,
                              y);
    if (drawn) {
      const LRectangle cursor(x, y, x + shape.GetWidth(), y + shape.GetHeight());
      // An empty rectangle is replaced, not joined: its zero corner would stretch the union to the
      // image's origin.
      if (drawn->IsEmpty()) {
        *drawn = cursor;
      } else {
        drawn->left = std::min(drawn->left, cursor.left);
        drawn->top = std::min(drawn->top, cursor.top);
        drawn->right = std::max(drawn->right, cursor.right);
        drawn->bottom = std::max(drawn->bottom, cursor.bottom);
      }
    }
  }
}
