/*
 * Runs numbered frames through a time-lapse sink into a recording sink and compares which frames
 * arrive and at what times. PushFrames builds that chain for one Case and returns what was
 * recorded as Written pairs, which the table test compares with the expected list. The other two
 * tests cover what the node takes from its downstream and what it reports when the downstream
 * refuses a write. The raw sink pointers stay usable only while the LVideoSinkPtr objects holding
 * them live.
 */
#include "media/video/time_lapse.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "media/video/video_test_support.h"

namespace {

struct Written {
  int64_t time;
  int64_t frame;  // the number painted into the picture
  bool operator==(const Written& o) const { return time == o.time && frame == o.frame; }
};
// Lets gtest print a mismatch as (time, #frame) pairs instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Written& w) { return os << "(" << w.time << ", #" << w.frame << ")"; }

struct Case {
  const char* name;
  double interval;  // seconds
  double outputRate;
  std::vector<int64_t> times;  // capture times of frames 0, 1, 2, ...
  std::vector<Written> expected;
};

// Pushes frames numbered 0, 1, 2, ... with the given times; checks what the
// downstream got, and that each caller's frame keeps its own time.
std::vector<Written> PushFrames(const Case& c) {
  // The output rate is set before the time-lapse node is built over this sink, since the node's
  // scale depends on it.
  auto* recorder = new video_test::RecordingSink(LImageFormat(0, 8, 6));
  recorder->GetFormat().SetFrameRate(c.outputRate);
  LVideoSinkPtr downstream(recorder);
  auto* lapse = new LVideoSinkTimeLapse(downstream, c.interval);
  LVideoSinkPtr sink(lapse);
  for (size_t n = 0; n < c.times.size(); ++n) {
    LVideoFrame frame;
    frame.Allocate(LImageFormat(0, 8, 6), c.times[n], true);
    // The painted number tells which input frame arrived, whatever time it was given on the way.
    video_test::PaintPattern(frame.GetImage(), uint32_t(n));
    EXPECT_TRUE(sink.WriteFrame(frame));
    EXPECT_EQ(frame.GetTime(), c.times[n]);
  }
  std::vector<Written> got;
  for (const auto& f : recorder->frames) got.push_back({f->GetTime(), video_test::DecodePattern(f->GetImage())});
  // back() needs at least one element, so the last time is compared only when something was kept.
  if (!got.empty()) {
    EXPECT_EQ(sink.GetLastFrameTime(), got.back().time);
  }
  return got;
}

TEST(TimeLapseSink, KeepsFirstFrameOfEachIntervalOnTheOutputGrid) {
  // Worked row: 2.5 s into 25 fps gives a scale of 40 / 2500 = 0.016. Time 2600 lies in the
  // interval starting at 2500 and goes out at 40; 4999 is in the same one and is dropped; 5000
  // opens the next and goes out at 80.
  const std::vector<Case> cases = {
      {"one interval gives one frame", 1.0, 30.0, {0, 400, 999}, {{0, 0}}},
      // 5000 ms with 1 s into 30 fps: 5000 x (33.333 / 1000) = 166.
      {"1 s into 30 fps", 1.0, 30.0, {0, 400, 1000, 1999, 5000, 5400, 6000}, {{0, 0}, {33, 2}, {166, 4}, {200, 6}}},
      {"earlier interval dropped", 1.0, 30.0, {3000, 2500, 3100, 1000, 4200}, {{100, 0}, {133, 4}}},
      {"first frame late in its interval", 2.5, 25.0, {1200, 2600, 4999, 5000, 7400, 7600, 10000},
       {{0, 0}, {40, 1}, {80, 3}, {120, 5}, {160, 6}}},
      {"every frame kept at 1 ms", 0.001, 1000.0, {0, 1, 2, 2, 5}, {{0, 0}, {1, 1}, {2, 2}, {5, 4}}},
      {"output rate 0 puts everything at 0", 1.0, 0.0, {0, 1000, 2000}, {{0, 0}, {0, 1}, {0, 2}}},
      // Below 1 ms the interval counts as 1 ms instead of dividing by zero.
      {"interval below 1 ms", 0.0, 1000.0, {0, 1, 1, 3}, {{0, 0}, {1, 1}, {3, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(PushFrames(c), c.expected) << c.name;
}

TEST(TimeLapseSink, TakesFormatAndLastTimeOfDownstreamAndKeepsEndTime) {
  struct EndSink : video_test::RecordingSink {
    EndSink() : RecordingSink(LImageFormat(9, 16, 16)) {
      m_lastFrameTime = 77;
      m_format.SetFrameRate(24.0);
    }
    void SetEndTime(int64_t t) override { endTime = t; }
    int64_t endTime = -1;
  };
  auto* end = new EndSink;
  LVideoSinkPtr downstream(end);
  LVideoSinkTimeLapse* lapse = new LVideoSinkTimeLapse(downstream, 2.0);
  LVideoSinkPtr sink(lapse);
  EXPECT_EQ(sink.GetFormat().GetPixelFormat(), 9);
  EXPECT_EQ(sink.GetFormat().GetFrameRate(), 24.0);
  EXPECT_EQ(sink.GetLastFrameTime(), 77);
  // 41.667 ms per output frame over 2000 ms of capture, about 0.0208.
  EXPECT_DOUBLE_EQ(lapse->GetScale(), (1000.0 / 24.0) / 2000.0);
  EXPECT_EQ(lapse->GetIntervalMs(), 2000);
  sink.SetEndTime(5000);
  // Still the initial -1: the 5000 stopped at the time-lapse node.
  EXPECT_EQ(end->endTime, -1);
  EXPECT_FALSE(sink.HasError());
}

TEST(TimeLapseSink, RefusedWriteIsReported) {
  LVideoSinkPtr downstream(new LVideoSinkError(kVideoErrorCannotDeliver));
  LVideoSinkPtr sink(new LVideoSinkTimeLapse(downstream, 1.0));
  LVideoFrame frame;
  frame.Allocate(LImageFormat(0, 4, 4), 1500, true);
  EXPECT_FALSE(sink.WriteFrame(frame));
  EXPECT_EQ(frame.GetTime(), 1500);
  // A dropped frame of the same interval is not a failure.
  frame.SetTime(1900);
  // The refused frame at 1500 has used up the interval from 1000 to 2000, so 1900 is dropped
  // without asking the downstream, which would refuse again.
  EXPECT_TRUE(sink.WriteFrame(frame));
}

}  // namespace
