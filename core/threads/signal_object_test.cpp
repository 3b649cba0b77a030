/*
 * Checks the pipe-backed events alone and in groups. Most tests raise an event, wait, and then
 * look at its state again, because waits must leave the event raised and only Reset may clear it.
 * Waits without limit serve as checks themselves: a lost signal would show as a hang.
 */
#include "core/threads/signal_object.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

TEST(SignalObject, BothEndsAreNonBlockingAndCloseOnExec) {
  LSignalObject signal;
  ASSERT_TRUE(signal.IsValid());
  for (int fd : {signal.Ref().GetReadFd(), signal.Ref().GetWriteFd()}) {
    // O_NONBLOCK is a status flag of the open file and FD_CLOEXEC a flag of the descriptor, so two
    // different fcntl queries are needed.
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
}

TEST(SignalObject, ThreeSignalsOneResetClearsAll) {
  LSignalObject signal;
  EXPECT_FALSE(signal.IsSignaled());
  signal.Signal();
  signal.Signal();
  signal.Signal();
  EXPECT_TRUE(signal.WaitSignal(0));
  EXPECT_TRUE(signal.WaitSignal(LWaitForever));  // waits consume nothing
  // Three bytes are pending; a single Reset has to read them all, not one per call.
  signal.Reset();
  EXPECT_FALSE(signal.IsSignaled());
  signal.Reset();  // never blocks on an empty pipe
  EXPECT_FALSE(signal.IsSignaled());
}

TEST(SignalObject, ZeroTimeoutOnlyTestsAndForeverWaitsForTheSignal) {
  LSignalObject signal;
  EXPECT_FALSE(signal.WaitSignal(0));
  std::thread raiser([&] {
    // The 20 ms make it likely that the main thread is already waiting; the result is the same if
    // it is not.
    usleep(20000);
    signal.Signal();
  });
  EXPECT_TRUE(signal.WaitSignal(LWaitForever));
  raiser.join();
}

TEST(SignalObject, FullPipeDropsTheByteButStaysSignalled) {
  LSignalObject signal;
  // With a blocking write end this loop would hang as soon as the pipe was full, since nobody
  // reads meanwhile.
  for (int i = 0; i < 200000; i++) signal.Signal();  // far beyond the pipe's capacity
  EXPECT_TRUE(signal.IsSignaled());
  signal.Reset();
  EXPECT_FALSE(signal.IsSignaled());
}

TEST(SignalObject, RefWaitsOnTheSameEvent) {
  LSignalObject signal;
  // The handle copies just the descriptors, so the event has to outlive it.
  LSignalObjectRef ref = signal;
  ref.Signal();
  EXPECT_TRUE(signal.IsSignaled());
  ref.Reset();
  EXPECT_FALSE(signal.IsSignaled());
}

TEST(SignalObject, WaitSignalDualWakesOnEither) {
  LSignalObject first, second;
  EXPECT_FALSE(first.WaitSignalDual(second, 0));
  second.Signal();
  EXPECT_TRUE(first.WaitSignalDual(second, 0));
  // The dual wait reports no source, so the members are asked one by one; the first must be
  // untouched.
  EXPECT_FALSE(first.IsSignaled());
}

TEST(SignalObject, FailedPipeTimesOutAndLosesSignals) {
  // Two -1 descriptors are what an event hands out when its pipe could not be created.
  LSignalObjectRef broken(-1, -1);
  broken.Signal();
  EXPECT_FALSE(broken.IsSignaled());
  EXPECT_FALSE(broken.WaitSignal(10));
  broken.Reset();
}

TEST(SignalObjectGroup, HoldsAtMost256Entries) {
  std::vector<std::unique_ptr<LSignalObject>> signals;
  LSignalObjectGroup group;
  for (int i = 0; i < 257; i++) {
    signals.push_back(std::make_unique<LSignalObject>());
    group.Add(*signals.back());
  }
  // The 257th Add is ignored, so the event at index 256 can fire without waking the group.
  EXPECT_EQ(group.GetCount(), 256u);
  EXPECT_FALSE(group.Select(0));
  signals[256]->Signal();  // was not added
  EXPECT_FALSE(group.Select(0));
  signals[200]->Signal();
  EXPECT_TRUE(group.IsSignaled());
  // IsSignaled took nothing from the pipe, so this unlimited wait returns at once.
  EXPECT_TRUE(group.Select(LWaitForever));
  int fired = -1;
  for (int i = 0; i < 256; i++)
    if (signals[i]->IsSignaled()) fired = i;
  EXPECT_EQ(fired, 200);
}

TEST(SignalObjectGroup, EmptyGroupReturnsFalseWithoutWaiting) {
  LSignalObjectGroup group;
  EXPECT_FALSE(group.Select(LWaitForever));  // would hang if it waited
  EXPECT_FALSE(group.IsSignaled());
}

TEST(SignalObjectGroup, WakesWhenAMemberIsRaisedFromAnotherThread) {
  std::vector<std::unique_ptr<LSignalObject>> signals(100);
  LSignalObjectGroup group;
  for (auto& signal : signals) {
    signal = std::make_unique<LSignalObject>();
    // The group stores descriptors only, so the events must stay alive as long as it is polled.
    group.Add(*signal);
  }
  // The raise may come before or during the wait; both wake it, because the byte stays in the
  // pipe.
  std::thread raiser([&] { signals[73]->Signal(); });
  EXPECT_TRUE(group.Select(LWaitForever));
  raiser.join();
  EXPECT_TRUE(signals[73]->IsSignaled());
  EXPECT_FALSE(signals[72]->IsSignaled());
}
