// The main-thread sink proxy: a writer on another thread waits for the
// sink's construction once, at most its limit; frames written before the
// sink exists are refused and reach nothing; afterwards every frame reaches
// it; the sink is made and released on the main thread.
#include "media/video/main_thread_sink_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/threads/main_queue_poll.h"
#include "core/threads/thread.h"

namespace {

class CountingSink : public LVideoSinkBase {
 public:
  explicit CountingSink(std::atomic<int>* released) : m_released(released) { madeOnMain = LIsMainThread(); }
  ~CountingSink() override { m_released->store(LIsMainThread() ? 1 : 2); }
  bool WriteFrame(const LVideoFrame&) override {
    ++frames;
    return true;
  }
  std::atomic<int> frames{0};
  bool madeOnMain = false;

 private:
  std::atomic<int>* m_released;
};

LVideoFrame SmallFrame() {
  LVideoFrame frame;
  EXPECT_TRUE(frame.Allocate(LImageFormat(0, 4, 4), 0, true));
  return frame;
}

TEST(MainThreadSinkProxy, RefusesFramesUntilTheSinkIsMadeThenForwards) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  std::atomic<int> released{0};
  CountingSink* made = nullptr;
  LVideoFormat format;
  format.Set(0, 4, 4);
  auto* proxy = new LMainThreadVideoSinkProxy(
      format,
      [&] {
        made = new CountingSink(&released);
        return LVideoSinkPtr(made);
      },
      200);
  LVideoSinkPtr handle(proxy);
  // The main thread does not run its queue: the writer waits 200 ms once,
  // then each frame is refused at once.
  std::atomic<int> refused{0};
  std::thread writer([&] {
    for (int i = 0; i < 3; ++i)
      if (!handle.WriteFrame(SmallFrame())) ++refused;
  });
  writer.join();
  EXPECT_EQ(refused, 3);
  EXPECT_FALSE(proxy->IsConstructed());
  EXPECT_EQ(made, nullptr);

  ASSERT_TRUE(queue.RunUntil([&] { return proxy->IsConstructed(); }, 30000));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->madeOnMain);
  std::thread later([&] {
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(handle.WriteFrame(SmallFrame()));
  });
  later.join();
  EXPECT_EQ(made->frames, 4);

  // Released by a capture thread: the sink itself goes on the main thread.
  std::thread release([&] { handle = LVideoSinkPtr(); });
  release.join();
  ASSERT_TRUE(queue.RunUntil([&] { return released.load() != 0; }, 30000));
  EXPECT_EQ(released, 1);
  LSetCurrentMainQueue(nullptr);
}

TEST(MainThreadSinkProxy, GoneBeforeTheMainThreadCameNeverMakesTheSink) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  std::atomic<int> calls{0};
  LVideoFormat format;
  format.Set(0, 4, 4);
  {
    LVideoSinkPtr handle(new LMainThreadVideoSinkProxy(
        format,
        [&] {
          ++calls;
          return LVideoSinkPtr();
        },
        0));
    EXPECT_FALSE(handle.WriteFrame(SmallFrame()));
  }
  queue.RunPending();
  EXPECT_EQ(calls, 0);
  LSetCurrentMainQueue(nullptr);
}

TEST(MainThreadSinkProxy, WithoutAMainQueueEveryFrameIsRefused) {
  LSetCurrentMainQueue(nullptr);
  LVideoFormat format;
  format.Set(0, 4, 4);
  LVideoSinkPtr handle(new LMainThreadVideoSinkProxy(
      format, [] { return LVideoSinkPtr(); }, 5000));
  EXPECT_TRUE(handle.HasError());
  EXPECT_FALSE(handle.WriteFrame(SmallFrame()));
}

}  // namespace
