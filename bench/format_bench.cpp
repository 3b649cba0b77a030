// tsprintf against snprintf on the same formats and arguments. After the
// runs it prints our time / snprintf's time for each format.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/text/format.h"

namespace {

std::map<std::string, double> g_nsPerCall;


// A typical log line.
void BM_LogLine_tsprintf(benchmark::State& state) {
  char buffer[260];
  int frame = 0;
  for (auto _ : state) {
    tsprintf(buffer, "%.2d:%.2d:%.2d Capture: frame %d of %s at %dx%d, %.1f fps, %lld bytes", 12, 34, 56,
             ++frame, "Display 1", 1920, 1080, 29.97, 123456789012LL);
    benchmark::DoNotOptimize(buffer);
  }
}

void BM_LogLine_snprintf(benchmark::State& state) {
  char buffer[260];
  int frame = 0;
  for (auto _ : state) {
    snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d Capture: frame %d of %s at %dx%d, %.1f fps, %lld bytes", 12,
             34, 56, ++frame, "Display 1", 1920, 1080, 29.97, 123456789012LL);
    benchmark::DoNotOptimize(buffer);
  }
}

// A %d / %s mix.
void BM_IntString_tsprintf(benchmark::State& state) {
  char buffer[260];
  int i = 0;
  for (auto _ : state) {
    tsprintf(buffer, "%s/%d/%s-%d.%s", "/home/user/Videos/Movra", i, "Recording", i * 7, "mp4");
    ++i;
    benchmark::DoNotOptimize(buffer);
  }
}

void BM_IntString_snprintf(benchmark::State& state) {
  char buffer[260];
  int i = 0;
  for (auto _ : state) {
    snprintf(buffer, sizeof buffer, "%s/%d/%s-%d.%s", "/home/user/Videos/Movra", i, "Recording", i * 7, "mp4");
    ++i;
    benchmark::DoNotOptimize(buffer);
  }
}

BENCHMARK(BM_LogLine_tsprintf);
BENCHMARK(BM_LogLine_snprintf);
BENCHMARK(BM_IntString_tsprintf);
BENCHMARK(BM_IntString_snprintf);

// Collects the time per iteration of every run to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0) g_nsPerCall[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintRatio(const char* label, const char* ours, const char* theirs) {
  auto a = g_nsPerCall.find(ours);
  auto b = g_nsPerCall.find(theirs);
  if (a == g_nsPerCall.end() || b == g_nsPerCall.end() || b->second <= 0) return;
  printf("%-12s tsprintf / snprintf = %.2f\n", label, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatio("log line", "BM_LogLine_tsprintf", "BM_LogLine_snprintf");
  PrintRatio("%d/%s mix", "BM_IntString_tsprintf", "BM_IntString_snprintf");
  return 0;
}
