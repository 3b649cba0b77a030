// The video display's CPU path per new 1920 x 1080 B,G,R,A frame in a
// 1280 x 720 control: the frame is taken from the mailbox, scaled once to
// the display rectangle and drawn (what a paint of the whole control does
// after a put), beside pixman's bilinear scaled composite and libswscale's
// bilinear scale of the same frame to 1280 x 720. Prints ours / reference.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/bench_ratio.h"
#include "gui/video/display_scale.h"
#include "gui/video/video_display_control.h"
#include "gui/window/window.h"

namespace {

const int kW = 1920, kH = 1080, kCW = 1280, kCH = 720;

const LImageBuffer& Frame() {
  static LImageBuffer image(LImageFormat(kLPixelFormatBGRA32, kW, kH), true);
  static bool filled = [] {
    uint8_t* p = image.GetWritableData();
    for (uint64_t i = 0; i < image.GetStride() * kH; ++i) p[i] = uint8_t((i * 2654435761u) >> 13);
    for (uint64_t i = 3; i < image.GetStride() * kH; i += 4) p[i] = 255;
    return true;
  }();
  (void)filled;
  return image;
}

void OursDisplayPaint(benchmark::State& state) {
  // The control in an offscreen window, the CPU path only.
  LWindow window;
  if (!window.CreateDialogWindow(kCW, kCH) || !window.ShowModeless(nullptr, 2, true)) {
    state.SkipWithError("no window");
    return;
  }
  LCreatePaintControlView(&window, 700, 0, 0, kCW, kCH);
  LVideoDisplayControlBase display;
  display.SetGPUAllowed(false);
  if (!display.Create(&window, 700)) state.SkipWithError("no control");
  for (int i = 0; i < 20 && display.GetWidth() != kCW; ++i) QApplication::processEvents();
  QImage control(kCW, kCH, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    if (!display.PutCopy(Frame())) state.SkipWithError("put failed");
    state.ResumeTiming();
    QPainter painter(&control);
    display.Paint(painter, LRectangle(0, 0, kCW, kCH));
  }
  if (display.GetDisplayRect().right != kCW) state.SkipWithError("the frame does not fill the control");
  window.Destroy();
}

// The scale alone (what the paint adds to it is the draw of the scaled
// picture into the control).
void OursScaleRows(benchmark::State& state) {
  LImageBuffer target(LImageFormat(kLPixelFormatBGRA32, kCW, kCH), true);
  LDisplayScaler scaler;
  for (auto _ : state)
    scaler.Scale(Frame().GetData(), kW, kH, Frame().GetStride(), target.GetWritableData(), kCW, kCH,
                 target.GetStride());
  benchmark::DoNotOptimize(target.GetData()[0]);
}

void PixmanBilinear(benchmark::State& state) {
  pixman_image_t* source = pixman_image_create_bits(
      PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(Frame().GetData())),
      int(Frame().GetStride()));
  QImage control(kCW, kCH, QImage::Format_ARGB32_Premultiplied);
  pixman_image_t* target = pixman_image_create_bits(
      PIXMAN_a8r8g8b8, kCW, kCH, reinterpret_cast<uint32_t*>(control.bits()), control.bytesPerLine());
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(double(kW) / kCW),
                              pixman_double_to_fixed(double(kH) / kCH));
  pixman_image_set_transform(source, &transform);
  pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, kCW, kCH);
  pixman_image_unref(target);
  pixman_image_unref(source);
}

void SwscaleBilinear(benchmark::State& state) {
  LImageBuffer target(LImageFormat(kLPixelFormatBGRA32, kCW, kCH), true);
  SwsContext* context =
      sws_getContext(kW, kH, AV_PIX_FMT_BGRA, kCW, kCH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const uint8_t* sp[4] = {Frame().GetData(), nullptr, nullptr, nullptr};
  const int ss[4] = {int(Frame().GetStride()), 0, 0, 0};
  uint8_t* dp[4] = {target.GetWritableData(), nullptr, nullptr, nullptr};
  const int ds[4] = {int(target.GetStride()), 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(context, sp, ss, 0, kH, dp, ds));
  sws_freeContext(context);
}

}  // namespace

BENCHMARK(OursDisplayPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(OursScaleRows)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(SwscaleBilinear)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\nratio ours / reference (below 1: ours faster)\n");
  reporter.PrintRatio("  %-48s %6.2f\n", "1080p frame painted into 1280x720 vs pixman", "OursDisplayPaint",
                      "PixmanBilinear");
  reporter.PrintRatio("  %-48s %6.2f\n", "1080p frame scaled to 1280x720 vs pixman", "OursScaleRows", "PixmanBilinear");
  reporter.PrintRatio("  %-48s %6.2f\n", "1080p frame painted into 1280x720 vs libswscale", "OursDisplayPaint",
                      "SwscaleBilinear");
  benchmark::Shutdown();
  return 0;
}
