#include "media/video/video_frame.h"

#include <utility>

void LVideoFrame::TakeFrom(LVideoFrame& other) {
  if (&other == this) return;
  m_image.TakeFrom(other.m_image);
  m_time = other.m_time;
  m_flags = other.m_flags;
  other.m_time = 0;
  other.m_flags = 0;
}

bool LVideoFrame::TakePixelsOf(const LVideoFrame& other, bool (LImageBuffer::*take)(const LImageBuffer&)) {
  if (&other == this) return true;
  m_time = other.m_time;
  m_flags = other.m_flags;
  if (!other.m_image.IsValid()) {
    m_image.Reset();
    return true;
  }
  return (m_image.*take)(other.m_image);
}

bool LVideoFrame::CopyFrom(const LVideoFrame& other) { return TakePixelsOf(other, &LImageBuffer::CopyFrom); }

bool LVideoFrame::ShareFrom(const LVideoFrame& other) { return TakePixelsOf(other, &LImageBuffer::ShareFrom); }

void LVideoFrame::Swap(LVideoFrame& other) {
  if (&other == this) return;
  m_image.Swap(other.m_image);
  std::swap(m_time, other.m_time);
  std::swap(m_flags, other.m_flags);
}

void LVideoFrame::Reset() {
  m_image.Reset();
  m_time = 0;
  m_flags = 0;
}

bool LVideoFrame::Allocate(const LImageFormat& format, int64_t timeMs, bool allocate) {
  bool ok = true;
  if (allocate)
    ok = m_image.Allocate(format) && m_image.IsValid();
  else
    m_image.SetFormat(format);
  m_time = timeMs;
  return ok;
}

void LVideoFrame::AttachStore(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0,
                              int64_t timeMs) {
  m_image.AttachStore(format, store, rowBytes0);
  m_time = timeMs;
}

void LVideoFrame::AttachStore(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0,
                              uint64_t rowBytes1, uint64_t rowBytes2, int64_t timeMs) {
  m_image.AttachStoreWithStrides(format, store, rowBytes0, rowBytes1, rowBytes2);
  m_time = timeMs;
}
