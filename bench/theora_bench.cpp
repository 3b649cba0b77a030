// Theora at 1280 x 720 on a desktop-like picture (tiles with a fine grid and
// text-like strokes, the lower half scrolling four rows a picture, a window
// gliding over the upper half), quality level 2 of the table (libtheora's
// 37 of 63), a key frame every 12 pictures:
// - coding: libtheora's own encoder at each speed level, and FFmpeg's
//   libtheora encoder through the FFmpeg output of a conversion (no queue),
//   each coding the same pictures as fast as it can; milliseconds per
//   picture, ratios ours / FFmpeg's printed at the end;
// - keeping: a live recording paced at 30 fps as the capture paces it (a
//   picture whose time has passed while the sink was busy is skipped),
//   through libtheora's own encoder with its speed adapting to the queue and
//   through FFmpeg's encoder (libtheora's files named missing); the share of
//   the pictures kept;
// - the whole chain (with an X display): a 1280 x 720 window at 100,100
//   showing these pictures, put every frame period by a thread of its own,
//   recorded for 4 s at 30 fps to OGV without sound through the recorder
//   (its capture thread and queue, the encoding chain, the Ogg output), and
//   by FFmpeg's x11grab into its libtheora encoder at the same quality in a
//   child process, in turns, three times: the pictures in each file against
//   the 30 fps grid from its first picture to its last (the share kept), the
//   widest gap between pictures, the ratio of the shares ours / FFmpeg's and
//   the load average before and after each recording (the share depends on
//   the processors the run gets).
//
//   [DISPLAY=:n] bench/theora_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
// After benchmark: the X headers define None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_recorder.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/ffmpeg_encoder.h"
#include "media/encode/theora_encoder.h"
#include "media/video/video_frame.h"
#include "platform/sys/x11/x11_test_util.h"

namespace {

constexpr int kW = 1280, kH = 720, kFrames = 120, kDistinct = 60;
constexpr double kFps = 30.0;

uint32_t DesktopPixel(int x, int y) {
  const int tile = (y / 48) * 64 + x / 64;
  uint32_t rgb = uint32_t(tile * 2654435761u) & 0xFFFFFF;
  if (x % 64 == 0 || y % 48 == 0) rgb = 0x202020;
  const uint32_t noise = uint32_t(x * 73856093u) ^ uint32_t(y * 19349663u);
  if ((y % 48) > 12 && (y % 48) < 20 && (noise >> 7) % 3 == 0) rgb = 0;
  return rgb;
}

// Picture i of the moving desktop, BGRA, into image (kW x kH).
void DrawDesktop(LImageBuffer& image, int i) {
  uint8_t* row = image.GetWritableData();
  const int windowX = (i * 6) % (kW - 160);
  for (int y = 0; y < kH; y++, row += image.GetStride())
    for (int x = 0; x < kW; x++) {
      // The lower half scrolled up by 4 rows a picture.
      const int sourceY = y < kH / 2 ? y : kH / 2 + (y - kH / 2 + 4 * i) % (kH / 2);
      uint32_t rgb = DesktopPixel(x, sourceY);
      if (y >= 40 && y < 200 && x >= windowX && x < windowX + 160) rgb = 0xE0E0E0;
      row[x * 4] = uint8_t(rgb);
      row[x * 4 + 1] = uint8_t(rgb >> 8);
      row[x * 4 + 2] = uint8_t(rgb >> 16);
      row[x * 4 + 3] = 255;
    }
}

// kDistinct I420 pictures of the moving desktop, cycled.
const std::vector<LVideoFrame>& Frames() {
  static std::vector<LVideoFrame> frames = [] {
    std::vector<LVideoFrame> out(kDistinct);
    LVideoFrame bgra;
    bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, kW, kH));
    for (int i = 0; i < kDistinct; i++) {
      DrawDesktop(bgra.GetImage(), i);
      out[size_t(i)].GetImage().Allocate(LImageFormat(kLPixelFormatI420, kW, kH));
      out[size_t(i)].GetImage().ConvertFrom(bgra.GetImage());
    }
    return out;
  }();
  return frames;
}

// Processor time of the calling thread (s): the figure a busy machine
// disturbs least.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

VideoOutputSettings Ogv(bool live) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatOGV, "");
  s.videoCodec = kLCodecTheora;
  s.audioCodec = kLCodecVorbis;
  s.videoRate.useQualityScale = true;
  s.videoRate.qualityScale = 2;
  s.realTime = live;
  return s;
}

LFFMPEGEncoderPtr OpenOgv(bool live, const std::string& path, LVideoSinkPtr& sink) {
  LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(Ogv(live)));
  if (!encoder->CreateOutput(path.c_str())) return LFFMPEGEncoderPtr();
  sink = encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatI420, kW, kH), kFps));
  if (!sink.IsOK() || !encoder->WriteHeader()) return LFFMPEGEncoderPtr();
  return encoder;
}

void BM_OwnAtLevel(benchmark::State& state) {
  const std::vector<LVideoFrame>& frames = Frames();
  for (auto _ : state) {
    LTheoraEncoder encoder;
    LTheoraEncoder::Setup setup;
    setup.width = kW;
    setup.height = kH;
    setup.quality = 37;
    if (!encoder.Open(setup) || !encoder.SetSpeedLevel(int(state.range(0)))) {
      state.SkipWithError(encoder.GetErrorText());
      return;
    }
    int64_t bytes = 0;
    const double cpu = ThreadSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; i++) {
      LVideoFrame& frame = const_cast<LVideoFrame&>(frames[size_t(i % kDistinct)]);
      frame.SetTime(int64_t(i * 1000 / kFps));
      if (!encoder.WriteFrame(frame)) {
        state.SkipWithError(encoder.GetErrorText());
        return;
      }
      LEncodedPacket packet;
      while (encoder.GetPacket(packet)) bytes += packet.size;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall / kFrames);
    state.counters["cpu_ms_per_picture"] = (ThreadSeconds() - cpu) * 1000.0 / kFrames;
    state.counters["kbytes_per_picture"] = double(bytes) / 1024.0 / kFrames;
  }
}

void BM_FFmpegLibtheora(benchmark::State& state) {
  const std::vector<LVideoFrame>& frames = Frames();
  const std::string path = "/tmp/movra-theora-bench-ffmpeg.ogv";
  for (auto _ : state) {
    LVideoSinkPtr sink;
    LFFMPEGEncoderPtr encoder = OpenOgv(false, path, sink);
    if (!encoder) {
      state.SkipWithError("the FFmpeg output could not be opened");
      return;
    }
    const double cpu = ThreadSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; i++) {
      LVideoFrame& frame = const_cast<LVideoFrame&>(frames[size_t(i % kDistinct)]);
      frame.SetTime(int64_t(i * 1000 / kFps));
      if (!sink.WriteFrame(frame)) {
        state.SkipWithError(encoder->GetErrorText().c_str());
        return;
      }
    }
    sink = LVideoSinkPtr();
    const bool closed = encoder->Close();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!closed) {
      state.SkipWithError(encoder->GetErrorText().c_str());
      return;
    }
    state.SetIterationTime(wall / kFrames);
    state.counters["cpu_ms_per_picture"] = (ThreadSeconds() - cpu) * 1000.0 / kFrames;
  }
  unlink(path.c_str());
}

// Arg 0: libtheora's own encoder; 1: FFmpeg's.
void BM_LiveKept(benchmark::State& state) {
  const std::vector<LVideoFrame>& frames = Frames();
  const bool ffmpeg = state.range(0) == 1;
  const std::string path = ffmpeg ? "/tmp/movra-theora-bench-live-ffmpeg.ogv" : "/tmp/movra-theora-bench-live.ogv";
  if (ffmpeg) LTheoraEncoder::SetLibraryFiles("libmovra-no-such-library.so.1", "libmovra-no-such-library.so.1");
  for (auto _ : state) {
    LVideoSinkPtr sink;
    LFFMPEGEncoderPtr encoder = OpenOgv(true, path, sink);
    if (!encoder || (encoder->GetTheoraEncoder() != nullptr) == ffmpeg) {
      state.SkipWithError("the live output could not be opened with the encoder asked for");
      break;
    }
    const auto period = std::chrono::duration<double>(1.0 / kFps);
    const auto start = std::chrono::steady_clock::now();
    int kept = 0;
    for (int i = 0; i < kFrames; i++) {
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * i);
      // The capture takes a picture at its time; one whose time passed
      // while the sink was busy is skipped.
      if (std::chrono::steady_clock::now() > due + period) continue;
      std::this_thread::sleep_until(due);
      LVideoFrame& frame = const_cast<LVideoFrame&>(frames[size_t(i % kDistinct)]);
      frame.SetTime(int64_t(i * 1000 / kFps));
      if (!sink.WriteFrame(frame)) {
        state.SkipWithError(encoder->GetErrorText().c_str());
        break;
      }
      kept++;
    }
    sink = LVideoSinkPtr();
    (void)encoder->Close();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["kept"] = double(kept) / kFrames;
    if (const LTheoraEncoder* own = encoder->GetTheoraEncoder())
      for (int level = 0; level <= own->GetMaxSpeedLevel(); level++)
        state.counters["at_level_" + std::to_string(level)] = double(own->GetPicturesAtLevel(level));
  }
  LTheoraEncoder::SetLibraryFiles("libtheoradec.so.1", "libtheoraenc.so.1");
  unlink(path.c_str());
}

BENCHMARK(BM_OwnAtLevel)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegLibtheora)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveKept)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's fastest repetition and its mean share kept.
class BestReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find("/repeats"));
      const double t = run.GetAdjustedRealTime();
      if (!fastest.count(name) || t < fastest[name]) fastest[name] = t;
      auto k = run.counters.find("kept");
      if (k != run.counters.end()) {
        kept[name] += k->second.value;
        keptRuns[name]++;
      }
      auto c = run.counters.find("cpu_ms_per_picture");
      if (c != run.counters.end() && (!cpu.count(name) || c->second.value < cpu[name])) cpu[name] = c->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> fastest;  // ms per picture
  std::map<std::string, double> kept;     // summed over the repetitions
  std::map<std::string, int> keptRuns;
  std::map<std::string, double> cpu;  // least processor ms per picture
};

// ---- the whole chain: the screen of the X display recorded live ----

constexpr int kLeft = 100, kTop = 100, kChainSeconds = 4, kChainRuns = 3;

// A kW x kH window at kLeft, kTop showing the moving desktop: the picture of
// the current frame period put with XPutImage every period, from a thread
// and X connection of its own, until destroyed.
class LDesktopWindow {
 public:
  LDesktopWindow() : m_display(XOpenDisplay(nullptr)) {
    if (!m_display) return;
    // Without a background of its own: the thread paints it all.
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), kLeft, kTop, kW, kH, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    if (LTestMapRaisedAndWait(m_display, m_window)) m_thread = std::thread([this] { Run(); });
  }
  ~LDesktopWindow() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (!m_display) return;
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
  }
  LDesktopWindow(const LDesktopWindow&) = delete;
  LDesktopWindow& operator=(const LDesktopWindow&) = delete;
  bool IsShowing() const { return m_thread.joinable(); }

 private:
  void Run() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    LImageBuffer picture;
    const int screen = DefaultScreen(display);
    XImage* image =
        picture.Allocate(LImageFormat(kLPixelFormatBGRA32, kW, kH))
            ? XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap, 0,
                           reinterpret_cast<char*>(picture.GetWritableData()), kW, kH, 32, int(picture.GetStride()))
            : nullptr;
    GC gc = XCreateGC(display, m_window, 0, nullptr);
    const auto period = std::chrono::duration<double>(1.0 / kFps);
    const auto start = std::chrono::steady_clock::now();
    while (!m_stop && image) {
      // The picture of the period now begun; periods this thread missed
      // are passed over, as a screen that did not keep up.
      const long n = long((std::chrono::steady_clock::now() - start) / period);
      DrawDesktop(picture, int(n % kDistinct));
      XPutImage(display, m_window, gc, image, 0, 0, 0, 0, kW, kH);
      XSync(display, False);
      std::this_thread::sleep_until(start +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * (n + 1)));
    }
    XFreeGC(display, gc);
    if (image) {
      image->data = nullptr;  // the pixels are picture's
      XDestroyImage(image);
    }
    XCloseDisplay(display);
  }

  Display* m_display = nullptr;
  Window m_window = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// One recording of the window: the pictures in the file against the points
// of the 30 fps grid from its first picture to its last.
struct LChainRun {
  int pictures = 0;  // packets of the video stream that carry one (not empty)
  long grid = 0;
  double widestMs = 0;  // between successive pictures
  double loadBefore = -1, loadAfter = -1;
  std::string error;
  double GetShare() const { return grid > 0 ? double(pictures) / double(grid) : 0.0; }
};

double LoadAverage() {
  double load = -1;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

void MeasureChainFile(const std::string& path, LChainRun& run) {
  const std::vector<LBenchPicture> packets = ReadBenchPictures(path);
  std::vector<double> times;
  for (const LBenchPicture& packet : packets)
    if (packet.bytes > 0) times.push_back(packet.ms);
  run.pictures = int(times.size());
  if (times.empty()) return;
  run.grid = std::lround((times.back() - times.front()) * kFps / 1000.0) + 1;
  for (size_t i = 1; i < times.size(); i++) run.widestMs = std::max(run.widestMs, times[i] - times[i - 1]);
}

// Ours: the recorder's capture thread and queue, the encoding chain and its
// Ogg output.
LChainRun RecordOurs(LPollMainQueue& queue, const VideoOutputSettings& settings, const std::string& path) {
  LChainRun run;
  run.loadBefore = LoadAverage();
  run.error = RecordBenchScreen(queue, settings, path, LRectangle(kLeft, kTop, kLeft + kW, kTop + kH),
                                std::lround((kChainSeconds * kFps - 1) * 1000.0 / kFps), kChainSeconds * 5000);
  run.loadAfter = LoadAverage();
  MeasureChainFile(path, run);
  return run;
}

// FFmpeg's screen grabber and libtheora encoder, in a child process: 4:2:0
// as ours (from the grabber's BGR FFmpeg would pick 4:4:4), the pictures
// keeping their grab times (no grid filled with copies).
LChainRun RecordWithFFmpeg(const std::string& display, const std::string& quality, const std::string& path) {
  LChainRun run;
  const std::string input = display + "+" + std::to_string(kLeft) + "," + std::to_string(kTop);
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH), seconds = std::to_string(kChainSeconds);
  run.loadBefore = LoadAverage();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-framerate", "30", "-video_size",
           size.c_str(), "-i", input.c_str(), "-t", seconds.c_str(), "-c:v", "libtheora", "-q:v", quality.c_str(), "-g",
           "12", "-pix_fmt", "yuv420p", "-fps_mode", "passthrough", "-y", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    run.error = "ffmpeg failed (status " + std::to_string(status) + ")";
  run.loadAfter = LoadAverage();
  MeasureChainFile(path, run);
  return run;
}

void PrintChainRun(const char* name, const LChainRun& run) {
  printf("    %-8s %3d of %3ld pictures (%.3f), widest gap %6.1f ms, load %.2f -> %.2f%s%s\n", name, run.pictures,
         run.grid, run.GetShare(), run.widestMs, run.loadBefore, run.loadAfter, run.error.empty() ? "" : ": ",
         run.error.c_str());
}

// The share of the 30 fps grid a live OGV recording of the moving desktop
// keeps through the whole chain, beside FFmpeg's grabber and encoder.
void RunChain() {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    printf("whole chain: needs an X display (DISPLAY is not set); skipped\n");
    return;
  }
  LDesktopWindow window;
  if (!window.IsShowing()) {
    printf("whole chain: the window could not be shown on %s; skipped\n", display);
    return;
  }
  char folder[] = "/tmp/movra-theora-chain-XXXXXX";
  if (!mkdtemp(folder)) {
    printf("whole chain: no folder for the recordings; skipped\n");
    return;
  }
  // Live OGV at the rate a new output of that format starts with (not the
  // quality of the coding benchmarks above).
  VideoOutputSettings settings = Ogv(true), fresh;
  fresh.SetFormat(kLOutputFormatOGV, "");
  settings.videoRate = fresh.videoRate;
  // The quality value our output gives libtheora through libavcodec's
  // mapping (x 6.3 of 0..63), passed to FFmpeg as -q:v.
  const int quality = GetCodecQualityValue(settings.videoCodec, settings.videoRate.qualityScale);
  printf(
      "whole chain: %dx%d at %d,%d on %s, %d s at 30 fps to OGV, no sound; quality value %d (-q:v %d, "
      "libtheora's %d of 63), a key frame every 12 pictures; ours: libtheora's own encoder, its speed level "
      "adapting to the queue; FFmpeg's: x11grab, -c:v libtheora -q:v %d -g 12 -pix_fmt yuv420p -fps_mode "
      "passthrough (libtheora's default speed level)\n",
      kW, kH, kLeft, kTop, display, kChainSeconds, quality, quality, int(float(quality) * 6.3f), quality);
  LPollMainQueue queue;
  queue.MakeCurrent();
  double ours = 0, theirs = 0;
  for (int round = 0; round < kChainRuns; round++) {
    const LChainRun own = RecordOurs(queue, settings, std::string(folder) + "/ours.ogv");
    const LChainRun ffmpeg = RecordWithFFmpeg(display, std::to_string(quality), std::string(folder) + "/ffmpeg.ogv");
    printf("  run %d:\n", round + 1);
    PrintChainRun("ours", own);
    PrintChainRun("FFmpeg's", ffmpeg);
    if (ffmpeg.GetShare() > 0) printf("    ratio ours / FFmpeg's: %.3f\n", own.GetShare() / ffmpeg.GetShare());
    ours += own.GetShare() / kChainRuns;
    theirs += ffmpeg.GetShare() / kChainRuns;
  }
  printf("  mean share kept: ours %.3f, FFmpeg's %.3f (ratio %.3f)\n", ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  LSetCurrentMainQueue(nullptr);
  const std::string cleanup = std::string("rm -rf '") + folder + "'";
  if (system(cleanup.c_str()) != 0) printf("  %s was left\n", folder);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto ffmpeg = reporter.fastest.find("BM_FFmpegLibtheora/iterations:1");
  printf("Theora 1280x720, %d pictures, quality 37 of 63\n", kFrames);
  for (int level = 0; level <= 2; level++) {
    const auto own = reporter.fastest.find("BM_OwnAtLevel/" + std::to_string(level) + "/iterations:1");
    if (own == reporter.fastest.end()) continue;
    const std::string name = own->first;
    printf("  own encoder, speed level %d: %6.1f ms, %6.1f ms processor per picture", level, own->second,
           reporter.cpu[name]);
    if (ffmpeg != reporter.fastest.end() && ffmpeg->second > 0 && reporter.cpu[ffmpeg->first] > 0)
      printf("  (ours / FFmpeg's libtheora: %.2f, processor %.2f)", own->second / ffmpeg->second,
             reporter.cpu[name] / reporter.cpu[ffmpeg->first]);
    printf("\n");
  }
  if (ffmpeg != reporter.fastest.end())
    printf("  FFmpeg's libtheora:          %6.1f ms, %6.1f ms processor per picture\n", ffmpeg->second,
           reporter.cpu[ffmpeg->first]);
  const auto ownKept = reporter.kept.find("BM_LiveKept/0/iterations:1");
  const auto ffmpegKept = reporter.kept.find("BM_LiveKept/1/iterations:1");
  if (ownKept != reporter.kept.end() && ffmpegKept != reporter.kept.end() && ffmpegKept->second > 0) {
    const double own = ownKept->second / reporter.keptRuns[ownKept->first];
    const double theirs = ffmpegKept->second / reporter.keptRuns[ffmpegKept->first];
    printf("  live at 30 fps, pictures kept (mean): own %.3f, FFmpeg's %.3f (ratio %.2f)\n", own, theirs, own / theirs);
  }
  RunChain();
  return 0;
}
