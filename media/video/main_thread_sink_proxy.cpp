/*
 * Hands frames from a writer's thread to a sink that is built on the main queue. The queued task
 * and the proxy meet in a shared State, whose lock guards the sink and the done and cancelled
 * flags. If the task cannot be posted, the error set here also spares WriteFrame a wait that
 * nothing would end.
 */
#include "media/video/main_thread_sink_proxy.h"

#include <chrono>

#include "core/threads/main_queue.h"

LMainThreadVideoSinkProxy::LMainThreadVideoSinkProxy(const LVideoFormat& format, Factory factory, uint32_t waitMs)
    : m_waitMs(waitMs) {
  SetFormat(format);
  // The task holds a weak handle, so a queue that has not run yet does not keep the state of a
  // dead proxy alive.
  std::weak_ptr<State> weak = m_state;
  const bool posted = LPostToMainQueue([weak, factory = std::move(factory)] {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;  // the proxy went before its sink was made
    {
      std::lock_guard<std::mutex> lock(state->lock);
      if (state->cancelled) return;
    }
    LVideoSinkPtr sink = factory();
    std::lock_guard<std::mutex> lock(state->lock);
    state->sink = sink;
    state->done = true;
    state->made.notify_all();
  });
  if (!posted) SetError(kVideoErrorCannotDeliver);
}

LMainThreadVideoSinkProxy::~LMainThreadVideoSinkProxy() {
  LVideoSinkPtr sink;
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->cancelled = true;
    if (!m_state->done) return;
    sink = m_state->sink;
    m_state->sink = LVideoSinkPtr();
  }
  // The last handle goes on the main thread, where the sink was made.
  (void)LPostToMainQueue([sink] { (void)sink; });  // no queue left: released here
}

bool LMainThreadVideoSinkProxy::IsConstructed() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->done;
}

bool LMainThreadVideoSinkProxy::WriteFrame(const LVideoFrame& frame) {
  LVideoSinkPtr sink;
  {
    std::unique_lock<std::mutex> lock(m_state->lock);
    if (!m_state->done && !m_waited && !HasError()) {
      m_waited = true;
      // The wait gives up the lock while it sleeps; the main thread needs it to store the sink and
      // set done.
      m_state->made.wait_for(lock, std::chrono::milliseconds(m_waitMs), [&] { return m_state->done; });
    }
    if (!m_state->done) return false;  // dropped: nothing to forward to yet
    sink = m_state->sink;
  }
  m_lastFrameTime = frame.GetTime();
  // Forwarded outside the lock, so a slow sink does not block IsConstructed.
  return sink.WriteFrame(frame);
}
