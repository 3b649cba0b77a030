// The durability thread: its steps come once a period on a thread of their
// own, never faster (a slow step is followed at once), and Stop ends it
// after the step under way.
#include "media/encode/durable_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TEST(DurabilityThread, StepsComeOnceAPeriodOnTheirOwnThreadAndEndWithStop) {
  std::atomic<int> steps{0};
  std::atomic<bool> ownThread{true};
  const std::thread::id caller = std::this_thread::get_id();
  const Clock::time_point start = Clock::now();
  LDurabilityThread thread(
      [&] {
        if (std::this_thread::get_id() == caller) ownThread = false;
        steps++;
      },
      200);
  const Clock::time_point deadline = start + std::chrono::seconds(20);
  while (steps < 3 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(steps.load(), 3);
  // Three steps take at least three periods.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_TRUE(ownThread);
  thread.Stop();
  thread.Stop();  // again: nothing
  // Stop waited for the step under way: every step that began has ended.
  EXPECT_EQ(thread.GetStepCount(), steps.load());
}

// A step slower than the period (a slow disk) is followed at once by the
// next one, not a period later, and only by one: missed steps are not
// caught up.
TEST(DurabilityThread, AStepSlowerThanThePeriodIsFollowedAtOnceButNotCaughtUp) {
  constexpr int kPeriodMs = 1000;
  std::mutex lock;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> steps;  // began, ended
  LDurabilityThread thread(
      [&] {
        const Clock::time_point began = Clock::now();
        bool first = false;
        {
          std::lock_guard<std::mutex> hold(lock);
          first = steps.empty();
        }
        if (first) std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs * 3 / 2));
        std::lock_guard<std::mutex> hold(lock);
        steps.push_back({began, Clock::now()});
      },
      kPeriodMs);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (steps.size() >= 3) break;
    }
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  thread.Stop();
  std::lock_guard<std::mutex> hold(lock);
  // The second began well within a period of the slow one's end...
  EXPECT_LT(steps[1].first - steps[0].second, std::chrono::milliseconds(kPeriodMs * 4 / 5));
  // ...and the third a whole period after the second began.
  EXPECT_GE(steps[2].first - steps[1].first, std::chrono::milliseconds(kPeriodMs));
}

TEST(DurabilityThread, RecoveryJournalNamesAreHiddenBesideTheFile) {
  const struct {
    const char* path;
    const char* journal;
  } cases[] = {{"/a/b/Untitled 1.mp4", "/a/b/.Untitled 1.mp4.recovering"},
               {"rec.m2ts", ".rec.m2ts.recovering"},
               {"/rec.mov", "/.rec.mov.recovering"}};
  for (const auto& c : cases) EXPECT_EQ(LRecoveryJournalPathFor(c.path), c.journal);
}

TEST(DurabilityThread, SyncingAClosedDescriptorFails) {
  char path[] = "/tmp/movra-durable-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  EXPECT_TRUE(LSyncFileData(fd));
  close(fd);
  unlink(path);
  EXPECT_FALSE(LSyncFileData(fd));
  EXPECT_FALSE(LSyncFileData(-1));
}

}  // namespace
