// One 1920x1080 grab per frame: our grab (XShm, rows made opaque) beside
// the same area read with plain XGetImage and made opaque with the
// reference row, and our grab with shared memory turned off. Prints the
// ratios; and the forms of the opaque row routine (the one chosen at run
// time beside SSE2). Needs $DISPLAY (scripts/services starts Xvfb
// 1920x1080x24).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/sys/x11capture/x11capture.h"
#include "bench/bench_ratio.h"

namespace {

std::map<std::string, double> g_nsPerCall;
const int kWidth = 1920, kHeight = 1080;

void BM_Grab_Ours_Shm(benchmark::State& state) {
  LX11Capture* capture = LX11CaptureOpen(nullptr);
  if (!capture) {
    state.SkipWithError("no display");
    return;
  }
  LX11CaptureSetUseShm(capture, true);
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    LX11CaptureGrabRoot(capture, 0, 0, kWidth, kHeight, frame.data(), size_t(kWidth) * 4);
    benchmark::DoNotOptimize(frame.data());
  }
  LX11CaptureClose(capture);
}

void BM_Grab_Ours_NoShm(benchmark::State& state) {
  LX11Capture* capture = LX11CaptureOpen(nullptr);
  if (!capture) {
    state.SkipWithError("no display");
    return;
  }
  LX11CaptureSetUseShm(capture, false);
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    LX11CaptureGrabRoot(capture, 0, 0, kWidth, kHeight, frame.data(), size_t(kWidth) * 4);
    benchmark::DoNotOptimize(frame.data());
  }
  LX11CaptureClose(capture);
}

// The reference: Xlib's plain XGetImage and a copy of its rows.
void BM_Grab_XGetImage(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (image) {
      for (int y = 0; y < kHeight; ++y) {
        LX11CaptureOpaqueRow_C(reinterpret_cast<const uint8_t*>(image->data) + size_t(y) * image->bytes_per_line,
                               frame.data() + size_t(y) * kWidth * 4, kWidth);
      }
      XDestroyImage(image);
    }
    benchmark::DoNotOptimize(frame.data());
  }
  XCloseDisplay(display);
}

// The opaque row forms over a 1920 x 1080 picture (arg 1920: whole rows)
// or over 480 pixels of each row (a changed terminal block), from a source
// of the screen's size that is not in the cache (as a grab's shared memory).
template <void (*Row)(const uint8_t*, uint8_t*, size_t)>
void BM_OpaqueRows(benchmark::State& state) {
  const size_t columns = size_t(state.range(0)), stride = size_t(kWidth) * 4;
  std::vector<uint8_t> source(stride * kHeight, 0x5A), frame(stride * kHeight, 0);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) Row(source.data() + y * stride + 160, frame.data() + y * stride + 160, columns);
    benchmark::DoNotOptimize(frame.data());
  }
}

BENCHMARK(BM_OpaqueRows<LX11CaptureOpaqueRow_C>)->Arg(1880)->Arg(480)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpaqueRows<LX11CaptureOpaqueRow_SSE2>)->Arg(1880)->Arg(480)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpaqueRows<LX11CaptureOpaqueRow>)->Arg(1880)->Arg(480)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK(BM_Grab_Ours_Shm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grab_Ours_NoShm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grab_XGetImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("%-52s %.2f\n", "1920x1080 grab: ours (XShm) / XGetImage", "BM_Grab_Ours_Shm/real_time", "BM_Grab_XGetImage/real_time");
  reporter.PrintRatio("%-52s %.2f\n", "1920x1080 grab: ours (no XShm) / XGetImage", "BM_Grab_Ours_NoShm/real_time",
                      "BM_Grab_XGetImage/real_time");
  for (const char* columns : {"1880", "480"}) {
    const std::string label = std::string("opaque rows of ") + columns + " pixels: chosen / SSE2";
    reporter.PrintRatio("%-52s %.2f\n", label.c_str(),
                        std::string("BM_OpaqueRows<LX11CaptureOpaqueRow>/") + columns + "/real_time",
                        std::string("BM_OpaqueRows<LX11CaptureOpaqueRow_SSE2>/") + columns + "/real_time");
  }
  return 0;
}
