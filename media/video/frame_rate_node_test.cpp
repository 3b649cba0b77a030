/*
 * Drives the frame rate sources and sinks with small painted frames and compares what comes out as
 * pairs of time and painted number. On the reading side TimedSource feeds a node and ReadAll pulls
 * until the node ends or a limit is reached; on the writing side WriteAll pushes frames through a
 * sink into a recorder and collects what arrived. Because the number is painted into the pixels, a
 * repeated, dropped or overwritten picture shows when it is decoded. The pacer test runs against a
 * clock, so it checks how outputs relate to each other and not fixed times.
 */
#include "media/video/frame_rate_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "media/image/image_buffer_pool.h"
#include "media/video/video_test_support.h"

namespace {

using video_test::DecodePattern;
using video_test::PaintPattern;

// A file-like source of frames numbered 0, 1, 2, ... (the number painted
// into the picture) at the given times, then the end. With answersPosition
// it answers code 4 itself.
class TimedSource : public LVideoSourceBase {
 public:
  TimedSource(std::vector<int64_t> times, int64_t duration, bool answersPosition)
      : m_times(std::move(times)), m_answers(answersPosition) {
    m_format.Set(0, 8, 6);
    m_duration = duration;
  }
  // The frame's number is its index in m_times, so a picture painted 3 is the one at m_times[3]. A
  // failed read at the end counts in reads too, which the peek-ahead test relies on.
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    reads++;
    if (m_next >= m_times.size()) return false;
    frame.Allocate(LImageFormat(0, 8, 6), m_times[m_next], true);
    PaintPattern(frame.GetImage(), uint32_t(m_next));
    m_next++;
    return true;
  }
  // Starts over from the first time and stops at the first one not before timeMs, so seeking
  // backwards works as well. The scan takes the times as ascending; past the last one the next
  // read fails.
  bool Seek(int64_t timeMs) override {
    seeks.push_back(timeMs);
    m_next = 0;
    while (m_next < m_times.size() && m_times[m_next] < timeMs) m_next++;
    return true;
  }
  bool Control(int code, void* request) override {
    // With m_answers off even the support query is refused, which makes a node find the next time
    // some other way. The tests run both settings to show that the output does not depend on it.
    if (!m_answers) return false;
    // The support query is settled before the null check because it comes without a request.
    if (code == kVideoControlPositionSupported) return true;
    if (code != kVideoControlPosition || request == nullptr) return false;
    static_cast<LVideoControlPositionRequest*>(request)->nextFrameTime =
        m_next < m_times.size() ? m_times[m_next] : m_duration;
    return true;
  }
  int reads = 0;
  std::vector<int64_t> seeks;

 private:
  std::vector<int64_t> m_times;
  size_t m_next = 0;
  bool m_answers;
};

// One output as the tests see it: its time and the number decoded from its picture. Equality and
// printing are there for the gtest comparisons and their failure messages.
struct Out {
  int64_t time;
  int64_t frame;
  bool operator==(const Out& o) const { return time == o.time && frame == o.frame; }
};
std::ostream& operator<<(std::ostream& os, const Out& o) { return os << "(" << o.time << ", #" << o.frame << ")"; }

// Reads until the node ends or limit frames came.
std::vector<Out> ReadAll(const LVideoSourcePtr& node, size_t limit = 1000) {
  std::vector<Out> out;
  LProcessInterfaceVoid job;
  // One frame serves all the reads, so time and number are taken out before the next read can
  // change it.
  LVideoFrame frame;
  while (out.size() < limit && node.ReadFrame(&job, frame, 0)) out.push_back({frame.GetTime(), DecodePattern(frame.GetImage())});
  return out;
}

// The last time is included when a step lands on it: Every(30, 300) gives 11 times, frame 10 being
// at 300.
std::vector<int64_t> Every(int64_t step, int64_t last) {
  std::vector<int64_t> times;
  for (int64_t t = 0; t <= last; t += step) times.push_back(t);
  return times;
}

TEST(FrameRateSlots, IntervalAndSlotTimesRoundToNearest) {
  struct Case {
    double rate;
    int64_t slot;
    int64_t interval;
    int64_t time;
  };
  // A slot's time is rounded from the exact rate and is not a multiple of the rounded interval: at
  // 30 fps slot 2 is 66.67, so 67, while two intervals of 33 make 66. Halves go up: at 2000 fps
  // slot 3 is 1.5 ms, so 2. A rate of 0, or one as tiny as 1e-17, gives 0 for both.
  for (const Case& c : {Case{25, 3, 40, 120}, Case{30, 2, 33, 67}, Case{30, 1, 33, 33}, Case{29.97, 3, 33, 100},
                        Case{10, 7, 100, 700}, Case{1, 2, 1000, 2000}, Case{0, 5, 0, 0}, Case{1e-17, 5, 0, 0},
                        Case{2000, 3, 1, 2}}) {
    EXPECT_EQ(LFrameRateSlotInterval(c.rate), c.interval) << c.rate;
    EXPECT_EQ(LFrameRateSlotTime(c.slot, c.rate), c.time) << c.rate << " slot " << c.slot;
  }
}

TEST(PeekAhead, AnswersNextTimeWithoutLosingTheFrame) {
  // The raw pointer stays around to read the counters; the source itself is held by upstream.
  auto* timed = new TimedSource({0, 35, 90}, 120, false);
  LVideoSourcePtr upstream(timed);
  LVideoSourcePtr peek = CreatePeekAheadSource(upstream);
  ASSERT_NE(peek.Get(), upstream.Get());
  EXPECT_TRUE(peek.Control(kVideoControlPositionSupported, nullptr));
  EXPECT_FALSE(peek.Control(kVideoControlPosition, nullptr));
  LProcessInterfaceVoid job;
  LVideoControlPositionRequest request{&job, 0, 0};
  std::vector<Out> got;
  std::vector<int64_t> answers;
  // Three rounds find a frame and the fourth finds the end. Each round asks twice and then reads,
  // so a frame fetched only to learn its time must still be handed out by the read.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(peek.Control(kVideoControlPosition, &request));
    answers.push_back(request.nextFrameTime);
    // Asking twice reads nothing more while a frame is held (at the end
    // every question tries the upstream again).
    const int reads = timed->reads;
    ASSERT_TRUE(peek.Control(kVideoControlPosition, &request));
    EXPECT_EQ(timed->reads, reads + (i == 3 ? 1 : 0));
    EXPECT_EQ(request.nextFrameTime, answers.back());
    LVideoFrame frame;
    if (peek.ReadFrame(&job, frame, 0)) got.push_back({frame.GetTime(), DecodePattern(frame.GetImage())});
  }
  EXPECT_EQ(answers, (std::vector<int64_t>{0, 35, 90, 120}));  // the end answers the duration
  EXPECT_EQ(got, (std::vector<Out>{{0, 0}, {35, 1}, {90, 2}}));

  // A seek drops the frame read ahead.
  ASSERT_TRUE(peek.Control(kVideoControlPosition, &request));
  EXPECT_TRUE(peek.Seek(35));
  EXPECT_EQ(ReadAll(peek), (std::vector<Out>{{35, 1}, {90, 2}}));
}

// A source that answers the position query comes back as the same object, with no wrapper around
// it. A null or failed upstream gives a null pointer from the factories, unlike a bad rate, for
// which the minimum rate factory returns a source carrying an error.
TEST(PeekAhead, FactoryKeepsSourcesThatAnswerAndRefusesBrokenOnes) {
  LVideoSourcePtr answering(new TimedSource({0}, 40, true));
  EXPECT_EQ(CreatePeekAheadSource(answering).Get(), answering.Get());
  EXPECT_TRUE(CreatePeekAheadSource(LVideoSourcePtr()).IsNull());
  LVideoSourcePtr broken(new LVideoSourceNull(kVideoErrorCannotDeliver));
  EXPECT_TRUE(CreatePeekAheadSource(broken).IsNull());
  EXPECT_TRUE(CreateFrameRateLimitSource(broken, 10).IsNull());
  EXPECT_TRUE(CreateMinFrameRateSource(broken, 0, 100, 10).IsNull());
  EXPECT_TRUE(CreateFixedFrameRateSource(broken, 0, 25).IsNull());
}

TEST(FrameRateLimitSource, HandsOutLastFrameBeforeEachSlotBoundary) {
  struct Case {
    const char* name;
    double rate;
    std::vector<int64_t> times;
    int64_t duration;
    std::vector<Out> expected;
  };
  // The boundary is the last output's time plus the rounded interval. In the first case 120 lies
  // past 100, so frame 3 (time 90) goes out stamped 100, and a frame exactly on a boundary still
  // counts, as frame 10 at 300 does. In the sparse case nothing comes by 100, so 250 keeps its
  // time and moves the boundary to 350. At 30 fps the steps of 33 give 66 and 99, not the rounded
  // slot times 67 and 100.
  const std::vector<Case> cases = {
      {"10 fps over 30 ms steps", 10, Every(30, 300), 330, {{0, 0}, {100, 3}, {200, 6}, {300, 10}}},
      {"sparse frames keep their own later times", 10, {0, 250, 260, 700}, 740,
       {{0, 0}, {250, 1}, {350, 2}, {700, 3}}},
      {"rate 0 means 30", 0, {0, 10, 20, 30, 40, 50, 60, 70}, 80, {{0, 0}, {33, 3}, {66, 6}, {99, 7}}},
  };
  for (const Case& c : cases) {
    for (bool answers : {true, false}) {
      LVideoSourcePtr node = CreateFrameRateLimitSource(LVideoSourcePtr(new TimedSource(c.times, c.duration, answers)), c.rate);
      EXPECT_EQ(node.GetFormat().GetFrameRate(), c.rate == 0 ? 30.0 : c.rate);
      EXPECT_EQ(ReadAll(node), c.expected) << c.name << " answers " << answers;
    }
  }
}

TEST(FrameRateLimitSource, SeekPassesTheFirstFrameAgainAndNextTimeIsNotBeforeTheBoundary) {
  auto* timed = new TimedSource(Every(30, 600), 630, true);
  LVideoSourcePtr node = CreateFrameRateLimitSource(LVideoSourcePtr(timed), 10);
  LProcessInterfaceVoid job;
  LVideoControlPositionRequest request{&job, 0, 0};
  // Two outputs use up the frames to 90, so the upstream stands at 120 while the node's next
  // boundary is 200.
  ASSERT_EQ(ReadAll(node, 2), (std::vector<Out>{{0, 0}, {100, 3}}));
  ASSERT_TRUE(node.Control(kVideoControlPosition, &request));
  EXPECT_EQ(request.nextFrameTime, 200);  // the upstream's 120 raised to the boundary
  ASSERT_TRUE(node.Seek(300));
  EXPECT_EQ(timed->seeks, (std::vector<int64_t>{300}));
  // After the seek the frame at 300 passes with its own time and the boundaries count from there:
  // 400 takes frame 13 (390) and 500 takes frame 16 (480).
  EXPECT_EQ(ReadAll(node, 3), (std::vector<Out>{{300, 10}, {400, 13}, {500, 16}}));
}

TEST(FixedFrameRateSource, EachSlotShowsTheNewestFrameNotAfterIt) {
  // 25 fps from 0 over a long file: 90 is dropped because 95 comes before
  // the slot at 120.
  for (bool answers : {true, false}) {
    LVideoSourcePtr node =
        CreateFixedFrameRateSource(LVideoSourcePtr(new TimedSource({0, 10, 90, 95, 300}, 100000, answers)), 0, 25);
    EXPECT_EQ(node.GetFormat().GetFrameRate(), 25.0);
    // The limit of 9 is needed because the duration of 100000 would let the last frame be repeated
    // for many more slots. Slot 40 still shows the frame of time 10, since 90 comes later, and
    // frame 4 of time 300 first appears at 320.
    EXPECT_EQ(ReadAll(node, 9), (std::vector<Out>{{0, 0},
                                                  {40, 1},
                                                  {80, 1},
                                                  {120, 3},
                                                  {160, 3},
                                                  {200, 3},
                                                  {240, 3},
                                                  {280, 3},
                                                  {320, 4}}))
        << "answers " << answers;
  }
}

TEST(FixedFrameRateSource, StopsOnceTheSlotPassesTheDuration) {
  struct Case {
    std::vector<int64_t> times;
    int64_t duration;
    double rate;
    std::vector<Out> expected;
  };
  // In the first case the slots 40 and 80 repeat the only frame and 120 lies past the duration of
  // 100. In the last case slot 2 at 30 fps is 67, already after the frame at 50, and slot 3 at 100
  // is past 90.
  for (const Case& c : {Case{{0}, 100, 25, {{0, 0}, {40, 0}, {80, 0}}},
                        Case{{0, 40, 80}, 120, 25, {{0, 0}, {40, 1}, {80, 2}}},
                        Case{{0, 20, 40, 60, 80, 100}, 110, 10, {{0, 0}, {100, 5}}},
                        Case{{0, 50}, 90, 30, {{0, 0}, {33, 0}, {67, 1}}}}) {
    LVideoSourcePtr node = CreateFixedFrameRateSource(LVideoSourcePtr(new TimedSource(c.times, c.duration, true)), 0, c.rate);
    EXPECT_EQ(ReadAll(node), c.expected) << "rate " << c.rate << " duration " << c.duration;
  }
}

TEST(FixedFrameRateSource, OffsetSeekAndNextTime) {
  struct OffsetCase {
    int64_t start;
    double rate;
    int64_t offset;
  };
  // The expected offset is 0 for a start on a slot, otherwise the rounded interval less the
  // distance past the slot before it. For 50 at 25 fps that is 40 - 10 = 30; for 34 at 30 fps it
  // is 33 - 1 = 32. A start of 1000 at 30 fps is exactly slot 30.
  for (const OffsetCase& c : {OffsetCase{0, 25, 0}, OffsetCase{40, 25, 0}, OffsetCase{50, 25, 30},
                              OffsetCase{1000, 30, 0}, OffsetCase{34, 30, 32}}) {
    LVideoSourceFixedFrameRate node(LVideoSourcePtr(new TimedSource({0}, 100, true)), c.start, c.rate);
    EXPECT_EQ(node.GetOffset(), c.offset) << c.start << " at " << c.rate;
  }

  auto* timed = new TimedSource(Every(10, 990), 1000, true);
  LVideoSourcePtr node = CreateFixedFrameRateSource(LVideoSourcePtr(timed), 0, 25);
  LProcessInterfaceVoid job;
  LVideoControlPositionRequest request{&job, 0, 0};
  // 130 lies between the slots 120 and 160, and the seek goes down to the earlier one. The
  // upstream is sent to the slot's time, not to the time asked for, so that the frame for that
  // slot is not skipped.
  ASSERT_TRUE(node.Seek(130));
  EXPECT_EQ(timed->seeks.back(), 120);
  ASSERT_TRUE(node.Control(kVideoControlPosition, &request));
  EXPECT_EQ(request.nextFrameTime, 120);
  EXPECT_EQ(ReadAll(node, 2), (std::vector<Out>{{120, 12}, {160, 16}}));
  ASSERT_TRUE(node.Control(kVideoControlPosition, &request));
  EXPECT_EQ(request.nextFrameTime, 200);
  // A seek onto the next slot's time starts there; past the end it takes
  // the last slot before the duration.
  ASSERT_TRUE(node.Seek(160));
  EXPECT_EQ(timed->seeks.back(), 160);
  // With 40 ms slots and a duration of 1000 the candidates end at 960, because slot 25 falls on
  // the duration itself.
  ASSERT_TRUE(node.Seek(5000));
  EXPECT_EQ(timed->seeks.back(), 960);
  // The slot at the duration itself finds no frame after the last one: the end.
  EXPECT_EQ(ReadAll(node), (std::vector<Out>{{960, 96}}));
}

TEST(MinFrameRateSource, RepeatsFramesAcrossGapsInsideTheWindow) {
  std::vector<Out> expected;
  // The loop stops short of 1000, where the real second frame takes the place of a repeat.
  for (int64_t t = 0; t < 1000; t += 100) expected.push_back({t, 0});
  expected.push_back({1000, 1});
  for (bool answers : {true, false}) {
    LVideoSourcePtr node =
        CreateMinFrameRateSource(LVideoSourcePtr(new TimedSource({0, 1000}, 1100, answers)), 0, 100000, 10);
    EXPECT_EQ(ReadAll(node), expected) << "answers " << answers;
  }
}

TEST(MinFrameRateSource, TableOfWindowsAndGaps) {
  struct Case {
    const char* name;
    std::vector<int64_t> times;
    int64_t duration;
    int64_t windowStart;
    int64_t windowEnd;
    double rate;
    std::vector<Out> expected;
  };
  // In the first case the window is never reached, so nothing is repeated, but the frame of time
  // 200 goes out as 300 because output times may not fall. In the last case the window end counts
  // as inside: repeats come at 100 and 200, then the gap from 250 to 900 stays open.
  const std::vector<Case> cases = {
      {"outside the window frames pass, never going back", {0, 300, 200, 900}, 1000, 5000, 6000, 10,
       {{0, 0}, {300, 1}, {300, 2}, {900, 3}}},
      {"short gaps pass unchanged", {0, 50, 100, 180}, 200, 0, 10000, 10, {{0, 0}, {50, 1}, {100, 2}, {180, 3}}},
      {"window ends: no repeats after it", {0, 250, 900}, 950, 0, 200, 10, {{0, 0}, {100, 0}, {200, 0}, {250, 1}, {900, 2}}},
  };
  for (const Case& c : cases) {
    LVideoSourcePtr node = CreateMinFrameRateSource(LVideoSourcePtr(new TimedSource(c.times, c.duration, true)),
                                                    c.windowStart, c.windowEnd, c.rate);
    EXPECT_EQ(ReadAll(node), c.expected) << c.name;
  }
}

TEST(RepeatingSources, RepeatsShareThePixelsAndKeptOutputsStayIntact) {
  struct Case {
    const char* name;
    LVideoSourcePtr node;
    std::vector<Out> expected;
  };
  const Case cases[] = {
      {"fixed rate",
       CreateFixedFrameRateSource(LVideoSourcePtr(new TimedSource({0, 10, 90, 95, 300}, 100000, true)), 0, 25),
       {{0, 0}, {40, 1}, {80, 1}, {120, 3}, {160, 3}, {200, 3}, {240, 3}, {280, 3}, {320, 4}}},
      {"minimum rate",
       CreateMinFrameRateSource(LVideoSourcePtr(new TimedSource({0, 350}, 400, true)), 0, 100000, 10),
       {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {350, 1}}},
  };
  for (const Case& c : cases) {
    // The caller reads every output into one frame (the upstream paints
    // into it when it may) and keeps each output it got.
    LProcessInterfaceVoid job;
    LVideoFrame frame;
    std::vector<LVideoFrame> kept;
    std::vector<const uint8_t*> pixels;
    // The size check comes first so that no read is made beyond the expected outputs; the fixed
    // rate node would go on for a long time.
    while (kept.size() < c.expected.size() && c.node.ReadFrame(&job, frame, 0)) {
      kept.emplace_back();
      // Sharing keeps the pixels alive, so equal addresses below mean the same picture and not a
      // released buffer used again. It also means a later read into frame must leave these pixels
      // alone.
      ASSERT_TRUE(kept.back().ShareFrom(frame));
      pixels.push_back(frame.GetImage().GetData());
    }
    ASSERT_EQ(kept.size(), c.expected.size()) << c.name;
    // Pictures are decoded only after the last read, when any overwriting of a kept output would
    // show.
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ((Out{kept[i].GetTime(), DecodePattern(kept[i].GetImage())}), c.expected[i]) << c.name << " " << i;
      if (i > 0 && c.expected[i].frame == c.expected[i - 1].frame) {
        EXPECT_EQ(pixels[i], pixels[i - 1]) << c.name << " output " << i;
      }
    }
  }
}

TEST(MinFrameRateSource, RateBoundsAndErrors) {
  LVideoSourcePtr upstream(new TimedSource({0}, 40, true));
  // A rate of 0 gives no usable gap, so the factory returns a source that reports the error and
  // fails its reads.
  LVideoSourcePtr zero = CreateMinFrameRateSource(upstream, 0, 100, 0);
  EXPECT_TRUE(zero.HasError());
  EXPECT_EQ(zero.GetError(), kVideoErrorCannotDeliver);
  LVideoFrame frame;
  EXPECT_FALSE(zero.ReadFrame(nullptr, frame, 0));

  // The rate is capped at 2000 fps, whose 0.5 ms interval rounds to a gap of 1 ms. The announced
  // rate is the higher of the node's and the upstream's, so 5 fps sets a gap of 200 ms without
  // lowering the format's rate.
  LVideoSourceMinFrameRate fast(upstream, 0, 100, 1e6);
  EXPECT_EQ(fast.GetMaxGap(), 1);
  EXPECT_EQ(fast.GetFormat().GetFrameRate(), 2000.0);
  LVideoSourceMinFrameRate slow(upstream, 0, 100, 5);
  EXPECT_EQ(slow.GetMaxGap(), 200);
  EXPECT_EQ(slow.GetFormat().GetFrameRate(), 30.0);  // the upstream's rate is higher
}

TEST(MinFrameRateSource, NextTimeIsTheNextRepeatInsideTheWindow) {
  LVideoSourcePtr node = CreateMinFrameRateSource(LVideoSourcePtr(new TimedSource({0, 1000}, 1100, true)), 0, 5000, 10);
  LProcessInterfaceVoid job;
  LVideoControlPositionRequest request{&job, 0, 0};
  ASSERT_EQ(ReadAll(node, 1).size(), 1u);
  ASSERT_TRUE(node.Control(kVideoControlPosition, &request));
  // The upstream's next frame is at 1000, but a repeat is due one gap of 100 ms after the frame at
  // 0, and the earlier of the two is the answer.
  EXPECT_EQ(request.nextFrameTime, 100);
}

// One row for either sink test: frame n is written at times[n], and expected is what must reach
// the recorder.
struct SinkCase {
  const char* name;
  double rate;
  std::vector<int64_t> times;
  std::vector<Out> expected;
};

// The recorder must be the one at the end of sink, which keeps it alive. Each picture gets a fresh
// frame, so reuse of a frame by the producer is left to its own test. The write must return true
// even for a frame the sink drops.
std::vector<Out> WriteAll(const LVideoSinkPtr& sink, video_test::RecordingSink* recorder,
                          const std::vector<int64_t>& times) {
  for (size_t n = 0; n < times.size(); ++n) {
    LVideoFrame frame;
    frame.Allocate(LImageFormat(0, 8, 6), times[n], true);
    PaintPattern(frame.GetImage(), uint32_t(n));
    EXPECT_TRUE(sink.WriteFrame(frame));
  }
  std::vector<Out> got;
  for (const auto& f : recorder->frames) got.push_back({f->GetTime(), DecodePattern(f->GetImage())});
  return got;
}

TEST(FrameRateLimitSink, DropsFramesOfAnAlreadyWrittenSlot) {
  // The slot index is the time multiplied by the rate, rounded to nearest, and a frame passes when
  // its index is new. At 25 fps 19 ms is 0.475, index 0, and dropped; 20 ms is 0.5, index 1, and
  // written; 45 ms is 1.125, index 1 again. Frames that pass keep their own times.
  const std::vector<SinkCase> cases = {
      // 1001 / 30000 s per frame: 10 ms is index 0 again, 33 ms index 1, 34
      // and 50 ms still 1, 67 ms index 2.
      {"NTSC rate", 30000.0 / 1001.0, {0, 10, 33, 34, 50, 67}, {{0, 0}, {33, 2}, {67, 5}}},
      {"25 fps, halves round up", 25, {0, 19, 20, 45, 60, 100, 101}, {{0, 0}, {20, 2}, {60, 4}, {100, 5}}},
      {"rate 0 means 30", 0, {0, 16, 17, 40, 50}, {{0, 0}, {17, 2}, {50, 4}}},
  };
  for (const SinkCase& c : cases) {
    auto* recorder = new video_test::RecordingSink(LImageFormat(0, 8, 6));
    LVideoSinkPtr sink = CreateFrameRateLimitSink(LVideoSinkPtr(recorder), c.rate);
    EXPECT_EQ(sink.GetFormat().GetFrameRate(), c.rate == 0 ? 30.0 : c.rate);
    EXPECT_EQ(WriteAll(sink, recorder, c.times), c.expected) << c.name;
    // The last time is that of the last frame passed on: 100 in the 25 fps case, although 101 was
    // offered after it.
    EXPECT_EQ(sink.GetLastFrameTime(), c.expected.back().time);
  }
  auto* ntsc = new LVideoSinkFrameRateLimit(LVideoSinkPtr(new video_test::RecordingSink(LImageFormat(0, 8, 6))),
                                            30000.0 / 1001.0);
  LVideoSinkPtr hold(ntsc);
  // The rate goes in as a double, and the time base must come back as the exact fraction, seconds
  // per frame.
  EXPECT_EQ(ntsc->GetFrameTimeBase().numerator, 1001);
  EXPECT_EQ(ntsc->GetFrameTimeBase().denominator, 30000);
}

TEST(FillFrameRateSink, FillsGapsWithTheHeldFrame) {
  // Repeats are placed one interval after the last output for as long as they fall before the new
  // frame. At 1 fps the gap from 500 to 3500 gets 1500 and 2500, and 3500 belongs to the new
  // frame. A gap shorter than the interval, such as 90 to 180 at 10 fps, gets none.
  const std::vector<SinkCase> cases = {
      {"1 fps", 1, {500, 3500}, {{500, 0}, {1500, 0}, {2500, 0}, {3500, 1}}},
      // A last time of 0 counts as nothing held: the next frame fills.
      {"first frame at 0", 1, {0, 3500}, {{0, 0}, {1000, 1}, {2000, 1}, {3000, 1}, {3500, 1}}},
      {"30 fps truncates to 33 ms", 30, {10, 80, 100}, {{10, 0}, {43, 0}, {76, 0}, {80, 1}, {100, 2}}},
      {"short gaps untouched", 10, {5, 90, 180}, {{5, 0}, {90, 1}, {180, 2}}},
      {"rate 0 fills nothing", 0, {5, 900}, {{5, 0}, {900, 1}}},
  };
  for (const SinkCase& c : cases) {
    auto* recorder = new video_test::RecordingSink(LImageFormat(0, 8, 6));
    LVideoSinkPtr sink = CreateFillFrameRateSink(LVideoSinkPtr(recorder), c.rate);
    EXPECT_EQ(WriteAll(sink, recorder, c.times), c.expected) << c.name;
    // A repeat is the held frame's own pixels, not a copy of them.
    for (size_t i = 1; i < c.expected.size(); ++i) {
      // Equal neighbouring numbers mark a repeat. In the case starting at 0 this also ties the
      // fills at 1000 to 3000 to the incoming frame that follows them.
      if (c.expected[i].frame == c.expected[i - 1].frame) {
        EXPECT_EQ(recorder->stores[i], recorder->stores[i - 1]) << c.name << " output " << i;
      }
    }
  }
}

// Keeps every frame written, sharing its pixels, and the first pixel's
// address as it came.
struct KeepingSink : LVideoSinkBase {
  KeepingSink() { m_format.SetImageFormat(LImageFormat(0, 8, 6)); }
  bool WriteFrame(const LVideoFrame& frame) override {
    kept.emplace_back();
    EXPECT_TRUE(kept.back().ShareFrom(frame));
    pixels.push_back(frame.GetImage().GetData());
    return true;
  }
  std::vector<LVideoFrame> kept;
  std::vector<const uint8_t*> pixels;
};

TEST(FillFrameRateSink, ProducerReusingItsFrameNeverAltersARepeatHandedOn) {
  // The producer paints every picture into the one frame it owns, through a
  // pool (as the screen source does); downstream keeps what it got.
  auto* keeping = new KeepingSink;
  LVideoSinkPtr sink = CreateFillFrameRateSink(LVideoSinkPtr(keeping), 1);
  LImageBufferPool pool;
  LVideoFrame frame;
  // The first gap needs two repeats; the 100 ms before 3600 are too short for any, so five outputs
  // are expected from three pictures.
  const int64_t times[] = {500, 3500, 3600};
  for (uint32_t n = 0; n < 3; ++n) {
    // The same frame asks the pool again for every picture. As the sink and its downstream still
    // share the earlier pixels, painting must go to a different buffer.
    ASSERT_TRUE(pool.Allocate(frame.GetImage(), LImageFormat(0, 8, 6)));
    PaintPattern(frame.GetImage(), n);
    frame.SetTime(times[n]);
    ASSERT_TRUE(sink.WriteFrame(frame));
  }
  const std::vector<Out> expected = {{500, 0}, {1500, 0}, {2500, 0}, {3500, 1}, {3600, 2}};
  ASSERT_EQ(keeping->kept.size(), expected.size());
  // Decoding waits until all three pictures are painted, since only then would a reused buffer
  // show the wrong number.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((Out{keeping->kept[i].GetTime(), DecodePattern(keeping->kept[i].GetImage())}), expected[i]) << i;
  }
  EXPECT_EQ(keeping->pixels[1], keeping->pixels[0]);
  EXPECT_EQ(keeping->pixels[2], keeping->pixels[0]);
  // Output 3 is the second picture, painted while the first was still kept.
  EXPECT_NE(keeping->pixels[3], keeping->pixels[0]);
}

TEST(FillFrameRateSink, FailedWriteStopsFillingAndErrorsGiveErrorSinks) {
  struct FailingSink : video_test::RecordingSink {
    FailingSink() : RecordingSink(LImageFormat(0, 8, 6)) {}
    bool WriteFrame(const LVideoFrame& frame) override {
      // Two frames are taken and the third is refused; the count then stays at 2, so later writes
      // are refused as well.
      if (frames.size() == 2) return false;
      return RecordingSink::WriteFrame(frame);
    }
  };
  auto* failing = new FailingSink;
  LVideoSinkPtr sink = CreateFillFrameRateSink(LVideoSinkPtr(failing), 1);
  LVideoFrame frame;
  frame.Allocate(LImageFormat(0, 8, 6), 500, true);
  EXPECT_TRUE(sink.WriteFrame(frame));
  // The jump from 500 to 9500 calls for eight repeats. The one at 1500 is accepted, the one at
  // 2500 fails, and that failure must reach the writer.
  frame.SetTime(9500);
  EXPECT_FALSE(sink.WriteFrame(frame));
  EXPECT_EQ(failing->frames.size(), 2u);  // 500 and the copy at 1500

  LVideoSinkPtr broken(kVideoErrorCannotDeliver);
  EXPECT_EQ(CreateFillFrameRateSink(broken, 1).Get()->GetError(), kVideoErrorCannotDeliver);
  // The error code is carried over, but in a new sink object and not by handing back the broken
  // one.
  EXPECT_NE(CreateFillFrameRateSink(broken, 1).Get(), broken.Get());
  EXPECT_TRUE(CreateFrameRateLimitSink(broken, 25).HasError());
}

TEST(RealTimePacer, BlackFramesUntilStartedThenUpstreamFramesInOrder) {
  auto counters = std::make_shared<video_test::PatternSource::Counters>();
  auto* pattern = new video_test::PatternSource(counters, 16, 8, 0, true);
  // A new picture takes 15 ms against an output interval of 10 ms, which makes repeats likely.
  pattern->producerDelayMs = 15;
  LVideoSourcePtr pacer(new LVideoSourceRealTimePacer(LVideoSourcePtr(pattern), true, 100.0));
  EXPECT_EQ(pacer.GetFormat().GetFrameRate(), 100.0);
  LProcessInterfaceVoid job;
  for (int i = 0; i < 3; ++i) {
    LVideoFrame frame;
    ASSERT_TRUE(pacer.ReadFrame(&job, frame, 0));
    ASSERT_EQ(frame.GetImage().GetPixelFormat(), 0);
    ASSERT_EQ(frame.GetImage().GetWidth(), 16);
    ASSERT_EQ(frame.GetImage().GetHeight(), 8);
    // Rows are found through the stride, which may be wider than 16 pixels of 4 bytes. The
    // expected value is opaque black.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(*reinterpret_cast<const uint32_t*>(frame.GetImage().GetData() + y * frame.GetImage().GetStride() + 4 * x),
                  0xFF000000u);
  }
  // The frames so far were made by the pacer alone: reading it does not start the upstream, only
  // Start does.
  EXPECT_EQ(counters->starts.load(), 0);

  LSyncClockBase clock;
  clock.Reset();
  ASSERT_TRUE(pacer.Start(&clock));
  // Each output is the next upstream frame, or the current one again one
  // interval (10 ms) later; whichever happens depends on the clock.
  int64_t lastNumber = -1;
  int64_t lastTime = 0;
  int newFrames = 0;
  LVideoFrame last;
  for (int i = 0; i < 20; ++i) {
    LVideoFrame frame;
    ASSERT_TRUE(pacer.ReadFrame(&job, frame, kVideoWaitForever)) << i;
    const int64_t number = DecodePattern(frame.GetImage());
    ASSERT_GE(number, 0);
    // This can't hold in the first round, because number is at least 0 and lastNumber is -1, so
    // last is filled before it is compared.
    if (number == lastNumber) {
      EXPECT_EQ(frame.GetTime(), lastTime + 10);
      EXPECT_EQ(frame.GetImage().GetData(), last.GetImage().GetData());  // shared, not copied
      EXPECT_EQ(last.GetTime(), lastTime);                               // each output keeps its own time
    } else {
      EXPECT_GT(number, lastNumber);
      EXPECT_EQ(frame.GetFlags(), number);
      ++newFrames;
    }
    lastNumber = number;
    lastTime = frame.GetTime();
    // Sharing keeps this output's pixels alive for the address comparison in the next round, while
    // its time stays separate.
    ASSERT_TRUE(last.ShareFrom(frame));
  }
  // How many of the 20 outputs are new depends on timing, so just one is demanded.
  EXPECT_GE(newFrames, 1);
  EXPECT_EQ(counters->starts.load(), 1);
}

}  // namespace
