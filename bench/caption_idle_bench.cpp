// What a text caption costs while the program sits idle: the screen source
// of $DISPLAY (1920 x 1080 at 30 a second, a still screen) through the
// effect nodes the main window puts into its chain and the capture's
// "tvst" queue, read as the capture thread reads it and handed to the live
// preview's display sink, for N seconds (first argument, default 10), with
// the preview shown (a preview control in a window on the display) and
// hidden (no control). Prints the process's CPU time per second of wall
// time, as a share of one core, for the chain with a caption whose clock
// token changes once a second, beside the same chain without effects (the
// reference), and the difference. The reference is what the screen and the
// preview cost; the difference is the caption's.
#include <sys/resource.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/effects/live_effects.h"
#include "app/main/live_preview.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "gui/paint/paint_control.h"
#include "gui/window/modal.h"
#include "gui/window/window.h"
#include "media/video/capture_thread.h"
#include "media/video/screen_capture.h"
#include "media/video/sync_clock.h"
#include "media/video/threaded_video_source.h"

namespace {

const char kMoniker[] = "KOVScreenCapture 0 0 1920 1080 30 1 0 1920 1080 0 0 0 0 0 0";

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the chain for seconds (after two to settle) and answers the CPU per
// wall second in percent of a core; the main thread pumps the events the
// preview control paints with.
double Run(const char* caption, bool shown, double seconds) {
  (void)LUserSettingSetString("VideoEffects", "Text", caption);  // the caption record reads it
  MovraLiveEffects effects;
  auto link = std::make_shared<LLivePreviewLink>();
  LWindow window;
  std::unique_ptr<MovraLivePreviewControl> control;
  if (shown) {
    if (!window.CreateDialogWindow(960, 540) || !window.ShowModeless(nullptr, 2, true)) return -1;
    LCreatePaintControlView(&window, 700, 0, 0, 960, 540);
    control = std::make_unique<MovraLivePreviewControl>(link);
    if (!control->Create(&window, 700)) return -1;
  }
  LVideoSourcePtr chain = CreateScreenCaptureSourcePtr(kMoniker);
  if (chain.IsNull() || chain.HasError()) return -1;
  chain = effects.AppendEffectNodes(chain, 0);
  chain = effects.AppendWatermark(chain);
  chain = CreateThreadedVideoSource(chain, LCaptureQueueFrames(chain.GetFormat()), true, true);
  LSyncClockBase clock;
  clock.Reset();
  if (!chain.Start(&clock)) return -1;
  LLivePreviewSink sink(chain.GetFormat(), link);
  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
  std::thread capture([&] {
    LProcessInterfaceVoid job;
    LVideoFrame frame;
    while (!stop.load()) {
      if (!chain.ReadFrame(&job, frame, 1000)) continue;
      (void)sink.WriteFrame(frame);  // the preview's sink never refuses
      frames.fetch_add(1);
    }
  });
  const auto pump = [](double forSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(forSeconds);
    while (std::chrono::steady_clock::now() < end) {
      LRunLoopPumpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  pump(2.0);
  const long framesBefore = frames.load();
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  pump(seconds);
  const double cpu = ProcessCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long read = frames.load() - framesBefore;
  stop = true;
  capture.join();
  chain.Stop();
  control.reset();
  if (shown) window.Destroy();
  std::printf("  %-8s %-7s %6.2f %% of a core (%ld frames in %.1f s)\n", *caption ? "caption" : "none",
              shown ? "shown" : "hidden", 100.0 * cpu / wall, read, wall);
  return 100.0 * cpu / wall;
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "needs an X display ($DISPLAY)\n");
    return 1;
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  QApplication app(argc, argv);
  char home[] = "/tmp/movra-caption-idle-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("HOME", home, 1);
  setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  std::printf("caption idle cost, %.0f s each, 1920 x 1080 at 30 a second:\n", seconds);
  for (const bool shown : {true, false}) {
    const double reference = Run("", shown, seconds);
    const double captioned = Run("Movra %HH%:%MIN%:%SS%", shown, seconds);
    if (reference < 0 || captioned < 0) {
      std::fprintf(stderr, "the chain could not run\n");
      return 1;
    }
    std::printf("%s: caption %.2f %% of a core beside %.2f %% without effects: the caption costs %.2f %%\n",
                shown ? "shown" : "hidden", captioned, reference, captioned - reference);
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}
