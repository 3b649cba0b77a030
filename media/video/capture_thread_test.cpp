#include "media/video/capture_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CaptureLevelsTest, PeaksInWholeDecibels) {
  struct Case {
    float peak;
    int level;
  } cases[] = {
      {0.0f, -127}, {4.0e-7f, -127}, {1.0f, 0}, {0.5f, -6}, {0.1f, -20}, {2.0f, 6}, {1e-6f, -120}, {5e-7f, -126},
  };
  for (const Case& c : cases) EXPECT_EQ(LCaptureLevelOfPeak(c.peak), c.level) << c.peak;
  // A block of two channels: the peak of each.
  const float frames[] = {0.1f, -0.5f, -0.25f, 0.0f, 0.05f, 0.25f};
  uint8_t record[257];
  LCaptureLevelRecord(frames, 3, 2, record);
  EXPECT_EQ(record[0], 2);
  EXPECT_EQ(int8_t(record[1]), -12);
  EXPECT_EQ(int8_t(record[2]), -6);
  EXPECT_EQ(record[3], 0);
}

TEST(CaptureFrameRateTest, SmoothedOncePerSecondAndCapped) {
  // 40 frames a second for three seconds, capped at 30 from the source.
  LCaptureFrameRateStatistics statistics(30);
  std::vector<int> values;
  for (uint32_t t = 0; t < 3100; t += 25) {
    int value = 0;
    if (statistics.Count(t, &value)) values.push_back(value);
  }
  ASSERT_EQ(values.size(), 3u);
  for (int v : values) EXPECT_EQ(v, 30);
  // Uncapped: the first second counts its frames, later ones are smoothed.
  LCaptureFrameRateStatistics free(0);
  values.clear();
  for (uint32_t t = 0; t < 2100; t += 25) {
    int value = 0;
    if (free.Count(t, &value)) values.push_back(value);
  }
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], 40);
  EXPECT_EQ(values[1], (40 * 900 + 40 * 100) / 1000);
  EXPECT_EQ(free.GetFramesWritten(), 84u);
}

// A source that hands out frames at the given times.
class TimedSource : public LVideoSourceBase {
 public:
  explicit TimedSource(std::vector<int64_t> times) : m_times(std::move(times)) {
    m_format.Set(kLPixelFormatBGRA32, 4, 4);
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    if (m_next >= m_times.size()) return false;
    return frame.Allocate(m_format, m_times[m_next++], true);
  }
  bool Seek(int64_t) override { return false; }

 private:
  std::vector<int64_t> m_times;
  size_t m_next = 0;
};

TEST(CaptureResumeSourceTest, TimesContinueFromTheOffset) {
  struct Case {
    double rate;
    bool variable;
    int64_t offset;
    std::vector<int64_t> in, out;
  } cases[] = {
      // 30 fps: frame n at ceil(n x 1000 / 30), counted on from the offset.
      {30.0, false, 1000, {0, 33, 67, 100}, {1000, 1034, 1067, 1100}},
      {30.0, false, 1034, {2, 40}, {1034, 1067}},
      {29.97, false, 0, {0, 33, 1001}, {0, 34, 1002}},
      // A variable rate keeps the times as they come, moved by the offset.
      {30.0, true, 500, {0, 7, 51}, {500, 507, 551}},
  };
  for (const Case& c : cases) {
    LVideoFormat sink;
    sink.Set(kLPixelFormatBGRA32, 4, 4);
    sink.SetFrameRate(c.rate);
    sink.SetVariableFrameRate(c.variable);
    LVideoSourcePtr node(new LCaptureThreadVideoSource(LVideoSourcePtr(new TimedSource(c.in)), sink, c.offset));
    std::vector<int64_t> out;
    LVideoFrame frame;
    while (node.ReadFrame(nullptr, frame, 0)) out.push_back(frame.GetTime());
    EXPECT_EQ(out, c.out) << c.rate << " " << c.offset;
  }
}

TEST(CaptureErrorTextTest, MemoryHasItsOwnText) {
  EXPECT_NE(std::string(LCaptureErrorText(kVideoErrorOutOfMemory)).find("Memory limit reached.\n\r"),
            std::string::npos);
  EXPECT_EQ(std::string(LCaptureErrorText(2)).rfind("An error occurred during the recording", 0), 0u);
}

}  // namespace
