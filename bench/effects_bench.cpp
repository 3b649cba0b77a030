// The live effects beside libyuv doing comparable work on a 1920 x 1080
// B,G,R,A picture (the formulas differ; the work per pixel is the same
// kind). Prints ours / reference at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <libyuv/planar_functions.h>

#include "app/effects/chroma_key.h"
#include "app/effects/color_ops.h"
#include "app/effects/mirror.h"
#include "app/effects/overlay_blend.h"
#include "bench/bench_ratio.h"
#include "media/image/image_buffer.h"

namespace {

const int kW = 1920, kH = 1080;

LImageBuffer& Picture() {
  static LImageBuffer image(LImageFormat(0, kW, kH), true);
  static bool filled = [] {
    uint8_t* p = image.GetWritableData();
    for (uint64_t i = 0; i < image.GetStride() * kH; ++i) p[i] = uint8_t((i * 2654435761u) >> 13);
    return true;
  }();
  (void)filled;
  return image;
}

template <typename Op>
void RunOp(benchmark::State& state, Op& op) {
  LImageBuffer work(LImageFormat(0, kW, kH), true);
  for (auto _ : state) {
    (void)work.CopyFrom(Picture());
    op.Process(work);
  }
}
template <typename F>
void RunYuv(benchmark::State& state, F f) {
  LImageBuffer work(LImageFormat(0, kW, kH), true);
  for (auto _ : state) {
    (void)work.CopyFrom(Picture());
    f(work.GetWritableData(), int(work.GetStride()));
  }
}

void OursGray(benchmark::State& s) {
  LImageProcessBlackAndWhite op;
  RunOp(s, op);
}
void YuvGray(benchmark::State& s) {
  RunYuv(s, [](uint8_t* p, int st) { libyuv::ARGBGray(p, st, 0, 0, kW, kH); });
}
void OursSepia(benchmark::State& s) {
  LImageProcessSepia op;
  RunOp(s, op);
}
void YuvSepia(benchmark::State& s) {
  RunYuv(s, [](uint8_t* p, int st) { libyuv::ARGBSepia(p, st, 0, 0, kW, kH); });
}
void OursHue(benchmark::State& s) {
  LImgProHue op;
  op.SetAngle(40);
  RunOp(s, op);
}
void YuvColorMatrix(benchmark::State& s) {
  static const int8_t matrix[16] = {50, 10, 4, 0, 4, 50, 10, 0, 10, 4, 50, 0, 0, 0, 0, 64};
  RunYuv(s, [](uint8_t* p, int st) { libyuv::ARGBColorMatrix(p, st, p, st, matrix, kW, kH); });
}
void OursTone(benchmark::State& s) {
  LImgProBCGEffect op;
  op.SetValues(20, 10, 1.4);
  RunOp(s, op);
}
void YuvColorTable(benchmark::State& s) {
  static uint8_t table[256 * 4];
  for (int i = 0; i < 1024; ++i) table[i] = uint8_t(255 - i / 4);
  RunYuv(s, [](uint8_t* p, int st) { libyuv::ARGBColorTable(p, st, table, 0, 0, kW, kH); });
}
void OursMirror(benchmark::State& s) {
  struct Mirror {
    int Process(LImageBuffer& i) { return ApplyMirror(i, 1) ? 0 : 2; }
  } op;
  RunOp(s, op);
}
void YuvMirror(benchmark::State& s) {
  LImageBuffer out(LImageFormat(0, kW, kH), true);
  RunYuv(s, [&out](uint8_t* p, int st) {
    libyuv::ARGBMirror(p, st, out.GetWritableData(), int(out.GetStride()), kW / 2, kH);
  });
}
void OursBlend(benchmark::State& s) {
  static LImageBuffer overlay(LImageFormat(0, kW, kH), true);
  (void)overlay.CopyFrom(Picture());
  struct Blend {
    int Process(LImageBuffer& i) {
      LImageOverlayPlacement p;
      p.SetFullFrame(&overlay);
      return BlendImageOverlay(p, i);
    }
  } op;
  RunOp(s, op);
}
void YuvBlend(benchmark::State& s) {
  static LImageBuffer overlay(LImageFormat(0, kW, kH), true);
  (void)overlay.CopyFrom(Picture());
  RunYuv(s, [](uint8_t* p, int st) {
    libyuv::ARGBBlend(overlay.GetData(), int(overlay.GetStride()), p, st, p, st, kW, kH);
  });
}
void OursKey(benchmark::State& s) {
  struct Key {
    LChromaKeyMatcher matcher;
    int Process(LImageBuffer& i) {
      LChromaKeyImageBGRA(matcher, i);
      return 0;
    }
  } op;
  RunOp(s, op);
}

BENCHMARK(OursGray)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvGray)->Unit(benchmark::kMillisecond);
BENCHMARK(OursSepia)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvSepia)->Unit(benchmark::kMillisecond);
BENCHMARK(OursHue)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvColorMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(OursTone)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvColorTable)->Unit(benchmark::kMillisecond);
BENCHMARK(OursMirror)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvMirror)->Unit(benchmark::kMillisecond);
BENCHMARK(OursBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(OursKey)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\nratio ours / libyuv (formulas differ; below 1: ours faster)\n");
  const char* rows[][3] = {{"black and white vs ARGBGray", "OursGray", "YuvGray"},
                           {"sepia vs ARGBSepia", "OursSepia", "YuvSepia"},
                           {"hue vs ARGBColorMatrix", "OursHue", "YuvColorMatrix"},
                           {"brightness/contrast/gamma vs ARGBColorTable", "OursTone", "YuvColorTable"},
                           {"mirror vs ARGBMirror (half)", "OursMirror", "YuvMirror"},
                           {"overlay blend vs ARGBBlend", "OursBlend", "YuvBlend"},
                           {"keying vs ARGBColorMatrix (one pass)", "OursKey", "YuvColorMatrix"}};
  for (const auto& row : rows) reporter.PrintRatio("  %-48s %6.2f\n", row[0], row[1], row[2]);
  benchmark::Shutdown();
  return 0;
}
