// The hand-over of video frames from the threads that make them to the
// display that draws them on the main thread. A producer puts its newest
// picture in; the mailbox keeps only that one (a newer put replaces a
// picture nobody took yet) and wakes its owner on the main thread, whose
// paint swaps it out. Pictures travel by swapping stores, never by copying,
// except the one conversion of pictures the display cannot draw (YUV,
// palettised, grey) to B,G,R,A, which runs on the producer's thread before
// the lock is taken.
#pragma once

#include <atomic>
#include <mutex>

#include "core/threads/queued_notify.h"
#include "media/image/image_buffer.h"
#include "media/video/video_sink.h"

class LVideoFrameMailbox : public LThreadQueuedNotify {
 public:
  LVideoFrameMailbox() = default;
  ~LVideoFrameMailbox() override;

  // Lets puts in; the display calls it when it creates its view.
  void Enable() { m_enabled.store(true, std::memory_order_release); }
  // Refuses further puts and ends the wake-up: a wake-up that was posted and
  // not yet delivered is dropped, later ones are never posted. Final.
  void Disable();
  // Called right before Disable; nothing to prepare here.
  void Prepare() {}
  bool IsEnabled() const { return m_enabled.load(std::memory_order_acquire); }

  // Any thread. Hands image over; afterwards image holds the previous
  // pending picture (or nothing after a conversion) and may be reused for
  // the next frame. Ignored, image untouched, while disabled.
  void Put(LImageBuffer& image);
  // Any thread: puts a copy of image, which the caller keeps. False when
  // disabled or the copy failed. A conversion reuses the store of the
  // picture the previous put pushed out.
  bool PutCopy(const LImageBuffer& image);

  // Owner (main thread): moves the pending picture into current; true when
  // there was one. The picture the owner shows stays in current until the
  // next take.
  bool TakePending();
  const LImageBuffer& GetCurrent() const { return m_current; }
  // Whether a put picture waits for the owner.
  bool HasPending();
  // Owner: a copy of the newest picture (the waiting one, else the one
  // shown); false when there is none.
  bool CopyNewest(LImageBuffer& out);
  // Owner: lets every picture go (the waiting one, the one shown and the
  // store kept for conversions).
  void ReleasePictures();

 protected:
  LImageBuffer m_current;  // owner's thread only

 private:
  std::recursive_mutex m_lock;
  LImageBuffer m_pending;
  LImageBuffer m_recycled;  // the store the next PutCopy converts into
  bool m_pendingNew = false;
  std::atomic<bool> m_enabled{false};
};

// A video sink that puts every frame it is given into a mailbox, so that any
// sink-driven chain can feed a display. It does not own the mailbox: its
// creator keeps the mailbox alive while the sink can be written.
class LVideoSinkFrameCallback : public LVideoSinkBase {
 public:
  // The sink's format is format with square pixels: same height, width
  // stretched to the display aspect; an invalid format leaves the defaults.
  LVideoSinkFrameCallback(LVideoFrameMailbox* target, const LVideoFormat& format);
  ~LVideoSinkFrameCallback() override;

  [[nodiscard]] bool WriteFrame(const LVideoFrame& frame) override;
  bool IsCallbackSink() override { return true; }

 private:
  LVideoFrameMailbox* m_target;
  LImageBuffer m_spare;  // writer's thread: the image given back by Put
};

void CreateFrameCallbackSink(LVideoSinkPtr& out, LVideoFrameMailbox* target, const LVideoFormat& format);
