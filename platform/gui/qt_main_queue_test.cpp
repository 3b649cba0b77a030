/*
 * Drives the queue with a real Qt event loop: posts from several threads, timers, a pipe and a
 * queue that is destroyed with work pending. Tests pump events themselves through a helper that
 * stops when a condition holds or its time is up. Callbacks write into local variables of the
 * test, which are checked after pumping.
 */
#include "platform/gui/qt_main_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Qt keeps references to argc and argv, so they are static like the application object, which the
// tests share.
QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "movra-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return app;
}

bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // The condition is asked once more, so one met in the last round counts. With a condition that
  // stays false the helper is a plain wait.
  return done();
}

}  // namespace

TEST(QtMainQueueTest, PostsFromThreadsRunInPerThreadOrderAndNeverInline) {
  App();
  LQtMainQueue queue;
  queue.MakeCurrent();
  EXPECT_TRUE(queue.IsQueueThread());
  std::vector<std::pair<int, int>> ran;
  bool inline_ran = false;
  // Posted from the queue thread itself, where running the task at once would be possible; it must
  // still wait for the event loop.
  ASSERT_TRUE(LPostToMainQueue([&]() { inline_ran = true; }));
  EXPECT_FALSE(inline_ran);
  std::vector<std::thread> threads;
  std::atomic<bool> offThread{false};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t]() {
      offThread = offThread || !queue.IsQueueThread();
      for (int i = 0; i < 250; ++i) queue.Post([&ran, t, i]() { ran.emplace_back(t, i); });
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(offThread);
  // 4 threads with 250 posts each make 1000 entries; the first post adds none.
  ASSERT_TRUE(RunUntil([&]() { return ran.size() == 1000; }));
  // next[t] is the number expected next from thread t. Threads may interleave: (0,0), (2,0), (0,1)
  // passes, while (0,1) ahead of (0,0) fails.
  std::vector<int> next(4, 0);
  for (const auto& [t, i] : ran) {
    EXPECT_EQ(i, next[static_cast<size_t>(t)]);
    next[static_cast<size_t>(t)] = i + 1;
  }
}

TEST(QtMainQueueTest, TimersAndTheirRemoval) {
  App();
  LQtMainQueue queue;
  std::vector<int> fired;
  // Declared ahead of the call because the task captures it by reference and reads the id when it
  // fires, after the assignment.
  int repeating = 0;
  repeating = queue.AddTimer(5, true, [&]() {
    fired.push_back(1);
    if (std::count(fired.begin(), fired.end(), 1) == 3) queue.RemoveTimer(repeating);  // from inside its own task
  });
  ASSERT_GT(repeating, 0);
  const int removed = queue.AddTimer(5, false, [&]() { fired.push_back(99); });
  queue.RemoveTimer(removed);
  queue.AddTimer(0, false, [&]() { fired.push_back(2); });
  // Four entries are three runs of the repeating timer and one of the zero timer. The further 60
  // ms leave time for a removed 5 ms timer to show itself.
  ASSERT_TRUE(RunUntil([&]() { return fired.size() >= 4; })) << fired.size();
  RunUntil([]() { return false; }, 60);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 1), 3);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 2), 1);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 99), 0);
}

TEST(QtMainQueueTest, DescriptorWatchReportsDataAndHangUp) {
  App();
  LQtMainQueue queue;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<unsigned> events;
  std::string data;
  int watch = 0;
  watch = queue.WatchDescriptor(fds[0], LMainQueueReadable, [&](unsigned ready) {
    events.push_back(ready);
    char buffer[16];
    const ssize_t got = read(fds[0], buffer, sizeof(buffer));
    if (got > 0) data.append(buffer, static_cast<size_t>(got));
    if (got <= 0) queue.UnwatchDescriptor(watch);  // from inside its handler
  });
  ASSERT_GT(watch, 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  ASSERT_TRUE(RunUntil([&]() { return data == "abc"; }));
  // With the write end closed, read returns 0 and the handler removes its own watch; the last
  // event recorded then carries the hang-up bit.
  close(fds[1]);
  ASSERT_TRUE(RunUntil([&]() { return !events.empty() && (events.back() & LMainQueueHangUp); }));
  EXPECT_TRUE(events.front() & LMainQueueReadable);
  close(fds[0]);
}

TEST(QtMainQueueTest, APostAfterTheQueueWentIsRefused) {
  App();
  auto queue = std::make_unique<LQtMainQueue>();
  queue->MakeCurrent();
  bool ran = false;
  ASSERT_TRUE(queue->Post([&]() { ran = true; }));
  queue.reset();  // drops what is queued and leaves the current slot
  EXPECT_EQ(LGetCurrentMainQueue(), nullptr);
  EXPECT_FALSE(LPostToMainQueue([]() {}));
  // Gives an invocation that outlived the queue its chance to run, so that ran staying false means
  // something.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}
