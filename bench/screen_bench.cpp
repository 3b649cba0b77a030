// One 1920x1080 grab per frame: our grab (XShm, rows made opaque) beside
// the same area read with plain XGetImage and made opaque with the
// reference row, and our grab with shared memory turned off. Prints the
// ratios. Needs $DISPLAY (scripts/services starts Xvfb 1920x1080x24).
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
  return 0;
}
