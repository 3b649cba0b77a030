/*
 * Checks reference counting, error precedence, forwarding through filters, frame moves and clock
 * wrap-around with in-memory sources and sinks. Most tests build a small chain, keep a raw pointer
 * or shared counters to look inside it, and then drive it through the handles. A raw pointer is
 * good only while some handle still holds a reference to its object. Expected times follow from
 * the pattern source's 40 ms frame step.
 */
#include "media/video/video_source.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "media/video/video_sink.h"
#include "media/video/video_test_support.h"

using video_test::PatternSource;
using video_test::RecordingSink;

namespace {

// A filter that adds a fixed offset to frame times and can carry an error of
// its own.
class OffsetFilter : public LVideoSourceFilter {
 public:
  explicit OffsetFilter(const LVideoSourcePtr& upstream) : LVideoSourceFilter(upstream) {}
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    if (!ReadUpstream(owner, frame, waitMs)) return false;
    // The shift shows that a frame really passed this node: each filter in a chain adds 1000 ms to
    // what the pattern source stamped.
    frame.SetTime(frame.GetTime() + 1000);
    return true;
  }
  void Fail(uint8_t code) { m_error = code; }
  void MarkDurationUnknown() { m_duration = kVideoDurationUnknown; }
};

// Makes a file-like 8 x 4 source of count frames, lasting count x 40 ms. The counters are shared
// with the caller and outlive the source, so a test can still read alive after the source is gone.
LVideoSourcePtr MakePattern(int count, std::shared_ptr<PatternSource::Counters>* countersOut = nullptr) {
  auto counters = std::make_shared<PatternSource::Counters>();
  if (countersOut) *countersOut = counters;
  return LVideoSourcePtr(new PatternSource(counters, 8, 4, count, false));
}

}  // namespace

TEST(VideoSourcePtr, DefaultAndNullHandlesAreTheSharedNullSource) {
  LProcessInterfaceVoid job;
  LVideoSourcePtr byDefault;
  LVideoSourcePtr fromNull(nullptr);
  for (LVideoSourcePtr* handle : {&byDefault, &fromNull}) {
    EXPECT_EQ(handle->Get(), LVideoSourceNull::GetShared());
    EXPECT_TRUE(handle->HasError());
    EXPECT_FALSE(handle->IsOK());
    EXPECT_EQ(handle->GetError(), kVideoErrorNoSource);
    LVideoFrame frame;
    // The null source ignores the wait, so even an unlimited one returns at once.
    EXPECT_FALSE(handle->ReadFrame(&job, frame, kVideoWaitForever));
    EXPECT_FALSE(handle->Seek(0));
    // Start and Stop succeed through the base class although the source carries an error, so their
    // result alone does not show that a source is usable.
    EXPECT_TRUE(handle->Start(nullptr));
    EXPECT_TRUE(handle->Stop());
    EXPECT_FALSE(handle->Control(kVideoControlPositionSupported, nullptr));
    EXPECT_DOUBLE_EQ(handle->GetFormat().GetFrameRate(), 30.0);
    EXPECT_FALSE(handle->GetFormat().IsValid());
  }
}

TEST(VideoSourcePtr, SharedNullSourceIsNeverFreed) {
  LVideoSourceNull* shared = LVideoSourceNull::GetShared();
  // Later checks are relative to this value, because other handles in the process may already
  // refer to the shared source.
  const int32_t before = shared->GetRefCount();
  EXPECT_GE(before, 1024);
  {
    std::vector<LVideoSourcePtr> handles(50);
    EXPECT_EQ(shared->GetRefCount(), before + 50);
  }
  EXPECT_EQ(shared->GetRefCount(), before);
  // Releases on many threads at once keep the count exact.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      // Each pass takes two references and gives both back, with SetNull replacing one shared
      // reference by another. A single lost update among the four threads would leave the final
      // count different from before.
      for (int i = 0; i < 2000; ++i) {
        LVideoSourcePtr a;
        LVideoSourcePtr b = a;
        b.SetNull();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared->GetRefCount(), before);
}

TEST(VideoSourcePtr, CountsReferencesAndFreesOnLastRelease) {
  std::shared_ptr<PatternSource::Counters> counters;
  {
    LVideoSourcePtr a = MakePattern(3, &counters);
    // Kept raw so that looking at the count does not itself add a reference.
    LVideoSourceBase* source = a.Get();
    EXPECT_EQ(source->GetRefCount(), 1);
    LVideoSourcePtr b = a;
    EXPECT_EQ(source->GetRefCount(), 2);
    b = a;  // the same source: nothing changes
    EXPECT_EQ(source->GetRefCount(), 2);
    a = a;
    EXPECT_EQ(source->GetRefCount(), 2);
    b.SetNull();
    EXPECT_EQ(source->GetRefCount(), 1);
    EXPECT_TRUE(b.HasError());
    EXPECT_EQ(counters->alive.load(), 1);
    b = MakePattern(1);
    // After b.SetNull only a held the first source, so this assignment frees it. The second source
    // was made without countersOut, so alive here tells of the first one alone.
    a = b;  // the first source's last handle goes
    EXPECT_EQ(counters->alive.load(), 0);
  }
}

TEST(VideoSourceNull, ErrorCodesFromCategoryAndItem) {
  struct Case {
    int category, item;
    uint8_t code;
  } cases[] = {{0, 0, 104}, {0, 26, 130}, {0, 27, 104}, {1, 5, 37}, {2, 1, 81},
               {3, 26, 82}, {4, 9, 9},    {7, 40, 0},   {1, -3, 32}};
  for (const Case& c : cases) {
    LVideoSourcePtr source(new LVideoSourceNull(c.category, c.item));
    EXPECT_EQ(source.GetError(), c.code) << c.category << "/" << c.item;
    EXPECT_EQ(source.HasError(), c.code != 0);
  }
  LVideoSourcePtr plain(new LVideoSourceNull(kVideoErrorNotAnswering));
  EXPECT_EQ(plain.GetError(), kVideoErrorNotAnswering);
}

TEST(VideoSourceBase, SetErrorInvalidatesTheFormat) {
  LVideoSourcePtr source = MakePattern(1);
  // Set away from 30 first, so that the return to 30 below can be seen.
  source.GetFormat().SetFrameRate(25);
  ASSERT_TRUE(source.GetFormat().IsValid());
  source->SetError(kVideoErrorFrameFailed);
  EXPECT_EQ(source.GetError(), kVideoErrorFrameFailed);
  EXPECT_FALSE(source.GetFormat().IsValid());
  EXPECT_DOUBLE_EQ(source.GetFormat().GetFrameRate(), 30.0);
}

TEST(VideoSourceFilter, OwnErrorComesFirstThenTheUpstreams) {
  LVideoSourcePtr upstream = MakePattern(2);
  auto* filter = new OffsetFilter(upstream);
  LVideoSourcePtr handle(filter);
  EXPECT_FALSE(handle.HasError());
  EXPECT_EQ(handle.GetFormat().GetWidth(), 8);
  // Two frames of 40 ms each, copied from the upstream when the filter was built.
  EXPECT_EQ(handle.GetDuration(), 80);
  filter->Fail(kVideoErrorOutOfMemory);
  EXPECT_TRUE(handle.HasError());
  EXPECT_EQ(handle.GetError(), kVideoErrorOutOfMemory);
  // Errors are looked up towards the source, so a filter's own failure leaves its upstream
  // untouched.
  EXPECT_FALSE(upstream.HasError());

  LVideoSourcePtr failing(new LVideoSourceNull(kVideoErrorNotAnswering));
  LVideoSourcePtr over(new OffsetFilter(failing));
  EXPECT_TRUE(over.HasError());
  EXPECT_EQ(over.GetError(), kVideoErrorNotAnswering);
}

TEST(VideoSourceFilter, ReadUpstreamDeliversAndTakesTheDurationAtTheEnd) {
  LProcessInterfaceVoid job;
  LVideoSourcePtr upstream = MakePattern(2);
  auto* filter = new OffsetFilter(upstream);
  LVideoSourcePtr handle(filter);
  // Has to follow construction, which copied the upstream's 80 ms; ReadUpstream replaces the
  // duration only while it is unknown.
  filter->MarkDurationUnknown();
  LVideoFrame frame;
  ASSERT_TRUE(handle.ReadFrame(&job, frame, 0));
  EXPECT_EQ(frame.GetTime(), 1000);
  EXPECT_EQ(video_test::DecodePattern(frame.GetImage()), 0);
  ASSERT_TRUE(handle.ReadFrame(&job, frame, 0));
  EXPECT_EQ(frame.GetTime(), 1040);
  EXPECT_EQ(handle.GetDuration(), kVideoDurationUnknown);
  // Both frames are used up, so the upstream refuses this read and ReadUpstream takes over its
  // duration of 2 x 40 = 80.
  EXPECT_FALSE(handle.ReadFrame(&job, frame, 0));
  EXPECT_EQ(handle.GetDuration(), 80);
  // Seek passes through to the upstream.
  EXPECT_TRUE(handle.Seek(40));
  // Time 40 divided by the 40 ms step is frame 1, so reading resumes there even though the end had
  // been reached.
  ASSERT_TRUE(handle.ReadFrame(&job, frame, 0));
  EXPECT_EQ(video_test::DecodePattern(frame.GetImage()), 1);
}

TEST(VideoSourceFilter, ControlCodesTravelToTheEndOfTheChain) {
  // The innermost handle is a default one, so the request ends at the null source, which answers
  // false and leaves the request as it was.
  LVideoSourcePtr chain(new OffsetFilter(LVideoSourcePtr(new OffsetFilter(LVideoSourcePtr()))));
  LVideoControlPositionRequest request;
  EXPECT_FALSE(chain.Control(kVideoControlPosition, &request));
  EXPECT_EQ(request.nextFrameTime, 0);

  std::shared_ptr<PatternSource::Counters> counters;
  LVideoSourcePtr pattern = MakePattern(5, &counters);
  LVideoSourcePtr over(new OffsetFilter(LVideoSourcePtr(new OffsetFilter(pattern))));
  EXPECT_TRUE(over.Control(kVideoControlPositionSupported, nullptr));
  // Moves the source directly to frame 80 / 40 = 2; the position answered through both filters is
  // then 2 x 40 = 80.
  pattern.Seek(80);
  EXPECT_TRUE(over.Control(kVideoControlPosition, &request));
  EXPECT_EQ(request.nextFrameTime, 80);
  // One count for each of the two Control calls: filters pass a request on once, and Seek is not
  // counted.
  EXPECT_EQ(counters->controls.load(), 2);
}

TEST(VideoFrame, TakeFromMovesPixelsAndClearsTimeAndFlags) {
  LVideoFrame a, b;
  ASSERT_TRUE(a.Allocate(LImageFormat(0, 5, 3), 1234, true));
  a.SetFlags(kVideoFrameFlagProgressive);
  video_test::PaintPattern(a.GetImage(), 7);
  // The store's address tells a move from a copy: TakeFrom must hand over this very store, while
  // CopyFrom further down must produce another.
  const void* store = a.GetImage().GetStore();
  b.TakeFrom(a);
  EXPECT_EQ(b.GetImage().GetStore(), store);
  EXPECT_EQ(b.GetTime(), 1234);
  EXPECT_EQ(b.GetFlags(), kVideoFrameFlagProgressive);
  EXPECT_EQ(video_test::DecodePattern(b.GetImage()), 7);
  EXPECT_EQ(a.GetTime(), 0);
  EXPECT_EQ(a.GetFlags(), 0);
  EXPECT_FALSE(a.IsValid());

  LVideoFrame c;
  ASSERT_TRUE(c.CopyFrom(b));
  EXPECT_NE(c.GetImage().GetStore(), b.GetImage().GetStore());
  EXPECT_EQ(video_test::DecodePattern(c.GetImage()), 7);
  EXPECT_EQ(c.GetTime(), 1234);
  c.Reset();
  EXPECT_FALSE(c.IsValid());
  EXPECT_EQ(c.GetTime(), 0);
}

TEST(VideoFrame, AllocateWithoutPixelsKeepsAFittingStore) {
  LVideoFrame frame;
  ASSERT_TRUE(frame.Allocate(LImageFormat(0, 16, 16), 0, true));
  const void* store = frame.GetImage().GetStore();
  // Same format as before, so the store must stay while the time changes to 77.
  frame.Allocate(LImageFormat(0, 16, 16), 77, false);
  EXPECT_EQ(frame.GetImage().GetStore(), store);
  EXPECT_EQ(frame.GetTime(), 77);
}

TEST(VideoSinkPtr, ErrorCodesAndPlaceholder) {
  LVideoSinkPtr placeholder;
  EXPECT_TRUE(placeholder.HasError());
  EXPECT_EQ(placeholder.GetError(), kVideoErrorCannotDeliver);
  LVideoFrame frame;
  frame.Allocate(LImageFormat(0, 2, 2), 0, true);
  EXPECT_FALSE(placeholder.WriteFrame(frame));
  LVideoSinkPtr nine{uint8_t(kVideoErrorOutOfMemory)};
  EXPECT_EQ(nine.GetError(), kVideoErrorOutOfMemory);
  LVideoSinkPtr fromNull(static_cast<LVideoSinkBase*>(nullptr));
  EXPECT_EQ(fromNull.GetError(), kVideoErrorCannotDeliver);

  auto* recorder = new RecordingSink(LImageFormat(0, 2, 2));
  // From here the handle owns the recorder. The raw pointer may be used until sink.SetError()
  // below drops the last reference.
  LVideoSinkPtr sink(recorder);
  EXPECT_TRUE(sink.IsOK());
  EXPECT_EQ(recorder->GetRefCount(), 1);
  {
    LVideoSinkPtr copy = sink;
    // Assigning the sink already held must leave the count at 2, one for each handle.
    copy = sink;
    EXPECT_EQ(recorder->GetRefCount(), 2);
  }
  EXPECT_EQ(recorder->GetRefCount(), 1);
  frame.SetTime(500);
  EXPECT_TRUE(sink.WriteFrame(frame));
  EXPECT_EQ(sink.GetLastFrameTime(), 500);
  sink.SetError();  // frees the recorder (ASan checks)
  EXPECT_EQ(sink.GetError(), kVideoErrorCannotDeliver);
  EXPECT_FALSE(sink.WriteFrame(frame));
}

namespace {

class EndTimeSink : public RecordingSink {
 public:
  using RecordingSink::RecordingSink;
  // Records the time instead of passing it on, so the test can see that the filter forwarded the
  // call; -1 means it was not told yet.
  void SetEndTime(int64_t timeMs) override { endTime = timeMs; }
  int64_t endTime = -1;
};

}  // namespace

TEST(VideoSinkFilter, ForwardsAndAnswersWithTheDownstreamsState) {
  auto* end = new EndTimeSink(LImageFormat(9, 6, 4));
  LVideoSinkPtr downstream(end);
  auto* filter = new LVideoSinkFilter(downstream);
  LVideoSinkPtr head(filter);
  EXPECT_EQ(head.GetFormat().GetPixelFormat(), 9);
  EXPECT_EQ(head.GetFormat().GetWidth(), 6);
  filter->SetError(kVideoErrorOutOfMemory);  // its own field is not consulted
  EXPECT_FALSE(head.HasError());
  // Set on the last sink after the chain was built, yet visible at the head, because the filter
  // asks its downstream on each call.
  end->SetError(kVideoErrorFrameFailed);
  EXPECT_TRUE(head.HasError());
  EXPECT_EQ(head.GetError(), kVideoErrorFrameFailed);

  LVideoFrame frame;
  frame.Allocate(LImageFormat(9, 6, 4), 321, true);
  EXPECT_TRUE(head.WriteFrame(frame));
  // The recorder stores 321, WriteDownstream copies it into the filter, and the head reads the
  // filter's copy.
  EXPECT_EQ(head.GetLastFrameTime(), 321);
  head.SetEndTime(999);
  EXPECT_EQ(end->endTime, 999);
}

TEST(SyncClock, FrameTimesCountFromTheStartTick) {
  LSyncClockBase clock;
  clock.startTick = 0xFFFFFFF0u;  // a wrap between start and now is harmless
  // Unsigned 32-bit subtraction wraps: 0x10 - 0xFFFFFFF0 is 0x20, that is 16 ticks up to the wrap
  // and 16 after it.
  EXPECT_EQ(clock.GetElapsedAt(0x10u), 0x20);
  clock.Reset();
  const int64_t a = clock.GetElapsed();
  const int64_t b = clock.GetElapsed();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);
}
