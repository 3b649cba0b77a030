// Records the X server's whole 1920 x 1080 screen to H.264 MP4 for 10 s at
// 30 fps through the recorder (the "veryfast" preset of live recordings),
// then has FFmpeg grab and encode the same screen at the same preset, and
// prints CPU time per frame, peak memory and their ratios, with the heap
// allocations per frame of our recording after its first second. Our
// recording runs with the durability cadence of every 250 ms, with one of
// every second and without any (no fdatasync, no recovery journal), three
// of each taken in turns: the cheapest runs give each cadence's cost per
// frame, the 250 ms cadence's ratio to the 1 s one, and the frames the runs
// dropped. A fourth run in each turn has the encoder's live bounds off (all
// the threads and the preset's look-ahead): CPU per frame and bytes per
// frame of the bounded encoder against it.
//
//   DISPLAY=:n bench/recording_bench [seconds]
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_recorder.h"
#include "media/encode/durable_output.h"
#include "media/encode/live_encoder_options.h"

// Heap allocations of the process while counting is on.
static std::atomic<bool> gCounting{false};
static std::atomic<uint64_t> gAllocations{0};
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

namespace {

double CpuSeconds(const rusage& r) {
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

class Notes : public LQueuedNotifyDataHandler {
 public:
  ~Notes() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(unsigned code, const void*, unsigned long length) override {
    if (code != 522) return;
    time = int64_t(length);
    ++frames;
    if (time >= 1000 && !gCounting.load()) {
      framesAtCountStart = frames;
      gCounting = true;
    }
  }
  int64_t time = -1;
  int64_t frames = 0;
  int64_t framesAtCountStart = 0;
};

long long FileBytes(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

int Frames(const std::string& path) {
  std::string command =
      "ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "
      "-of default=noprint_wrappers=1:nokey=1 '" +
      path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  int frames = 0;
  if (pipe) {
    if (fscanf(pipe, "%d", &frames) != 1) frames = 0;
    pclose(pipe);
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 10;
  const char* display = getenv("DISPLAY");
  if (!display) {
    fprintf(stderr, "DISPLAY is not set\n");
    return 2;
  }
  char folder[] = "/tmp/recording-bench-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  const std::string ours = std::string(folder) + "/ours.mp4", theirs = std::string(folder) + "/ffmpeg.mp4";

  // Ours, with the durability cadence and without it.
  LPollMainQueue queue;
  queue.MakeCurrent();
  struct Run {
    double cpu = 0;
    long peakKb = 0;
    int frames = 0;
    uint64_t allocations = 0;
    int64_t countedFrames = 0;
    long long bytes = 0;
  };
  // periodMs 0: no durability; bounds false: the encoder's frame threads and
  // look-ahead as before they were bounded for live recordings.
  auto record = [&](const std::string& path, int periodMs, bool bounds = true) {
    LSetRecordingDurability(periodMs > 0);
    LSetRecordingDurabilityPeriod(periodMs);
    LSetLiveH264Bounds(bounds);
    Notes notes;
    LBenchChainHelper helper;
    helper.settings.SetFormat(kLOutputFormatMP4, "");
    helper.settings.realTime = true;
    helper.path = path;
    MovraVideoRecorder recorder;
    recorder.SetHelpers(&notes, &helper);
    LStringLongTemplate<char> moniker;
    LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, 1920, 1080), 1, 1, 1920, 1080, false, 30.0, false, true,
                                false, false, 0);
    recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
    gAllocations = 0;
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    recorder.StartRecording(false, 1, kCaptureSoundOn);
    queue.RunUntil([&] { return notes.time >= seconds * 1000 - 33 || !recorder.IsRunning(); }, seconds * 3000);
    Run run;
    run.allocations = gAllocations.load();
    run.countedFrames = notes.frames - notes.framesAtCountStart;
    gCounting = false;
    recorder.StopCapture();
    getrusage(RUSAGE_SELF, &after);
    run.cpu = CpuSeconds(after) - CpuSeconds(before);
    run.peakKb = after.ru_maxrss;
    run.frames = Frames(path);
    run.bytes = FileBytes(path);
    LSetRecordingDurability(true);
    LSetRecordingDurabilityPeriod(0);
    LSetLiveH264Bounds(true);
    return run;
  };
  // Turns about, three times each; the cheapest run of each counts (the
  // machine's other work only adds).
  Run plain, second, durable, unbounded;
  auto cheaper = [](const Run& a, const Run& b) {
    return !b.frames || (a.frames && a.cpu / a.frames < b.cpu / b.frames) ? a : b;
  };
  // Frames of the worst run.
  int fewestPlain = INT32_MAX, fewestSecond = INT32_MAX, fewestDurable = INT32_MAX;
  // Bytes per frame of the bounded encoder against the unbounded one, each
  // round's pair.
  std::vector<double> sizeRatios;
  for (int round = 0; round < 3; round++) {
    const Run p = record(std::string(folder) + "/plain.mp4", 0);
    const Run s1 = record(std::string(folder) + "/second.mp4", 1000);
    const Run u = record(std::string(folder) + "/unbounded.mp4", kLDurabilityPeriodMs, false);
    const Run d = record(ours, kLDurabilityPeriodMs);
    if (u.frames && d.frames && u.bytes)
      sizeRatios.push_back((double(d.bytes) / d.frames) / (double(u.bytes) / u.frames));
    unbounded = cheaper(u, unbounded);
    fewestPlain = std::min(fewestPlain, p.frames);
    fewestSecond = std::min(fewestSecond, s1.frames);
    fewestDurable = std::min(fewestDurable, d.frames);
    plain = cheaper(p, plain);
    second = cheaper(s1, second);
    durable = cheaper(d, durable);
  }
  const double ourCpu = durable.cpu;
  const long ourPeakKb = durable.peakKb;
  const int ourFrames = durable.frames;
  const uint64_t allocations = durable.allocations;
  const int64_t countedFrames = durable.countedFrames;

  // FFmpeg, in a child process of its own.
  const std::string size = "1920x1080", duration = std::to_string(seconds);
  pid_t pid = fork();
  if (pid == 0) {
    execlp("ffmpeg", "ffmpeg", "-v", "error", "-f", "x11grab", "-framerate", "30", "-video_size", size.c_str(), "-i",
           display, "-t", duration.c_str(), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-y",
           theirs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage child;
  wait4(pid, &status, 0, &child);
  const double theirCpu = CpuSeconds(child);
  const int theirFrames = Frames(theirs);

  printf("recording %d s of 1920x1080 at 30 fps to H.264 MP4 (veryfast)\n", seconds);
  printf("%-8s %8s %14s %12s\n", "", "frames", "CPU ms/frame", "peak MB");
  printf("%-8s %8d %14.2f %12.1f\n", "movra", ourFrames, ourFrames ? ourCpu * 1000 / ourFrames : 0.0,
         ourPeakKb / 1024.0);
  printf("%-8s %8d %14.2f %12.1f\n", "ffmpeg", theirFrames, theirFrames ? theirCpu * 1000 / theirFrames : 0.0,
         child.ru_maxrss / 1024.0);
  if (ourFrames && theirFrames)
    printf("ratio movra/ffmpeg: CPU per frame %.2f, peak memory %.2f\n",
           (ourCpu / ourFrames) / (theirCpu / theirFrames), double(ourPeakKb) / double(child.ru_maxrss));
  // Frames at 30 fps that the file lacks.
  const int expected = seconds * 30;
  auto perFrame = [](const Run& r) { return r.frames ? r.cpu * 1000 / r.frames : 0.0; };
  auto change = [&](const Run& a, const Run& b) {
    return perFrame(a) > 0 && perFrame(b) > 0 ? 100.0 * (perFrame(a) / perFrame(b) - 1.0) : 0.0;
  };
  printf("durability cadence: CPU ms per frame every %d ms %.2f, every 1 s %.2f, none %.2f\n", kLDurabilityPeriodMs,
         perFrame(durable), perFrame(second), perFrame(plain));
  printf("ratio %d ms / 1 s cadence: %.3f (%+.1f %%); against none %+.1f %% and %+.1f %%\n", kLDurabilityPeriodMs,
         perFrame(second) > 0 ? perFrame(durable) / perFrame(second) : 0.0, change(durable, second),
         change(durable, plain), change(second, plain));
  printf("fewest frames of %d: every %d ms %d, every 1 s %d, none %d\n", expected, kLDurabilityPeriodMs, fewestDurable,
         fewestSecond, fewestPlain);
  const LLiveH264Options live = LChooseLiveH264Options(30, int(std::max(1u, std::thread::hardware_concurrency())), 0);
  std::sort(sizeRatios.begin(), sizeRatios.end());
  printf(
      "live encoder bounds (%d threads, look-ahead %d, %d pictures held): CPU ms per frame %.2f, unbounded %.2f, "
      "ratio %.3f; bytes per frame ratio, median of %zu pairs %.3f\n",
      live.threads, live.lookahead, live.GetDelay(), perFrame(durable), perFrame(unbounded),
      perFrame(unbounded) > 0 ? perFrame(durable) / perFrame(unbounded) : 0.0, sizeRatios.size(),
      sizeRatios.empty() ? 0.0 : sizeRatios[sizeRatios.size() / 2]);
  printf("heap allocations per frame after the first second: %.1f (%llu over %lld frames)\n",
         countedFrames ? double(allocations) / double(countedFrames) : 0.0, (unsigned long long)allocations,
         (long long)countedFrames);
  std::string cleanup = std::string("rm -rf '") + folder + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  LSetCurrentMainQueue(nullptr);
  return 0;
}
