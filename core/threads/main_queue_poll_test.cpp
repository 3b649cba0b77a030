/*
 * Drives the poll queue from the test thread, which constructs each queue and so becomes its queue
 * thread. RunOnce(0) isolates a single turn where order between turns matters, while RunUntil with
 * a 10 s limit covers what depends on time. Pipes supply the descriptors for the watch tests.
 */
#include "core/threads/main_queue_poll.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(PollMainQueue, PostedTasksRunLaterInOrder) {
  LPollMainQueue queue;
  std::vector<int> order;
  for (int i = 0; i < 5; i++) EXPECT_TRUE(queue.Post([&order, i] { order.push_back(i); }));
  EXPECT_TRUE(order.empty());  // never inside Post
  queue.RunPending();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(PollMainQueue, TaskPostedByATaskRunsOnALaterTurn) {
  LPollMainQueue queue;
  std::vector<int> order;
  queue.Post([&] {
    order.push_back(1);
    queue.Post([&] { order.push_back(3); });
  });
  queue.Post([&] { order.push_back(2); });
  // A single turn must run 1 and 2 but leave 3 queued; RunPending would hide that boundary.
  EXPECT_TRUE(queue.RunOnce(0));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  queue.RunOnce(0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(PollMainQueue, PostsFromOtherThreadsWakeTheLoopAndQuitEndsRun) {
  LPollMainQueue queue;
  std::atomic<int> count{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; t++)
    posters.emplace_back([&] {
      for (int i = 0; i < 100; i++) queue.Post([&] { count++; });
    });
  // Joining first puts the quitting task behind all 4 x 100 counting tasks. Posted earlier, it
  // could end Run with some of them still queued.
  for (auto& poster : posters) poster.join();
  queue.Post([&] { queue.Quit(); });
  queue.Run();
  EXPECT_EQ(count, 400);
  EXPECT_TRUE(queue.IsQueueThread());
  std::atomic<bool> otherIsQueueThread{true};
  std::thread other([&] { otherIsQueueThread = queue.IsQueueThread(); });
  other.join();
  EXPECT_FALSE(otherIsQueueThread);
}

TEST(PollMainQueue, QuitFromAnotherThread) {
  LPollMainQueue queue;
  std::vector<int> ran;
  queue.Post([&] { ran.push_back(1); });
  std::thread quitter([&] { queue.Quit(); });
  queue.Run();  // returns whether the Quit came before or during the run
  quitter.join();
  // The quit is used up: the queue runs again, the task exactly once.
  queue.RunOnce(0);
  // If Quit came first, Run returned without touching the task and RunOnce ran it; otherwise Run
  // had already done so. The result of that RunOnce is left unchecked because it depends on the
  // timing.
  EXPECT_EQ(ran, (std::vector<int>{1}));
  queue.Post([&] { ran.push_back(2); });
  EXPECT_TRUE(queue.RunOnce(0));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(PollMainQueue, QuitBeforeRunReturnsAtOnceAndTheQueueRunsAgainLater) {
  LPollMainQueue queue;
  queue.Quit();
  queue.Run();
  int ran = 0;
  queue.Post([&] { ran++; });
  queue.Post([&] { queue.Quit(); });
  // The first Run must have used up the early Quit; a flag still set would end this one with ran
  // at 0.
  queue.Run();
  EXPECT_EQ(ran, 1);
}

TEST(PollMainQueue, TimersFireOnceOrRepeatUntilRemoved) {
  LPollMainQueue queue;
  int once = 0, repeated = 0;
  queue.AddTimer(10, false, [&] { once++; });
  // Declared ahead of the call so that the task can capture it by reference. The timer cannot fire
  // before a turn runs, and by then the id is assigned.
  int id = 0;
  id = queue.AddTimer(5, true, [&] {
    if (++repeated == 3) queue.RemoveTimer(id);
  });
  EXPECT_GT(id, 0);
  EXPECT_TRUE(queue.RunUntil([&] { return once == 1 && repeated == 3; }, 10000));
  // One more turn of up to 30 ms, several times the 5 ms period, gives a timer that wrongly
  // survived the chance to fire.
  queue.RunOnce(30);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(repeated, 3);
}

TEST(PollMainQueue, WatchesReportReadableDescriptors) {
  LPollMainQueue queue;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<unsigned> seen;
  int id = queue.WatchDescriptor(fds[0], LMainQueueReadable, [&](unsigned events) {
    char byte;
    if (read(fds[0], &byte, 1) == 1) seen.push_back(events);
    else queue.UnwatchDescriptor(id);  // end of file: the handler removes itself
  });
  ASSERT_GT(id, 0);
  // The pipe is still empty, so the turn finds nothing ready and reports that nothing ran.
  EXPECT_FALSE(queue.RunOnce(0));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(queue.RunUntil([&] { return seen.size() == 1; }, 10000));
  EXPECT_EQ(seen[0] & LMainQueueReadable, unsigned(LMainQueueReadable));
  // Closing the only write end makes the read end ready again. read() then returns 0, and the
  // handler takes the branch that removes its watch.
  close(fds[1]);
  queue.RunOnce(1000);
  EXPECT_FALSE(queue.RunOnce(0));  // removed
  close(fds[0]);
}

// A task or timer of the same turn may remove a watch whose descriptor the
// poll found ready: that watch is not called, and no other watch is called
// in its place.
TEST(PollMainQueue, AWatchRemovedEarlierInTheTurnIsNotCalledNorTakenForAnother) {
  LPollMainQueue queue;
  int ready[2], idle[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(idle), 0);
  ASSERT_EQ(write(ready[1], "x", 1), 1);
  std::vector<std::string> calls;
  int readyId = queue.WatchDescriptor(ready[0], LMainQueueReadable, [&](unsigned) { calls.push_back("ready"); });
  queue.WatchDescriptor(idle[0], LMainQueueReadable, [&](unsigned) { calls.push_back("idle"); });
  // Posted tasks run after the poll but before the handlers, so the watch disappears when its
  // descriptor has already been found ready. The idle watch then moves to index 0, where a lookup
  // by position would call it by mistake.
  queue.Post([&] { queue.UnwatchDescriptor(readyId); });
  queue.RunOnce(0);
  // The streamed calls[0] is evaluated only when the check fails, so the empty vector is not
  // indexed.
  EXPECT_TRUE(calls.empty()) << calls[0];
  for (int fd : {ready[0], ready[1], idle[0], idle[1]}) close(fd);
}

TEST(PollMainQueue, CurrentQueueIsInstalledAndRemoved) {
  // Relies on no other queue being current in the test process at this point.
  EXPECT_EQ(LGetCurrentMainQueue(), nullptr);
  EXPECT_FALSE(LPostToMainQueue([] {}));
  {
    LPollMainQueue queue;
    queue.MakeCurrent();
    EXPECT_EQ(LGetCurrentMainQueue(), &queue);
    bool ran = false;
    EXPECT_TRUE(LPostToMainQueue([&] { ran = true; }));
    queue.RunPending();
    EXPECT_TRUE(ran);
  }
  // Leaving the block destroyed the queue, whose destructor cleared the pointer.
  EXPECT_EQ(LGetCurrentMainQueue(), nullptr);
}
