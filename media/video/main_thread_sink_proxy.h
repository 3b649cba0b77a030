// LMainThreadVideoSinkProxy: a sink made on any thread for a sink that must
// be built, used and released on the main thread (a preview renderer). It
// has the real sink built on the main queue and forwards every frame to it.
// A writer waits for the construction once, at most the given time; until
// the sink exists frames are dropped and refused, and nothing is forwarded
// to a sink that was never made. The real sink is released on the main
// queue too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "media/video/video_sink.h"

class LMainThreadVideoSinkProxy : public LVideoSinkBase {
 public:
  using Factory = std::function<LVideoSinkPtr()>;

  // Posts factory to the main queue; without a queue the proxy stays
  // empty and refuses every frame.
  LMainThreadVideoSinkProxy(const LVideoFormat& format, Factory factory, uint32_t waitMs = 5000);
  ~LMainThreadVideoSinkProxy() override;

  [[nodiscard]] bool WriteFrame(const LVideoFrame& frame) override;
  // Whether the real sink has been made.
  bool IsConstructed();

 private:
  struct State {
    std::mutex lock;
    std::condition_variable made;
    bool done = false;
    bool cancelled = false;
    LVideoSinkPtr sink;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
  uint32_t m_waitMs;
  bool m_waited = false;
};
