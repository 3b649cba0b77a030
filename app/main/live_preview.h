// The live preview of the main window: the display sink hands the newest
// frame of the capture (on the capture thread) straight to the frame mailbox
// of the preview control 5003, a video display control, which paints it on
// the main thread fitted with black bands. A frame is copied only when the
// control has taken the previous one and at most 15 times a second, into a
// picture whose store is reused while the size stays, so a hidden window
// costs no copies and the capture thread never waits on painting.
//
// A frame that shows what the control already has is not handed over at
// all, so a still screen costs no copy, scale or paint. The sink keeps the
// picture it handed over last and, at most 15 times a second, compares the
// rows that may have changed since with the newest frame: the rows the
// frames' lists name while the list goes on unbroken from one producer over
// the very pixels it describes, else every row. Rows that differ are copied
// into the kept picture, which goes to the control when any did (the
// preview showing itself settles within a few frames, since its own
// repaints then bring identical rows). A control that is not on screen (the
// window hidden, or shrunk to its recording controls) is handed nothing and
// costs no picture: the first frame after it shows goes over whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "gui/video/selection_display_control.h"
#include "media/image/image_buffer.h"
#include "media/video/video_sink.h"

class MovraLivePreviewControl;

// Which control the display sink feeds; the control attaches itself when it
// is created and detaches in its destructor, so a sink that outlives it
// hands nothing over.
struct LLivePreviewLink {
  std::mutex lock;
  MovraLivePreviewControl* control = nullptr;
  int64_t time = -1;  // the newest handed-over frame's time (under lock)
  // Frames the sink was given, frames it handed to the control and rows of
  // frames it read to find what changed, so far (tests and benchmarks).
  std::atomic<uint64_t> frames{0}, handed{0}, comparedRows{0};
};

// The display sink: takes every frame, hands one over when the control is
// ready for it.
class LLivePreviewSink : public LVideoSinkBase {
 public:
  static constexpr int kFramesPerSecond = 15;

  LLivePreviewSink(const LVideoFormat& format, std::shared_ptr<LLivePreviewLink> link);
  [[nodiscard]] bool WriteFrame(const LVideoFrame& frame) override;

 private:
  // Notes the frame's list into m_pending; false when the list does not
  // follow on from the frame before (every row is then pending).
  void NoteChangedRows(const LVideoFrame& frame);
  // Brings m_shown up to the frame in the pending rows; changed tells
  // whether any row differed. False when m_shown could not be made.
  bool UpdateShownRows(const LVideoFrame& frame, bool& changed);

  std::shared_ptr<LLivePreviewLink> m_link;
  LImageBuffer m_spare;  // the picture the mailbox gave back
  LImageBuffer m_shown;  // the frame as last compared: what the control has, unless m_dirty
  LVideoFrameDamage m_pending;  // rows that may differ from m_shown
  const void* m_producer = nullptr;  // the last frame list's producer and number
  uint64_t m_serial = 0;
  bool m_dirty = false;      // m_shown holds rows the control has not been handed
  int64_t m_checked = -1;    // the time rows were last compared
};

// The control also carries the placement of the webcam inset (the selection
// rectangle with its handles and close button).
class MovraLivePreviewControl : public LMovraVideoDisplayControl {
 public:
  explicit MovraLivePreviewControl(std::shared_ptr<LLivePreviewLink> link);
  ~MovraLivePreviewControl() override;

  bool Create(LWindow* parent, int id) override;
  void OnPaint(LPaintContext& context) override;

  // Dims the picture (the flash of a snapshot).
  void SetDimmed(bool dimmed);
  bool IsDimmed() const { return m_dimmed; }

  // Frames painted so far.
  uint64_t GetPaintedFrames() const { return m_paintedFrames; }
  // Any thread: whether the control is on screen (shown with its window).
  bool IsOnScreen() const { return m_onScreen.load(std::memory_order_acquire); }
  const LLivePreviewLink& GetLink() const { return *m_link; }

 private:
  bool HasOverlay() override { return m_dimmed || LMovraVideoDisplayControl::HasOverlay(); }
  void PaintOverlay(LPaintContext& context, const LRectangle& display, const LRectangle& area) override;
  void OnVisibilityChanged(bool shown) override;

  std::shared_ptr<LLivePreviewLink> m_link;
  std::atomic<bool> m_onScreen{false};
  uint64_t m_paintedFrames = 0;
  bool m_dimmed = false;
};

// Main thread: a copy of the newest frame handed to the preview (waiting or
// shown) with its time; false when none was.
bool LLivePreviewCopyNewest(LLivePreviewLink& link, LVideoFrame& out);
