// Our image operations beside libyuv and libswscale doing the same work on
// 1920 x 1080 pictures, with the ratios printed at the end (ours / theirs:
// below 1 means we are faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/image/image_buffer.h"
#include "media/image/ops/flip.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/resize_i420.h"
#include "media/image/ops/rotate_crop.h"
#include "media/image/ops/scale_dispatch.h"

namespace {

// The size of every source picture except the 3840 x 2160 one. The libyuv and libswscale calls
// take it as their source size, and the turned picture swaps the two, 1080 wide and 1920 high.
const int kW = 1920, kH = 1080;

// Gives each byte a value that depends only on its index, so each run of the program scales the
// same picture. The product is taken in 64 bits, shifted right by 13 and cut to its low byte:
// index 0 gives 0, index 1 gives 187, index 2 gives 119.
void Fill(LImageBuffer& image) {
  uint8_t* p = image.GetWritableData();
  const uint64_t bytes = image.GetRequiredSize();
  for (uint64_t i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
}

// Built and filled on the first call, then shared by the B,G,R,A benchmarks, which only read it. A
// benchmark that wrote to it would change the input of those that run after it.
LImageBuffer& SourceBGRA() {
  static LImageBuffer image(LImageFormat(0, kW, kH), true);
  // The comma expression turns the void call into an initializer, so the fill runs once, after the
  // image above it is constructed.
  static bool filled = (Fill(image), true);
  (void)filled;
  return image;
}

// The planar counterpart of SourceBGRA, with the same one-time fill. GetRequiredSize spans the
// whole image, so one loop covers the chroma planes as well as the luma.
LImageBuffer& SourceI420() {
  static LImageBuffer image(LImageFormat(9, kW, kH), true);
  static bool filled = (Fill(image), true);
  (void)filled;
  return image;
}

// --- smooth resize, B,G,R,A ---------------------------------------------------

void OursBGRA(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  // Allocated before the loop, so the time per iteration holds the resize and not the allocation
  // of its output.
  LImageBuffer dst(LImageFormat(0, w, h), true);
  for (auto _ : state) benchmark::DoNotOptimize(LImageResizeSmoothBGRA(LGetReciprocal255Table(), dst, SourceBGRA()));
}

// The scaling node's call: its scaler keeps the resize's tables and rows
// from frame to frame (OursBGRA builds them for every call, as every frame
// did before).
void OursBGRAKept(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LImageBuffer dst(LImageFormat(0, w, h), true);
  // Must stay outside the loop: a scaler made per iteration would have nothing to keep, and this
  // would measure the same thing as OursBGRA.
  LImageScaler scaler;
  for (auto _ : state) {
    // A run marked with an error is left out by RatioReporter, so its ratio lines are not printed
    // at all.
    if (!LImageBufferScaleInto(dst, SourceBGRA(), &scaler)) state.SkipWithError("scale failed");
    // The result lies in the picture's memory and not in a return value, so the compiler is told
    // that this memory may be read, which keeps the writes from being dropped.
    benchmark::ClobberMemory();
  }
}

// libyuv names its formats by the little-endian word, so its ARGB is B,G,R,A in memory and the
// source needs no conversion.
void LibyuvBGRA(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LImageBuffer dst(LImageFormat(0, w, h), true);
  const LImageBuffer& src = SourceBGRA();
  for (auto _ : state)
    benchmark::DoNotOptimize(libyuv::ARGBScale(src.GetData(), int(src.GetStride()), kW, kH, dst.GetWritableData(),
                                               int(dst.GetStride()), w, h, libyuv::kFilterBilinear));
}

// Shared by both libswscale resize benchmarks. Source and destination have the same pixel format,
// so the context scales without being asked for a format change. The format argument must describe
// the layout that src really has.
void SwscaleRun(benchmark::State& state, LImageBuffer& src, AVPixelFormat format) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LImageBuffer dst(LImageFormat(src.GetPixelFormat(), w, h), true);
  // Created once before the loop, so libswscale's setup is not in the measured time. That makes it
  // the counterpart of our kept runs rather than of the per-call ones.
  SwsContext* context = sws_getContext(kW, kH, format, w, h, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const bool planar = src.IsPlanar();
  // libswscale takes four plane pointers and four strides. A packed picture uses only the first,
  // so the others are null; I420 fills three, in the order Y, U, V.
  const uint8_t* sp[4] = {src.GetData(), planar ? src.GetPlaneUData() : nullptr, planar ? src.GetPlaneVData() : nullptr,
                          nullptr};
  const int ss[4] = {int(src.GetStride()), int(src.GetStrideU()), int(src.GetStrideV()), 0};
  uint8_t* dp[4] = {dst.GetWritableData(), planar ? dst.GetPlaneUData() : nullptr,
                    planar ? dst.GetPlaneVData() : nullptr, nullptr};
  const int ds[4] = {int(dst.GetStride()), int(dst.GetStrideU()), int(dst.GetStrideV()), 0};
  // Passes the whole source as a single slice, from row 0 and kH rows high.
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(context, sp, ss, 0, kH, dp, ds));
  sws_freeContext(context);
}

void SwscaleBGRA(benchmark::State& state) { SwscaleRun(state, SourceBGRA(), AV_PIX_FMT_BGRA); }

// --- smooth resize, I420 ------------------------------------------------------

void OursI420(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LImageBuffer dst(LImageFormat(9, w, h), true);
  for (auto _ : state) {
    // Without a plan argument the resize has nothing to reuse between calls; this is the "per
    // call" side of the printed I420 lines.
    LImageResizeI420(LGetReciprocal255Table(), dst, SourceI420());
    benchmark::ClobberMemory();
  }
}

// Calls the I420 resize directly with the plan owned by the scaler, where OursBGRAKept goes
// through LImageBufferScaleInto. The scaler has to outlive the loop for the plan to be reused.
void OursI420Kept(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LImageBuffer dst(LImageFormat(9, w, h), true);
  LImageScaler scaler;
  for (auto _ : state) {
    LImageResizeI420(LGetReciprocal255Table(), dst, SourceI420(), scaler.GetI420Plan());
    benchmark::ClobberMemory();
  }
}

// Each plane goes in with its own stride. The width and height are those of the full picture;
// libyuv derives the chroma size from them.
void LibyuvI420(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LImageBuffer dst(LImageFormat(9, w, h), true);
  const LImageBuffer& s = SourceI420();
  for (auto _ : state)
    benchmark::DoNotOptimize(libyuv::I420Scale(
        s.GetData(), int(s.GetStride()), s.GetPlaneUData(), int(s.GetStrideU()), s.GetPlaneVData(), int(s.GetStrideV()),
        kW, kH, dst.GetWritableData(), int(dst.GetStride()), dst.GetPlaneUData(), int(dst.GetStrideU()),
        dst.GetPlaneVData(), int(dst.GetStrideV()), w, h, libyuv::kFilterBilinear));
}

void SwscaleI420(benchmark::State& state) { SwscaleRun(state, SourceI420(), AV_PIX_FMT_YUV420P); }

// --- I420 3840x2160 -> 1920x1080, as a scaling node does it ----------------

LImageBuffer& SourceI420UHD() {
  // Exactly twice 1920 x 1080 in both directions. The three Half benchmarks depend on that ratio,
  // so a change here has to be made in their sizes too.
  static LImageBuffer image(LImageFormat(9, 3840, 2160), true);
  static bool filled = (Fill(image), true);
  (void)filled;
  return image;
}

// The scaling node's call with its kept context (exactly half: our box filter).
void OursI420Half(benchmark::State& state) {
  LImageBuffer dst(LImageFormat(9, 1920, 1080), true);
  LImageScaler scaler;
  for (auto _ : state) {
    if (!LImageBufferScaleInto(dst, SourceI420UHD(), &scaler)) state.SkipWithError("scale failed");
    benchmark::ClobberMemory();
  }
}

// At exactly half size the box filter averages each 2 x 2 block of a plane into one output sample,
// which makes it the matching reference for our own box filter.
void LibyuvI420HalfBox(benchmark::State& state) {
  LImageBuffer dst(LImageFormat(9, 1920, 1080), true);
  const LImageBuffer& s = SourceI420UHD();
  for (auto _ : state)
    benchmark::DoNotOptimize(libyuv::I420Scale(
        s.GetData(), int(s.GetStride()), s.GetPlaneUData(), int(s.GetStrideU()), s.GetPlaneVData(), int(s.GetStrideV()),
        3840, 2160, dst.GetWritableData(), int(dst.GetStride()), dst.GetPlaneUData(), int(dst.GetStrideU()),
        dst.GetPlaneVData(), int(dst.GetStrideV()), 1920, 1080, libyuv::kFilterBox));
}

// libswscale bilinear with its context kept, as the node keeps it.
void SwscaleI420HalfKept(benchmark::State& state) {
  LImageBuffer dst(LImageFormat(9, 1920, 1080), true);
  LImageScaler scaler;
  for (auto _ : state) {
    // Calls the scaler's libswscale path by name, with the filter given, instead of leaving the
    // choice of method to LImageBufferScaleInto as OursI420Half does.
    if (!scaler.Scale(dst, SourceI420UHD(), SWS_BILINEAR)) state.SkipWithError("libswscale failed");
    benchmark::ClobberMemory();
  }
}

// --- quarter turn and mirror, B,G,R,A ---------------------------------------

void OursRotate90(benchmark::State& state) {
  LImageRotation rotation;
  rotation.angle = 90;
  // The crop is the whole turned picture, 1080 wide and 1920 high, so nothing is cut off and the
  // work equals that of libyuv's plain rotation. It has the same size as the destination below.
  rotation.SetCrop(LRectangle(0, 0, kH, kW));
  LImageBuffer dst(LImageFormat(0, kH, kW), true);
  for (auto _ : state) benchmark::DoNotOptimize(LImageRotateCropBGRA(rotation, dst, SourceBGRA()));
}

// ARGBRotate takes the size before the turn, kW x kH, while the destination is allocated with the
// two swapped.
void LibyuvRotate90(benchmark::State& state) {
  LImageBuffer dst(LImageFormat(0, kH, kW), true);
  const LImageBuffer& s = SourceBGRA();
  for (auto _ : state)
    benchmark::DoNotOptimize(libyuv::ARGBRotate(s.GetData(), int(s.GetStride()), dst.GetWritableData(),
                                                int(dst.GetStride()), kW, kH, libyuv::kRotate90));
}

// A horizontal flip swaps left and right within each row, which is what ARGBMirror does, so both
// sides keep the size of the source.
void OursMirror(benchmark::State& state) {
  LImageBuffer dst(LImageFormat(0, kW, kH), true);
  for (auto _ : state) benchmark::DoNotOptimize(LImageFlip(kImageFlipHorizontal, dst, SourceBGRA()));
}

void LibyuvMirror(benchmark::State& state) {
  LImageBuffer dst(LImageFormat(0, kW, kH), true);
  const LImageBuffer& s = SourceBGRA();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        libyuv::ARGBMirror(s.GetData(), int(s.GetStride()), dst.GetWritableData(), int(dst.GetStride()), kW, kH));
}

// Keeps each run's time per iteration, then prints ours / theirs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Collects times on the way to the normal console table. Both maps are keyed by the run name,
  // which carries the arguments but no aggregate suffix, for example "OursBGRA/1280/720", so a
  // median lands under the same key as its single runs.
  void ReportRuns(const std::vector<Run>& runs) override {
    // One time per benchmark: the median when repetitions ran, else the run.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.str()] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration)
        times[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    // Done after the loop so that a median replaces the single time, which with repetitions is
    // just the last one stored.
    for (const auto& median : medians) times[median.first] = median.second;
    // Without this call the usual table of results would not appear.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> medians;
};

}  // namespace

// The recorder's output sizes from 1080p (down to 1280 x 720, 960 x 540 and
// 640 x 360) and an odd one.
void ScaleSizes(benchmark::internal::Benchmark* b) {
  // The arguments become part of the name, as in "/1280/720", and main builds its lookup keys from
  // the same four sizes. A size added here shows up in the ratios only if it is added there as
  // well.
  b->Args({1280, 720})->Args({960, 540})->Args({640, 360})->Args({1279, 719})->Unit(benchmark::kMillisecond);
}

// The registered name is the function's name, and main puts it together from "Ours", "Libyuv" or
// "Swscale", the format and an optional "Kept". Renaming a function makes its ratio lines vanish
// without an error.
BENCHMARK(OursBGRA)->Apply(ScaleSizes);
BENCHMARK(OursBGRAKept)->Apply(ScaleSizes);
BENCHMARK(LibyuvBGRA)->Apply(ScaleSizes);
BENCHMARK(SwscaleBGRA)->Apply(ScaleSizes);
BENCHMARK(OursI420)->Apply(ScaleSizes);
BENCHMARK(OursI420Kept)->Apply(ScaleSizes);
BENCHMARK(LibyuvI420)->Apply(ScaleSizes);
BENCHMARK(SwscaleI420)->Apply(ScaleSizes);
// These take no arguments, so their names have no size suffix and match the strings in the rows
// table directly.
BENCHMARK(OursI420Half)->Unit(benchmark::kMillisecond);
BENCHMARK(LibyuvI420HalfBox)->Unit(benchmark::kMillisecond);
BENCHMARK(SwscaleI420HalfKept)->Unit(benchmark::kMillisecond);
BENCHMARK(OursRotate90)->Unit(benchmark::kMillisecond);
BENCHMARK(LibyuvRotate90)->Unit(benchmark::kMillisecond);
BENCHMARK(OursMirror)->Unit(benchmark::kMillisecond);
BENCHMARK(LibyuvMirror)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Fills reporter.times, so it has to come before any ratio is printed.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Row {
    const char* label;
    const char* ours;
    const char* theirs;
  };
  const Row rows[] = {
      {"I420 3840x2160 -> 1920x1080 (node) vs libyuv box", "OursI420Half", "LibyuvI420HalfBox"},
      {"I420 3840x2160 -> 1920x1080 (node) vs swscale kept", "OursI420Half", "SwscaleI420HalfKept"},
      {"I420 3840x2160 -> 1920x1080 swscale kept vs libyuv box", "SwscaleI420HalfKept", "LibyuvI420HalfBox"},
      {"BGRA rotate 90 vs libyuv ARGBRotate", "OursRotate90", "LibyuvRotate90"},
      {"BGRA mirror vs libyuv ARGBMirror", "OursMirror", "LibyuvMirror"},
  };
  printf("\nratio ours / reference (below 1: ours faster)\n");
  // Prints nothing when either side has no time, as after a filtered or failed run, or when the
  // divisor is zero. Times of 3 ms and 4 ms print 0.75.
  auto print = [&](const std::string& label, const std::string& ours, const std::string& theirs) {
    auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      printf("  %-60s %6.2f\n", label.c_str(), a->second / b->second);
  };
  // The scale step from 1080p: tables built per call (ours) and kept by the
  // node's scaler (kept), against libyuv's and libswscale's bilinear.
  for (const char* size : {"1280/720", "960/540", "640/360", "1279/719"}) {
    std::string shown = size;
    shown[shown.find('/')] = 'x';
    // Eight lines per size. With "I420", "Kept", "Swscale" and 960/540 the keys are
    // "OursI420Kept/960/540" and "SwscaleI420/960/540", and the label reads "I420 1920x1080 ->
    // 960x540 kept vs swscale".
    for (const char* code : {"BGRA", "I420"})
      for (const char* ours : {"", "Kept"})
        for (const char* theirs : {"Libyuv", "Swscale"})
          print(std::string(code) + " 1920x1080 -> " + shown + (*ours ? " kept" : " per call") + " vs " +
                    (*theirs == 'L' ? "libyuv" : "swscale"),
                std::string("Ours") + code + ours + "/" + size, std::string(theirs) + code + "/" + size);
  }
  for (const Row& row : rows) print(row.label, row.ours, row.theirs);
  benchmark::Shutdown();
  return 0;
}
