// The screen capture source, its moniker, the one-shot grabs and the
// dynamic-target registration.
#include "media/video/screen_capture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/billboard.h"
#include "media/video/capture_moniker.h"
#include "media/video/scale_node.h"
#include "media/video/screen_damage_rects.h"
#include "platform/sys/x11capture/x11capture.h"

// ---- event list and registration ----

LScreenCaptureEventList::~LScreenCaptureEventList() {
  Node* node = m_head.exchange(nullptr);
  while (node) {
    Node* next = node->next;
    delete node;
    node = next;
  }
}

bool LScreenCaptureEventList::Push(LScreenCaptureEventCallback callback, void* data) {
  Node* node = new (std::nothrow) Node{nullptr, callback, data};
  if (!node) return false;
  node->next = m_head.load(std::memory_order_acquire);
  while (!m_head.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_acquire)) {
  }
  return true;
}

bool LVideoSourceAddHook(const LVideoSourcePtr& source, LScreenCaptureEventCallback callback, void* data) {
  LScreenCaptureEventList* events = nullptr;
  if (!source.Control(kVideoControlScreenCaptureEvents, &events)) return false;
  return events && events->Push(callback, data);
}

void LVideoSourceCallHooks(const LScreenCaptureEventList& hooks, LRectangle* argument) {
  for (const LScreenCaptureEventList::Node* node = hooks.Head(); node; node = node->next) {
    if (node->callback) node->callback(argument, node->data);
  }
}

// ---- moniker ----

namespace {

int64_t LNow(const LSyncClockBase* clock) { return clock ? clock->GetElapsed() : 0; }

bool LGrabRootInto(uint8_t* dst, size_t stride, const LRectangle& rect);

}  // namespace

LScreenCaptureCG* CreateScreenCaptureSource(const char* moniker) {
  LScreenCaptureMonikerFields m;
  if (!LParseScreenCaptureMoniker(moniker, &m)) return nullptr;
  // A rate that is not a number or below zero cannot pace: the default.
  if (!std::isfinite(m.frameRate) || m.frameRate < 0) m.frameRate = 30.0;
  const LCaptureScreen screen = LGetCaptureScreen(m.screen);
  const LCaptureScreen displayN = LGetCaptureScreen(m.screen);
  int width = m.outputWidth, height = m.outputHeight;
  if (width <= 0 || height <= 0) {
    width = displayN.rect.GetWidth();
    height = displayN.rect.GetHeight();
  }
  LRectangle capture = m.rect;
  if (capture.right == capture.left && capture.bottom == capture.top) {
    capture = LGetCaptureScreen(1).rect;
  }
  if (width <= 0 || height <= 0) {
    width = capture.GetWidth();
    height = capture.GetHeight();
  }
  LVideoFormat format;
  format.Set(kLPixelFormatBGRA32, width, height);
  format.SetFrameRate(m.frameRate);
  const bool windowMode = m.window != 0 && m.ownWindow == 0;
  uint32_t options = 0;
  if (m.billboard) options |= kScreenCaptureShowBillboard;
  if (m.cursor) options |= kScreenCaptureShowCursor;
  if (m.highlight) options |= kScreenCaptureHighlightClicks;
  return new (std::nothrow) LScreenCaptureCG(screen, capture, m.window, windowMode, format, options);
}

LVideoSourcePtr CreateScreenCaptureSourcePtr(const char* moniker) {
  return LVideoSourcePtr(CreateScreenCaptureSource(moniker));
}

// ---- source ----

LScreenCaptureCG::LScreenCaptureCG(const LCaptureScreen& screen, const LRectangle& capture, int32_t windowId,
                                   bool windowMode, const LVideoFormat& format, uint32_t options)
    : m_screen(screen), m_captureRect(capture), m_windowId(windowId), m_windowMode(windowMode) {
  m_showCursor = (options & kScreenCaptureShowCursor) != 0;
  m_highlightClicks = (options & kScreenCaptureHighlightClicks) != 0;
  m_showBillboard = (options & kScreenCaptureShowBillboard) != 0 && !windowMode;
  LVideoFormat own;
  own.Set(kLPixelFormatBGRA32, format.GetWidth(), format.GetHeight());
  own.SetFrameRate(format.GetFrameRate());
  m_format = own;
  m_duration = kVideoDurationUnknown;
  m_screenRect = LGetScreenRectInPixels(m_screen);
  if (m_showBillboard) m_updater = std::make_unique<LScreenCaptureBillBoardUpdater>(this);
  const char* damage = getenv("MOVRA_CAPTURE_DAMAGE");
  m_trackDamage = !(damage && strcmp(damage, "0") == 0);
  if (!windowMode) {
    // One grab now, before any clock runs: the connection, its shared
    // memory, the damage record, the pictures and the cursor are made here,
    // so the first frame of a recording costs what every frame costs and
    // leaves no hole after it.
    LVideoFrame warm;
    LProcessInterfaceVoid job;
    (void)ReadFrame(&job, warm, 0);
    m_error = kVideoErrorNone;
  }
}

// ---- grabs lent without a copy ----

// The pixel stores that lend the capture layer's shared-memory pictures to
// frames. They are made once and reused, so a frame costs no allocation; the
// last of the source and its frames to go frees them.
class LScreenCaptureCG::Lender {
 public:
  static constexpr int kStores = 8;

  class Store final : public LImageBufferStore {
   public:
    Store() : LImageBufferStore(kLImageBufferStoreLent, 1) {}
    void Lend(Lender* lender, LX11CaptureShmFrame* grab, uint8_t* pixels) {
      m_lender = lender;
      m_grab = grab;
      m_data = pixels;
    }
    void Dispose() override {
      LX11CaptureReleaseShmFrame(m_grab);
      m_grab = nullptr;
      m_data = nullptr;
      m_lender->Return(this);
    }

   private:
    Lender* m_lender = nullptr;
    LX11CaptureShmFrame* m_grab = nullptr;
  };

  // A store for the grab, or null (grab released) when every store is out.
  Store* Take(LX11CaptureShmFrame* grab, uint8_t* pixels) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < kStores; ++i) {
      if (!m_out[i]) {
        m_out[i] = true;
        m_stores[i].Lend(this, grab, pixels);
        return &m_stores[i];
      }
    }
    LX11CaptureReleaseShmFrame(grab);
    return nullptr;
  }

  void Return(Store* store) {
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_out[store - m_stores] = false;
      last = !m_sourceAlive && std::none_of(m_out, m_out + kStores, [](bool out) { return out; });
    }
    if (last) delete this;
  }

  void SourceGone() {
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_sourceAlive = false;
      last = std::none_of(m_out, m_out + kStores, [](bool out) { return out; });
    }
    if (last) delete this;
  }

 private:
  std::mutex m_mutex;
  Store m_stores[kStores];
  bool m_out[kStores] = {};
  bool m_sourceAlive = true;
};

bool LScreenCaptureCG::LendGrabsToReader(void* request) {
  if (request != static_cast<LVideoSourceBase*>(this)) return false;
  if (!m_lender) m_lender = new (std::nothrow) Lender;
  m_lendGrabs = m_lender != nullptr;
  return m_lendGrabs;
}

bool LScreenCaptureCG::LendRootGrab(LImageBuffer& image, const LImageFormat& format, const LRectangle& rect) {
  int originX = 0, originY = 0;
  if (!m_lender || !LGetCaptureGlobalOrigin(originX, originY)) return false;
  LX11CaptureShmFrame* grab = LX11CaptureGrabRootShared(LX11CaptureShared(), rect.left + originX, rect.top + originY,
                                                        rect.GetWidth(), rect.GetHeight());
  if (!grab) return false;
  size_t stride = 0;
  uint8_t* pixels = LX11CaptureShmFramePixels(grab, stride);
  Lender::Store* store = m_lender->Take(grab, pixels);
  if (!store) return false;
  image.Reset();  // its store goes back to where it came from
  image.AttachStore(format, store, stride);
  return image.IsValid();
}

bool LScreenCaptureCG::LendGrab(LImageBuffer& image, const LMacScreenCaptureFlags& flags) {
  // Only a frame of the rectangle's own size, with the rectangle on the screen.
  const int width = m_captureRect.GetWidth(), height = m_captureRect.GetHeight();
  if (!m_lender || m_format.GetWidth() != width || m_format.GetHeight() != height || width <= 0 || height <= 0) {
    return false;
  }
  if (!LendRootGrab(image, m_format, m_captureRect)) return false;
  LDrawCursorIntoFrame(image, flags, m_captureRect);
  return true;
}

bool LScreenCaptureCG::GrabWholeShared(LImageBuffer& image, const LRectangle& rect) {
  const int width = rect.GetWidth(), height = rect.GetHeight();
  if (width <= 0 || height <= 0) return false;
  if (!m_lender) m_lender = new (std::nothrow) Lender;
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, width, height);
  if (!LendRootGrab(image, format, rect)) return false;
  // The server's fourth bytes are no alpha: opaque, as every grab gives.
  uint8_t* pixels = image.GetWritableData();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + size_t(y) * image.GetStride();
    LX11CaptureOpaqueRow(row, row, size_t(width));
  }
  return true;
}

// ---- damage tracking ----

struct LScreenCaptureCG::DamageWork {
  // Pictures of recent frames, cursor included. A picture no frame holds
  // any more is brought up to date with the rows changed since its frame,
  // so frames still out (queued for conversion) never cost a copy.
  // Enough for the capture thread's queue, its reader and the grab.
  static constexpr int kPictures = 10;
  struct Picture {
    LImageBuffer image;
    uint64_t serial = 0;  // the frame it shows; 0: nothing kept
    LRectangle drawn;     // where the overlay drew into it (image pixels)
  };
  LX11CaptureDamage* tracker = nullptr;
  Picture pictures[kPictures];
  // The rectangles the server reported changed from frame to frame (the
  // cursor not counted): a picture is brought up to date by copying only
  // those columns of those rows.
  LScreenDamageRectHistory history;
  LRectangle keptRect;  // the rectangle the pictures show
  LRectangle keptBillboard;  // the billboard drawn into them (global pixels)
  uint64_t serial = 0;  // the last frame's
  LRectangle drawn;     // the overlay's place in the last frame
  LCursorOverlayKey cursor;  // what the last frame's overlay was drawn from
  uint32_t wholeTick = 0;
  std::vector<LX11CaptureRowSpan> spans;
  // Window mode: tries to open the window's record (it needs the window
  // redirected by a first grab).
  int windowTries = 0;
  // The pictures at the grab's size, and the scaled pictures of a frame of
  // another size (a rectangle at another output size, a fitted window).
  LImageBufferPool pool{kPictures};
  LScaleKeeper scaled;
  ~DamageWork() { LX11CaptureDamageClose(tracker); }
};

namespace {

// Adds the rows of an image rectangle, cut to the picture, to the list.
void LAddRows(LVideoFrameDamage& damage, const LRectangle& rect, int height) {
  const int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, height);
  if (!rect.IsEmpty() && top < bottom) damage.Add(top, bottom);
}

int LCountRows(const LVideoFrameDamage& damage) {
  int rows = 0;
  for (int i = 0; i < damage.count; ++i) rows += damage.spans[i].bottom - damage.spans[i].top;
  return rows;
}

// Where a window's picture of width x height goes in a frame of frameWidth x
// frameHeight: fitted, aspect kept, centred (as LGrabWindowFrame puts it).
LRectangle LFitPlace(int width, int height, int frameWidth, int frameHeight) {
  const double fx = double(frameWidth) / width;
  const double fy = double(frameHeight) / height;
  const double f = std::min(fx, fy);
  const int w = std::clamp(int(std::lround(width * f)), 1, frameWidth);
  const int h = std::clamp(int(std::lround(height * f)), 1, frameHeight);
  const int x = w < frameWidth ? (frameWidth - w) / 2 : 0;
  const int y = h < frameHeight ? (frameHeight - h) / 2 : 0;
  return LRectangle(x, y, x + w, y + h);
}

}  // namespace

int LScreenCaptureCG::ReadDamaged(LVideoFrame& frame, const LMacScreenCaptureFlags& flags) {
  // What is followed: the capture rectangle of the screen, or the window
  // (its place on the screen tells where the cursor goes; a move or a new
  // size grabs it whole).
  LRectangle rect = m_captureRect;
  LMacScreenCaptureFlags drawFlags = flags;
  if (m_windowMode) {
    LCaptureScreen screen;
    if (!LGetWindowBoundsInPixels(rect, screen, m_windowId)) rect = LRectangle();
    drawFlags.screen = screen;
  }
  const int width = rect.GetWidth(), height = rect.GetHeight();
  const int frameWidth = m_format.GetWidth(), frameHeight = m_format.GetHeight();
  const bool ownSize = frameWidth == width && frameHeight == height;
  LRectangle place(0, 0, frameWidth, frameHeight);
  if (m_windowMode && !ownSize && width > 0 && height > 0 && frameWidth > 0 && frameHeight > 0) {
    place = LFitPlace(width, height, frameWidth, frameHeight);
  }
  LImageFormat grabFormat;
  grabFormat.Set(kLPixelFormatBGRA32, width, height);
  LImageFormat frameFormat;
  frameFormat.Set(kLPixelFormatBGRA32, frameWidth, frameHeight);
  // Frames of another size are scaled by the kept-picture scaler; a window
  // placed unscaled beside bars, and sides below 2, go the whole way.
  const bool scaledOk = width >= 2 && height >= 2 && place.GetWidth() >= 2 && place.GetHeight() >= 2 &&
                        !(place.GetWidth() == width && place.GetHeight() == height);
  if (width <= 0 || height <= 0 || (!ownSize && !scaledOk)) {
    if (m_damage) m_damage->keptRect = LRectangle();  // the next frame starts again
    return kDamageNotUsed;
  }
  if (!m_damage) {
    m_damage = std::make_unique<DamageWork>();
    if (!m_windowMode) m_damage->tracker = LX11CaptureDamageOpen(LX11CaptureShared());
    m_damage->spans.reserve(256);
  }
  DamageWork& work = *m_damage;
  if (m_windowMode && !work.tracker) {
    // The record needs the window redirected, which its first whole grab
    // does: until then, and for good when it cannot be had after that.
    work.tracker = LX11CaptureDamageOpenWindow(LX11CaptureShared(), uint32_t(m_windowId));
    if (!work.tracker && ++work.windowTries < 3) return kDamageNotUsed;
  }
  if (!work.tracker) {
    // No Damage extension: every frame is grabbed whole, as without tracking.
    m_trackDamage = false;
    m_damage.reset();
    return kDamageNotUsed;
  }
  int originX = 0, originY = 0;
  if (!m_windowMode && !LGetCaptureGlobalOrigin(originX, originY)) return kDamageFailed;
  // The rows of the record: root pixels of the rectangle, or window rows.
  const int takeX = m_windowMode ? 0 : rect.left + originX;
  const int takeY = m_windowMode ? 0 : rect.top + originY;
  // The frame's last picture goes first, so that only frames still out keep
  // pictures held.
  frame.GetImage().Reset();
  // Taken before the grab: what is drawn after it is in the next take.
  const bool listed = LX11CaptureDamageTake(work.tracker, takeX, takeY, width, height, work.spans);
  const uint32_t tick = LGetCaptureTickCount();
  const uint64_t serial = LVideoFrameDamageSerial();
  // This frame's reported rows, and their rectangles in the history.
  LVideoFrameDamage reported;
  reported.SetEmpty(this, serial, work.serial);
  LScreenDamageRects reportedRects;
  if (!listed) {
    reported.SetWhole();
    reportedRects.SetWhole();
  }
  for (const LX11CaptureRowSpan& span : work.spans) {
    reported.Add(span.top - takeY, span.bottom - takeY);
    reportedRects.Add(LRectangle(span.left - takeX, span.top - takeY, span.right - takeX, span.bottom - takeY));
  }
  // The list of the frame: against the frame before, the reported rows and
  // the overlay's old and (below) new places.
  LVideoFrameDamage damage = reported;
  LAddRows(damage, work.drawn, height);
  // The billboard is drawn again over every picture brought up to date; a
  // billboard that moved, grew or went takes a whole grab, as a moved
  // rectangle does.
  const LRectangle billboard = flags.showBillboard ? flags.billboardRect : LRectangle();
  const bool sameBillboard = work.keptBillboard == billboard;
  const bool forced =
      !listed || work.serial == 0 || !(work.keptRect == rect) || !sameBillboard || LCountRows(damage) * 2 > height;
  const bool refresh = m_damageRefreshMs != 0 && uint32_t(tick - work.wholeTick) >= m_damageRefreshMs;
  const bool whole = forced || refresh;
  // The grab that only makes sure nothing went unreported is compared with
  // the last frame's picture, so that the frame lists the rows that differ
  // rather than every row (a still screen then costs nothing downstream).
  const bool compareRefresh = refresh && !forced && ownSize && !m_windowMode;
  if (!(work.keptRect == rect) || !sameBillboard) {
    for (DamageWork::Picture& picture : work.pictures) picture.serial = 0;
  }
  // The pointer and cursor shape this frame's overlay is drawn from.
  LCursorOverlayKey cursor;
  LReadCursorOverlayKey(drawFlags, cursor);
  if (!whole && ownSize && !m_windowMode && reportedRects.count == 0 && cursor == work.cursor) {
    // Nothing changed on the screen and the overlay would be drawn where
    // and as it was: the last frame's picture again, shared (no frame
    // writes into it), with an empty list. No grab and no drawing.
    for (DamageWork::Picture& picture : work.pictures) {
      if (picture.serial != work.serial || work.serial == 0 || !picture.image.IsValid()) continue;
      if (!frame.GetImage().ShareFrom(picture.image)) return kDamageFailed;
      picture.serial = serial;
      work.history.Renumber(work.serial, serial);
      LVideoFrameDamage same;
      same.SetEmpty(this, serial, work.serial);
      same.pixels = picture.image.GetData();
      frame.GetDamage() = same;
      work.serial = serial;
      return kDamageDone;
    }
  }
  work.history.Add(serial, work.serial, reportedRects);
  // The picture to bring up to date: the newest one no frame holds, else an
  // empty place, else the oldest (its frames keep their pixels).
  // (Not the last frame's when the refresh compares with it.)
  DamageWork::Picture* chosen = nullptr;
  for (DamageWork::Picture& picture : work.pictures) {
    if (compareRefresh && picture.serial == work.serial) continue;
    if (picture.image.IsValid() && !picture.image.IsShared() && (!chosen || picture.serial > chosen->serial)) {
      chosen = &picture;
    }
  }
  for (DamageWork::Picture& picture : work.pictures) {
    if (!chosen && !picture.image.IsValid()) chosen = &picture;
  }
  if (!chosen) {
    chosen = &work.pictures[0];
    for (DamageWork::Picture& picture : work.pictures) {
      if (picture.serial < chosen->serial) chosen = &picture;
    }
    chosen->image.Reset();
  }
  if (chosen->image.IsValid() && (chosen->image.GetWidth() != width || chosen->image.GetHeight() != height)) {
    chosen->image.Reset();  // a window of another size before
  }
  if (!chosen->image.IsValid()) chosen->serial = 0;
  // What the picture lacks: the rectangles changed since its frame and its
  // overlay's place; the whole rectangle when they cover more than half.
  LScreenDamageRects stale;
  bool grabWhole = whole || chosen->serial == 0 || !work.history.RectsSince(chosen->serial, serial, stale);
  if (!grabWhole) {
    LRectangle drawn = chosen->drawn;
    if (drawn.Intersect(LRectangle(0, 0, width, height))) stale.Add(drawn);
    grabWhole = stale.GetArea() * 2 > int64_t(width) * int64_t(height);
  }
  // A whole grab of the screen lands in a shared-memory picture of the
  // capture layer as it is (no copy, and no picture of the pool beside the
  // layer's own). The kept pictures no frame holds are let go first (the
  // one a refresh compares with excepted): the one chosen is grabbed anew,
  // the others would take a whole grab to be of use again, and their places
  // in the layer's ring are free again. When the grab had a ring picture,
  // the pool gives back what it keeps (pictures of grabs copied while the
  // ring had none free); otherwise the grab goes into a pool picture,
  // copied.
  bool grabbed = false;
  if (grabWhole && !m_windowMode) {
    for (DamageWork::Picture& picture : work.pictures) {
      if (!picture.image.IsValid() || picture.image.IsShared()) continue;
      if (&picture != chosen && compareRefresh && picture.serial == work.serial) continue;
      picture.image.Reset();
      picture.serial = 0;
    }
    grabbed = GrabWholeShared(chosen->image, rect);
    if (grabbed) work.pool.ReleaseFree();
  }
  if (!chosen->image.IsValid() && !work.pool.Allocate(chosen->image, grabFormat)) return kDamageFailed;
  uint8_t* pixels = chosen->image.GetWritableData();
  const size_t stride = chosen->image.GetStride();
  if (!pixels) return kDamageFailed;
  if (m_windowMode) {
    LX11CaptureRowSpan bands[LVideoFrameDamage::kMaxSpans];
    int count = 0;
    if (grabWhole) {
      bands[count++] = {0, height};
    } else {
      static_assert(LScreenDamageRects::kMax <= LVideoFrameDamage::kMaxSpans, "a band for each rectangle");
      for (int i = 0; i < stale.count; ++i) {
        const LRectangle& part = stale.rects[i];
        bands[count++] = {part.top, part.bottom, part.left, part.right};
      }
    }
    if (!LX11CaptureGrabWindowRows(LX11CaptureShared(), uint32_t(m_windowId), width, height, bands, count,
                                   pixels, stride)) {
      // The window went or changed under the grab: the whole way this time.
      chosen->serial = 0;
      work.keptRect = LRectangle();
      return kDamageNotUsed;
    }
  } else if (grabbed) {
    // Grabbed already.
  } else if (grabWhole) {
    if (!LGrabRootInto(pixels, stride, rect)) return kDamageFailed;
  } else {
    for (int i = 0; i < stale.count; ++i) {
      LRectangle part = stale.rects[i];
      if (!part.Intersect(LRectangle(0, 0, width, height))) continue;
      const LRectangle onScreen(rect.left + part.left, rect.top + part.top, rect.left + part.right,
                                rect.top + part.bottom);
      if (!LGrabRootInto(pixels + size_t(part.top) * stride + size_t(part.left) * 4, stride, onScreen)) {
        return kDamageFailed;
      }
    }
  }
  LDrawCursorIntoFrame(chosen->image, drawFlags, rect, &chosen->drawn, &cursor);
  work.cursor = cursor;
  chosen->serial = serial;
  bool compared = false;
  if (compareRefresh) {
    LAddRows(damage, chosen->drawn, height);
    compared = CompareWithLastPicture(int(chosen - work.pictures), damage, width, height);
  }
  if (whole) {
    work.wholeTick = tick;
    work.keptRect = rect;
    work.keptBillboard = billboard;
    if (!compared) damage.SetWhole();
  } else {
    LAddRows(damage, chosen->drawn, height);
  }
  damage.producer = this;
  damage.serial = serial;
  damage.since = work.serial;
  work.serial = serial;
  work.drawn = chosen->drawn;
  if (ownSize) {
    if (!frame.GetImage().ShareFrom(chosen->image)) return kDamageFailed;
    damage.pixels = chosen->image.GetData();
    frame.GetDamage() = damage;
    return kDamageDone;
  }
  // Scaled into the frame: only the frame rows the changed rows reach.
  LVideoFrameDamage scaledDamage;
  if (!work.scaled.Scale(chosen->image, damage, this, frameFormat, place, this, frame.GetImage(), scaledDamage)) {
    return kDamageFailed;
  }
  frame.GetDamage() = scaledDamage;
  return kDamageDone;
}

bool LScreenCaptureCG::CompareWithLastPicture(int freshIndex, LVideoFrameDamage& damage, int width, int height) {
  DamageWork& work = *m_damage;
  const DamageWork::Picture& fresh = work.pictures[freshIndex];
  const DamageWork::Picture* last = nullptr;
  for (const DamageWork::Picture& picture : work.pictures) {
    if (&picture != &fresh && picture.serial == work.serial && work.serial != 0 && picture.image.IsValid() &&
        picture.image.GetWidth() == width && picture.image.GetHeight() == height) {
      last = &picture;
    }
  }
  if (!last) return false;
  // The rows that differ from the last frame, which the reported rows and
  // the overlay's places (damage) should cover.
  LVideoFrameDamage found;
  const uint8_t* a = fresh.image.GetData();
  const uint8_t* b = last->image.GetData();
  const size_t strideA = fresh.image.GetStride(), strideB = last->image.GetStride(), bytes = size_t(width) * 4;
  bool unreported = false;
  found.SetEmpty(this, 0, 0);
  for (int y = 0; y < height;) {
    if (memcmp(a + size_t(y) * strideA, b + size_t(y) * strideB, bytes) == 0) {
      ++y;
      continue;
    }
    int end = y + 1;
    while (end < height && memcmp(a + size_t(end) * strideA, b + size_t(end) * strideB, bytes) != 0) ++end;
    found.Add(y, end);
    for (int row = y; row < end && !unreported; ++row) {
      bool listed = false;
      for (int i = 0; i < damage.count && !listed; ++i)
        listed = row >= damage.spans[i].top && row < damage.spans[i].bottom;
      unreported = !listed;
    }
    y = end;
  }
  if (unreported) {
    // The server left a change out: pictures brought up to date from its
    // reports would miss it, so they are grabbed whole when next used.
    for (DamageWork::Picture& picture : work.pictures) {
      if (&picture != &fresh) picture.serial = 0;
    }
    return false;
  }
  damage = found;
  return true;
}

LScreenCaptureCG::~LScreenCaptureCG() {
  if (m_lender) m_lender->SourceGone();
  if (m_updater) {
    m_updater->Deinit();
    m_updater.reset();
  }
  if (m_windowMode) LReleaseCapturedWindow(m_windowId);
}

bool LScreenCaptureCG::Start(LSyncClockBase* clock) {
  m_clock = clock;
  return true;
}

void LScreenCaptureCG::SetBillboardRect(const LRectangle& rect, int32_t window) {
  LLockObjectScope scope(m_lock);
  m_billboardRect = rect;
  if (window > 0) m_billboardWindow = window;
}

LRectangle LScreenCaptureCG::GetBillboardRect() {
  LLockObjectScope scope(m_lock);
  return m_billboardRect;
}

void LScreenCaptureCG::GetGrabParams(LMacScreenCaptureFlags& flags, LRectangle& capture) {
  flags.screen = m_screen;
  flags.screenRect = m_screenRect;
  flags.windowId = m_windowId;
  flags.showCursor = m_showCursor;
  flags.showBillboard = m_showBillboard;
  flags.highlightClicks = m_highlightClicks;
  capture = m_captureRect;
}

LRectangle LScreenCaptureCG::GetCaptureRect() {
  LVideoSourceCallHooks(m_events, &m_captureRect);
  return m_captureRect;
}

bool LScreenCaptureCG::Control(int code, void* request) {
  if (code == kVideoControlAcceptUnsetAlpha) return LendGrabsToReader(request);
  if (code != kVideoControlScreenCaptureEvents || request == nullptr) return false;
  *static_cast<LScreenCaptureEventList**>(request) = &m_events;
  return true;
}

bool LScreenCaptureCG::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (m_error != kVideoErrorNone) return false;
  const int64_t time = LNow(m_clock);
  frame.SetTime(time);
  LMacScreenCaptureFlags flags;
  flags.screen = m_screen;
  flags.screenRect = m_screenRect;
  flags.windowId = m_windowId;
  flags.showCursor = m_showCursor;
  flags.showBillboard = m_showBillboard;
  flags.highlightClicks = m_highlightClicks;
  {
    LLockObjectScope scope(m_lock);
    flags.billboardRect = m_billboardRect;
    // A screen's billboard without a window of its own in the moniker lies
    // in the window that reported it.
    if (!m_windowMode && flags.windowId <= 0) flags.windowId = m_billboardWindow;
  }
  bool lent = false, damaged = false;
  frame.GetDamage().SetWhole();
  if (!m_windowMode) LVideoSourceCallHooks(m_events, &m_captureRect);
  const int read = m_trackDamage ? ReadDamaged(frame, flags) : kDamageNotUsed;
  if (read == kDamageFailed) {
    SetError(kVideoErrorFrameFailed);
    return false;
  }
  damaged = read == kDamageDone;
  if (!m_windowMode) {
    // The billboard is drawn into a copy, never into a picture it lends.
    lent = !damaged && m_lendGrabs && !m_showBillboard && LendGrab(frame.GetImage(), flags);
  }
  if (!lent && !damaged) {
    if (!m_pool.Allocate(frame.GetImage(), m_format)) {
      SetError(kVideoErrorOutOfMemory);
      return false;
    }
    if (m_windowMode && !m_windowWork) m_windowWork = std::make_unique<LWindowGrabWork>();
    const bool grabbed = m_windowMode ? LGrabWindowFrame(frame.GetImage(), flags, m_windowWork.get())
                                      : LGrabScreenRect(frame.GetImage(), flags, m_captureRect, &m_pool, &m_scaler);
    if (!grabbed) {
      SetError(kVideoErrorFrameFailed);
      return false;
    }
  }
  frame.SetTime(time);
  // Grabs, the cursor and the billboard leave every alpha at 255; a lent grab
  // is opaque too, but its fourth bytes are the server's.
  const int32_t kept = frame.GetFlags() & ~(kVideoFrameFlagOpaque | kVideoFrameFlagAlphaUnset);
  frame.SetFlags(kept | (lent ? kVideoFrameFlagAlphaUnset : kVideoFrameFlagOpaque));
  if (m_clock) {
    // The next grab is due at the frame-rate grid's next point after this
    // one's time: frames keep to the grid (n x 1000 / rate ms) instead of
    // drifting by the truncated interval, and never two fall into one slot.
    const double rate = m_format.GetFrameRate();
    if (std::fabs(rate) > 2.220446049250313e-16 && rate > 0) {
      const double step = 1000.0 / rate;
      const int64_t due = int64_t(std::ceil((std::floor(double(time) / step) + 1.0) * step));
      const int64_t now = LNow(m_clock);
      if (now < due) {
        const uint32_t wait = uint32_t(std::min<int64_t>(due - now, waitMs));
        if (owner && owner->ProcessWait(wait)) return false;  // stop requested
      }
    }
    m_lastFrameTime = uint32_t(LNow(m_clock));
  }
  return true;
}

// ---- grabs ----

namespace {

bool LGrabRootInto(uint8_t* dst, size_t stride, const LRectangle& rect) {
  int originX = 0, originY = 0;
  if (!LGetCaptureGlobalOrigin(originX, originY)) return false;
  return LX11CaptureGrabRoot(LX11CaptureShared(), rect.left + originX, rect.top + originY, rect.GetWidth(),
                             rect.GetHeight(), dst, stride);
}

// A picture of the format, from the pool when there is one.
bool LAllocatePicture(LImageBuffer& picture, const LImageFormat& format, LImageBufferPool* pool) {
  if (pool) return pool->Allocate(picture, format) && picture.IsValid();
  return picture.Allocate(format) && picture.IsValid();
}

// Scales a B,G,R,A picture into the target's size and pixel format.
bool LScaleInto(LImageBuffer& target, const LImageBuffer& picture, LImageBufferPool* pool, LImageScaler* scaler) {
  if (target.GetPixelFormat() == kLPixelFormatBGRA32) return LImageBufferScaleInto(target, picture, scaler);
  LImageBuffer scaled;
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, target.GetWidth(), target.GetHeight());
  if (!LAllocatePicture(scaled, format, pool) || !LImageBufferScaleInto(scaled, picture, scaler)) return false;
  return target.ConvertFrom(scaled);
}

}  // namespace

bool LGrabScreenRect(LImageBuffer& image, const LMacScreenCaptureFlags& flags, const LRectangle& rect,
                     LImageBufferPool* pool, LImageScaler* scaler) {
  if (rect.IsEmpty()) return false;
  const int width = rect.GetWidth(), height = rect.GetHeight();
  LImageFormat bgra;
  bgra.Set(kLPixelFormatBGRA32, width, height);
  if (!image.IsFormatValid()) {
    if (!image.Allocate(bgra) || !image.IsValid()) return false;
  }
  if (image.IsValid() && !image.IsOnGPU() && image.GetPixelFormat() == kLPixelFormatBGRA32 &&
      image.GetWidth() == width && image.GetHeight() == height && image.GetStride() >= uint64_t(width) * 4) {
    // Straight into the caller's pixels.
    const bool ok = LGrabRootInto(image.GetWritableData(), image.GetStride(), rect);
    if (ok) LDrawCursorIntoFrame(image, flags, rect);
    return ok;
  }
  LImageBuffer picture;
  if (!LAllocatePicture(picture, bgra, pool)) return false;
  const bool ok = LGrabRootInto(picture.GetWritableData(), picture.GetStride(), rect);
  if (!ok) return false;
  LDrawCursorIntoFrame(picture, flags, rect);
  if (image.GetWidth() == width && image.GetHeight() == height && image.GetPixelFormat() == kLPixelFormatBGRA32) {
    image.TakeFrom(picture);
    return true;
  }
  if (!image.IsValid()) {
    const LImageFormat format = image;
    if (!image.Allocate(format)) return false;
  }
  return LScaleInto(image, picture, pool, scaler);
}

bool LGrabScreenRectOnScreen(const LCaptureScreen& screen, const LRectangle& rect, LImageBuffer& image) {
  LMacScreenCaptureFlags flags;
  flags.screen = screen;
  flags.screenRect = LGetScreenRectInPixels(screen);
  return LGrabScreenRect(image, flags, rect);
}

bool LGrabDisplayRect(int n, const LRectangle& rect, LImageBuffer& image) {
  if (LGetCaptureScreens().empty()) return false;
  return LGrabScreenRectOnScreen(LGetCaptureScreen(n), rect, image);
}

bool LGrabRectFromScreens(const LRectangle& rect, LImageBuffer& image) {
  const std::vector<LCaptureScreen> screens = LGetCaptureScreens();
  if (screens.empty()) return false;
  LCaptureScreen chosen = screens[0];
  for (const LCaptureScreen& screen : screens) {
    LRectangle common = screen.rect;
    if (common.Intersect(rect)) {
      chosen = screen;
      break;
    }
  }
  return LGrabScreenRectOnScreen(chosen, rect, image);
}

bool LGrabMainScreen(LImageBuffer& image) {
  // The main screen is the primary monitor, the first of the list.
  const LCaptureScreen screen = LGetCaptureScreen(1);
  const LRectangle rect = LGetScreenRectInPixels(screen);
  if (rect.IsEmpty()) return false;
  LImageFormat bgra;
  bgra.Set(kLPixelFormatBGRA32, rect.GetWidth(), rect.GetHeight());
  if (!image.Allocate(bgra) || !image.IsValid()) return false;
  return LGrabScreenRectOnScreen(screen, rect, image);
}

bool LGrabWindowFrame(LImageBuffer& frame, const LMacScreenCaptureFlags& flags, LWindowGrabWork* work) {
  std::unique_ptr<LWindowGrabWork> once;
  if (!work) {
    once = std::make_unique<LWindowGrabWork>();
    work = once.get();
  }
  LImageBuffer picture;
  if (!LCaptureWindowImage(picture, flags.windowId, true, work->pixels, work->pool) || !picture.IsValid()) return false;
  LRectangle bounds;
  LCaptureScreen screen;
  if (LGetWindowBoundsInPixels(bounds, screen, flags.windowId)) {
    LMacScreenCaptureFlags windowFlags = flags;
    windowFlags.screen = screen;
    LDrawCursorIntoFrame(picture, windowFlags, bounds);
  }
  if (picture.GetWidth() <= 1 && picture.GetHeight() <= 1) return false;
  if (picture.GetStride() == frame.GetStride() && picture.GetHeight() == frame.GetHeight() &&
      picture.GetWidth() == frame.GetWidth() && frame.GetPixelFormat() == kLPixelFormatBGRA32) {
    frame.TakeFrom(picture);
    return true;
  }
  if (!frame.IsValid() || frame.GetPixelFormat() != kLPixelFormatBGRA32) return false;
  frame.FillOpaqueBlack();
  // Fitted into the frame, aspect kept, centred.
  const double fx = double(frame.GetWidth()) / picture.GetWidth();
  const double fy = double(frame.GetHeight()) / picture.GetHeight();
  const double f = std::min(fx, fy);
  const int width = std::clamp(int(std::lround(picture.GetWidth() * f)), 1, frame.GetWidth());
  const int height = std::clamp(int(std::lround(picture.GetHeight() * f)), 1, frame.GetHeight());
  LImageBuffer scaled;
  const LImageBuffer* placed = &picture;
  if (width != picture.GetWidth() || height != picture.GetHeight()) {
    LImageFormat format;
    format.Set(kLPixelFormatBGRA32, width, height);
    if (!work->pool.Allocate(scaled, format) || !LImageBufferScaleInto(scaled, picture, &work->scaler)) return false;
    placed = &scaled;
  }
  const int x = width < frame.GetWidth() ? (frame.GetWidth() - width) / 2 : 0;
  const int y = height < frame.GetHeight() ? (frame.GetHeight() - height) / 2 : 0;
  uint8_t* out = frame.GetWritableData();
  for (int row = 0; row < height; ++row) {
    memcpy(out + size_t(y + row) * frame.GetStride() + size_t(x) * 4,
           placed->GetData() + size_t(row) * placed->GetStride(), size_t(width) * 4);
  }
  return true;
}

bool LCheckScreenRecordingPermission(void* owner) {
  (void)owner;
  return LX11CaptureShared() != nullptr;
}
