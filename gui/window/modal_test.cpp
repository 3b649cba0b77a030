/*
 * Exercises modal waits, the session count and modal depth they share, and the run-loop waits,
 * against real windows. A wait is begun on a window, run with a time limit and ended; a signal
 * wait answers 0 for signalled, 1 for stopped and 2 for time over. The depth outlives a single
 * wait, so the tests of sessions compare it with the value they found at their start.
 */
#include "gui/window/modal.h"

#include <gtest/gtest.h>

#include <thread>

#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

// Declared before the waits in each test, so it is destroyed after them and its window outlasts
// them.
struct ShownWindow {
  LWindow window;
  ShownWindow() {
    EXPECT_TRUE(window.CreateDialogWindow(200, 100));
    window.ShowModeless(nullptr, 2, true);
  }
  ~ShownWindow() { window.Destroy(); }
};

}  // namespace

TEST(ModalTest, WaitsRunTheSessionAndEndOnTheirCondition) {
  LTestApp();
  ShownWindow shown;
  LModalWait wait(&shown.window);
  wait.Begin();
  ASSERT_TRUE(wait.HoldsSession());
  EXPECT_FALSE(wait.ProcessWait(0));  // one pass, time over, not stopped
  LSignalObject signal;
  signal.Signal();
  EXPECT_EQ(wait.ProcessWaitSignal(signal, 1000), 0);
  signal.Reset();
  // Once reset, the signal no longer counts and the short limit runs out.
  EXPECT_EQ(wait.ProcessWaitSignal(signal, 30), 2);
  // A worker's signal wakes the wait.
  std::thread worker([&]() { signal.Signal(); });
  EXPECT_EQ(wait.ProcessWaitSignal(signal, 10000), 0);
  worker.join();
  wait.End();
  EXPECT_TRUE(wait.IsToStop());
  EXPECT_TRUE(wait.ProcessWait(10000));
  // An ended wait counts as stopped and answers 1 without using up the long limit.
  EXPECT_EQ(wait.ProcessWaitSignal(signal, 10000), 1);
}

TEST(ModalTest, SharedSessionsAreCountedAndEndIsIdempotent) {
  LTestApp();
  ShownWindow shown;
  const int depth = LMainMenuGetModalDepth();
  LModalWait first(&shown.window);
  LModalWait second(&shown.window);
  first.Begin();
  second.Begin();
  EXPECT_EQ(LModalSessionUserCount(&shown.window), 2);
  EXPECT_EQ(LMainMenuGetModalDepth(), depth + 2);
  EXPECT_EQ(shown.window.GetNativeWindow()->windowModality(), Qt::ApplicationModal);
  first.End();
  // The repeated End must not take the second wait's share: the count goes from 2 to 1, not to 0.
  first.End();
  // The second wait still runs its session.
  EXPECT_EQ(LModalSessionUserCount(&shown.window), 1);
  EXPECT_TRUE(second.HoldsSession());
  EXPECT_EQ(LMainMenuGetModalDepth(), depth + 1);
  second.End();
  EXPECT_EQ(LModalSessionUserCount(&shown.window), 0);
  EXPECT_EQ(LMainMenuGetModalDepth(), depth);
  EXPECT_EQ(shown.window.GetNativeWindow()->windowModality(), Qt::NonModal);
}

TEST(ModalTest, WaitWithoutAWindowStopsAndLeavesTheDepthAlone) {
  LTestApp();
  const int depth = LMainMenuGetModalDepth();
  LWindow never;  // no native window
  LModalWait wait(&never);
  wait.Begin();
  EXPECT_TRUE(wait.IsToStop());
  EXPECT_TRUE(wait.ProcessWait(10000));
  wait.End();
  // Begin found no native window and raised nothing, so End has nothing to lower.
  EXPECT_EQ(LMainMenuGetModalDepth(), depth);
  LModalWait none(nullptr);
  none.Begin();
  EXPECT_TRUE(none.IsToStop());
  none.End();
  EXPECT_EQ(LMainMenuGetModalDepth(), depth);
}

TEST(ModalTest, RunLoopWaits) {
  LTestApp();
  EXPECT_EQ(LRunLoopWaitUntilTimeout([]() { return false; }, 30), 2);
  int calls = 0;
  EXPECT_EQ(LRunLoopWaitUntilTimeout([&]() { return ++calls > 0; }, 30), 1);
  EXPECT_EQ(calls, 1);
  bool posted = false;
  LPostToMainQueue([&]() { posted = true; });
  EXPECT_EQ(LRunLoopWaitUntilForever([&]() { return posted; }), 1);
}

TEST(ModalTest, ModalDepthHookSeesTheFirstAndLastLevel) {
  LTestApp();
  // Static, so that the hook can reach it without a capture.
  static std::vector<bool> calls;
  calls.clear();
  LMainMenuSetEnableHook([](bool enable) { calls.push_back(enable); });
  LMainMenuRaiseModalDepth();
  LMainMenuRaiseModalDepth();
  LMainMenuLowerModalDepth();
  LMainMenuLowerModalDepth();
  LMainMenuLowerModalDepth();  // never below 0
  LMainMenuSetEnableHook(nullptr);
  // The depth runs 1, 2, 1, 0, 0; the hook hears only the steps from 0 to 1 and from 1 to 0.
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(LMainMenuGetModalDepth(), 0);
}
