// The GPU layer at 1920 x 1080 beside libyuv: NV12 to B,G,R,A, B,G,R,A to
// NV12 and a 3:1 B,G,R,A reduction (cubic on the GPU, box filter in libyuv).
// The GPU figures include the upload from memory and the read-back, which is
// how a frame in memory pays for a GPU step. Prints our time / libyuv's time
// per operation and the renderer used (set MOVRA_GPU=1 to time a software
// renderer).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <libyuv.h>

#include "media/image/gpu/gpu_resize.h"
#include "media/image/gpu/gpu_texture.h"
#include "media/image/gpu/gpu_yuv.h"
#include "bench/bench_ratio.h"

namespace {

// Both sides divide by 3 without remainder, so the reduction to 640 x 360 is exactly 3:1.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Fills an image with noise from a fixed seed, so the GPU and libyuv benchmarks of one operation
// read identical bytes. Here code 0 is B,G,R,A and code 11 is NV12.
LImageBuffer MakeSource(int code)
{
  LImageBuffer image;
  image.Allocate(LImageFormat(code, kWidth, kHeight));
  std::mt19937 rng(1);
  uint8_t* p = image.GetWritableData();
  for (uint32_t i = 0; i < image.GetSize32(); ++i)
    p[i] = uint8_t(rng() >> 7);
  return image;
}

void GPUNV12ToBGRA(benchmark::State& state)
{
  LImageBuffer source = MakeSource(11);
  for (auto _ : state) {
    // A new destination per iteration, so setting it up is timed with the conversion.
    LImageBuffer destination;
    // The read-back runs only after a successful conversion and sits inside the timed loop, so the
    // result is in memory before the iteration ends.
    if (!LImageBufferConvertNV12ToBGRAOnGPU(destination, source) || !destination.ReadBackFromGPU()) {
      state.SkipWithError("GPU not available");
      return;
    }
    benchmark::DoNotOptimize(destination.GetData());
  }
}

void YUVNV12ToBGRA(benchmark::State& state)
{
  LImageBuffer source = MakeSource(11);
  // Built once before the loop, unlike the GPU side's destination.
  LImageBuffer destination(LImageFormat(0, kWidth, kHeight), true);
  for (auto _ : state) {
    // libyuv names formats by the order within a little-endian word, so its ARGB is B,G,R,A in
    // memory, the layout of code 0.
    libyuv::NV12ToARGB(source.GetData(), int(source.GetStride()), source.GetPlaneUData(), int(source.GetStrideU()),
                       destination.GetWritableData(), int(destination.GetStride()), kWidth, kHeight);
    // Makes the compiler treat the written pixels as used, so the conversion can't be dropped.
    benchmark::ClobberMemory();
  }
}

void GPUBGRAToNV12(benchmark::State& state)
{
  LImageBuffer source = MakeSource(0);
  for (auto _ : state) {
    LImageBuffer destination;
    if (!LImageBufferConvertBGRAToNV12OnGPU(destination, source) || !destination.ReadBackFromGPU()) {
      state.SkipWithError("GPU not available");
      return;
    }
    benchmark::DoNotOptimize(destination.GetData());
  }
}

void YUVBGRAToNV12(benchmark::State& state)
{
  LImageBuffer source = MakeSource(0);
  LImageBuffer destination(LImageFormat(11, kWidth, kHeight), true);
  for (auto _ : state) {
    // NV12 keeps U and V interleaved in one plane, so a single chroma pointer and stride are
    // passed.
    libyuv::ARGBToNV12(source.GetData(), int(source.GetStride()), destination.GetWritableData(),
                       int(destination.GetStride()), destination.GetPlaneUData(), int(destination.GetStrideU()), kWidth,
                       kHeight);
    benchmark::ClobberMemory();
  }
}

void GPUReduce(benchmark::State& state)
{
  LImageBuffer source = MakeSource(0);
  for (auto _ : state) {
    LImageBuffer destination;
    if (!LGPUResize(destination, source, kWidth / 3, kHeight / 3) || !destination.ReadBackFromGPU()) {
      state.SkipWithError("GPU not available");
      return;
    }
    benchmark::DoNotOptimize(destination.GetData());
  }
}

void YUVReduce(benchmark::State& state)
{
  LImageBuffer source = MakeSource(0);
  LImageBuffer destination(LImageFormat(0, kWidth / 3, kHeight / 3), true);
  for (auto _ : state) {
    // At 3:1 the box filter averages a block of 3 x 3 source pixels into each output pixel.
    libyuv::ARGBScale(source.GetData(), int(source.GetStride()), kWidth, kHeight, destination.GetWritableData(),
                      int(destination.GetStride()), kWidth / 3, kHeight / 3, libyuv::kFilterBox);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv)
{
  // The three arrays are matched by index, and their length is repeated in the loop below. A new
  // operation needs an entry in each one and a higher loop limit.
  const char* names[] = {"NV12->BGRA", "BGRA->NV12", "reduce 3:1"};
  void (*gpu[])(benchmark::State&) = {GPUNV12ToBGRA, GPUBGRAToNV12, GPUReduce};
  void (*yuv[])(benchmark::State&) = {YUVNV12ToBGRA, YUVBGRAToNV12, YUVReduce};
  for (int i = 0; i < 3; ++i) {
    benchmark::RegisterBenchmark((std::string("gpu/") + names[i]).c_str(), gpu[i])->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("libyuv/") + names[i]).c_str(), yuv[i])->Unit(benchmark::kMillisecond);
  }
  // These defaults go in front of the caller's own arguments, so that a repeated flag given on the
  // command line comes later and wins.
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                             const_cast<char*>("--benchmark_min_time=0.2")};
  for (int i = 1; i < argc; ++i)
    args.push_back(argv[i]);
  // Initialize removes the flags it recognises and lowers count, so it needs a variable of its
  // own.
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  movra_bench::FastestReporter reporter(true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfastest repetition, 1920 x 1080, renderer \"%s\":\n%-12s %10s %10s %12s\n", LGPURendererName(),
              "operation", "gpu ms", "libyuv ms", "gpu/libyuv");
  for (const char* name : names) {
    // The keys must be spelled exactly as in the registration above.
    const double g = reporter.times[std::string("gpu/") + name];
    const double y = reporter.times[std::string("libyuv/") + name];
    // Both times must be above zero for a row, which also keeps the division from having a zero
    // divisor. 2 ms against 4 ms prints 0.50, meaning the GPU took half the time.
    if (g > 0 && y > 0)
      std::printf("%-12s %10.3f %10.3f %12.2f\n", name, g, y, g / y);
  }
  benchmark::Shutdown();
  return 0;
}
