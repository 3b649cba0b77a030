/*
 * Supplies the default behaviour of pull sources, the shared null source behind empty handles, and
 * the filter node that passes calls upstream. A read enters at the last node of a chain and
 * travels through each filter's m_upstream handle to the real source. Format and duration are
 * copied when a filter is built, while errors are asked for on each call.
 */
#include "media/video/video_source.h"

namespace {

// The shared null source's count: high, so that releases never bring it to
// zero.
constexpr int32_t kSharedCount = 1024;

}  // namespace

LVideoSourceBase::LVideoSourceBase() : LCountedObject(0) {}
LVideoSourceBase::~LVideoSourceBase() = default;

bool LVideoSourceBase::Start(LSyncClockBase*) { return true; }
bool LVideoSourceBase::Stop() { return true; }
bool LVideoSourceBase::Control(int, void*) { return false; }

void LVideoSourceBase::SetError(uint8_t code) {
  m_error = code;
  m_format.SetImageFormat(LImageFormat());
  m_format.SetFrameRate(30.0);
}

uint8_t LVideoSourceNull::MakeErrorCode(int category, int item) {
  // The highest result is 26 + 104 = 130, so uint8_t holds them all. The ranges overlap: (3, 26)
  // and (2, 2) both give 82, so a code cannot be turned back into its pair.
  if (item > 26 || item < 0) item = 0;
  switch (category) {
    case 0: return uint8_t(item + 104);
    case 1: return uint8_t(item + 32);
    case 2: return uint8_t(item + 80);
    case 3: return uint8_t(item + 56);
    default: return uint8_t(item);
  }
}

LVideoSourceNull* LVideoSourceNull::GetShared() {
  // Made once, thread-safe; its count starts high so that releases never
  // bring it to zero, and it is never deleted.
  static LVideoSourceNull* shared = [] {
    LVideoSourceNull* source = new LVideoSourceNull(kVideoErrorNoSource);
    source->SetRefCount(kSharedCount);
    return source;
  }();
  return shared;
}

void LVideoSourceNull::OnLastRelease() {
  if (this == GetShared()) {
    SetRefCount(kSharedCount);
    return;
  }
  delete this;
}

LVideoSourcePtr::LVideoSourcePtr() { InitNull(); }

LVideoSourcePtr::LVideoSourcePtr(LVideoSourceBase* source) {
  m_source.Share(source != nullptr ? source : LVideoSourceNull::GetShared());
}

void LVideoSourcePtr::InitNull() { m_source.Share(LVideoSourceNull::GetShared()); }

void LVideoSourcePtr::SetNull() { InitNull(); }

LVideoSourceFilter::LVideoSourceFilter(const LVideoSourcePtr& upstream) : m_upstream(upstream) {
  // These are copies: a later change of the upstream's format does not reach this node.
  m_format = upstream.GetFormat();
  m_duration = upstream.GetDuration();
}

bool LVideoSourceFilter::HasError() { return m_error != kVideoErrorNone || m_upstream.HasError(); }

uint8_t LVideoSourceFilter::GetError() { return m_error != kVideoErrorNone ? m_error : m_upstream.GetError(); }

bool LVideoSourceFilter::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  return m_upstream.ReadFrame(owner, frame, waitMs);
}

bool LVideoSourceFilter::Seek(int64_t timeMs) { return m_upstream.Seek(timeMs); }
bool LVideoSourceFilter::Start(LSyncClockBase* clock) { return m_upstream.Start(clock); }
bool LVideoSourceFilter::Stop() { return m_upstream.Stop(); }
bool LVideoSourceFilter::Control(int code, void* request) { return m_upstream.Control(code, request); }

bool LVideoSourceFilter::ReadUpstream(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  // A delivered frame with an invalid picture also returns false, but skips the duration step
  // below.
  if (m_upstream.ReadFrame(owner, frame, waitMs)) return frame.GetImage().IsValid();
  if (m_duration == kVideoDurationUnknown) m_duration = m_upstream.GetDuration();
  return false;
}
