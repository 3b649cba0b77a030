// The webcam picture in the corner of the main video (picture in picture):
// a source filter of the main chain that blends the newest matching webcam
// frame into every main frame, the queue sink the webcam's own recorder
// writes into, the webcam panel's shared placement state, and the flip and
// chroma-key filters of a webcam chain.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/effects/chroma_key.h"
#include "app/effects/color_effect_chain.h"
#include "app/effects/overlay_blend.h"
#include "core/threads/lock_object.h"
#include "core/threads/queued_notify.h"
#include "core/threads/signal_object.h"
#include "media/video/video_recorder.h"

class WebcamOverlay;

// Where the user put the overlay: x and y are its top-left corner in frame
// pixels; the changes are added to the size the percentage gives.
struct MovraWebcamOverlaySettings {
  int x = 0;
  int y = 0;
  bool customPosition = false;
  int widthChange = 0;
  int heightChange = 0;
  bool customSize = false;
};

// What the webcam overlay shares with the panel that owns its settings:
// the panel's lock (guarding the settings and the overlay's pending
// errors), the settings, the panel's character width and the two things
// the overlay tells the panel (its placement, as message 49 of the main
// window, and the camera error texts to show).
class WebcamOverlayPanel {
 public:
  virtual ~WebcamOverlayPanel() = default;
  LLockObject& GetLock() { return m_lock; }
  MovraWebcamOverlaySettings& GetSettings() { return m_settings; }
  // Pixels of one character of the panel's font; 0 without a window.
  virtual double GetCharacterWidth() const { return 0; }
  // Whether the overlay reports where it placed the picture.
  virtual bool ReportsPlacement() const { return false; }
  // The placed rectangle in a frame of width x height (from the capture
  // thread); an empty rectangle when the overlay is gone.
  virtual void PostPlacement(const LRectangle& rect, int width, int height) {
    (void)rect;
    (void)width;
    (void)height;
  }
  // A message box titled "Webcam Overlay Error" with an "OK" button, on the
  // main thread.
  virtual void ShowError(const char* text) { (void)text; }
  // The overlay is being destroyed: the panel forgets it.
  virtual void OverlayGone(WebcamOverlay* overlay) { (void)overlay; }

 private:
  LLockObject m_lock;
  MovraWebcamOverlaySettings m_settings;
};

// The sink the webcam recorder writes into: every frame is kept (sharing
// its pixels) until the overlay picks one or trims the queue.
class WebcamFrameQueueSink : public LVideoSinkBase {
 public:
  explicit WebcamFrameQueueSink(const LVideoFormat& sourceFormat);
  [[nodiscard]] bool WriteFrame(const LVideoFrame& frame) override;

  // The newest frame for main stream time wanted (webcam time = wanted -
  // offset) into out: 1 one was given (*exact when it matches within 50 ms
  // or lies between two queued frames), 0 none came within waitMs.
  int Pick(LVideoFrame& out, bool* exact, int64_t wanted, int64_t offset, unsigned waitMs);
  size_t GetCount();

 private:
  LSignalObject m_signal;
  std::mutex m_lock;
  std::deque<LVideoFrame> m_frames;
};

// Answered by the overlay to Control code 40: the default rectangle (an
// LRectangle*).
constexpr int kWebcamOverlayControlDefaultRect = 40;

class WebcamOverlay : public LVideoSourceFilter, public LVideoRecorderHelper {
 public:
  // Hands itself and notify to the webcam recorder as its helpers, so that
  // the recorder writes into this overlay's queue.
  WebcamOverlay(const LVideoSourcePtr& upstream, MovraVideoRecorder* webcamRecorder, LQueuedNotifyDataHandler* notify,
                WebcamOverlayPanel* panel, LChromaKeyHelper* chromaKey, LFlipEffectSettings* flip);
  ~WebcamOverlay() override;

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Start(LSyncClockBase* clock) override;
  bool Stop() override;
  bool Control(int code, void* request) override;

  // The webcam recorder's helper operations.
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                           LVideoSinkPtr* videoSink, LSoundSink* soundSink) override;

  void SetPlacement(int sizePercent, int marginPercent, int verticalAlign, int horizontalAlign);
  // Dragging on the preview (main thread).
  void MoveBy(int dx, int dy);
  // Corner 0 top left, 1 bottom left, 2 top right, 3 bottom right.
  void ResizeBy(int d, int corner);
  void SetCustomPosition(bool on);
  void SetCameraUnavailable(bool on);
  // Starts the webcam recorder on device (restarting it when another device
  // runs, or when force is set or an error is pending).
  void UseCamera(const LVideoCaptureDevice& device, bool force);
  // Stops the webcam and remembers code for the next Stop on the main thread.
  void ReportCameraError(int code);
  // Stops the webcam (main frames then pass without it); on the main thread
  // it first shows the pending camera errors, each once.
  bool StopWebcam();

  bool IsErrorPending();
  // The webcam picture is flowing into the queue.
  bool HasFrameQueue();

  // The message shown for a camera error code.
  static const char* ErrorText(int code);

 private:
  struct PendingError {
    int code;
    bool pending;
  };
  // The scaled picture of source at width x height becomes the placement.
  bool PlaceWebcamPicture(LProcessInterface* owner, LVideoFrame& frame, const LImageBuffer& source, int width,
                          int height);
  void BlendAgain(LVideoFrame& frame);
  void ResetPicture();
  void ClearDelayLine();
  bool StopWebcamLocked();
  // The queue (a counted handle, so that a Stop cannot free it under a
  // reader) and the tick count the webcam's stream started at.
  LVideoSinkPtr GetQueue(WebcamFrameQueueSink** queue, int64_t* offset);

  // Serialises the calls on the webcam recorder (main thread, and the
  // capture thread when the chain stops or is released).
  std::mutex m_recorderLock;
  MovraVideoRecorder* m_webcamRecorder;
  LQueuedNotifyDataHandler* m_notify;
  LChromaKeyHelper* m_chromaKey;
  LFlipEffectSettings* m_flip;
  std::atomic<bool> m_stopping{false};
  bool m_errorPending = false;
  bool m_cameraUnavailable = false;

  std::mutex m_queueLock;
  LVideoSinkPtr m_queueHandle;
  WebcamFrameQueueSink* m_queue = nullptr;
  uint32_t m_queueStartTick = 0;

  int m_margin = 5;
  int m_size = 5;
  int m_horizontalAlign = 2;
  int m_verticalAlign = 2;
  std::unique_ptr<LImageOverlayPlacement> m_placement;
  LImageBuffer m_scaled;
  LImageBuffer m_placeholder;
  std::atomic<uint32_t> m_startTick;

  std::mutex m_delayLock;
  std::deque<LVideoFrame> m_delayLine;

  WebcamOverlayPanel* m_panel;
  std::vector<PendingError> m_pendingErrors;
};

// Tells the overlay of the webcam recorder's failures: codes 520, 523, 526
// and 528 become camera errors. The panel sets and clears the overlay.
class WebcamOverlayNotifyee : public LQueuedNotifyDataHandler {
 public:
  ~WebcamOverlayNotifyee() override { QueuedNotifyDataHandlerDestroy(); }
  void SetOverlay(WebcamOverlay* overlay);
  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override;

 private:
  std::mutex m_lock;
  WebcamOverlay* m_overlay = nullptr;
};

// The flip of a webcam picture: mode 1 horizontal, 2 vertical, 3 both;
// true with no flag set.
bool ApplyFlip(LImageBuffer& image, const LFlipEffectSettings* flip);
// The chroma key of a webcam picture by the helper's background mode; true
// when the key is off, false when it fails (mode 0 without an image).
bool ApplyChromaKey(LProcessInterface* owner, LImageBuffer& image, LChromaKeyHelper* helper);

class WebcamFlipSource : public LVideoSourceFilter {
 public:
  WebcamFlipSource(const LVideoSourcePtr& upstream, LFlipEffectSettings* flip)
      : LVideoSourceFilter(upstream), m_flip(flip) {}
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 private:
  LFlipEffectSettings* m_flip;
};

class WebcamChromaKeySource : public LVideoSourceFilter {
 public:
  WebcamChromaKeySource(const LVideoSourcePtr& upstream, LChromaKeyHelper* helper)
      : LVideoSourceFilter(upstream), m_helper(helper) {}
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 private:
  LChromaKeyHelper* m_helper;
};

// The default overlay rectangle in a frame of width x height for a webcam
// of webcamWidth x webcamHeight.
LRectangle WebcamOverlayDefaultRect(int width, int height, int webcamWidth, int webcamHeight, int sizePercent,
                                    int marginPercent, int verticalAlign, int horizontalAlign);
