#include "media/video/threaded_video_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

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
