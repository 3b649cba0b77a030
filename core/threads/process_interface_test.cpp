/*
 * Exercises the job contexts by stacking them on an outer context and checking what comes through.
 * Reports are compared as an ordered text log, so both their content and their sequence count.
 * Waits are mostly made without a time limit on events that stay unraised, so a stop that failed
 * to get through would hang the test. The notifying context also needs a current main queue,
 * because its posts reach the receiving object only when the test runs that queue.
 */
#include "core/threads/process_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/threads/main_queue_poll.h"
#include "core/threads/process_interface_notifying.h"
#include "core/threads/thread.h"

namespace {

// Records what reaches it; stop is set by the test.
class RecordingContext : public LProcessInterfaceVoid {
public:
  bool IsToStop() override { return stop; }
  // The flag is tested before the base class waits, so a stop that is already set ends even an
  // unlimited wait at once.
  bool ProcessWait(unsigned ms) override { return stop || LProcessInterfaceVoid::ProcessWait(ms); }
  int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override {
    // Wait results are 1 for a stop, 0 for a raised event and 2 when the time is used up.
    return stop ? 1 : LProcessInterfaceVoid::ProcessWaitSignal(signal, ms);
  }
  int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override {
    return stop ? 1 : LProcessInterfaceVoid::ProcessWaitSignalObjectGroup(group, ms);
  }
  void SetError(const char* text) override { log.push_back(std::string("error:") + text); }
  void SetStatus(const char* text, int line) override { log.push_back("status" + std::to_string(line) + ":" + text); }
  void SetProgress(double fraction) override { log.push_back("progress:" + std::to_string(fraction)); }
  void SetProgressIndeterminateOn() override { log.push_back("on"); }
  void SetProgressIndeterminateOff() override { log.push_back("off"); }
  bool stop = false;
  std::vector<std::string> log;
};

class JobThread : public LThread {
public:
  // Stopping here, in the most derived destructor, happens while ThreadProc still resolves to this
  // class.
  ~JobThread() override { StopAndWait(); }

protected:
  void ThreadProc() override {}
};

}  // namespace

TEST(ProcessInterfaceVoid, WaitsArePlainWaits) {
  LProcessInterfaceVoid job;
  LSignalObject signal;
  EXPECT_FALSE(job.IsToStop());
  // A zero time-out only tests, and the event is not raised yet, hence 2.
  EXPECT_EQ(job.ProcessWaitSignal(signal, 0), 2);
  EXPECT_FALSE(job.ProcessWait(1));
  signal.Signal();
  // The wait leaves the event raised, so the later waits without limit also return 0 without
  // another Signal.
  EXPECT_EQ(job.ProcessWaitSignal(signal, LWaitForever), 0);
  EXPECT_EQ(job.ProcessWaitSignalForever(signal), 0);
  LSignalObjectGroup group;
  EXPECT_EQ(job.ProcessWaitSignalObjectGroup(group, LWaitForever), 2);  // empty group: no wait
  group.Add(signal);
  EXPECT_EQ(job.ProcessWaitSignalObjectGroupForever(group), 0);
}

TEST(ProcessInterface, FormattedReportsAreCutAt8191Bytes) {
  RecordingContext job;
  job.SetStatusF(2, "%d%%", 50);
  // Of the 9000 characters 8191 survive; with the 6 of the "error:" prefix the log entry has 8197.
  job.SetErrorF("%s", std::string(9000, 'e').c_str());
  ASSERT_EQ(job.log.size(), 2u);
  EXPECT_EQ(job.log[0], "status2:50%");
  EXPECT_EQ(job.log[1].size(), std::string("error:").size() + 8191);
}

TEST(ProcessInterfaceNested, ForwardsStopWaitsErrorsAndStatusButNotProgress) {
  JobThread thread;  // a stopped thread object as the outer context
  LProcessInterfaceNested nested(&thread);
  LSignalObject signal;
  LSignalObjectGroup group;
  group.Add(signal);
  EXPECT_FALSE(nested.IsToStop());
  EXPECT_EQ(nested.ProcessWaitSignal(signal, 0), 2);
  // The thread is not started here; the request alone has to be visible through the nested
  // context.
  thread.StopThreadSoon();
  EXPECT_TRUE(nested.IsToStop());
  EXPECT_TRUE(nested.ProcessWait(LWaitForever));
  // The signal is not raised anywhere in this test, so only the stop can end these unlimited
  // waits.
  EXPECT_EQ(nested.ProcessWaitSignal(signal, LWaitForever), 1);
  EXPECT_EQ(nested.ProcessWaitSignalForever(signal), 1);
  EXPECT_EQ(nested.ProcessWaitSignalObjectGroup(group, LWaitForever), 1);
  EXPECT_EQ(nested.ProcessWaitSignalObjectGroupForever(group), 1);
  // There is no result to compare: returning at all is the check.
  nested.ProcessWaitUntilStopped();

  RecordingContext outer;
  LProcessInterfaceNested reports(&outer);
  reports.SetError("bad");
  reports.SetStatus("line", 1);
  reports.SetProgress(0.5);
  reports.SetProgressIndeterminateOn();
  // The progress value and the indeterminate switch made before this leave no entry in the log.
  EXPECT_EQ(outer.log, (std::vector<std::string>{"error:bad", "status1:line"}));
}

TEST(ProcessInterfaceSubProcess, MapsProgressIntoItsRangeAndStatusOneLineLower) {
  RecordingContext outer;
  LProcessInterfaceSubProcess stage(outer, 0.25, 0.5);
  LProcessInterfaceSubProcess inner(stage, 0.5, 0.5);
  inner.SetProgress(1.0);
  stage.SetProgress(0.0);
  inner.SetStatus("deep", 0);
  stage.SetError("bad");
  EXPECT_EQ(outer.log, (std::vector<std::string>{"progress:0.750000", "progress:0.250000", "status2:deep", "error:bad"}));
}

TEST(ProcessInterfaceForward, ForwardsEverything) {
  RecordingContext outer;
  LProcessInterfaceForward forward(&outer);
  LSignalObject signal;
  outer.stop = true;
  EXPECT_TRUE(forward.IsToStop());
  // The event stays unraised, so the result 1 can only come from the outer context's stop.
  EXPECT_EQ(forward.ProcessWaitSignalForever(signal), 1);
  forward.SetError("e");
  forward.SetStatus("s", 0);
  forward.SetProgress(0.25);
  forward.SetProgressIndeterminateOn();
  forward.SetProgressIndeterminateOff();
  EXPECT_EQ(outer.log, (std::vector<std::string>{"error:e", "status0:s", "progress:0.250000", "on", "off"}));
}

namespace {
class Window : public LQueuedNotifyDataHandler {
public:
  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override {
    codes.push_back(code);
    // The bytes are copied because the payload belongs to the queued task and goes away with it.
    // With null data the range is empty, whatever the length says.
    payloads.emplace_back(static_cast<const char*>(data), static_cast<const char*>(data) + (data ? length : 0));
    lengths.push_back(length);
  }
  std::vector<unsigned> codes;
  std::vector<unsigned long> lengths;
  std::vector<std::string> payloads;
};
}  // namespace

TEST(ProcessInterfaceNotifying, ForwardsThenPostsEveryReport) {
  LPollMainQueue queue;
  // Without a current queue the posts would be dropped and the window would see nothing.
  queue.MakeCurrent();
  RecordingContext parent;
  Window window;
  {
    LProcessInterfaceNotifying job(&parent, &window);
    job.SetError("broken");
    job.SetStatus(std::string(300, 's').c_str(), 2);
    job.SetProgress(0.5);
    job.SetProgressIndeterminateOn();
    job.SetProgressIndeterminateOff();
    // Forwarding is a direct call, while the window has to wait for a turn of the queue.
    ASSERT_EQ(parent.log.size(), 5u);  // the parent saw each report first
    EXPECT_TRUE(window.codes.empty());
  }
  // The job is already destroyed here; the queued posts hold their own payload copies and do not
  // need it.
  queue.RunPending();
  ASSERT_EQ(window.codes, (std::vector<unsigned>{0, 1, 2, 3, 4}));
  // Six letters plus the terminating zero make 7 bytes, which is why the expected string is built
  // with an explicit length.
  EXPECT_EQ(window.lengths[0], 7ul);
  EXPECT_EQ(window.payloads[0], std::string("broken", 7));
  // The 300 characters are cut to 259; with the terminating zero that is 260 bytes, and the line
  // number adds 4.
  ASSERT_EQ(window.lengths[1], 264ul);
  LProcessNotifyStatus status;
  // Copied out, since the bytes of a string need not be aligned for the structure.
  memcpy(&status, window.payloads[1].data(), sizeof status);
  EXPECT_EQ(std::string(status.text), std::string(259, 's'));
  EXPECT_EQ(status.line, 2);
  ASSERT_EQ(window.lengths[2], 8ul);
  double fraction;
  memcpy(&fraction, window.payloads[2].data(), 8);
  EXPECT_EQ(fraction, 0.5);
  EXPECT_EQ(window.lengths[3], 0ul);
  EXPECT_EQ(window.lengths[4], 0ul);
}

TEST(ProcessInterfaceNotifying, StopOnTheParentEndsWaitsAndAnEmptySenderOnlyForwards) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  RecordingContext parent;
  LProcessInterfaceNotifying job(&parent, nullptr);
  LSignalObject signal;
  parent.stop = true;
  EXPECT_TRUE(job.IsToStop());
  EXPECT_EQ(job.ProcessWaitSignal(signal, LWaitForever), 1);
  job.SetProgress(1.0);
  EXPECT_EQ(parent.log, (std::vector<std::string>{"progress:1.000000"}));
  // With a null handler the report is forwarded but nothing is queued, so there is no task to run.
  EXPECT_FALSE(queue.RunOnce(0));
}
