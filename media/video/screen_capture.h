// LScreenCaptureCG: the live source of a rectangle of one screen, or of one
// window, as B,G,R,A frames with alpha 255, optionally with the cursor, a
// ring around it while a button is held, and the program's own preview
// blacked out. Also the one-shot grabs of snapshots and area selection, and
// the probe for screen access.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/threads/lock_object.h"
#include "core/base/rectangle.h"
#include "media/image/image_buffer_pool.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/cursor_overlay.h"
#include "media/video/screen_geometry.h"
#include "media/video/video_source.h"

class LImageBuffer;
class LScreenCaptureBillBoardUpdater;

// Option bits of the source.
enum : uint32_t {
  kScreenCaptureShowBillboard = 1u << 0,  // forced off in window mode
  kScreenCaptureShowCursor = 1u << 1,
  kScreenCaptureHighlightClicks = 1u << 2,
};

// Callbacks that may move the capture rectangle before each grab (the
// follow-mouse and dynamic-target helpers register them).
typedef void (*LScreenCaptureEventCallback)(LRectangle* capture, void* data);

class LScreenCaptureEventList {
 public:
  struct Node {
    Node* next;
    LScreenCaptureEventCallback callback;
    void* data;
  };
  LScreenCaptureEventList() = default;
  LScreenCaptureEventList(const LScreenCaptureEventList&) = delete;
  LScreenCaptureEventList& operator=(const LScreenCaptureEventList&) = delete;
  ~LScreenCaptureEventList();
  // New entries go to the head. Safe while another thread walks the list.
  bool Push(LScreenCaptureEventCallback callback, void* data);
  const Node* Head() const { return m_head.load(std::memory_order_acquire); }

 private:
  std::atomic<Node*> m_head{nullptr};
};

// The hook registry of video sources. A source that keeps hooks answers
// kVideoControlScreenCaptureEvents with its list; filters hand the request
// down the chain. Adding asks the chain (no frame is read, no other chain's
// source is reached) and pushes {callback, data} at the head of the list, so
// hooks run newest first; false when no source of the chain keeps hooks.
bool LVideoSourceAddHook(const LVideoSourcePtr& source, LScreenCaptureEventCallback callback, void* data);
// Calls every hook of the list, from the head, with (argument, its data).
void LVideoSourceCallHooks(const LScreenCaptureEventList& hooks, LRectangle* argument);

// What window grabs keep from frame to frame: the grab's pixels, the
// pictures it passes through and the context of its scaling.
struct LWindowGrabWork {
  std::vector<uint8_t> pixels;
  LImageBufferPool pool;
  LImageScaler scaler;
};

class LScreenCaptureCG : public LVideoSourceBase {
 public:
  // screen: the screen grabbed (invalid: the first); capture: global pixels;
  // window: the captured window in window mode, else the program's own.
  LScreenCaptureCG(const LCaptureScreen& screen, const LRectangle& capture, int32_t windowId, bool windowMode,
                   const LVideoFormat& format, uint32_t options);
  ~LScreenCaptureCG() override;

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t) override { return false; }
  bool Start(LSyncClockBase* clock) override;
  bool Stop() override { return true; }
  // Answers kVideoControlScreenCaptureEvents with its event list, and
  // kVideoControlAcceptUnsetAlpha from the node that reads this source: its
  // frames then come straight from the grab's shared memory.
  bool Control(int code, void* request) override;

  void GetGrabParams(LMacScreenCaptureFlags& flags, LRectangle& capture);
  LRectangle GetCaptureRect();
  // The billboard and, when known, the window it lies in (the windows above
  // that one show through it; the moniker's window number comes first).
  void SetBillboardRect(const LRectangle& rect, int32_t window = 0);
  LRectangle GetBillboardRect();
  bool IsWindowMode() const { return m_windowMode; }
  // With damage tracking, how often a frame is grabbed whole even though the
  // server reported no change there (a guard against drawing it does not
  // report); 0 never (tests that step through frames). 1000 ms by default.
  void SetDamageRefreshInterval(uint32_t ms) { m_damageRefreshMs = ms; }
  LScreenCaptureEventList& GetEvents() { return m_events; }
  LScreenCaptureBillBoardUpdater* GetBillboardUpdater() { return m_updater.get(); }

 private:
  LScreenCaptureEventList m_events;
  LSyncClockBase* m_clock = nullptr;
  LCaptureScreen m_screen;
  LRectangle m_screenRect;
  LRectangle m_captureRect;
  int32_t m_windowId = 0;
  bool m_windowMode = false;
  bool m_showCursor = false;
  bool m_highlightClicks = false;
  bool m_showBillboard = false;
  uint32_t m_lastFrameTime = 0;
  LRectangle m_billboardRect;
  int32_t m_billboardWindow = 0;
  LLockObject m_lock;
  std::unique_ptr<LScreenCaptureBillBoardUpdater> m_updater;
  // Frame pictures, used again when the frames that took them let go.
  LImageBufferPool m_pool;
  // The context of the scaling of grabs made to another size.
  LImageScaler m_scaler;
  // Window mode: what its grabs keep.
  std::unique_ptr<LWindowGrabWork> m_windowWork;
  // Set when the reader takes grabs without a copy; the stores that lend
  // them (kept from frame to frame, freed by the last of them to go).
  bool m_lendGrabs = false;
  class Lender;
  Lender* m_lender = nullptr;
  // The rectangle (root pixels less the origin) grabbed into one of the
  // capture layer's shared-memory pictures and lent into image as format
  // (its fourth bytes the server's); false when none can be had.
  bool LendRootGrab(LImageBuffer& image, const LImageFormat& format, const LRectangle& rect);
  // The capture rectangle's grab lent into image, the cursor drawn; false
  // when it cannot be lent (the caller grabs into a copy).
  bool LendGrab(LImageBuffer& image, const LMacScreenCaptureFlags& flags);
  // Answers kVideoControlAcceptUnsetAlpha: true when the asker reads this
  // source itself (request is this source).
  bool LendGrabsToReader(void* request);
  // The rectangle (root pixels less the origin) grabbed whole into one of
  // the capture layer's shared-memory pictures, made opaque there: a whole
  // grab without a copy, for the damage tracking's kept pictures. False when
  // none can be had (the caller grabs into a picture of its own).
  bool GrabWholeShared(LImageBuffer& image, const LRectangle& rect);

  // Damage tracking (screen and rectangle captures, followed windows; off
  // with MOVRA_CAPTURE_DAMAGE=0): the last frames' pictures are kept, and
  // each frame grabs again only the rectangles the server reports changed
  // (since the picture's frame), plus the cursor's old and new places, and
  // draws the billboard again; the whole rectangle when they cover more
  // than half of it, when the rectangle or the billboard moved, and once a
  // second in any case. The frame carries the rows; the once-a-second grab
  // lists the rows that differ from the last frame. A frame of a screen
  // where nothing changed, with the overlay drawn as before, shares the
  // last frame's picture with an empty list.
  struct DamageWork;
  std::unique_ptr<DamageWork> m_damage;
  bool m_trackDamage = false;
  uint32_t m_damageRefreshMs = 1000;
  // The frame from the kept picture: done, failed (a grab failed), or not
  // used for this frame (another size, no Damage extension).
  enum { kDamageDone, kDamageFailed, kDamageNotUsed };
  int ReadDamaged(LVideoFrame& frame, const LMacScreenCaptureFlags& flags);
  // Lists in damage the rows of picture freshIndex that differ from the
  // last frame's picture, when it is kept and they lie within damage's rows
  // (the reported ones); false (damage untouched) otherwise, every other
  // picture then being grabbed whole when next used.
  bool CompareWithLastPicture(int freshIndex, LVideoFrameDamage& damage, int width, int height);
};

// The screen moniker: "KOVScreenCapture" then left top right bottom, frame
// rate, screen number, own window, output width and height, screen-to-file,
// 16-bit, cursor, highlight, billboard, window number. Null for another
// moniker.
LScreenCaptureCG* CreateScreenCaptureSource(const char* moniker);
// The same in a handle (the shared null source when none was made).
LVideoSourcePtr CreateScreenCaptureSourcePtr(const char* moniker);

// Grab of a global-pixel rectangle of flags.screen into the image (made
// B,G,R,A of the rectangle's size when it has no valid format, scaled to its
// size otherwise), then the overlay. False for an empty rectangle. The
// pictures a scaled grab passes through come from `pool`, and the scaler
// keeps its context from call to call, when given.
bool LGrabScreenRect(LImageBuffer& image, const LMacScreenCaptureFlags& flags, const LRectangle& rect,
                     LImageBufferPool* pool = nullptr, LImageScaler* scaler = nullptr);
bool LGrabScreenRectOnScreen(const LCaptureScreen& screen, const LRectangle& rect, LImageBuffer& image);
// Display n (1-based; 0 or less the first).
bool LGrabDisplayRect(int n, const LRectangle& rect, LImageBuffer& image);
// The screen that holds the rectangle, else the first.
bool LGrabRectFromScreens(const LRectangle& rect, LImageBuffer& image);
// The whole main screen.
bool LGrabMainScreen(LImageBuffer& image);
// The window's picture fitted into the frame (window mode). With work, a
// steady stream of grabs allocates nothing.
bool LGrabWindowFrame(LImageBuffer& frame, const LMacScreenCaptureFlags& flags, LWindowGrabWork* work = nullptr);
// True when the screen can be read. There is no permission to ask for on X;
// false only without a display.
bool LCheckScreenRecordingPermission(void* owner);
