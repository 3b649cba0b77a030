#include "media/video/threaded_video_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/video/video_test_support.h"

using video_test::DecodePattern;
using video_test::PatternSource;

namespace {

struct Chain {
  std::shared_ptr<PatternSource::Counters> counters = std::make_shared<PatternSource::Counters>();
  PatternSource* pattern = nullptr;
  LVideoSourcePtr node;
  LThreadedVideoSourceNode* threaded = nullptr;

  Chain(int count, bool live, size_t capacity, int producerDelayMs = 0) {
    pattern = new PatternSource(counters, 12, 7, count, live);
    pattern->producerDelayMs = producerDelayMs;
    LVideoSourcePtr upstream(pattern);
    threaded = new LThreadedVideoSourceNode(upstream, capacity, live);
    node = LVideoSourcePtr(threaded);
  }
};

// Reads until the end and checks that every frame came once, in order, with
// its pixels and time intact.
void ReadAllInOrder(const LVideoSourcePtr& node, int count, int consumerDelayMs) {
  LProcessInterfaceVoid job;
  for (int n = 0; n < count; ++n) {
    LVideoFrame frame;
    ASSERT_TRUE(node.ReadFrame(&job, frame, kVideoWaitForever)) << "frame " << n;
    ASSERT_EQ(DecodePattern(frame.GetImage()), n);
    ASSERT_EQ(frame.GetTime(), int64_t(n) * 40);
    ASSERT_EQ(frame.GetFlags(), n);
    if (consumerDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(consumerDelayMs));
  }
  LVideoFrame frame;
  EXPECT_FALSE(node.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_FALSE(node.HasError());
  // The end is reported again, at once, on every later read.
  EXPECT_FALSE(node.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_FALSE(frame.IsValid());
}

// A consumer thread whose job context is its own thread.
class Reader : public LThread {
 public:
  Reader(const LVideoSourcePtr& node, unsigned waitMs) : LThread("reader"), m_node(node), m_waitMs(waitMs) {}
  ~Reader() override { StopAndWait(); }
  std::atomic<int> framesRead{0};
  std::atomic<bool> lastAnswer{true};
  std::atomic<bool> inRead{false};

 protected:
  void ThreadProc() override {
    while (!IsToStop()) {
      LVideoFrame frame;
      inRead = true;
      const bool ok = m_node.ReadFrame(this, frame, m_waitMs);
      lastAnswer = ok;
      if (!ok) break;
      framesRead++;
    }
  }

 private:
  LVideoSourcePtr m_node;
  unsigned m_waitMs;
};

}  // namespace

TEST(ThreadedVideoSource, FastConsumerGetsEveryFrameInOrder) {
  for (size_t capacity : {1, 2, 5}) {
    Chain chain(60, false, capacity);
    EXPECT_EQ(chain.node.GetDuration(), 60 * 40);
    EXPECT_EQ(chain.node.GetFormat().GetWidth(), 12);
    ReadAllInOrder(chain.node, 60, 0);
  }
}

TEST(ThreadedVideoSource, SlowConsumerGetsEveryFrameInOrderAndTheRingStaysBounded) {
  Chain chain(15, false, 2);
  LProcessInterfaceVoid job;
  for (int n = 0; n < 15; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The worker has had time to run ahead; it never holds more than the
    // capacity plus the end marker.
    EXPECT_LE(chain.threaded->GetWorker().GetQueuedCount(), 2u);
    LVideoFrame frame;
    ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
    ASSERT_EQ(DecodePattern(frame.GetImage()), n);
  }
  LVideoFrame frame;
  EXPECT_FALSE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
}

TEST(ThreadedVideoSource, SlowProducerFastConsumer) {
  Chain chain(12, false, 2, 5);
  ReadAllInOrder(chain.node, 12, 0);
}

TEST(ThreadedVideoSource, ConsumerTimeOutChangesNothing) {
  Chain chain(0, true, 2);
  chain.pattern->produceNothing = true;
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  EXPECT_FALSE(chain.node.ReadFrame(&job, frame, 30));
  EXPECT_FALSE(chain.node.HasError());
  EXPECT_EQ(chain.threaded->GetWorker().GetQueuedCount(), 0u);
}

TEST(ThreadedVideoSource, StopOfTheReadersJobEndsAWaitWithoutLimit) {
  Chain chain(0, true, 2);
  chain.pattern->produceNothing = true;
  Reader reader(chain.node, kVideoWaitForever);
  ASSERT_TRUE(reader.Start());
  while (!reader.inRead) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(reader.IsRunning());
  reader.StopAndWait();  // returns only once the read has given up
  EXPECT_FALSE(reader.lastAnswer.load());
  EXPECT_EQ(reader.framesRead.load(), 0);
}

TEST(ThreadedVideoSource, StopOfTheReaderWhileFramesFlowLeaksNothing) {
  auto counters = std::make_shared<PatternSource::Counters>();
  {
    auto* pattern = new PatternSource(counters, 64, 32, 0, true);
    LVideoSourcePtr node = CreateThreadedVideoSource(LVideoSourcePtr(pattern), 3, true);
    LSyncClockBase clock;
    clock.Reset();
    ASSERT_TRUE(node.Start(&clock));
    Reader reader(node, 1000);
    ASSERT_TRUE(reader.Start());
    while (reader.framesRead < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reader.StopAndWait();
    // The node goes with frames still in its ring; ASan reports any that
    // are not freed.
  }
  EXPECT_EQ(counters->alive.load(), 0);
}

TEST(ThreadedVideoSource, LiveUpstreamStartsWithTheClockAndStampsFromIt) {
  Chain chain(0, true, 2);
  LProcessInterfaceVoid job;
  LSyncClockBase clock;
  clock.Reset();
  ASSERT_TRUE(chain.node.Start(&clock));
  int64_t previous = -1;
  for (int n = 0; n < 20; ++n) {
    LVideoFrame frame;
    ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
    ASSERT_EQ(DecodePattern(frame.GetImage()), n);
    EXPECT_GE(frame.GetTime(), previous);
    EXPECT_LE(frame.GetTime(), clock.GetElapsed());
    previous = frame.GetTime();
  }
  EXPECT_EQ(chain.counters->starts.load(), 1);
  EXPECT_EQ(chain.counters->clock.load(), &clock);
  EXPECT_TRUE(chain.node.Stop());
}

TEST(ThreadedVideoSource, StartOnAFileLikeNodeAnswersFalse) {
  Chain chain(3, false, 2);
  LSyncClockBase clock;
  EXPECT_FALSE(chain.node.Start(&clock));
  EXPECT_EQ(chain.counters->starts.load(), 0);
}

TEST(ThreadedVideoSource, LiveUpstreamErrorEndsTheStream) {
  Chain chain(0, true, 2);
  chain.pattern->failAfter = 4;
  LProcessInterfaceVoid job;
  LSyncClockBase clock;
  clock.Reset();
  ASSERT_TRUE(chain.node.Start(&clock));
  for (int n = 0; n < 4; ++n) {
    LVideoFrame frame;
    ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
    EXPECT_EQ(DecodePattern(frame.GetImage()), n);
  }
  LVideoFrame frame;
  EXPECT_FALSE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_FALSE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
}

TEST(ThreadedVideoSource, FileLikeUpstreamErrorIsRetried) {
  // A file-like node over a failing upstream keeps trying; the consumer's
  // read times out instead of reporting an end.
  LVideoSourcePtr node = CreateThreadedVideoSource(LVideoSourcePtr(new LVideoSourceNull(kVideoErrorNotAnswering)), 2,
                                                   false);
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  EXPECT_FALSE(node.ReadFrame(&job, frame, 50));
  EXPECT_FALSE(node.ReadFrame(&job, frame, 50));
}

TEST(ThreadedVideoSource, SeekDiscardsQueuedFramesAndRestartsAfterTheEnd) {
  Chain chain(20, false, 4);
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_EQ(DecodePattern(frame.GetImage()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the ring fill
  ASSERT_TRUE(chain.node.Seek(10 * 40));
  for (int n = 10; n < 20; ++n) {
    ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
    ASSERT_EQ(DecodePattern(frame.GetImage()), n);
  }
  EXPECT_FALSE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_FALSE(chain.node.ReadFrame(&job, frame, 0));
  // A seek after the end makes the stream flow again.
  ASSERT_TRUE(chain.node.Seek(18 * 40));
  ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_EQ(DecodePattern(frame.GetImage()), 18);
  EXPECT_FALSE(chain.node.Seek(-5));
}

TEST(ThreadedVideoSource, SeekBeforeTheWorkerRunsGoesStraightToTheUpstream) {
  Chain chain(20, false, 2);
  ASSERT_TRUE(chain.node.Seek(5 * 40));
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_EQ(DecodePattern(frame.GetImage()), 5);
}

TEST(ThreadedVideoSource, PositionQueryNeverReachesTheUpstreamOtherCodesDo) {
  Chain chain(20, false, 2);
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));  // the worker runs
  LVideoControlPositionRequest request;
  EXPECT_FALSE(chain.node.Control(kVideoControlPosition, &request));
  EXPECT_EQ(request.nextFrameTime, 0);
  EXPECT_EQ(chain.counters->controls.load(), 0);
  EXPECT_TRUE(chain.node.Control(kVideoControlPositionSupported, nullptr));
  EXPECT_EQ(chain.counters->controls.load(), 1);
  // The stream goes on in order after the hand-shake.
  for (int n = 1; n < 20; ++n) {
    ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
    ASSERT_EQ(DecodePattern(frame.GetImage()), n);
  }
  // A control request at the end is answered too.
  EXPECT_FALSE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_TRUE(chain.node.Control(kVideoControlPositionSupported, nullptr));
  EXPECT_FALSE(chain.node.ReadFrame(&job, frame, 0));
}

TEST(ThreadedVideoSource, DestroyingTheNodeReleasesTheUpstream) {
  auto counters = std::make_shared<PatternSource::Counters>();
  {
    LVideoSourcePtr node =
        CreateThreadedVideoSource(LVideoSourcePtr(new PatternSource(counters, 4, 4, 100, false)), 2, false);
    LProcessInterfaceVoid job;
    LVideoFrame frame;
    ASSERT_TRUE(node.ReadFrame(&job, frame, kVideoWaitForever));
    EXPECT_EQ(counters->alive.load(), 1);
  }
  EXPECT_EQ(counters->alive.load(), 0);
  {
    // Never read: the worker never started.
    LVideoSourcePtr node =
        CreateThreadedVideoSource(LVideoSourcePtr(new PatternSource(counters, 4, 4, 100, false)), 2, false);
  }
  EXPECT_EQ(counters->alive.load(), 0);
}

TEST(ThreadedVideoSource, RequestsReachAnUpstreamThatHasNothingToGive) {
  // The worker sits in the upstream's wait without limit; a control or seek
  // request still gets through and is answered.
  Chain chain(0, true, 2);
  chain.pattern->produceNothing = true;
  LSyncClockBase clock;
  clock.Reset();
  ASSERT_TRUE(chain.node.Start(&clock));
  while (chain.counters->reads.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(chain.node.Control(kVideoControlPositionSupported, nullptr));
  EXPECT_EQ(chain.counters->controls.load(), 1);
  EXPECT_FALSE(chain.node.Seek(0));  // a live pattern cannot seek
  // The interrupted reads did not end the stream: frames flow once the
  // device gives some.
  chain.pattern->produceNothing = false;
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  ASSERT_TRUE(chain.node.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_EQ(DecodePattern(frame.GetImage()), 0);
}

namespace {

// A live source on a frame-rate grid that the test moves point by point:
// once point n is due, a read gives its frame (time n x 33 ms, an 8 x 8
// picture whose row n % 8 changed, listed against the point read before).
// A reader that comes late gets the newest point due, as a screen source
// does; the points in between are never seen.
class GridSource : public LVideoSourceBase {
 public:
  GridSource() {
    m_format.Set(kLPixelFormatBGRA32, 8, 8);
    m_format.SetFrameRate(30);
    m_duration = kVideoDurationUnknown;
  }
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting = true;
    m_changed.notify_all();
    while (m_due <= m_read) {
      if (owner->IsToStop()) {
        m_waiting = false;
        return false;
      }
      m_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    m_waiting = false;
    const int n = m_due - 1;
    if (!frame.Allocate(m_format, int64_t(n) * 33, true)) return false;
    LVideoFrameDamage& damage = frame.GetDamage();
    damage.SetEmpty(this, m_serials[size_t(n)], m_read > 0 ? m_serials[size_t(m_read - 1)] : 0);
    for (int k = m_read; k <= n; ++k) damage.Add(k % 8, k % 8 + 1);
    m_read = n + 1;
    m_changed.notify_all();
    return true;
  }
  bool Seek(int64_t) override { return false; }
  bool Start(LSyncClockBase*) override { return true; }
  bool Stop() override { return true; }

  // Makes point n due (points come in order from 0).
  void Advance() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serials.push_back(LVideoFrameDamageSerial());
    ++m_due;
    m_changed.notify_all();
  }
  // Waits (up to 20 s) until every due point has been read and the reader
  // is back for the next: the frame read last is in the ring.
  bool WaitUntilTaken() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_read == m_due && m_waiting; });
  }
  uint64_t SerialOf(int n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serials[size_t(n)];
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<uint64_t> m_serials;
  int m_due = 0;
  int m_read = 0;
  bool m_waiting = false;
};

// A thinning ring of capacity frames over a grid source, and its clock.
struct GridRing {
  GridSource* grid = new GridSource;
  LVideoSourcePtr node;
  LSyncClockBase clock;
  explicit GridRing(size_t capacity) : node(CreateThreadedVideoSource(LVideoSourcePtr(grid), capacity, true, true)) {
    clock.Reset();
  }
};

}  // namespace

// A consumer slower than the source: the frames it misses are spread over
// the stream, the ring stays bounded, and each frame it gets lists the rows
// of the frames taken out before it. Stepped point by point (no real time).
TEST(ThreadedVideoSource, ThinningSpreadsTheFramesASlowConsumerMisses) {
  constexpr size_t kCapacity = 6;
  const struct {
    const char* name;
    std::function<int(int)> reads;  // frames the consumer takes before point n
    int longestRun;                 // the most points missed in a row
  } cases[] = {
      {"two of three", [](int n) { return n % 3 != 0 ? 1 : 0; }, 1},
      {"one of two", [](int n) { return n % 2; }, 1},
      {"nine of ten", [](int n) { return n % 10 != 0 ? 1 : 0; }, 1},
      // Nothing for 12 points, then two a point until it has caught up.
      {"stalled for twelve", [](int n) { return n >= 40 && n < 52 ? 0 : 2; }, 2},
      {"stalled for eighteen", [](int n) { return n >= 40 && n < 58 ? 0 : 2; }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridRing ring(kCapacity);
    GridSource* grid = ring.grid;
    const LVideoSourcePtr node = ring.node;
    ASSERT_TRUE(node.Start(&ring.clock));
    LProcessInterfaceVoid job;
    std::vector<int> got;
    uint64_t lastSerial = 0;
    int lastPoint = -1;
    auto take = [&]() {
      LVideoFrame frame;
      if (!node.ReadFrame(&job, frame, 0)) return false;
      const int n = int(frame.GetTime() / 33);
      const LVideoFrameDamage& damage = frame.GetDamage();
      // Counted from the frame read before, with every row changed since.
      EXPECT_FALSE(damage.IsWhole()) << "point " << n;
      EXPECT_EQ(damage.producer, node.Get());
      EXPECT_EQ(damage.serial, grid->SerialOf(n));
      if (lastPoint >= 0) {
        EXPECT_EQ(damage.since, lastSerial) << "point " << n;
      }
      for (int k = lastPoint + 1; k <= n && !damage.IsWhole(); ++k) {
        bool listed = false;
        for (int i = 0; i < damage.count; ++i) listed |= damage.spans[i].top <= k % 8 && k % 8 < damage.spans[i].bottom;
        EXPECT_TRUE(listed) << "row of point " << k << " in point " << n;
      }
      got.push_back(n);
      lastSerial = damage.serial;
      lastPoint = n;
      return true;
    };
    // The node starts its worker on the first read.
    LVideoFrame none;
    EXPECT_FALSE(node.ReadFrame(&job, none, 0));
    constexpr int kPoints = 120;
    for (int n = 0; n < kPoints; ++n) {
      for (int r = c.reads(n); r > 0; --r) take();
      grid->Advance();
      ASSERT_TRUE(grid->WaitUntilTaken()) << "point " << n << " was not read while the ring was full";
      auto* threaded = static_cast<LThreadedVideoSourceNode*>(node.Get());
      ASSERT_LE(threaded->GetWorker().GetQueuedCount(), kCapacity);
    }
    while (take()) {
    }
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), 0);
    EXPECT_EQ(got.back(), kPoints - 1);
    int run = 0, longest = 0;
    for (size_t i = 1; i < got.size(); ++i) {
      ASSERT_GT(got[i], got[i - 1]);
      run = got[i] - got[i - 1] - 1;
      longest = std::max(longest, run);
    }
    EXPECT_LE(longest, c.longestRun);
    // The slow consumer did miss frames: the ring was thinned.
    EXPECT_LT(got.size(), size_t(kPoints));
  }
}

// A consumer that takes nothing for a while after the start (a recording
// whose encoder is still opening) gets the stream's first frame first: the
// ring thins the frames after it, evenly, never the first.
TEST(ThreadedVideoSource, ThinningKeepsTheFirstFrameUntilItIsTaken) {
  constexpr size_t kCapacity = 6;
  for (const int points : {7, 12, 30, 90}) {
    SCOPED_TRACE(points);
    GridRing ring(kCapacity);
    GridSource* grid = ring.grid;
    const LVideoSourcePtr node = ring.node;
    ASSERT_TRUE(node.Start(&ring.clock));
    LProcessInterfaceVoid job;
    LVideoFrame none;
    EXPECT_FALSE(node.ReadFrame(&job, none, 0));  // starts the worker
    for (int n = 0; n < points; ++n) {
      grid->Advance();
      ASSERT_TRUE(grid->WaitUntilTaken()) << "point " << n;
    }
    std::vector<int> got;
    for (LVideoFrame frame; node.ReadFrame(&job, frame, 0); frame.Reset()) got.push_back(int(frame.GetTime() / 33));
    ASSERT_EQ(got.size(), kCapacity);
    EXPECT_EQ(got.front(), 0);
    EXPECT_EQ(got.back(), points - 1);
    // The rest spread over the stream: no gap more than twice the even one.
    const int even = (points - 1 + int(kCapacity) - 2) / int(kCapacity - 1);
    for (size_t i = 1; i < got.size(); ++i) {
      EXPECT_GT(got[i], got[i - 1]);
      EXPECT_LE(got[i] - got[i - 1], 2 * even) << "between points " << got[i - 1] << " and " << got[i];
    }
  }
}
