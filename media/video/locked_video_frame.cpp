/*
 * Keeps preview frames in slots that are allocated up front and then overwritten. A write picks
 * the next slot under the ring lock, copies under that slot's own lock, and takes the ring lock
 * again to publish the slot as the newest. SetFormat has to succeed first, since CopyIn refuses a
 * held frame without valid pixels.
 */
#include "media/video/locked_video_frame.h"

#include <algorithm>
#include <cstring>

bool LLockedVideoFrame::SetFormat(const LImageFormat& format) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_frame.SetTime(-1);
  if (!m_frame.GetImage().Allocate(format)) return false;
  m_frame.GetImage().ClearToBlack();
  return true;
}

bool LLockedVideoFrame::CopyIn(const LVideoFrame& frame) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  LImageBuffer& held = m_frame.GetImage();
  const LImageBuffer* source = &frame.GetImage();
  if (!held.IsValid() || !source->IsValid()) return false;
  if (source->GetPixelFormat() != held.GetPixelFormat()) {
    // The scratch image takes the source's size, so the conversion changes the pixel format alone;
    // a difference in size is left to the row copy below.
    m_converted.SetFormat(LImageFormat(held.GetPixelFormat(), source->GetWidth(), source->GetHeight()));
    if (!m_converted.ConvertFrom(*source)) return false;
    source = &m_converted;
  }
  const uint8_t* from = source->GetData();
  uint8_t* to = held.GetWritableData();
  if (!from || !to) return false;
  const uint64_t toStride = held.GetStride(), fromStride = source->GetStride();
  const int toHeight = held.GetHeight();
  if (source->GetWidth() == held.GetWidth() && source->GetHeight() == toHeight && fromStride == toStride) {
    memcpy(to, from, toStride * uint64_t(toHeight));
  } else {
    const int rows = std::min(toHeight, source->GetHeight());
    // Counted in bytes of stride, not pixels: with strides of 2560 and 3200, each row copies 2560
    // bytes and zeroes the remaining 640.
    const uint64_t common = std::min(toStride, fromStride);
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = to + uint64_t(y) * toStride;
      memcpy(row, from + uint64_t(y) * fromStride, common);
      if (common < toStride) memset(row + common, 0, toStride - common);
    }
    for (int y = rows; y < toHeight; ++y) memset(to + uint64_t(y) * toStride, 0, toStride);
  }
  m_frame.SetTime(frame.GetTime());
  return true;
}

bool LVideoFrameRing::SetFormat(const LImageFormat& format) {
  std::lock_guard<std::recursive_mutex> lock(m_ringLock);
  bool allocated = true;
  // The call stands before the &&, so the remaining slots still take the format after one has
  // failed.
  for (LLockedVideoFrame& slot : m_slots) allocated = slot.SetFormat(format) && allocated;
  m_latest = nullptr;
  m_writePosition = kSlots;
  return allocated;
}

bool LVideoFrameRing::Write(const LVideoFrame& frame) {
  LLockedVideoFrame* slot;
  {
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    m_writePosition = m_writePosition + 1 >= kSlots ? 0 : m_writePosition + 1;
    slot = &m_slots[m_writePosition];
  }
  // A failed copy has used up its turn in the ring, but m_latest still names the previous good
  // slot.
  if (!slot->CopyIn(frame)) return false;
  std::lock_guard<std::recursive_mutex> lock(m_ringLock);
  m_latest = slot;
  return true;
}

LLockedVideoFrame* LVideoFrameRing::GetLatest() {
  std::lock_guard<std::recursive_mutex> lock(m_ringLock);
  return m_latest;
}

int LVideoFrameRing::GetNextSlot() {
  std::lock_guard<std::recursive_mutex> lock(m_ringLock);
  return m_writePosition + 1 >= kSlots ? 0 : m_writePosition + 1;
}
