#include "media/video/video_sink.h"

LVideoSinkBase::LVideoSinkBase() = default;
LVideoSinkBase::~LVideoSinkBase() = default;

void LVideoSinkPtr::Release(LVideoSinkBase* sink) {
  if (sink->GetRefCount().Decrement() == 0) delete sink;
}

LVideoSinkPtr::LVideoSinkPtr(LVideoSinkBase* sink)
    : m_sink(sink != nullptr ? sink : new LVideoSinkError(kVideoErrorCannotDeliver)) {
  AddRef(m_sink);
}

LVideoSinkPtr::LVideoSinkPtr(uint8_t errorCode) : m_sink(new LVideoSinkError(errorCode)) { AddRef(m_sink); }

LVideoSinkPtr::LVideoSinkPtr(const LVideoSinkPtr& other) : m_sink(other.m_sink) { AddRef(m_sink); }

LVideoSinkPtr& LVideoSinkPtr::operator=(const LVideoSinkPtr& other) {
  if (other.m_sink == m_sink) return *this;
  LVideoSinkBase* old = m_sink;
  AddRef(other.m_sink);
  m_sink = other.m_sink;
  Release(old);
  return *this;
}

LVideoSinkPtr::~LVideoSinkPtr() { Release(m_sink); }

void LVideoSinkPtr::SetError() {
  LVideoSinkBase* old = m_sink;
  m_sink = new LVideoSinkError(kVideoErrorCannotDeliver);
  AddRef(m_sink);
  Release(old);
}

LVideoSinkFilter::LVideoSinkFilter(const LVideoSinkPtr& downstream) : m_downstream(downstream) {
  m_format = downstream.GetFormat();
}

bool LVideoSinkFilter::WriteFrame(const LVideoFrame& frame) { return WriteDownstream(frame); }

bool LVideoSinkFilter::WriteDownstream(const LVideoFrame& frame) {
  const bool ok = m_downstream.WriteFrame(frame);
  m_lastFrameTime = m_downstream.GetLastFrameTime();
  return ok;
}
