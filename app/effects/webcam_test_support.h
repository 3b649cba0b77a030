// Shared by the webcam tests: a camera layer of the test's own whose one
// device delivers packed 4:2:2 pictures of one colour at its rate, stamped
// with the monotonic clock, until the test unplugs it. Its streams read the
// camera's state while they run: a test keeps the camera (and leaves it
// installed) until every capture of it has ended, and a camera destroyed
// while one still runs ends the test program at once, saying so.
#pragma once

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/video/camera_device.h"

namespace webcam_test {

inline int64_t MonotonicUs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

struct FakeCameraState {
  int width = 640;
  int height = 480;
  // Video-range BT.601 red: R 255, G 0, B 0 after conversion.
  uint8_t y = 81, u = 90, v = 240;
  double rate = 30.0;
  std::atomic<bool> unplugged{false};
  std::atomic<int> delivered{0};
  // The streams started and not yet stopped.
  std::atomic<int> running{0};
};

class FakeCameraStream : public LCameraStream {
 public:
  explicit FakeCameraStream(FakeCameraState& state) : m_state(state) {
    m_picture.resize(size_t(state.width) * state.height * 2);
    for (size_t p = 0; p + 3 < m_picture.size(); p += 4) {
      m_picture[p] = char(state.y);
      m_picture[p + 1] = char(state.u);
      m_picture[p + 2] = char(state.y);
      m_picture[p + 3] = char(state.v);
    }
  }
  ~FakeCameraStream() override { EndRunning(); }
  FakeCameraStream(const FakeCameraStream&) = delete;
  FakeCameraStream& operator=(const FakeCameraStream&) = delete;
  bool Start(std::string*) override {
    m_next = MonotonicUs();
    if (!m_running) ++m_state.running;
    m_running = true;
    return true;
  }
  int Read(LCameraPacket* packet, int waitMs) override {
    if (m_state.unplugged) {
      usleep(useconds_t(std::min(waitMs, 10)) * 1000);
      return -1;
    }
    // The device's pace: one picture per frame interval.
    const int64_t now = MonotonicUs();
    if (now < m_next) {
      const int64_t wait = std::min<int64_t>(m_next - now, int64_t(waitMs) * 1000);
      usleep(useconds_t(wait));
      if (MonotonicUs() < m_next) return 0;
    }
    m_next += int64_t(1000000.0 / m_state.rate);
    packet->data = reinterpret_cast<const uint8_t*>(m_picture.data());
    packet->size = m_picture.size();
    packet->fourcc = kLV4L2FormatYUYV;
    packet->width = m_state.width;
    packet->height = m_state.height;
    packet->stride = size_t(m_state.width) * 2;
    packet->timestampUs = MonotonicUs();
    m_state.delivered++;
    return 1;
  }
  void Stop() override { EndRunning(); }

 private:
  void EndRunning() {
    if (m_running) --m_state.running;
    m_running = false;
  }

  FakeCameraState& m_state;
  std::string m_picture;
  int64_t m_next = 0;
  bool m_running = false;
};

class FakeCameraBackend : public LCameraBackend {
 public:
  FakeCameraBackend() = default;
  FakeCameraBackend(const FakeCameraBackend&) = delete;
  FakeCameraBackend& operator=(const FakeCameraBackend&) = delete;
  ~FakeCameraBackend() override {
    // A capture still running would go on reading the state destroyed
    // after this: whatever it then computes from it is undefined.
    if (const int running = state.running.load()) {
      fprintf(stderr, "the test camera is destroyed while %d capture(s) of it still run\n", running);
      abort();
    }
  }
  std::vector<LCameraDeviceInfo> ListDevices() override {
    if (state.unplugged) return {};
    LCameraDeviceInfo device;
    device.name = "Test Camera";
    device.id = "fake0";
    device.sizes.push_back(LCameraFrameSize{kLV4L2FormatYUYV, state.width, state.height, 5.0, state.rate});
    return {device};
  }
  std::unique_ptr<LCameraStream> Open(const LCameraDeviceInfo&, const LCameraFrameSize&, std::string*) override {
    return std::make_unique<FakeCameraStream>(state);
  }
  FakeCameraState state;
};

}  // namespace webcam_test
