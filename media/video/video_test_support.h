// Sources and sinks shared by the tests of this folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

namespace video_test {

// Test pattern: pixel (x, y) of frame n is B = (x + n), G = (y + 2n),
// R = (x ^ y), A = 255, except pixel (0, 0), whose B, G, R hold n.
inline void PaintPattern(LImageBuffer& image, uint32_t n) {
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetWritableData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x) {
      row[4 * x + 0] = uint8_t(x + n);
      row[4 * x + 1] = uint8_t(y + 2 * n);
      row[4 * x + 2] = uint8_t(x ^ y);
      row[4 * x + 3] = 255;
    }
  }
  uint8_t* first = image.GetWritableData();
  first[0] = uint8_t(n);
  first[1] = uint8_t(n >> 8);
  first[2] = uint8_t(n >> 16);
}

// The frame number painted into image, or -1 when any pixel is not the
// pattern of that number.
inline int64_t DecodePattern(const LImageBuffer& image) {
  if (!image.IsValid() || image.GetPixelFormat() != 0) return -1;
  const uint8_t* first = image.GetData();
  const uint32_t n = first[0] | (first[1] << 8) | (first[2] << 16);
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetData() + uint64_t(y) * image.GetStride();
    for (int x = (y == 0 ? 1 : 0); x < image.GetWidth(); ++x) {
      if (row[4 * x] != uint8_t(x + n) || row[4 * x + 1] != uint8_t(y + 2 * n) || row[4 * x + 2] != uint8_t(x ^ y) ||
          row[4 * x + 3] != 255)
        return -1;
    }
  }
  return n;
}

// A moving test pattern. File-like: frames 0 .. count - 1 at n x 40 ms, then
// the end; Seek moves to the frame of a time. Live: endless frames stamped
// from the capture clock given to Start, an error (code 2) after failAfter
// frames when that is not negative. producerDelayMs slows every read down.
class PatternSource : public LVideoSourceBase {
 public:
  struct Counters {
    std::atomic<int> alive{0};
    std::atomic<int> starts{0};
    std::atomic<int> controls{0};
    std::atomic<int> reads{0};
    std::atomic<LSyncClockBase*> clock{nullptr};
  };

  PatternSource(std::shared_ptr<Counters> counters, int width, int height, int count, bool live)
      : m_counters(std::move(counters)), m_count(count), m_live(live), m_width(width), m_height(height) {
    m_format.Set(0, width, height);
    m_duration = live ? kVideoDurationUnknown : int64_t(count) * 40;
    m_counters->alive++;
  }
  ~PatternSource() override { m_counters->alive--; }

  int producerDelayMs = 0;
  int failAfter = -1;
  std::atomic<bool> produceNothing{false};

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    m_counters->reads++;
    if (producerDelayMs > 0 && owner->ProcessWait(unsigned(producerDelayMs))) return false;
    // A live device with nothing to give: it keeps looking until it has a
    // frame or its job context ends the wait.
    while (produceNothing) {
      if (owner->ProcessWait(5) || owner->IsToStop()) return false;
      if (waitMs != kVideoWaitForever) return false;
    }
    if (m_live && failAfter >= 0 && m_next >= failAfter) {
      SetError(kVideoErrorCannotDeliver);
      return false;
    }
    if (!m_live && m_next >= m_count) return false;
    frame.Allocate(LImageFormat(0, m_width, m_height), 0, true);
    PaintPattern(frame.GetImage(), uint32_t(m_next));
    if (m_live) {
      LSyncClockBase* clock = m_counters->clock.load();
      frame.SetTime(clock != nullptr ? clock->GetElapsed() : 0);
    } else {
      frame.SetTime(int64_t(m_next) * 40);
    }
    frame.SetFlags(m_next);
    m_next++;
    return true;
  }
  bool Seek(int64_t timeMs) override {
    if (m_live || timeMs < 0) return false;
    m_next = int(timeMs / 40);
    return true;
  }
  bool Start(LSyncClockBase* clock) override {
    m_counters->starts++;
    m_counters->clock = clock;
    return true;
  }
  bool Control(int code, void* request) override {
    m_counters->controls++;
    if (code == kVideoControlPositionSupported) return true;
    if (code == kVideoControlPosition && request != nullptr) {
      static_cast<LVideoControlPositionRequest*>(request)->nextFrameTime = int64_t(m_next) * 40;
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<Counters> m_counters;
  int m_count;
  bool m_live;
  int m_width;
  int m_height;
  int m_next = 0;
};

// Delivers the given pictures once each (stamped 0, 40, 80 ... ms), then the
// end.
class ImageListSource : public LVideoSourceBase {
 public:
  explicit ImageListSource(const LImageFormat& format) {
    m_format.SetImageFormat(format);
    m_duration = kVideoDurationUnknown;
  }
  void Add(const LImageBuffer& image) {
    auto copy = std::make_unique<LImageBuffer>();
    EXPECT_TRUE(copy->CopyFrom(image));
    m_images.push_back(std::move(copy));
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    if (m_images.empty()) return false;
    frame.GetImage().TakeFrom(*m_images.front());
    m_images.pop_front();
    frame.SetTime(m_time);
    m_time += 40;
    return true;
  }
  bool Seek(int64_t) override { return false; }

 private:
  std::deque<std::unique_ptr<LImageBuffer>> m_images;
  int64_t m_time = 0;
};

// Keeps a copy of every frame written, and the store each came in.
class RecordingSink : public LVideoSinkBase {
 public:
  explicit RecordingSink(const LImageFormat& format) { m_format.SetImageFormat(format); }
  bool WriteFrame(const LVideoFrame& frame) override {
    auto copy = std::make_unique<LVideoFrame>();
    EXPECT_TRUE(copy->CopyFrom(frame));
    frames.push_back(std::move(copy));
    stores.push_back(frame.GetImage().GetStore());
    m_lastFrameTime = frame.GetTime();
    return true;
  }
  std::vector<std::unique_ptr<LVideoFrame>> frames;
  std::vector<const void*> stores;
};

// True when both pictures have the same code, size and pixel bytes (only the
// bytes inside the picture of every plane are compared).
inline ::testing::AssertionResult SamePixels(const LImageBuffer& a, const LImageBuffer& b) {
  if (!a.IsValid() || !b.IsValid()) return ::testing::AssertionFailure() << "invalid image";
  if (a.GetPixelFormat() != b.GetPixelFormat() || !a.IsSameSize(b))
    return ::testing::AssertionFailure() << "format " << a.GetPixelFormat() << " " << a.GetWidth() << "x"
                                         << a.GetHeight() << " vs " << b.GetPixelFormat() << " " << b.GetWidth()
                                         << "x" << b.GetHeight();
  const LPixelFormat code = a.GetPixelFormat();
  struct P {
    const uint8_t* a;
    uint64_t sa;
    const uint8_t* b;
    uint64_t sb;
    uint64_t bytes;
    int rows;
  };
  std::vector<P> planes;
  if (!LPixelFormatIsPlanar(code)) {
    const uint64_t bytes = (uint64_t(a.GetWidth()) * LPixelFormatBitsPerPixel(code) + 7) / 8;
    planes.push_back({a.GetData(), a.GetStride(), b.GetData(), b.GetStride(), bytes, a.GetHeight()});
  } else {
    planes.push_back({a.GetData(), a.GetStride(), b.GetData(), b.GetStride(), uint64_t(a.GetWidth()), a.GetHeight()});
    const uint64_t cw = uint64_t(a.GetChromaWidth()) * (code == 11 ? 2 : 1);
    planes.push_back({a.GetPlaneUData(), a.GetStrideU(), b.GetPlaneUData(), b.GetStrideU(), cw, a.GetChromaHeight()});
    if (code != 11)
      planes.push_back(
          {a.GetPlaneVData(), a.GetStrideV(), b.GetPlaneVData(), b.GetStrideV(), cw, a.GetChromaHeightV()});
  }
  for (size_t p = 0; p < planes.size(); ++p)
    for (int y = 0; y < planes[p].rows; ++y)
      if (std::memcmp(planes[p].a + y * planes[p].sa, planes[p].b + y * planes[p].sb, planes[p].bytes) != 0)
        return ::testing::AssertionFailure() << "plane " << p << " row " << y << " differs";
  return ::testing::AssertionSuccess();
}

}  // namespace video_test
