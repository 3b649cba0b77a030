// Wake-up costs of the pipe signal against eventfd (same thread) and against
// std::condition_variable (ping-pong between two threads).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/threads/signal_object.h"
#include "bench/bench_ratio.h"

namespace {

void BM_Raise_PipeSignal(benchmark::State& state) {
  LSignalObject signal;
  for (auto _ : state) {
    // The three calls make one full cycle on a single thread: raise, test, clear. Without the
    // Reset, later rounds would raise a signal that is already up.
    signal.Signal();
    benchmark::DoNotOptimize(signal.IsSignaled());
    signal.Reset();
  }
}

void BM_Raise_EventFd(benchmark::State& state) {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (auto _ : state) {
    uint64_t one = 1;
    benchmark::DoNotOptimize(write(fd, &one, sizeof one));
    struct pollfd entry = {fd, POLLIN, 0};
    benchmark::DoNotOptimize(poll(&entry, 1, 0));
    // Reading takes the counter back to 0, so the next write makes the descriptor readable anew,
    // just as Reset does for the pipe signal.
    uint64_t value;
    benchmark::DoNotOptimize(read(fd, &value, sizeof value));
  }
  close(fd);
}

void BM_PingPong_PipeSignal(benchmark::State& state) {
  LSignalObject ping, pong, quit;
  std::thread partner([&] {
    for (;;) {
      if (!ping.WaitSignalDual(quit, LWaitForever) || quit.IsSignaled()) return;
      // Ping is cleared before pong is raised. The other way round, the main thread could wake and
      // raise ping for the next round, this Reset would wipe it, and both threads would wait
      // forever.
      ping.Reset();
      pong.Signal();
    }
  });
  for (auto _ : state) {
    ping.Signal();
    pong.WaitSignal(LWaitForever);
    pong.Reset();
  }
  quit.Signal();
  partner.join();
}

void BM_PingPong_CondVar(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable ping, pong;
  bool pinged = false, ponged = false, quit = false;
  std::thread partner([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // The predicate covers a notify sent before this wait began. Waiting releases the mutex,
      // which is what lets the main thread set pinged.
      ping.wait(lock, [&] { return pinged || quit; });
      if (quit) return;
      pinged = false;
      ponged = true;
      pong.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    pinged = true;
    ping.notify_one();
    pong.wait(lock, [&] { return ponged; });
    ponged = false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex, so the partner cannot miss it between testing its predicate and falling
    // asleep.
    quit = true;
  }
  ping.notify_one();
  partner.join();
}

BENCHMARK(BM_Raise_PipeSignal);
BENCHMARK(BM_Raise_EventFd);
BENCHMARK(BM_PingPong_PipeSignal)->UseRealTime();
BENCHMARK(BM_PingPong_CondVar)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("%-40s %.2f\n", "raise+test+reset: pipe / eventfd", "BM_Raise_PipeSignal", "BM_Raise_EventFd");
  // UseRealTime adds "/real_time" to the registered names, so the lookup needs that suffix here.
  reporter.PrintRatio("%-40s %.2f\n", "ping-pong: pipe / condition_variable", "BM_PingPong_PipeSignal/real_time", "BM_PingPong_CondVar/real_time");
  return 0;
}
