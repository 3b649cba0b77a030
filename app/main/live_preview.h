// The live preview of the main window: the display sink keeps the newest
// frame of the capture (on the capture thread) and the preview control 5003,
// a video display control, takes it over (on the main thread) at a modest
// rate and paints it fitted with black bands. Frames are copied only when
// the control is ready for the next one, into a buffer that is reused while
// the frame size stays the same, so the capture thread never waits on it.
#pragma once

#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "gui/video/selection_display_control.h"
#include "media/image/image_buffer.h"
#include "media/video/video_sink.h"

// The newest frame, shared by the display sink and the preview control.
struct LNewestFrameStore {
  std::mutex lock;
  LVideoFrame frame;
  bool has = false;
  uint64_t serial = 0;             // frames taken so far
  std::atomic<bool> wanted{true};  // the control is ready for the next frame
};

// The display sink: copies a frame into the store when the control wants
// one, and takes every frame.
class LNewestFrameSink : public LVideoSinkBase {
 public:
  LNewestFrameSink(const LVideoFormat& format, std::shared_ptr<LNewestFrameStore> store);
  bool WriteFrame(const LVideoFrame& frame) override;

 private:
  std::shared_ptr<LNewestFrameStore> m_store;
};

// The control also carries the placement of the webcam inset (the selection
// rectangle with its handles and close button).
class MovraLivePreviewControl : public LMovraVideoDisplayControl {
 public:
  // Paints the store's frames, looking for a new one framesPerSecond times
  // a second.
  explicit MovraLivePreviewControl(std::shared_ptr<LNewestFrameStore> store, int framesPerSecond = 15);
  ~MovraLivePreviewControl() override;

  bool Create(LWindow* parent, int id) override;
  void OnPaint(LPaintContext& context) override;

  // Dims the picture (the flash of a snapshot).
  void SetDimmed(bool dimmed);
  bool IsDimmed() const { return m_dimmed; }

  // The serial of the frame last painted (0: none yet).
  uint64_t GetPaintedSerial() const { return m_paintedSerial; }

 private:
  void OnTick();
  bool HasOverlay() override { return m_dimmed || LMovraVideoDisplayControl::HasOverlay(); }
  void PaintOverlay(LPaintContext& context, const LRectangle& display, const LRectangle& area) override;

  std::shared_ptr<LNewestFrameStore> m_store;
  QTimer m_timer;
  uint64_t m_takenSerial = 0;
  uint64_t m_paintedSerial = 0;
  bool m_dimmed = false;
};
