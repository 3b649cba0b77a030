// tsprintf against snprintf on the same formats and arguments. After the
// runs it prints our time / snprintf's time for each format.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/text/format.h"
#include "bench/bench_ratio.h"

namespace {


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
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("%-12s tsprintf / snprintf = %.2f\n", "log line", "BM_LogLine_tsprintf", "BM_LogLine_snprintf");
  reporter.PrintRatio("%-12s tsprintf / snprintf = %.2f\n", "%d/%s mix", "BM_IntString_tsprintf", "BM_IntString_snprintf");
  return 0;
}
