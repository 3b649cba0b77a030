// LImgProSimpleSource: the node of one colour operation in a video chain.
//
// The operation and its enabled flag live in an LEffectState that the node
// and whoever steers it (the colour effect panel) hold together through a
// std::shared_ptr: the panel writes the values from the main thread while
// the chain's thread reads them for every frame, both under the state's
// mutex. When the chain is released the node goes, the state stays with the
// panel, and a late change lands in a state that no frame reads.
#pragma once

#include <memory>
#include <mutex>

#include "media/video/video_source.h"

template <typename Op>
class LEffectState {
 public:
  // Runs f(op) under the lock (the panel's changes).
  template <typename F>
  void Change(F f) {
    std::lock_guard<std::mutex> lock(m_lock);
    f(m_op);
  }
  void SetEnabled(bool on) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_enabled = on;
  }
  bool IsEnabled() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_enabled;
  }
  // A copy of the operation's values (tests and the panel read them).
  template <typename F>
  auto Read(F f) {
    std::lock_guard<std::mutex> lock(m_lock);
    return f(static_cast<const Op&>(m_op));
  }
  // The frame step: the operation on the picture when enabled.
  void Apply(LImageBuffer& image) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_enabled) (void)m_op.Process(image);  // a picture the operation cannot take passes unchanged
  }

 private:
  std::mutex m_lock;
  Op m_op;
  bool m_enabled = true;
};

template <typename Op>
class LImgProSimpleSource : public LVideoSourceFilter {
 public:
  explicit LImgProSimpleSource(const LVideoSourcePtr& upstream)
      : LVideoSourceFilter(upstream), m_state(std::make_shared<LEffectState<Op>>()) {}

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    if (!LVideoSourceFilter::ReadFrame(owner, frame, waitMs)) return false;
    m_state->Apply(frame.GetImage());
    return true;
  }

  const std::shared_ptr<LEffectState<Op>>& GetState() const { return m_state; }

 private:
  std::shared_ptr<LEffectState<Op>> m_state;
};
