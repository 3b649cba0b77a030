/*
 * Lays the webcam picture over the frames of the main video. The webcam recorder writes into a
 * queue made by CreateRecordingSink; ReadFrame takes the queued frame that matches the main
 * frame's time, then keys, flips, scales and blends it. When the webcam runs late, main frames
 * wait in a delay line. Camera errors arrive through the notifyee, stop the webcam and are shown
 * by a later stop on the main thread. Separate locks guard the recorder, the queue, the delay line
 * and, through the panel, the settings and the prepared picture.
 */
#include "app/effects/webcam_overlay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/image/image_file.h"
#include "core/threads/thread.h"
#include "media/image/gpu/gpu_resize.h"
#include "media/image/ops/flip.h"
#include "media/image/ops/scale_dispatch.h"

namespace {

// The longest time one main frame waits for the webcam's signal.
constexpr unsigned kWebcamWaitMs = 500;
// When the delay line reaches this length, its oldest main frame is let go even without a matching
// webcam frame.
constexpr size_t kDelayLineLimit = 101;
constexpr size_t kQueueLimit = 100;
// A webcam frame this close to the wanted time, on either side, counts as a match.
constexpr int64_t kExactWindowMs = 50;

// A picture of one colour standing in for a missing placeholder resource.
void MakeFallbackPlaceholder(LImageBuffer& image) {
  if (!image.Allocate(LImageFormat(kLPixelFormatBGRA32, 64, 48))) return;
  const uint8_t grey[4] = {64, 64, 64, 255};
  (void)image.Fill(grey);
}

bool SameAspect(const LAspectRatio& a, const LAspectRatio& b) {
  if (a.IsSet() != b.IsSet()) return false;
  // Cross-multiplying compares ratios without division: 4:3 equals 8:6 because 4 x 6 = 8 x 3. The
  // 64-bit products keep large terms from overflowing.
  return !a.IsSet() || int64_t(a.x) * b.y == int64_t(b.x) * a.y;
}

}  // namespace

// ---- frame queue ----

WebcamFrameQueueSink::WebcamFrameQueueSink(const LVideoFormat& sourceFormat) {
  // Control later reads the webcam's size from this format to work out the default rectangle, so
  // size and frame rate are taken from the source.
  LVideoFormat format;
  format.Set(kLPixelFormatBGRA32, sourceFormat.GetWidth(), sourceFormat.GetHeight());
  format.SetFrameRate(sourceFormat.GetFrameRate());
  SetFormat(format);
}

bool WebcamFrameQueueSink::WriteFrame(const LVideoFrame& frame) {
  LSignalObjectRef signal = m_signal.Ref();
  // The signal is cleared before the frame is queued and set after it, so that a waiting Pick
  // wakes when the new frame can be found.
  signal.Reset();
  LVideoFrame copy;
  if (!copy.ShareFrom(frame)) return false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_frames.push_back(std::move(copy));
    m_lastFrameTime = frame.GetTime();
  }
  signal.Signal();
  return true;
}

size_t WebcamFrameQueueSink::GetCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_frames.size();
}

int WebcamFrameQueueSink::Pick(LVideoFrame& out, bool* exact, int64_t wanted, int64_t offset, unsigned waitMs) {
  *exact = false;
  if (!m_signal.Ref().WaitSignal(waitMs)) return 0;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_frames.empty()) return 0;
  // Turns main stream time into webcam time: for a wanted time of 1000 and a webcam that began 200
  // ms later, the target is 800.
  const int64_t target = wanted - offset;
  size_t pick = m_frames.size();
  for (size_t i = 0; i < m_frames.size(); ++i) {
    const int64_t diff = target - m_frames[i].GetTime();
    if (std::llabs(diff) <= kExactWindowMs) {
      pick = i;
      break;
    }
    // The target falls in a gap, so the frame before it is used: with frames at 700 and 900 and a
    // target of 800, the one at 700 is picked. The search relies on the frames being in time
    // order.
    if (diff < 0 && i > 0) {
      pick = i - 1;
      break;
    }
  }
  // Nothing matched, for example because every queued frame is more than 50 ms older than the
  // target. The front frame is lent with exact left false, and it is dropped only when the queue
  // has grown past its limit.
  if (pick == m_frames.size()) {
    if (!out.ShareFrom(m_frames.front())) return 0;
    if (m_frames.size() > kQueueLimit) m_frames.pop_front();
    return 1;
  }
  // Frames before the pick are discarded, but the picked one stays at the front, so a faster main
  // stream can be given the same webcam frame again.
  m_frames.erase(m_frames.begin(), m_frames.begin() + std::ptrdiff_t(pick));
  if (!out.ShareFrom(m_frames.front())) return 0;
  *exact = true;
  return 1;
}

// ---- placement rules ----

LRectangle WebcamOverlayDefaultRect(int width, int height, int webcamWidth, int webcamHeight, int sizePercent,
                                    int marginPercent, int verticalAlign, int horizontalAlign) {
  // For a 1920 x 1080 frame, 25 percent size and 5 percent margin, the box is 480 x 270 and the
  // margins are 96 and 54. A 1280 x 720 webcam fills the box, and alignment 2 on both axes puts it
  // at 1344, 756.
  const int w = width * sizePercent / 100, h = height * sizePercent / 100;
  int ow = 0, oh = 0;
  LFitSizeKeepAspect(webcamWidth, webcamHeight, w, h, ow, oh);
  const int mx = int(width / 100.0 * marginPercent), my = int(height / 100.0 * marginPercent);
  // As in the horizontal case below, an alignment outside 0..2 gives position 0 without a margin.
  const int y = verticalAlign == 2   ? height - my - oh
                : verticalAlign == 1 ? (height - oh) >> 1
                : verticalAlign == 0 ? my
                                     : 0;
  const int x = horizontalAlign == 2   ? width - mx - ow
                : horizontalAlign == 1 ? (width - ow) >> 1
                : horizontalAlign == 0 ? mx
                                       : 0;
  return LRectangle(x, y, x + ow, y + oh);
}

// Having nothing to flip counts as success. Mode 1 is horizontal, 2 is vertical and 3 is both.
bool ApplyFlip(LImageBuffer& image, const LFlipEffectSettings* flip) {
  if (!flip || (!flip->horizontal && !flip->vertical)) return true;
  const uint32_t mode = flip->horizontal && flip->vertical ? 3 : flip->horizontal ? 1 : 2;
  return LImageBufferFlipInPlace(mode, image) == 0;
}

// A missing or disabled helper leaves the image alone and succeeds. Mode 0 needs a background
// image; without one the result is false, and the ReadFrame that called this fails its frame.
bool ApplyChromaKey(LProcessInterface* owner, LImageBuffer& image, LChromaKeyHelper* helper) {
  if (!helper || !helper->IsEnabled()) return true;
  const int mode = helper->GetMode();
  if (mode == 0 && !helper->HasBackgroundImage()) return false;
  return helper->KeyAndComposite(owner, image, mode) == 0;
}

bool WebcamFlipSource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  return ApplyFlip(frame.GetImage(), m_flip);
}

bool WebcamChromaKeySource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  return ApplyChromaKey(owner, frame.GetImage(), m_helper);
}

// ---- the overlay ----

WebcamOverlay::WebcamOverlay(const LVideoSourcePtr& upstream, MovraVideoRecorder* webcamRecorder,
                             LQueuedNotifyDataHandler* notify, WebcamOverlayPanel* panel, LChromaKeyHelper* chromaKey,
                             LFlipEffectSettings* flip)
    : LVideoSourceFilter(upstream),
      m_webcamRecorder(webcamRecorder),
      m_notify(notify),
      m_chromaKey(chromaKey),
      m_flip(flip),
      m_startTick(LGetCaptureTickCount()),
      m_panel(panel) {
  // A picture must exist from the start, because ReadFrame shows it whenever the camera has
  // failed.
  if (LoadResourceImage(m_placeholder, 742, 0) == 0 || !m_placeholder.IsValid()) MakeFallbackPlaceholder(m_placeholder);
  if (m_webcamRecorder) m_webcamRecorder->SetHelpers(m_notify, this);
}

WebcamOverlay::~WebcamOverlay() {
  // The panel is told first, while this object is still whole. Capture is then stopped before the
  // recorder's reference to this object is replaced by null and the queue is let go.
  if (m_panel) m_panel->OverlayGone(this);
  {
    std::lock_guard<std::mutex> lock(m_recorderLock);
    if (m_webcamRecorder) {
      m_webcamRecorder->StopCapture();
      m_webcamRecorder->SetHelpers(m_notify, nullptr);
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queueHandle.SetError();
    m_queue = nullptr;
  }
  ResetPicture();
  ClearDelayLine();
}

const char* WebcamOverlay::ErrorText(int code) {
  switch (code) {
    case 520:
      return "Camera is unplugged. Please make sure camera is plugged before enabling camera overlay";
    case 523:
    case 528:
      return "Can't write video to screen";
    case 526:
      return "Camera is busy (possibly used by another application)";
    default:
      return "Something went wrong. Can't overlay video";
  }
}

// The raw pointer belongs to the returned handle, so the caller must keep the handle for as long
// as it uses the pointer. With the main stream started at tick 5000, a queue made at 5300 gives
// offset 300 and one made at 4800 gives -200.
LVideoSinkPtr WebcamOverlay::GetQueue(WebcamFrameQueueSink** queue, int64_t* offset) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  *queue = m_queue;
  // The webcam's stream began this long after the main stream's clock
  // started (negative when it began before).
  *offset = int64_t(int32_t(m_queueStartTick - m_startTick.load()));
  return m_queueHandle;
}

bool WebcamOverlay::HasFrameQueue() {
  std::lock_guard<std::mutex> lock(m_queueLock);
  return m_queue != nullptr;
}

bool WebcamOverlay::IsErrorPending() {
  LLockObjectScope lock(m_panel->GetLock());
  return m_errorPending;
}

bool WebcamOverlay::CreateRecordingSink(LProcessInterface*, const LVideoFormat& sourceFormat, int, uint8_t,
                                        LVideoSinkPtr* videoSink, LSoundSink*) {
  auto* queue = new WebcamFrameQueueSink(sourceFormat);
  LVideoSinkPtr handle(queue);
  {
    // Start tick, handle and pointer change together, so GetQueue never pairs one webcam stream
    // with the start time of another.
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queueStartTick = LGetCaptureTickCount();
    m_queueHandle = handle;
    m_queue = queue;
  }
  *videoSink = handle;
  return true;
}

bool WebcamOverlay::Start(LSyncClockBase* clock) {
  // Set before the upstream starts, since webcam offsets are measured from this tick.
  m_startTick = clock ? clock->startTick : LGetCaptureTickCount();
  return LVideoSourceFilter::Start(clock);
}

bool WebcamOverlay::Stop() {
  (void)StopWebcam();
  return LVideoSourceFilter::Stop();
}

bool WebcamOverlay::Control(int code, void* request) {
  if (code != kWebcamOverlayControlDefaultRect) return LVideoSourceFilter::Control(code, request);
  WebcamFrameQueueSink* queue = nullptr;
  int64_t offset = 0;
  const LVideoSinkPtr hold = GetQueue(&queue, &offset);
  // The webcam's size is known only from its queue, so there is no default rectangle until a
  // webcam stream has been set up.
  if (!queue || !request) return false;
  LLockObjectScope lock(m_panel->GetLock());
  *static_cast<LRectangle*>(request) =
      WebcamOverlayDefaultRect(GetFormat().GetWidth(), GetFormat().GetHeight(), queue->GetFormat().GetWidth(),
                               queue->GetFormat().GetHeight(), m_size, m_margin, m_verticalAlign, m_horizontalAlign);
  return true;
}

void WebcamOverlay::SetPlacement(int sizePercent, int marginPercent, int verticalAlign, int horizontalAlign) {
  LLockObjectScope lock(m_panel->GetLock());
  m_size = sizePercent;
  m_margin = marginPercent;
  m_verticalAlign = verticalAlign;
  m_horizontalAlign = horizontalAlign;
  // Dropping the placement keeps BlendAgain from pasting the picture at its old place;
  // PlaceWebcamPicture builds a new one with the new values.
  m_placement.reset();
}

void WebcamOverlay::MoveBy(int dx, int dy) {
  LLockObjectScope lock(m_panel->GetLock());
  MovraWebcamOverlaySettings& s = m_panel->GetSettings();
  // Before a picture has been placed, the arguments become the position itself. Afterwards they
  // are subtracted: x = 100 with dx = -5 becomes 105.
  if (!m_placement) {
    s.x = dx;
    s.y = dy;
  } else {
    s.x -= dx;
    s.y -= dy;
  }
}

// The corner number decides which edges of the box stay put. Corner 3 only grows the box, 1 also
// moves x, 2 also moves y, and another value moves both: with d = 10 an x of 100 becomes 90, so
// the right edge of the box stays where it was.
void WebcamOverlay::ResizeBy(int d, int corner) {
  LLockObjectScope lock(m_panel->GetLock());
  MovraWebcamOverlaySettings& s = m_panel->GetSettings();
  s.customSize = true;
  s.widthChange += d;
  s.heightChange += d;
  if (corner == 3) return;
  // The shifted x and y take effect only with a custom position; otherwise alignment and margin
  // place the picture.
  s.customPosition = true;
  if (corner != 2) s.x -= d;
  if (corner != 1) s.y -= d;
}

void WebcamOverlay::SetCustomPosition(bool on) {
  LLockObjectScope lock(m_panel->GetLock());
  m_panel->GetSettings().customPosition = on;
}

void WebcamOverlay::SetCameraUnavailable(bool on) {
  LLockObjectScope lock(m_panel->GetLock());
  m_cameraUnavailable = on;
}

// Starts the given camera, or does nothing when the same one already runs without trouble and
// force is off. The recorder lock is held throughout and the panel's lock is taken inside it, an
// order that StopWebcamLocked follows too.
void WebcamOverlay::UseCamera(const LVideoCaptureDevice& device, bool force) {
  std::lock_guard<std::mutex> recorderLock(m_recorderLock);
  if (!m_webcamRecorder) return;
  bool unavailable = false, pending = false;
  {
    LLockObjectScope lock(m_panel->GetLock());
    unavailable = m_cameraUnavailable;
    pending = m_errorPending;
  }
  const LVideoCaptureDevice& running = m_webcamRecorder->GetVideoDevice();
  const bool same = strncmp(running.moniker.GetText(), device.moniker.GetText(), 260) == 0 &&
                    running.formatIndex == device.formatIndex && SameAspect(running.aspect, device.aspect);
  if (m_webcamRecorder->IsRunning() && same && !unavailable && !pending && !force) return;
  if (!device.moniker.GetText()[0] || !device.CanOpen()) return;
  // A camera that failed is stopped first: that shows its error and clears
  // the flags that keep its pictures out of the recording.
  if (!same || m_stopping || unavailable || pending) StopWebcamLocked();
  m_webcamRecorder->SetDevices(device, "");
  m_webcamRecorder->StartRecording(false, 0, kCaptureSoundOn);
}

// The stop comes first because it clears m_errorPending; done after the flag was set, it would
// wipe out the new error. Each code has one entry, which is marked again when the error repeats.
void WebcamOverlay::ReportCameraError(int code) {
  (void)StopWebcam();
  LLockObjectScope lock(m_panel->GetLock());
  auto it = std::find_if(m_pendingErrors.begin(), m_pendingErrors.end(),
                         [code](const PendingError& e) { return e.code == code; });
  if (it == m_pendingErrors.end())
    m_pendingErrors.push_back({code, true});
  else
    it->pending = true;
  m_errorPending = true;
}

bool WebcamOverlay::StopWebcam() {
  std::lock_guard<std::mutex> recorderLock(m_recorderLock);
  return StopWebcamLocked();
}

bool WebcamOverlay::StopWebcamLocked() {
  // The errors are shown outside the panel's lock: a message box runs the
  // event loop, and the capture thread must not wait for the user.
  std::vector<int> toShow;
  // Only the main thread collects messages; a stop on another thread leaves the entries marked.
  if (LIsMainThread()) {
    LLockObjectScope lock(m_panel->GetLock());
    if (m_errorPending)
      for (PendingError& e : m_pendingErrors)
        if (e.pending) {
          toShow.push_back(e.code);
          e.pending = false;
        }
  }
  for (int code : toShow) m_panel->ShowError(ErrorText(code));
  // While the flag is set, ReadFrame passes main frames on without a webcam picture. A stop that
  // finds it already set returns at once.
  if (m_stopping.exchange(true)) return true;
  if (m_webcamRecorder) m_webcamRecorder->StopCapture();
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queueHandle.SetError();
    m_queue = nullptr;
  }
  {
    // ReadFrame uses the placement and the scaled picture under this same lock, so they cannot
    // vanish in the middle of a blend.
    LLockObjectScope lock(m_panel->GetLock());
    ResetPicture();
    m_errorPending = false;
    m_cameraUnavailable = false;
  }
  m_stopping = false;
  ClearDelayLine();
  return true;
}

// The placement is built on a pointer to m_scaled, so the two are dropped together, the placement
// first.
void WebcamOverlay::ResetPicture() {
  m_placement.reset();
  m_scaled.Release();
}

// ReadFrame holds this lock while Pick waits, so the call can block for about that long.
// StopWebcamLocked therefore makes it after releasing the panel's lock.
void WebcamOverlay::ClearDelayLine() {
  std::lock_guard<std::mutex> lock(m_delayLock);
  m_delayLine.clear();
}

// ReadFrame calls this with the panel's lock held. It returns true on every path: a picture that
// cannot be prepared leaves the main frame as it is instead of failing it.
bool WebcamOverlay::PlaceWebcamPicture(LProcessInterface* owner, LVideoFrame& frame, const LImageBuffer& source,
                                       int width, int height) {
  // The scaling step: the picture at the box size in B,G,R,A.
  if (width < 1 || height < 1) return true;
  LImageBuffer converted;
  const LImageBuffer* from = &source;
  if (source.GetPixelFormat() != kLPixelFormatBGRA32) {
    if (!converted.Allocate(LImageFormat(kLPixelFormatBGRA32, source.GetWidth(), source.GetHeight())) ||
        !converted.ConvertFrom(source))
      return true;
    from = &converted;
  }
  // The buffer is kept between frames and allocated again only when the size changes or it is no
  // longer valid.
  if (m_scaled.GetWidth() != width || m_scaled.GetHeight() != height ||
      m_scaled.GetPixelFormat() != kLPixelFormatBGRA32 || !m_scaled.IsValid()) {
    m_scaled.Release();
    if (!m_scaled.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height))) return true;
  }
  if (!LImageBufferScaleInto(m_scaled, *from)) {
    ResetPicture();
    return true;
  }
  const MovraWebcamOverlaySettings& s = m_panel->GetSettings();
  m_placement = std::make_unique<LImageOverlayPlacement>(&m_scaled);
  m_placement->keepPosition = false;
  if (!s.customPosition) {
    m_placement->marginX = m_placement->marginY = m_margin;
    m_placement->verticalAlign = m_verticalAlign;
    m_placement->horizontalAlign = m_horizontalAlign;
  } else {
    m_placement->customXUsed = m_placement->customYUsed = true;
    m_placement->customX = s.x;
    m_placement->customY = s.y;
  }
  m_placement->alpha = 255;

  const int W = frame.GetImage().GetWidth(), H = frame.GetImage().GetHeight();
  if (m_panel->ReportsPlacement()) {
    MovraWebcamOverlaySettings& out = m_panel->GetSettings();
    // The aligned position is written back to the settings, so that a later MoveBy starts from
    // where the picture is seen. For W = 1920, width 480, margin 5 and alignment 2, x is 1920 -
    // 480 - 96 = 1344.
    if (!out.customPosition) {
      int x = int(W / 100.0 * m_margin), y = int(H / 100.0 * m_margin);
      if (m_verticalAlign == 1)
        y = (H >> 1) - (height >> 1);
      else if (m_verticalAlign == 2)
        y = H - height - y;
      if (m_horizontalAlign == 2)
        x = W - width - x;
      else if (m_horizontalAlign == 1)
        x = (W >> 1) - (width >> 1);
      out.x = x;
      out.y = y;
    }
    m_panel->PostPlacement(LRectangle(out.x, out.y, out.x + width, out.y + height), W, H);
  }
  if (BlendImageOverlayJob(frame.GetImage(), *m_placement, owner) == 2) ResetPicture();
  return true;
}

// Repeats the last prepared picture when no new webcam frame came. A custom position is read
// afresh, so a move shows at once, while a new size waits for the next call of PlaceWebcamPicture.
void WebcamOverlay::BlendAgain(LVideoFrame& frame) {
  if (!m_placement || !m_scaled.IsValid()) return;
  const MovraWebcamOverlaySettings& s = m_panel->GetSettings();
  if (s.customPosition) {
    m_placement->customXUsed = m_placement->customYUsed = true;
    m_placement->customX = s.x;
    m_placement->customY = s.y;
  }
  if (BlendImageOverlay(*m_placement, frame.GetImage()) == 2) ResetPicture();
}

// Works in three steps: read the main frame, find its webcam frame without the panel's lock, then
// blend under that lock. Without a queue, or during a stop, the main frame goes on without a
// picture.
bool WebcamOverlay::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  WebcamFrameQueueSink* queue = nullptr;
  int64_t offset = 0;
  // A counted handle: the queue outlives a Stop that runs meanwhile.
  const LVideoSinkPtr hold = GetQueue(&queue, &offset);
  if (!queue) return true;

  int boxW = 0, boxH = 0;
  bool errorPending = false;
  {
    LLockObjectScope lock(m_panel->GetLock());
    const int W = GetFormat().GetWidth(), H = GetFormat().GetHeight();
    boxW = W * m_size / 100;
    boxH = m_size * H / 100;
    const MovraWebcamOverlaySettings& s = m_panel->GetSettings();
    if (s.customSize) {
      const double cw = m_panel->GetCharacterWidth();
      // The smallest custom box is three character widths, rounded: 7.5 gives 23. It is 1 when no
      // width is known, so a negative change cannot shrink the box to nothing.
      const int m = cw > 0 ? int(3.0 * cw + 0.5) : 1;
      boxW = std::max(boxW + s.widthChange, m);
      boxH = std::max(boxH + s.heightChange, m);
    }
    errorPending = m_errorPending;
  }
  if (m_stopping) return true;

  // The webcam frame for this main frame, found without the panel's lock
  // (the pick may wait for the webcam); late webcam frames hold main frames
  // back in the delay line.
  LVideoFrame webcam;
  int picked = 0;
  {
    std::lock_guard<std::mutex> lock(m_delayLock);
    bool exact = false;
    // With nothing held back, the webcam is matched to the current frame. If it is not an exact
    // match, the frame is sent on now and also held, which starts the delay.
    if (m_delayLine.empty()) {
      picked = queue->Pick(webcam, &exact, frame.GetTime(), offset, kWebcamWaitMs);
      if (!errorPending && !exact) {
        LVideoFrame held;
        if (held.ShareFrom(frame)) m_delayLine.push_back(std::move(held));
      }
    } else {
      // Once frames are held, the oldest one sets the wanted time, because it is the one about to
      // be sent on.
      picked = queue->Pick(webcam, &exact, m_delayLine.front().GetTime(), offset, kWebcamWaitMs);
      if (!errorPending) {
        LVideoFrame held;
        if (held.ShareFrom(frame)) m_delayLine.push_back(std::move(held));
        // The oldest frame leaves the line when its webcam frame is found, when no webcam frame
        // came at all, or when the line is full. Otherwise it is sent again and stays, which gives
        // the webcam time to catch up.
        if (exact || picked == 0 || m_delayLine.size() >= kDelayLineLimit) {
          frame.TakeFrom(m_delayLine.front());
          m_delayLine.pop_front();
        } else {
          (void)frame.ShareFrom(m_delayLine.front());
        }
      }
    }
  }

  LLockObjectScope lock(m_panel->GetLock());
  // Checked again because a stop may have begun while Pick was waiting without the panel's lock.
  if (m_stopping) return true;
  if (!m_errorPending && picked == 1 && webcam.IsValid()) {
    int fitW = 0, fitH = 0;
    LFitSizeKeepAspect(webcam.GetImage().GetWidth(), webcam.GetImage().GetHeight(), boxW, boxH, fitW, fitH);
    if ((m_chromaKey && m_chromaKey->IsEnabled()) || (m_flip && (m_flip->horizontal || m_flip->vertical))) {
      // The queue shares these pixels: key and flip a copy of our own.
      LVideoFrame own;
      if (!own.CopyFrom(webcam)) return false;
      webcam.TakeFrom(own);
      // Keying comes before the flip, so a background put in by the key is flipped along with the
      // picture.
      if (!ApplyChromaKey(owner, webcam.GetImage(), m_chromaKey)) return false;
      if (!ApplyFlip(webcam.GetImage(), m_flip)) return false;
    }
    return PlaceWebcamPicture(owner, frame, webcam.GetImage(), fitW, fitH);
  }
  // The camera is in order but has no new frame, so its last picture is repeated to avoid flicker.
  if (!m_errorPending && !m_cameraUnavailable) {
    BlendAgain(frame);
    return true;
  }
  // The placeholder fills the whole box without keeping its aspect. It is prepared once; later
  // frames take the BlendAgain path until the placement is dropped.
  if (!m_placement) return PlaceWebcamPicture(owner, frame, m_placeholder, boxW, boxH);
  BlendAgain(frame);
  return true;
}

// ---- notifications ----

void WebcamOverlayNotifyee::SetOverlay(WebcamOverlay* overlay) {
  // EvQueuedNotifyData holds this lock for its whole report, so once this method returns, no
  // notification is still using the earlier overlay.
  std::lock_guard<std::mutex> lock(m_lock);
  m_overlay = overlay;
}

void WebcamOverlayNotifyee::EvQueuedNotifyData(unsigned int code, const void*, unsigned long) {
  // Only the camera error codes that ErrorText has its own text for go further; other
  // notifications are ignored.
  if (code != 520 && code != 523 && code != 526 && code != 528) return;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_overlay) m_overlay->ReportCameraError(int(code));
}
