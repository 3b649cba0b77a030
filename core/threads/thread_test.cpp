#include "core/threads/thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A body that uses a member of the derived class until it is stopped: the
// derived destructor stops and joins before the member dies.
class CountingThread : public LThread {
public:
  ~CountingThread() override { StopAndWait(); }
  std::vector<int> values;  // used by the body
  std::atomic<int> runs{0};
  LSignalObject gate;
  bool waitForGate = false;

protected:
  void ThreadProc() override {
    runs++;
    if (waitForGate) {
      ProcessWaitSignalForever(gate);
      return;
    }
    while (!ProcessWait(1)) values.push_back(static_cast<int>(values.size()));
  }
};

class QuickThread : public LThread {
public:
  ~QuickThread() override { StopAndWait(); }
  std::atomic<int> runs{0};

protected:
  void ThreadProc() override { runs++; }
};

}  // namespace

TEST(Thread, DerivedMembersOutliveTheBody) {
  // Under the address sanitizer a body running past its members' end shows
  // as use-after-free; StopAndWait in the derived destructor prevents it.
  for (int i = 0; i < 20; i++) {
    auto thread = std::make_unique<CountingThread>();
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(thread->IsRunning());
    thread.reset();
  }
}

TEST(Thread, QuickBodyLeavesTheObjectIdleAndRestartable) {
  QuickThread thread;
  ASSERT_TRUE(thread.Start());
  thread.Join();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.GetThreadId(), -1);
  ASSERT_TRUE(thread.Start());
  thread.Join();
  EXPECT_EQ(thread.runs, 2);
}

TEST(Thread, StartOnARunningThreadChangesNothing) {
  CountingThread thread;
  thread.waitForGate = true;
  ASSERT_TRUE(thread.Start(LThreadPriorityNormal));
  const pid_t tid = thread.GetThreadId();
  EXPECT_GT(tid, 0);
  EXPECT_TRUE(thread.Start(LThreadPriorityHigh));
  EXPECT_EQ(thread.GetPriority(), LThreadPriorityNormal);
  EXPECT_EQ(thread.GetThreadId(), tid);
  thread.gate.Signal();
  thread.Join();
  EXPECT_EQ(thread.runs, 1);
}

TEST(Thread, StopBeforeStartHasNoLastingEffect) {
  CountingThread thread;
  thread.waitForGate = true;
  thread.StopThreadSoon();
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.IsToStop());
  EXPECT_TRUE(thread.IsRunning());
  thread.StopAndWait();  // the forever wait ends with stop
  EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, WaitResults) {
  CountingThread job;  // never started: used as a job context only
  LSignalObject signal;
  struct Case {
    bool stop, signal;
    unsigned ms;
    int expected;
  } cases[] = {
      {false, false, 0, 2},  {false, false, 30, 2}, {false, true, 0, 0},
      {true, false, 0, 1},   {true, true, 0, 1},    {true, true, LWaitForever, 1},
  };
  for (const Case& c : cases) {
    LSignalObject stop_dummy;
    signal.Reset();
    job.GetStopSignal().Reset();
    if (c.stop) job.StopThreadSoon();
    if (c.signal) signal.Signal();
    EXPECT_EQ(job.ProcessWaitSignal(signal, c.ms), c.expected) << c.stop << c.signal << c.ms;
    EXPECT_EQ(job.ProcessWait(0), c.stop);
    EXPECT_EQ(job.IsToStop(), c.stop);
  }
}

TEST(Thread, GroupWaitLeavesTheGroupAloneAndReportsStop) {
  CountingThread job;
  std::vector<std::unique_ptr<LSignalObject>> signals;
  LSignalObjectGroup group;
  for (int i = 0; i < 256; i++) {
    signals.push_back(std::make_unique<LSignalObject>());
    group.Add(*signals.back());
  }
  EXPECT_EQ(job.ProcessWaitSignalObjectGroup(group, 0), 2);
  for (int i = 0; i < 300; i++) EXPECT_EQ(job.ProcessWaitSignalObjectGroup(group, 0), 2);
  EXPECT_EQ(group.GetCount(), 256u);
  signals[255]->Signal();
  EXPECT_EQ(job.ProcessWaitSignalObjectGroup(group, LWaitForever), 0);
  job.StopThreadSoon();  // a full group still sees stop, and stop wins
  EXPECT_EQ(job.ProcessWaitSignalObjectGroup(group, LWaitForever), 1);
  EXPECT_EQ(job.ProcessWaitSignalObjectGroupForever(group), 1);
}

TEST(Thread, StopEndsTheBodysWaitsFromAnotherThread) {
  CountingThread thread;
  thread.waitForGate = true;
  ASSERT_TRUE(thread.Start());
  thread.StopThreadSoon();
  EXPECT_TRUE(thread.GetFinishedSignal().WaitSignal(LWaitForever));
  thread.Join();
  EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, NeverStartedThreadDestroysWithoutWaiting) {
  // Destroyed on a helper thread, so that a destructor that waits shows as
  // a failure here instead of a hung test.
  auto thread = std::make_unique<QuickThread>();
  LSignalObject destroyed;
  std::thread destroyer([&] {
    thread.reset();
    destroyed.Signal();
  });
  const bool done = destroyed.WaitSignal(30000);
  EXPECT_TRUE(done) << "the destructor of a thread that never started waits";
  if (done) destroyer.join();
  else destroyer.detach();
}

TEST(Thread, PriorityIsBestEffortAndNeverFailsTheStart) {
  for (int priority : {LThreadPriorityLow, LThreadPriorityNormal, LThreadPriorityHigh, LThreadPriorityTimeCritical}) {
    CountingThread thread;
    thread.waitForGate = true;
    ASSERT_TRUE(thread.Start(priority)) << priority;
    EXPECT_EQ(thread.GetPriority(), priority);
    const int policy = sched_getscheduler(thread.GetThreadId());
    if (thread.GetPriorityApplied() == LThreadPriorityRealtime) {
      EXPECT_EQ(policy & ~SCHED_RESET_ON_FORK, SCHED_RR);
    } else {
      EXPECT_EQ(policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
    }
    thread.gate.Signal();
    thread.Join();
  }
}

namespace {
class PriorityProbe : public LThread {
public:
  ~PriorityProbe() override { StopAndWait(); }
  LSignalObject gate;
  std::atomic<int> seen{-1};

protected:
  void ThreadProc() override {
    ProcessWaitSignalForever(gate);
    seen = LGetThreadPriority(pthread_self());
  }
};
}  // namespace

TEST(Thread, GetThreadPriorityReportsWhatWasSet) {
  EXPECT_EQ(LGetThreadPriority(pthread_self()), LThreadPriorityNormal);
  PriorityProbe probe;
  ASSERT_TRUE(probe.Start(LThreadPriorityLow));
  probe.gate.Signal();
  probe.Join();
  EXPECT_EQ(probe.seen, LThreadPriorityLow);
}

TEST(Thread, MainThreadQuery) {
  EXPECT_TRUE(LIsMainThread());
  std::atomic<bool> onOther{true};
  std::thread other([&] { onOther = LIsMainThread(); });
  other.join();
  EXPECT_FALSE(onOther);
}

#ifndef NDEBUG
namespace {
// Forgets StopAndWait in its destructor.
class CarelessThread : public LThread {
protected:
  void ThreadProc() override { ProcessWaitUntilStopped(); }
};
}  // namespace

TEST(ThreadDeathTest, BaseDestructorCatchesARunningBody) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        CarelessThread* thread = new CarelessThread;
        thread->Start();
        delete thread;
      },
      "StopAndWait");
}
#endif

// ---------------------------------------------------------------------------

namespace {

std::atomic<int> gDetachedAlive{0};

class DetachedWorker : public LDetachedThread {
public:
  explicit DetachedWorker(bool waitForStop) : m_waitForStop(waitForStop) { gDetachedAlive++; }
  ~DetachedWorker() override {
    StopAndWait();
    gDetachedAlive--;
  }
  std::string scratch = "member used by the body";

protected:
  void ThreadProc() override {
    if (m_waitForStop) ProcessWaitUntilStopped();
    scratch += "!";
  }

private:
  bool m_waitForStop;
};

}  // namespace

TEST(DetachedThread, DeletesItselfAfterItsBody) {
  LDetachedThreadsOwner owner;
  for (int i = 0; i < 10; i++) {
    auto* worker = new DetachedWorker(false);
    worker->StartDetached(owner);
  }
  for (int i = 0; i < 20000 && owner.GetCount() > 0; i++) usleep(1000);  // bound only; ends when done
  EXPECT_EQ(owner.GetCount(), 0u);
  owner.StopThreadsNow();
  EXPECT_EQ(gDetachedAlive, 0);
}

// Destruct looks the thread up before it touches it: a caller may hand it a
// thread that has already ended and deleted itself (StartDetached answers
// false when stop came first, yet the body runs and deletes its object).
TEST(DetachedThread, DestructOfAThreadThatDeletedItselfDoesNothing) {
  LDetachedThreadsOwner owner;
  auto* worker = new DetachedWorker(false);
  ASSERT_TRUE(worker->StartDetached(owner));
  for (int i = 0; i < 20000 && owner.GetCount() > 0; i++) usleep(1000);  // bound only
  owner.StopThreadsNow();  // waits until the entry has deleted the object
  ASSERT_EQ(gDetachedAlive, 0);
  owner.Destruct(worker);  // gone: must not be read (AddressSanitizer sees any read)
  EXPECT_EQ(owner.GetCount(), 0u);
}

TEST(DetachedThread, StopThreadsNowStopsWaitsAndDeletes) {
  LDetachedThreadsOwner owner;
  for (int i = 0; i < 8; i++) {
    auto* worker = new DetachedWorker(true);
    EXPECT_TRUE(worker->StartDetached(owner, LThreadPriorityLow));
  }
  EXPECT_EQ(owner.GetCount(), 8u);
  EXPECT_EQ(gDetachedAlive, 8);
  owner.StopThreadsNow();
  EXPECT_EQ(owner.GetCount(), 0u);
  EXPECT_EQ(gDetachedAlive, 0);
  owner.StopThreadsNow();  // empty owner returns at once
}

TEST(DetachedThread, OwnerDestructorEndsEverything) {
  {
    LDetachedThreadsOwner owner;
    for (int i = 0; i < 4; i++) (new DetachedWorker(true))->StartDetached(owner);
    owner.StopThreadsSoon();
  }
  EXPECT_EQ(gDetachedAlive, 0);
}
