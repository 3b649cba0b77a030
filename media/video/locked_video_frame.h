// The frame slots of the OpenGL preview: a frame guarded by its own
// recursive lock (LLockedVideoFrame), and a ring of four of them that a
// sink writes on its thread while the main thread draws the newest one.
// Frames are copied into preallocated slots, byte for byte, without
// allocation; the ring lock guards only which slot is next and which is the
// newest, and is never held while pixels are copied.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/image/image_format.h"
#include "media/video/video_frame.h"

class LLockedVideoFrame {
 public:
  LLockedVideoFrame() { m_frame.SetTime(-1); }
  LLockedVideoFrame(const LLockedVideoFrame&) = delete;
  LLockedVideoFrame& operator=(const LLockedVideoFrame&) = delete;

  // Under the lock: the frame takes format and fresh pixels (zeroed), time
  // -1. False when the pixels cannot be had.
  bool SetFormat(const LImageFormat& format);
  // Under the lock: copies frame's pixels and time in. Same size and row
  // bytes: one block copy; otherwise row by row, the common part of each
  // row, the rest of the held picture zeroed. A frame of another pixel code
  // is converted into the held format. False when nothing could be copied.
  bool CopyIn(const LVideoFrame& frame);

  std::recursive_mutex& GetLock() { return m_lock; }
  // Read under GetLock().
  const LVideoFrame& GetFrame() const { return m_frame; }

 private:
  std::recursive_mutex m_lock;
  LVideoFrame m_frame;
  LImageBuffer m_converted;
};

class LVideoFrameRing {
 public:
  static constexpr int kSlots = 4;

  LVideoFrameRing() = default;
  LVideoFrameRing(const LVideoFrameRing&) = delete;
  LVideoFrameRing& operator=(const LVideoFrameRing&) = delete;

  // Allocates every slot in format; false when one cannot be had.
  bool SetFormat(const LImageFormat& format);
  // Any thread: copies frame into the slot after the last written one
  // (wrapping from the fourth to the first) and makes it the newest.
  bool Write(const LVideoFrame& frame);
  // The newest slot (null before the first write). Its frame is read under
  // the slot's lock; a writer that laps the reader waits for that lock.
  LLockedVideoFrame* GetLatest();
  // Which slot the next write takes (0..3), for tests.
  int GetNextSlot();
  LLockedVideoFrame& GetSlot(int index) { return m_slots[index & (kSlots - 1)]; }

 private:
  std::recursive_mutex m_ringLock;
  int m_writePosition = kSlots;  // past the last slot: the first write takes slot 0
  LLockedVideoFrame* m_latest = nullptr;
  LLockedVideoFrame m_slots[kSlots];
};
