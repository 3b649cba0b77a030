// Sources of the test sound server that go away, present before the watch
// started or added after it, are reported by their whole names; sinks are
// not reported.
// test-labels: pulse
#include "platform/sys/pulse/pulse_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/pulse/pulse.h"

namespace {

struct Removed {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> names;

  static void Add(void* user, const char* name) {
    Removed* self = static_cast<Removed*>(user);
    std::lock_guard<std::mutex> guard(self->lock);
    self->names.emplace_back(name);
    self->changed.notify_all();
  }
  // Waits until count names came (10 s at most); all names so far.
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return names.size() >= count; });
    return names;
  }
};

TEST(PulseSourceWatch, RemovedSourcesAreReportedByName) {
  const int64_t before = LPulseLoadModule("module-sine-source", "source_name=movra_watch_before");
  ASSERT_GE(before, 0);
  Removed removed;
  LPulseSourceWatch watch;
  ASSERT_TRUE(watch.Start(Removed::Add, &removed));
  const int64_t after = LPulseLoadModule("module-sine-source", "source_name=movra_watch_after");
  ASSERT_GE(after, 0);
  // A sink and its monitor source: the monitor is a source too.
  const int64_t sink = LPulseLoadModule("module-null-sink", "sink_name=movra_watch_sink");
  ASSERT_GE(sink, 0);

  ASSERT_TRUE(LPulseUnloadModule(before));
  EXPECT_EQ(removed.WaitFor(1), (std::vector<std::string>{"movra_watch_before"}));
  ASSERT_TRUE(LPulseUnloadModule(after));
  EXPECT_EQ(removed.WaitFor(2), (std::vector<std::string>{"movra_watch_before", "movra_watch_after"}));
  ASSERT_TRUE(LPulseUnloadModule(sink));
  EXPECT_EQ(removed.WaitFor(3),
            (std::vector<std::string>{"movra_watch_before", "movra_watch_after", "movra_watch_sink.monitor"}));
}

TEST(PulseSourceWatch, WithoutAServerTheWatchDoesNotStart) {
  const char* saved = getenv("PULSE_SERVER");
  const std::string server = saved ? saved : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/movra-no-server", 1);
  Removed removed;
  LPulseSourceWatch watch;
  EXPECT_FALSE(watch.Start(Removed::Add, &removed));
  EXPECT_FALSE(watch.IsWatching());
  if (saved) {
    setenv("PULSE_SERVER", server.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

}  // namespace
