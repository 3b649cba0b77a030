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
//   the pictures kept.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media/encode/ffmpeg_encoder.h"
#include "media/encode/theora_encoder.h"
#include "media/video/video_frame.h"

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

// kDistinct I420 pictures of the moving desktop, cycled.
const std::vector<LVideoFrame>& Frames() {
  static std::vector<LVideoFrame> frames = [] {
    std::vector<LVideoFrame> out(kDistinct);
    LVideoFrame bgra;
    bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, kW, kH));
    for (int i = 0; i < kDistinct; i++) {
      LImageBuffer& image = bgra.GetImage();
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
      out[size_t(i)].GetImage().Allocate(LImageFormat(kLPixelFormatI420, kW, kH));
      out[size_t(i)].GetImage().ConvertFrom(image);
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
  return 0;
}
