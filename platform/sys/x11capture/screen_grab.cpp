// Grabs of the root window: XShm into a kept shared-memory image, or
// XGetImage; rows become B,G,R,A with alpha 255.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <immintrin.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/base/cpu_features.h"
#include "platform/sys/x11capture/x11capture.h"
#include "platform/sys/x11capture/x11capture_internal.h"

void LX11CaptureOpaqueRow_C(const uint8_t* src, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
    src += 4;
    dst += 4;
  }
}

void LX11CaptureOpaqueRow_SSE2(const uint8_t* src, uint8_t* dst, size_t n) {
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_or_si128(v, alpha));
  }
  LX11CaptureOpaqueRow_C(src + i * 4, dst + i * 4, n - i);
}

__attribute__((target("avx2"))) void LX11CaptureOpaqueRow_AVX2(const uint8_t* src, uint8_t* dst, size_t n) {
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  size_t i = 0;
  // Two vectors a step: the loads of the next are under way while the
  // first is stored.
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4 + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), _mm256_or_si256(a, alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4 + 32), _mm256_or_si256(b, alpha));
  }
  if (i + 8 <= n) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), _mm256_or_si256(a, alpha));
    i += 8;
  }
  LX11CaptureOpaqueRow_SSE2(src + i * 4, dst + i * 4, n - i);
}

void LX11CaptureOpaqueRow(const uint8_t* src, uint8_t* dst, size_t n) {
  static void (*const row)(const uint8_t*, uint8_t*, size_t) =
      LCPUHasFeature(kLCPUFeatureAVX2)   ? LX11CaptureOpaqueRow_AVX2
      : LCPUHasFeature(kLCPUFeatureSSE2) ? LX11CaptureOpaqueRow_SSE2
                                         : LX11CaptureOpaqueRow_C;
  row(src, dst, n);
}

namespace {

int LShiftOfMask(unsigned long mask) {
  if (!mask) return 0;
  return __builtin_ctzl(mask);
}

int LBitsOfMask(unsigned long mask) { return __builtin_popcountl(mask); }

uint8_t LChannel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const unsigned long value = (pixel & mask) >> LShiftOfMask(mask);
  const int bits = LBitsOfMask(mask);
  if (bits >= 8) return uint8_t(value >> (bits - 8));
  return uint8_t(value * 255 / ((1ul << bits) - 1));
}

}  // namespace

void LX11CaptureConvertImage(const XImage* image, int width, int height, uint8_t* dst, size_t stride) {
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                      image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = dst + size_t(y) * stride;
    if (direct) {
      LX11CaptureOpaqueRow(reinterpret_cast<const uint8_t*>(image->data) + size_t(y) * image->bytes_per_line, out,
                           size_t(width));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(const_cast<XImage*>(image), x, y);
      out[x * 4 + 0] = LChannel(pixel, image->blue_mask);
      out[x * 4 + 1] = LChannel(pixel, image->green_mask);
      out[x * 4 + 2] = LChannel(pixel, image->red_mask);
      out[x * 4 + 3] = 255;
    }
  }
}

// ---- the ring of shared-memory pictures handed out without a copy ----

struct LX11CaptureShmFrame {
  LX11CaptureShmRing* ring = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo info = {};
  bool held = false;
};

struct LX11CaptureShmRing {
  static constexpr int kSize = 4;
  std::mutex mutex;
  LX11CaptureShmFrame frames[kSize];
  bool connectionOpen = true;
  int held = 0;
};

namespace {

void LFreeSegment(LX11CaptureShmFrame& frame) {
  if (!frame.image) return;
  frame.image->data = nullptr;
  XDestroyImage(frame.image);  // frees the XImage, not the segment
  shmdt(frame.info.shmaddr);
  frame.image = nullptr;
  frame.info = {};
}

// A shared-memory picture of width x height attached to the server; false
// when shared memory does not work here.
// The segment holds at least minBytes.
bool LMakeSegment(Display* display, int width, int height, XImage*& image, XShmSegmentInfo& info, size_t minBytes = 0) {
  const int screen = DefaultScreen(display);
  image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, nullptr,
                          &info, unsigned(width), unsigned(height));
  if (!image) return false;
  const int id =
      shmget(IPC_PRIVATE, std::max(size_t(image->bytes_per_line) * size_t(height), minBytes), IPC_CREAT | 0600);
  if (id < 0) {
    XDestroyImage(image);
    image = nullptr;
    return false;
  }
  void* address = shmat(id, nullptr, 0);
  // Marked for removal at once: it goes when both sides have detached, even
  // if this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) {
    XDestroyImage(image);
    image = nullptr;
    return false;
  }
  info.shmid = id;
  info.shmaddr = image->data = static_cast<char*>(address);
  info.readOnly = False;
  LX11SyncDisplayErrors(display, nullptr);
  XShmAttach(display, &info);
  if (LX11SyncDisplayErrors(display, nullptr) != 0) {
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(address);
    image = nullptr;
    info = {};
    return false;
  }
  return true;
}

bool LIsDirectLayout(const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
         image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
}

}  // namespace

LX11CaptureShmFrame* LX11CaptureGrabRootShared(LX11Capture* capture, int x, int y, int width, int height) {
  if (!capture || width <= 0 || height <= 0) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  if (!capture->hasShm || !capture->useShm || !LX11CaptureRefreshGeometry(capture)) return nullptr;
  if (x < 0 || y < 0 || int64_t(x) + width > capture->rootWidth || int64_t(y) + height > capture->rootHeight) {
    return nullptr;
  }
  if (!capture->ring) capture->ring = new LX11CaptureShmRing;
  LX11CaptureShmRing* ring = capture->ring;
  LX11CaptureShmFrame* chosen = nullptr;
  {
    std::lock_guard<std::mutex> ringLock(ring->mutex);
    // A free picture of this size, else a free slot (made again at the size).
    for (LX11CaptureShmFrame& frame : ring->frames) {
      if (!frame.held && frame.image && frame.image->width == width && frame.image->height == height) {
        chosen = &frame;
        break;
      }
    }
    for (int i = 0; !chosen && i < LX11CaptureShmRing::kSize; ++i) {
      if (!ring->frames[i].held) chosen = &ring->frames[i];
    }
    if (!chosen) return nullptr;  // all held: the caller copies instead
    chosen->held = true;
    chosen->ring = ring;
    ++ring->held;
  }
  Display* display = capture->display;
  bool ok = true;
  if (!chosen->image || chosen->image->width != width || chosen->image->height != height) {
    if (chosen->image) {
      XShmDetach(display, &chosen->info);
      XSync(display, False);
      LFreeSegment(*chosen);
    }
    ok = LMakeSegment(display, width, height, chosen->image, chosen->info);
    if (!ok) capture->hasShm = false;
  }
  // The reply has come back by the time the call returns: an error would
  // have been recorded already, so no further round trip.
  ok = ok && LIsDirectLayout(chosen->image) &&
       XShmGetImage(display, capture->root, chosen->image, x, y, AllPlanes) &&
       LX11TakeDisplayErrors(display, nullptr) == 0;
  if (!ok) {
    LX11CaptureReleaseShmFrame(chosen);
    return nullptr;
  }
  capture->grabbedPixels += uint64_t(width) * uint64_t(height);
  return chosen;
}

uint8_t* LX11CaptureShmFramePixels(LX11CaptureShmFrame* frame, size_t& stride) {
  stride = frame ? size_t(frame->image->bytes_per_line) : 0;
  return frame ? reinterpret_cast<uint8_t*>(frame->image->data) : nullptr;
}

void LX11CaptureReleaseShmFrame(LX11CaptureShmFrame* frame) {
  if (!frame) return;
  LX11CaptureShmRing* ring = frame->ring;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(ring->mutex);
    frame->held = false;
    --ring->held;
    if (!ring->connectionOpen) {
      // The connection closed meanwhile (and detached the server's side).
      LFreeSegment(*frame);
      last = ring->held == 0;
    }
  }
  if (last) delete ring;
}

namespace {

void LFreeSingleShm(LX11Capture* capture) {
  if (!capture->shmImage) return;
  if (capture->shmAttached) {
    XShmDetach(capture->display, &capture->shmInfo);
    XSync(capture->display, False);
  }
  XDestroyImage(capture->shmImage);  // frees the XImage, not the segment
  shmdt(capture->shmInfo.shmaddr);
  capture->shmImage = nullptr;
  capture->shmAttached = false;
  capture->shmInfo = {};
  capture->shmBytes = 0;
}

}  // namespace

void LX11CaptureFreeShm(LX11Capture* capture) {
  if (LX11CaptureShmRing* ring = capture->ring) {
    capture->ring = nullptr;
    bool deleteRing = false;
    {
      std::lock_guard<std::mutex> lock(ring->mutex);
      ring->connectionOpen = false;
      for (LX11CaptureShmFrame& frame : ring->frames) {
        if (!frame.image) continue;
        XShmDetach(capture->display, &frame.info);
        if (!frame.held) LFreeSegment(frame);
      }
      XSync(capture->display, False);
      deleteRing = ring->held == 0;
    }
    if (deleteRing) delete ring;
  }
  LFreeSingleShm(capture);
}

namespace {

// A shared-memory image of exactly width x height, made again when the size
// changes. False when shared memory does not work here (the server is
// remote, say); the caller then turns it off for this connection.
bool LPrepareShm(LX11Capture* capture, int width, int height) {
  if (capture->shmImage && capture->shmImage->width == width && capture->shmImage->height == height) {
    return true;
  }
  Display* display = capture->display;
  const int screen = DefaultScreen(display);
  if (capture->shmImage) {
    // Another size that fits the segment gets a header of its own over it:
    // bands of rows of one screen cost no new segment.
    XImage* header = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                     nullptr, &capture->shmInfo, unsigned(width), unsigned(height));
    if (header && size_t(header->bytes_per_line) * size_t(height) <= capture->shmBytes) {
      header->data = capture->shmInfo.shmaddr;
      capture->shmImage->data = nullptr;
      XDestroyImage(capture->shmImage);  // the header only
      capture->shmImage = header;
      return true;
    }
    if (header) XDestroyImage(header);
  }
  LFreeSingleShm(capture);
  // Room for the whole root window when the request fits in it, so that
  // later grabs of parts of it find the segment large enough.
  size_t rootBytes = 0;
  if (capture->geometryValid && width <= capture->rootWidth && height <= capture->rootHeight) {
    rootBytes = size_t(capture->rootWidth) * size_t(capture->rootHeight) * 4;
  }
  if (!LMakeSegment(display, width, height, capture->shmImage, capture->shmInfo, rootBytes)) return false;
  capture->shmBytes = std::max(size_t(capture->shmImage->bytes_per_line) * size_t(height), rootBytes);
  capture->shmAttached = true;
  return true;
}

}  // namespace

XImage* LX11CaptureGetImageShm(LX11Capture* capture, Drawable drawable, int width, int height, int top, int left) {
  if (!capture->hasShm || !capture->useShm) return nullptr;
  if (!LPrepareShm(capture, width, height)) {
    capture->hasShm = false;
    return nullptr;
  }
  // The reply has come back by the time the call returns: an error (a
  // drawable of another depth) has been recorded already.
  if (!XShmGetImage(capture->display, drawable, capture->shmImage, left, top, AllPlanes) ||
      LX11TakeDisplayErrors(capture->display, nullptr) != 0) {
    return nullptr;
  }
  return capture->shmImage;
}

namespace {

bool LGrabInside(LX11Capture* capture, int x, int y, int width, int height, uint8_t* dst, size_t stride) {
  Display* display = capture->display;
  capture->grabbedPixels += uint64_t(width) * uint64_t(height);
  if (capture->hasShm && capture->useShm) {
    if (LPrepareShm(capture, width, height)) {
      // The reply has come back by the time the call returns: an error
      // would have been recorded already, so no further round trip.
      if (XShmGetImage(display, capture->root, capture->shmImage, x, y, AllPlanes) &&
          LX11TakeDisplayErrors(display, nullptr) == 0) {
        LX11CaptureConvertImage(capture->shmImage, width, height, dst, stride);
        return true;
      }
    } else {
      capture->hasShm = false;
    }
  }
  XImage* image = XGetImage(display, capture->root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (LX11CaptureSyncErrors(capture) != 0 || !image) {
    if (image) XDestroyImage(image);
    return false;
  }
  LX11CaptureConvertImage(image, width, height, dst, stride);
  XDestroyImage(image);
  return true;
}

}  // namespace

bool LX11CaptureGrabRoot(LX11Capture* capture, int x, int y, int width, int height, uint8_t* dst,
                         size_t stride) {
  if (!capture || !dst || width <= 0 || height <= 0 || stride < size_t(width) * 4) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->lock);
  int rootWidth = 0, rootHeight = 0;
  if (!LX11CaptureGetRootSize(capture, rootWidth, rootHeight)) return false;
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(int64_t(x) + width, int64_t(rootWidth)) > left ? int(std::min(int64_t(x) + width, int64_t(rootWidth))) : left;
  const int bottom = std::min(int64_t(y) + height, int64_t(rootHeight)) > top ? int(std::min(int64_t(y) + height, int64_t(rootHeight))) : top;
  if (left != x || top != y || right - left != width || bottom - top != height) {
    // Outside the root window there is nothing to show: opaque black.
    for (int row = 0; row < height; ++row) {
      uint32_t* out = reinterpret_cast<uint32_t*>(dst + size_t(row) * stride);
      std::fill(out, out + width, 0xFF000000u);
    }
  }
  if (right <= left || bottom <= top) return true;
  uint8_t* inner = dst + size_t(top - y) * stride + size_t(left - x) * 4;
  return LGrabInside(capture, left, top, right - left, bottom - top, inner, stride);
}
