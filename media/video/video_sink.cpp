/*
 * Keeps sink handles and forwarding nodes usable without null checks: a missing or dropped sink is
 * replaced by an LVideoSinkError, which refuses frames.
 */
#include "media/video/video_sink.h"

LVideoSinkBase::LVideoSinkBase() : LCountedObject(0) {}
LVideoSinkBase::~LVideoSinkBase() = default;

LVideoSinkPtr::LVideoSinkPtr(LVideoSinkBase* sink) {
  m_sink.Share(sink != nullptr ? sink : new LVideoSinkError(kVideoErrorCannotDeliver));
}

LVideoSinkPtr::LVideoSinkPtr(uint8_t errorCode) { m_sink.Share(new LVideoSinkError(errorCode)); }

void LVideoSinkPtr::SetError() { m_sink.Share(new LVideoSinkError(kVideoErrorCannotDeliver)); }

LVideoSinkFilter::LVideoSinkFilter(const LVideoSinkPtr& downstream) : m_downstream(downstream) {
  m_format = downstream.GetFormat();
}

bool LVideoSinkFilter::WriteFrame(const LVideoFrame& frame) { return WriteDownstream(frame); }

bool LVideoSinkFilter::WriteDownstream(const LVideoFrame& frame) {
  const bool ok = m_downstream.WriteFrame(frame);
  // Copied after a refused write too, since GetLastFrameTime is not virtual and reads this node's
  // own field.
  m_lastFrameTime = m_downstream.GetLastFrameTime();
  return ok;
}
