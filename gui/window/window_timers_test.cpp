/*
 * Drives the timers through a real event loop with a subclass that records each firing and its
 * time. LTestRunUntil with a condition that stays false serves as a plain wait, which gives
 * unwanted firings time to show up.
 */
#include "gui/window/window_timers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/threads/signal_object.h"
#include "gui/window/window_test_app.h"

namespace {

class Timers : public LWindowTimers {
 public:
  std::vector<int32_t> fired;
  std::vector<int64_t> firedAt;
  // Runs after the firing is recorded, so the handler sees its own firing in fired.
  std::function<void(int32_t)> onTimer;
  void OnTimer(int32_t id) override {
    fired.push_back(id);
    firedAt.push_back(LMonotonicMs());
    if (onTimer) onTimer(id);
  }
};

}  // namespace

TEST(WindowTimersTest, SettingAPendingTimerAgainMovesItsOneFiring) {
  LTestApp();
  Timers timers;
  timers.SetTimer(5, 1000);
  LTestRunUntil([]() { return false; }, 300);
  const int64_t secondCall = LMonotonicMs();
  timers.SetTimer(5, 1000);
  EXPECT_EQ(timers.GetTimerCount(), 1);
  ASSERT_TRUE(LTestRunUntil([&]() { return !timers.fired.empty(); }, 5000));
  // Quiet for a while longer: it fired once, counted from the second call.
  LTestRunUntil([]() { return false; }, 400);
  ASSERT_EQ(timers.fired.size(), 1u);
  EXPECT_EQ(timers.fired[0], 5);
  // Counted from the first call, the firing would come about 700 ms after the second; 900 tells
  // the two apart and allows some timer slack.
  EXPECT_GE(timers.firedAt[0] - secondCall, 900);
}

TEST(WindowTimersTest, ZeroDelayNegativeIdsAndKillingAll) {
  LTestApp();
  Timers timers;
  timers.SetTimer(-1, 10);
  timers.KillTimer(-1);
  EXPECT_EQ(timers.GetTimerCount(), 0);
  timers.SetTimer(1, 0);
  EXPECT_TRUE(timers.fired.empty());  // never inside the call
  ASSERT_TRUE(LTestRunUntil([&]() { return timers.fired.size() == 1; }));
  EXPECT_EQ(timers.fired[0], 1);

  timers.SetTimer(2, 30);
  timers.SetTimer(3, 30);
  timers.KillAllTimers();
  timers.SetTimer(4, 60);
  ASSERT_TRUE(LTestRunUntil([&]() { return timers.fired.size() == 2; }));
  // Timers 2 and 3 were due before timer 4, so had they survived they would show in fired by now.
  LTestRunUntil([]() { return false; }, 100);
  EXPECT_EQ(timers.fired, (std::vector<int32_t>{1, 4}));
}

TEST(WindowTimersTest, HandlerKillsAndSetsItsOwnTimer) {
  LTestApp();
  Timers timers;
  // Firings one and two arm the id again; the third only kills it, which is why the table ends up
  // empty.
  timers.onTimer = [&](int32_t id) {
    timers.KillTimer(id);
    if (timers.fired.size() < 3) timers.SetTimer(id, 5);
  };
  timers.SetTimer(7, 5);
  ASSERT_TRUE(LTestRunUntil([&]() { return timers.fired.size() == 3; }));
  LTestRunUntil([]() { return false; }, 60);
  EXPECT_EQ(timers.fired, (std::vector<int32_t>{7, 7, 7}));
  EXPECT_EQ(timers.GetTimerCount(), 0);
}

TEST(WindowTimersTest, OtherThreadsArmTimersOnTheMainThread) {
  LTestApp();
  Timers timers;
  std::thread worker([&]() { timers.SetTimer(9, 10); });
  worker.join();
  // The worker only posted its request, so the timer is armed once this loop runs the queue.
  ASSERT_TRUE(LTestRunUntil([&]() { return timers.fired.size() == 1; }));
  EXPECT_EQ(timers.fired[0], 9);
}
