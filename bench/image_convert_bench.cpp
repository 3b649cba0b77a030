// Our converters at 1920 x 1080 beside libyuv and libswscale (SWS_POINT)
// doing the same conversions in the same run. After the usual Google
// Benchmark table it prints, per conversion, our time / libyuv's time and
// our time / libswscale's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <libyuv.h>

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
}

#include "media/image/convert/convert.h"
#include "bench/bench_ratio.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Case {
  const char* name;
  int from, to;  // our codes
  AVPixelFormat swsFrom, swsTo;
};

const Case kCases[] = {
    {"BGRA->I420", 0, 9, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P},
    {"I420->BGRA", 9, 0, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA},
    {"BGRA->YUY2", 0, 8, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUYV422},
    {"YUY2->I420", 8, 9, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P},
    {"YUY2->BGRA", 8, 0, AV_PIX_FMT_YUYV422, AV_PIX_FMT_BGRA},
    {"NV12->I420", 11, 9, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P},
    {"I420->NV12", 9, 11, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12},
    {"BGRA->RGB24", 0, 1, AV_PIX_FMT_BGRA, AV_PIX_FMT_BGR24},
    {"RGB24->BGRA", 1, 0, AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA},
    {"BGRA->RGB565", 0, 2, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB565LE},
};

LImageBuffer MakeSource(int code) {
  LImageBuffer image;
  image.Allocate(LImageFormat(code, kWidth, kHeight));
  std::mt19937 rng(1);
  uint8_t* p = image.GetWritableData();
  for (uint32_t i = 0; i < image.GetSize32(); ++i) p[i] = uint8_t(rng() >> 7);
  return image;
}

// Plane pointers and row bytes of an image for the reference libraries.
struct Planes {
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  int stride[4] = {0, 0, 0, 0};
};

Planes PlanesOf(LImageBuffer& image) {
  Planes p;
  p.data[0] = image.GetWritableData();
  p.stride[0] = int(image.GetStride());
  if (image.IsPlanar()) {
    p.data[1] = image.GetPlaneUData();
    p.stride[1] = int(image.GetStrideU());
    if (image.GetPixelFormat() != kLPixelFormatNV12) {
      p.data[2] = image.GetPlaneVData();
      p.stride[2] = int(image.GetStrideV());
    }
  }
  return p;
}

void Ours(benchmark::State& state, const Case& c) {
  LImageBuffer source = MakeSource(c.from);
  LImageBuffer dest;
  dest.SetFormat(LImageFormat(c.to, kWidth, kHeight));
  for (auto _ : state) {
    if (!dest.ConvertFrom(source)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(dest.GetStore());
  }
}

int RunLibyuv(const Case& c, const Planes& s, const Planes& d) {
  using namespace libyuv;
  const int w = kWidth, h = kHeight;
  switch (c.from * 100 + c.to) {
    case 9:
      return ARGBToI420(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2], w, h);
    case 900:
      return I420ToARGB(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0], d.stride[0], w, h);
    case 8:
      return ARGBToYUY2(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    case 809:
      return YUY2ToI420(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2], w, h);
    case 800:
      return YUY2ToARGB(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    case 1109:
      return NV12ToI420(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0], d.stride[0], d.data[1], d.stride[1],
                        d.data[2], d.stride[2], w, h);
    case 911:
      return I420ToNV12(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0], d.stride[0],
                        d.data[1], d.stride[1], w, h);
    case 1:
      return ARGBToRGB24(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    case 100:
      return RGB24ToARGB(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    case 2:
      return ARGBToRGB565(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
  }
  return -1;
}

void Libyuv(benchmark::State& state, const Case& c) {
  LImageBuffer source = MakeSource(c.from);
  LImageBuffer dest;
  dest.Allocate(LImageFormat(c.to, kWidth, kHeight));
  const Planes s = PlanesOf(source), d = PlanesOf(dest);
  for (auto _ : state) {
    if (RunLibyuv(c, s, d) != 0) state.SkipWithError("libyuv failed");
    benchmark::ClobberMemory();
  }
}

void Swscale(benchmark::State& state, const Case& c) {
  LImageBuffer source = MakeSource(c.from);
  LImageBuffer dest;
  dest.Allocate(LImageFormat(c.to, kWidth, kHeight));
  const Planes s = PlanesOf(source), d = PlanesOf(dest);
  SwsContext* context =
      sws_getContext(kWidth, kHeight, c.swsFrom, kWidth, kHeight, c.swsTo, SWS_POINT, nullptr, nullptr, nullptr);
  if (context == nullptr) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  for (auto _ : state) {
    sws_scale(context, s.data, s.stride, 0, kHeight, d.data, d.stride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), Ours, c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("libyuv/") + c.name).c_str(), Libyuv, c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("swscale/") + c.name).c_str(), Swscale, c)->Unit(benchmark::kMillisecond);
  }
  // Repetitions interleaved at random, so that a busy spell of the machine
  // falls on all three libraries alike; later arguments override these.
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=9"),
                             const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                             const_cast<char*>("--benchmark_min_time=0.1")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  movra_bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfastest repetition, 1920 x 1080:\n%-14s %10s %10s %10s %12s %12s\n", "conversion", "ours ms", "libyuv ms", "swscale ms",
              "ours/libyuv", "ours/swscale");
  for (const Case& c : kCases) {
    const double ours = reporter.times[std::string("ours/") + c.name];
    const double yuv = reporter.times[std::string("libyuv/") + c.name];
    const double sws = reporter.times[std::string("swscale/") + c.name];
    if (ours <= 0 || yuv <= 0 || sws <= 0) continue;
    std::printf("%-14s %10.3f %10.3f %10.3f %12.2f %12.2f\n", c.name, ours, yuv, sws, ours / yuv, ours / sws);
  }
  std::printf("(SIMD level: %s)\n", LGetConvertRowKernels().name);
  benchmark::Shutdown();
  return 0;
}
