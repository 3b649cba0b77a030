// H.264 recording of 1920 x 1080 B,G,R,A frames at 30 fps: our chain (the
// video file writer's sink, the encoder's picture copy and conversion, its
// encoding thread, the own MP4 writer) beside the ffmpeg program reading the
// same frames from a pipe with the same encoder settings (libx264, the preset
// a live recording maps to, the same bit rate, key-frame interval, threads,
// no B-frames, bilinear conversion to YUV 4:2:0) into an MP4 file. Each side
// reports frames per second and processor time per frame (every thread of
// the encoding process); the ratios ours / ffmpeg's are printed at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media/encode/ffmpeg_video_encoder.h"
#include "media/encode/writer_sinks.h"
#include "media/video/video_frame.h"

namespace {

// Each timed iteration pushes kFrames = 150 frames, 5 seconds of video at 30 fps, by cycling five
// times through kDistinct = 30 prepared pictures. The ffmpeg arguments below spell out 1920x1080
// and 30 as text, so a change here has to be made there too.
constexpr int kW = 1920, kH = 1080, kFrames = 150, kDistinct = 30;
constexpr double kFps = 30.0;

// kDistinct frames of a card with a moving square, cycled.
const std::vector<LVideoFrame>& Frames() {
  // The lambda runs once, on the first call. Both benchmarks call Frames() before their timed
  // loop, so painting about 249 MB of pixels is not measured.
  static std::vector<LVideoFrame> frames = [] {
    std::vector<LVideoFrame> out(kDistinct);
    for (int i = 0; i < kDistinct; i++) {
      LImageBuffer& image = out[size_t(i)].GetImage();
      image.Allocate(LImageFormat(kLPixelFormatBGRA32, kW, kH));
      uint8_t* row = image.GetWritableData();
      // Rows advance by the stride, which need not equal kW * 4.
      for (int y = 0; y < kH; y++, row += image.GetStride())
        for (int x = 0; x < kW; x++) {
          // The square moves 40 pixels per picture: it starts at x = 0 in picture 0 and at x =
          // 1160 in picture 29, so it stays inside the 1920 columns, then jumps back when the
          // cycle restarts.
          const bool square = x >= i * 40 && x < i * 40 + 200 && y >= 400 && y < 600;
          uint8_t* p = row + x * 4;
          p[0] = square ? 255 : uint8_t(x + i);
          p[1] = square ? 255 : uint8_t(y);
          p[2] = square ? 255 : uint8_t((x ^ y) >> 2);
          p[3] = 255;
        }
    }
    return out;
  }();
  return frames;
}

VideoOutputSettings Settings() {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatMP4, "");
  s.videoCodec = kLCodecH264;
  s.realTime = true;
  return s;
}

// hardware_concurrency may return 0 when the count is unknown; the result is then 1.
int Threads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// Adds user and system time; the microsecond parts are summed apart from the whole seconds. 1 s +
// 500000 us of user time and 250000 us of system time give 1.75.
double CpuSeconds(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The benchmarks are registered with UseManualTime, so the time set here is the one the library
// reports. For wall = 5 and cpu = 3 the counters are 30 fps and 20 ms per frame. The counter names
// are looked up again in CounterReporter.
void Report(benchmark::State& state, double wall, double cpu) {
  state.SetIterationTime(wall);
  state.counters["fps"] = kFrames / wall;
  state.counters["cpu_ms_per_frame"] = cpu * 1000.0 / kFrames;
}

void BM_Ours(benchmark::State& state) {
  const std::vector<LVideoFrame>& frames = Frames();
  const std::string path = "/tmp/movra-encode-bench-ours.mp4";
  for (auto _ : state) {
    rusage before{}, after{};
    // RUSAGE_SELF covers all threads of this process since it started, so only the difference
    // between two readings belongs to this iteration.
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    LVideoFileWriterPtr writer(new LVideoFileWriter(Settings(), true, path.c_str()));
    LVideoSinkPtr sink = CreateWriterVideoSink(writer, LVideoFormat(LImageFormat(kLPixelFormatBGRA32, kW, kH), kFps));
    if (!sink.IsOK() || !writer->WriteHeader()) {
      state.SkipWithError(writer->GetErrorText());
      return;
    }
    for (int i = 0; i < kFrames; i++) {
      // The prepared pictures are shared and only their time stamp changes, hence the cast. A
      // picture comes round again 30 frames later with a new time.
      LVideoFrame& frame = const_cast<LVideoFrame&>(frames[size_t(i % kDistinct)]);
      // Milliseconds, cut to whole numbers: frame 1 gets 33, frame 2 gets 66 and frame 30 gets
      // 1000.
      frame.SetTime(int64_t(i * 1000 / kFps));
      if (!sink.WriteFrame(frame)) {
        state.SkipWithError(writer->GetErrorText());
        return;
      }
    }
    // The sink is let go before the writer is closed, and the writer before the clock is read, so
    // finishing the file counts as part of our time.
    sink = LVideoSinkPtr();
    if (!writer->Close()) {
      state.SkipWithError(writer->GetErrorText());
      return;
    }
    writer.Reset();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    Report(state, wall, CpuSeconds(after) - CpuSeconds(before));
  }
  unlink(path.c_str());
}

void BM_FFmpegProgram(benchmark::State& state) {
  const std::vector<LVideoFrame>& frames = Frames();
  const std::string path = "/tmp/movra-encode-bench-ffmpeg.mp4";
  // The bit rate and key-frame interval our encoder derives for this input.
  const int kbps = LVTVideoEncoder::DeriveBitRate(kW, kH, kFps, Settings().videoRate.qualityScale);
  // ffmpeg takes -b:v in bits per second; a kbps of 1000 becomes 1126400.
  const std::string bitRate = std::to_string(int64_t(double(kbps) * 1024 * 1.1));
  const std::string gop = std::to_string(Settings().videoRate.keyFrameInterval);
  const std::string threads = std::to_string(Threads());
  // Raw video has no header, so the options before -i must state pixel format, size and rate;
  // those after it describe the output. -nostdin stops ffmpeg from reading commands from the input
  // that carries the frames, and -y lets each repetition overwrite the last file.
  const std::vector<std::string> args = {"ffmpeg",   "-nostdin", "-hide_banner", "-loglevel", "error",      "-y",
                                         "-f",       "rawvideo", "-pix_fmt",     "bgra",      "-s",         "1920x1080",
                                         "-r",       "30",       "-i",           "-",         "-sws_flags", "bilinear",
                                         "-pix_fmt", "yuv420p",  "-c:v",         "libx264",   "-preset",    "veryfast",
                                         "-b:v",     bitRate,    "-g",           gop,         "-bf",        "0",
                                         "-threads", threads,    "-f",           "mp4",       path};
  for (auto _ : state) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    // Taken before fork, so ffmpeg's start-up is part of its wall time.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[0], 0);
      close(pipeFds[0]);
      // The child must drop its copy of the write end, or its input would never reach end of file.
      close(pipeFds[1]);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("ffmpeg", argv.data());
      // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied from
      // the parent, and the non-zero status makes the parent report the failure.
      _exit(127);
    }
    close(pipeFds[0]);
    // A failed fork gives -1: the writing and wait4 are then skipped and the error branch below is
    // taken.
    bool ok = pid > 0;
    for (int i = 0; ok && i < kFrames; i++) {
      const LImageBuffer& image = frames[size_t(i % kDistinct)].GetImage();
      for (int y = 0; ok && y < kH; y++) {
        const uint8_t* row = image.GetData() + size_t(y) * image.GetStride();
        // write may take less than asked: if 4096 of a row's 7680 bytes go through, the next call
        // sends the remaining 3584. Only pixels are sent, never row padding, and a result of zero
        // or less ends all three loops.
        for (size_t done = 0; ok && done < size_t(kW) * 4;) {
          const ssize_t n = write(pipeFds[1], row + done, size_t(kW) * 4 - done);
          ok = n > 0;
          done += n > 0 ? size_t(n) : 0;
        }
      }
    }
    // Closing the write end is what tells ffmpeg that the input is over. It has to come before
    // wait4, or both processes would wait for each other.
    close(pipeFds[1]);
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child, so the parent's work of feeding the pipe is not
    // charged to ffmpeg.
    if (pid > 0) wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    Report(state, wall, CpuSeconds(usage));
  }
  unlink(path.c_str());
}

// One iteration is already a whole recording, so each repetition runs just one.
BENCHMARK(BM_Ours)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegProgram)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keeps the best repetition of each side: the most frames per second and
// the least processor time per frame (the machine may be busy).
class CounterReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Failed runs and the aggregate rows (mean, median and so on) are not repetitions and must
      // not compete for the best.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // The bare function name, without the suffixes for iterations and repetitions, is the key
      // main looks up.
      const std::string name = run.run_name.function_name;
      auto fps = run.counters.find("fps");
      auto cpu = run.counters.find("cpu_ms_per_frame");
      if (fps == run.counters.end() || cpu == run.counters.end()) continue;
      if (!best.count(name) || fps->second.value > best[name].first) best[name].first = fps->second.value;
      // The line above may have just created the entry with a processor time of 0, so 0 counts as
      // not set yet. The two best figures can come from different repetitions.
      if (!best.count(name) || best[name].second <= 0 || cpu->second.value < best[name].second)
        best[name].second = cpu->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::pair<double, double>> best;  // fps, cpu ms per frame
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CounterReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto ours = reporter.best.find("BM_Ours");
  auto theirs = reporter.best.find("BM_FFmpegProgram");
  // A side that was filtered out or failed in every repetition has no entry, and without both
  // there is no ratio to print.
  if (ours == reporter.best.end() || theirs == reporter.best.end()) return 1;
  printf("H.264 1920x1080 BGRA, %d frames, %d threads\n", kFrames, Threads());
  printf("  ours:   %6.1f fps  %6.2f ms CPU per frame\n", ours->second.first, ours->second.second);
  printf("  ffmpeg: %6.1f fps  %6.2f ms CPU per frame\n", theirs->second.first, theirs->second.second);
  // Below 1 in the first ratio means we use less processor time; above 1 in the second means we
  // are faster.
  printf("  CPU per frame ours / ffmpeg = %.3f   fps ours / ffmpeg = %.3f\n",
         ours->second.second / theirs->second.second, ours->second.first / theirs->second.first);
  return 0;
}
