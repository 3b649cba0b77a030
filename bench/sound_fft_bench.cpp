// Our radix-2 FFT (vector and reference butterflies) beside libavutil's
// av_tx double-precision complex FFT, 4096 points; the noise gate's gain ramp
// (vector and reference) and the one-pole low-pass over one second of stereo
// at 48000 Hz. After the Google Benchmark table it prints the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/tx.h>
}

#include "media/sound/fft.h"
#include "media/sound/noise_gate.h"
#include "media/sound/sound_filter.h"
#include "bench/bench_ratio.h"

namespace {

// The transform length follows from the order, 1 << 12 = 4096. The benchmark names and the printed
// text spell out 4096 and do not follow a change here.
constexpr int kOrder = 12;
constexpr int kPoints = 1 << kOrder;
constexpr int64_t kFrames = 48000;

// A fixed seed gives the same values on every call, so OursFFT and AvTxFFT transform the same
// numbers: seed 1 for the real parts, seed 2 for the imaginary ones.
std::vector<double> RandomValues(size_t n, unsigned seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> value(0.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = value(random);
  return v;
}

void OursFFT(benchmark::State& state, bool vector) {
  LFFTPlan plan;
  // The plan is prepared once, before the loop, so only the transform itself is timed.
  plan.Init(kOrder);
  const std::vector<double> re0 = RandomValues(kPoints, 1), im0 = RandomValues(kPoints, 2);
  std::vector<double> re = re0, im = im0;
  LFFTSetVectorRowsEnabled(vector);
  for (auto _ : state) {
    // Forward works in place, so without this reload each pass would transform the previous
    // result. The clock is stopped to keep the two copies out of the time.
    state.PauseTiming();
    re = re0;
    im = im0;
    state.ResumeTiming();
    plan.Forward(re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
  }
  LFFTSetVectorRowsEnabled(true);
}

void AvTxFFT(benchmark::State& state) {
  AVTXContext* context = nullptr;
  av_tx_fn fn = nullptr;
  const double scale = 1.0;
  // The 0 after the type asks for the forward transform, to match plan.Forward. A negative result
  // means that no context was made, so there is nothing to free.
  if (av_tx_init(&context, &fn, AV_TX_DOUBLE_FFT, 0, kPoints, &scale, 0) < 0) {
    state.SkipWithError("av_tx_init failed");
    return;
  }
  const std::vector<double> re = RandomValues(kPoints, 1), im = RandomValues(kPoints, 2);
  std::vector<std::complex<double>> in(kPoints), out(kPoints);
  // av_tx takes real and imaginary parts side by side, while our plan takes two separate arrays.
  // The repacking is done before the loop and is not timed.
  for (int i = 0; i < kPoints; ++i) in[i] = {re[i], im[i]};
  for (auto _ : state) {
    // The result goes to a separate array, so there is no reload as in OursFFT. The last argument
    // is a stride in bytes, the size of one complex value.
    fn(context, out.data(), in.data(), sizeof(std::complex<double>));
    benchmark::DoNotOptimize(out.data());
  }
  av_tx_uninit(&context);
}

std::vector<float> Samples() {
  std::vector<float> v(static_cast<size_t>(kFrames * 2));
  // The index runs over the interleaved samples, so left and right are neighbouring points of one
  // slow sine, never beyond 0.5.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(std::sin(i * 0.001)) * 0.5f;
  return v;
}

void GateRamp(benchmark::State& state, bool vector) {
  std::vector<float> samples = Samples();
  for (auto _ : state) {
    // Both row functions are called directly with equal arguments, without a global switch, so the
    // ratio compares only the rows. Keeping the returned gain stops the call from being optimized
    // away.
    const float g = vector ? LNoiseGateRampRow_AVX(samples.data(), kFrames * 2, 128, 0.0f, 1e-6f, 1.0f, true)
                           : LNoiseGateRampRow_C(samples.data(), kFrames * 2, 128, 0.0f, 1e-6f, 1.0f, true);
    benchmark::DoNotOptimize(g);
  }
}

void LowPass(benchmark::State& state) {
  std::vector<float> samples = Samples();
  // One value for each channel, carried from one pass to the next; neither the states nor the
  // samples are reset inside the loop.
  float states[2] = {0, 0};
  const float a = LSoundOnePoleCoefficient(1600, 48000);
  for (auto _ : state) {
    LSoundLowPassRow_C(samples.data(), kFrames, 2, a, states);
    benchmark::DoNotOptimize(samples.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The lookups after the run use these same names, and the printed figures rely on the
  // microsecond unit.
  benchmark::RegisterBenchmark("fft4096/ours", OursFFT, true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("fft4096/ours_reference_rows", OursFFT, false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("fft4096/av_tx", AvTxFFT)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("gate/vector", GateRamp, true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("gate/reference", GateRamp, false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("lowpass/reference", LowPass)->Unit(benchmark::kMicrosecond);
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=7"),
                             const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                             const_cast<char*>("--benchmark_min_time=0.2")};
  // The caller's arguments follow the defaults, so a repeated flag overrides them.
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  movra_bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  const double ours = t["fft4096/ours"], ref = t["fft4096/ours_reference_rows"], tx = t["fft4096/av_tx"];
  std::printf("\nfastest repetition (FFT vector rows: %s, gate vector rows: %s)\n", LFFTCPUHasAVX2() ? "AVX2" : "none",
              LNoiseGateCPUHasAVX() ? "AVX" : "none");
  // Each group of figures has its own condition, so one without times leaves the others to print.
  if (ours > 0 && ref > 0 && tx > 0)
    std::printf("fft 4096 complex double: ours %.2f us, reference rows %.2f us, av_tx %.2f us; ours / av_tx %.2f, "
                "vector / reference %.2f\n",
                ours, ref, tx, ours / tx, ours / ref);
  const double gv = t["gate/vector"], gr = t["gate/reference"], lp = t["lowpass/reference"];
  if (gv > 0 && gr > 0)
    std::printf("gate ramp 1 s stereo 48000: vector %.1f us, reference %.1f us, vector / reference %.2f\n", gv, gr,
                gv / gr);
  // One second is 1e6 us, so 250 us would print a share of 0.000250.
  if (lp > 0) std::printf("low-pass 1 s stereo 48000: %.1f us, share of real time %.6f\n", lp, lp / 1e6);
  benchmark::Shutdown();
  return 0;
}
