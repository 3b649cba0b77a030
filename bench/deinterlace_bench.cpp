// Deinterlacing of one 1920 x 1080 BGRA plane: vector rows against the plain
// reference rows, printed as a ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/video/deinterlace.h"
#include "media/video/deinterlace_row.h"

namespace {

// Times LDeinterlacePlane on one pseudo-random plane, first with the vector rows switched on and
// then with them off, and prints the quotient of the two fastest repetitions. The row choice is a
// switch outside the benchmark, so each run sets it before its loop and turns it back on
// afterwards.
constexpr int kRowBytes = 1920 * 4;
constexpr int kHeight = 1080;

void Plane(benchmark::State& state, bool vector) {
  std::vector<uint8_t> plane(size_t(kRowBytes) * kHeight);
  std::mt19937 rng(1);
  // The fixed seed gives both runs the same bytes.
  for (uint8_t& b : plane) b = uint8_t(rng());
  LDeinterlaceSetVectorRowsEnabled(vector);
  for (auto _ : state) {
    LDeinterlacePlane(plane.data(), kRowBytes, kRowBytes, kHeight);
    benchmark::DoNotOptimize(plane.data());
  }
  LDeinterlaceSetVectorRowsEnabled(true);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("deinterlace1080p/vector", Plane, true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("deinterlace1080p/reference", Plane, false)->Unit(benchmark::kMicrosecond);
  // These defaults stand ahead of the caller's arguments, so the same flag given on the command
  // line is parsed later and wins.
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=7"),
                             const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                             const_cast<char*>("--benchmark_min_time=0.2")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  movra_bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double v = reporter.times["deinterlace1080p/vector"];
  const double r = reporter.times["deinterlace1080p/reference"];
  // With a filter on the command line one side may not run; its time then stays 0 and no ratio is
  // printed.
  if (v > 0 && r > 0)
    std::printf("\nfastest repetition: deinterlace 1920x1080 BGRA plane: SSE2 rows %.1f us, reference rows %.1f us, "
                "vector / reference %.2f\n",
                v, r, v / r);
  benchmark::Shutdown();
  return 0;
}
