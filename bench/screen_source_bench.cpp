// Screen capture CPU per frame at 1920 x 1080: our screen source (its grab
// lent without a copy, as the conversion node takes it; the copying grab;
// the whole path to I420) beside ffmpeg's x11grab device reading the same
// display into the null muxer, in the same run. Ours is this thread's CPU
// time over the frames; ffmpeg's is the child's user + system time for many
// frames less that of one frame (its start-up). Also prints the heap
// allocations per frame of screen source -> I420 after warm-up, and of
// scaled screen recordings (the source's own output size, a scaling node).
// Needs $DISPLAY (scripts/services starts Xvfb 1920x1080x24) and ffmpeg.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/video/pixel_format_node.h"
#include "media/video/scale_node.h"
#include "media/video/screen_capture.h"

extern char** environ;

// Heap allocations while counting is on: the two plain forms of operator new
// are replaced (the array forms and every delete of the library call into
// them and free()).
namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}

namespace {

constexpr int kFrames = 300;
const char kMoniker[] = "KOVScreenCapture 0 0 1920 1080 30 1 0 1920 1080 0 0 1 0 0 0";

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU ms per frame reading `frames` frames (after a few to warm up); the
// allocations per frame in allocationsPerFrame.
double OursPerFrame(const LVideoSourcePtr& source, double* allocationsPerFrame) {
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  for (int i = 0; i < 5; ++i) source.ReadFrame(&job, frame, 1000);
  int done = 0;
  double ms = 0;
  gAllocations = 0;
  gCounting = true;
  const double start = ThreadCpuMs();
  for (int i = 0; i < kFrames; ++i) done += source.ReadFrame(&job, frame, 1000) ? 1 : 0;
  ms = ThreadCpuMs() - start;
  gCounting = false;
  const long allocations = gAllocations.load();
  if (allocationsPerFrame) *allocationsPerFrame = done ? double(allocations) / done : -1;
  return done == kFrames ? ms / done : -1;
}

// ffmpeg's user + system CPU ms for reading `frames` frames; -1 on failure.
double FfmpegCpuMs(int frames) {
  const char* display = getenv("DISPLAY");
  const std::string count = std::to_string(frames);
  std::vector<std::string> args = {"ffmpeg",     "-nostdin", "-loglevel",   "error",     "-f", "x11grab",
                                   "-framerate", "30",       "-video_size", "1920x1080", "-i", display ? display : ":0",
                                   "-frames:v",  count,      "-f",          "null",      "-"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main() {
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "needs $DISPLAY\n");
    return 1;
  }
  LVideoSourcePtr lending = CreateScreenCaptureSourcePtr(kMoniker);
  lending.Control(kVideoControlAcceptUnsetAlpha, lending.Get());
  const double lent = OursPerFrame(lending, nullptr);
  const double copied = OursPerFrame(CreateScreenCaptureSourcePtr(kMoniker), nullptr);
  double allocations = -1;
  const double toI420 =
      OursPerFrame(CreatePixelFormatSource(CreateScreenCaptureSourcePtr(kMoniker), kLPixelFormatI420), &allocations);
  // Scaled recordings: the screen source's own output size, and a scaling
  // node on its pictures, in front of the conversion.
  const struct {
    const char* label;
    const char* moniker;
    int width, height;  // of a scaling node; 0 for none
  } scaled[] = {
      {"source scales to 1280x720", "KOVScreenCapture 0 0 1920 1080 30 1 0 1280 720 0 0 1 0 0 0", 0, 0},
      {"source scales to 960x540", "KOVScreenCapture 0 0 1920 1080 30 1 0 960 540 0 0 1 0 0 0", 0, 0},
      {"node scales to 1280x720", kMoniker, 1280, 720},
      {"node scales to 1279x719", kMoniker, 1279, 719},
  };
  double scaledMs[4], scaledAllocations[4];
  for (int i = 0; i < 4; ++i) {
    LVideoSourcePtr source = CreateScreenCaptureSourcePtr(scaled[i].moniker);
    if (scaled[i].width) source = LMakeScaledSource(source, scaled[i].width, scaled[i].height, 0);
    scaledMs[i] = OursPerFrame(CreatePixelFormatSource(source, kLPixelFormatI420), &scaledAllocations[i]);
  }
  // Start-up taken out: many frames less one frame.
  const double many = FfmpegCpuMs(kFrames + 1), one = FfmpegCpuMs(1);
  const double ffmpeg = many > 0 && one > 0 ? (many - one) / kFrames : -1;
  printf("screen capture 1920x1080, CPU ms per frame (%d frames):\n", kFrames);
  printf("  ours, grab lent to the conversion   %8.3f\n", lent);
  printf("  ours, grab copied                   %8.3f\n", copied);
  printf("  ours, screen -> I420                %8.3f\n", toI420);
  printf("  ffmpeg x11grab -> null              %8.3f\n", ffmpeg);
  if (ffmpeg > 0) {
    printf("  ratio ours (lent) / ffmpeg          %8.2f\n", lent / ffmpeg);
    printf("  ratio ours (copied) / ffmpeg        %8.2f\n", copied / ffmpeg);
  }
  printf("heap allocations per frame, screen -> I420 after warm-up: %.2f\n", allocations);
  printf("scaled screen -> I420 after warm-up, CPU ms and heap allocations per frame:\n");
  for (int i = 0; i < 4; ++i) printf("  %-28s %8.3f ms %6.2f\n", scaled[i].label, scaledMs[i], scaledAllocations[i]);
  return 0;
}
