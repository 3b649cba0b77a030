// The pixel loops of the video nodes beside libyuv doing the same work on
// 1920 x 1080 pictures, with the ratios printed at the end (ours / theirs:
// below 1 means we are faster): alpha flattening against ARGBAttenuate, and
// the letterbox placement (picture copied, bars filled black) against
// ARGBCopy + ARGBRect and I420Copy + I420Rect.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <libyuv/planar_functions.h>

#include "media/image/image_buffer.h"
#include "media/image/ops/alpha_flatten.h"
#include "media/image/ops/copy_rect_fill.h"
#include "bench/bench_ratio.h"

namespace {

// The 810-row picture leaves 1080 - 810 = 270 rows, hence kTop = 135 rows of bar above it and the
// same below.
const int kW = 1920, kH = 1080, kPictureH = 810, kTop = (kH - kPictureH) / 2;

// Writes a repeatable byte pattern over the whole buffer, so both sides of a comparison get
// identical input. With translucent set, the image must hold kW x kH pixels of four bytes in
// unpadded rows, because the second loop runs to that fixed size and not to the image's own.
void Fill(LImageBuffer& image, bool translucent) {
  uint8_t* p = image.GetWritableData();
  const uint64_t bytes = image.GetRequiredSize();
  for (uint64_t i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  if (!translucent) return;
  // Overwrites the fourth byte of every pixel with an alpha that steps once in 32 bytes, or 8
  // pixels: pixels 0 to 7 get 0, pixel 8 (i = 35) gets 1, and after 2048 pixels the 256 values
  // start over.
  for (uint64_t i = 3; i < uint64_t(kW) * kH * 4; i += 4) p[i] = uint8_t(i >> 5);
}

void OursFlatten(benchmark::State& state) {
  LImageBuffer source(LImageFormat(0, kW, kH), true), work(LImageFormat(0, kW, kH), true);
  Fill(source, true);
  for (auto _ : state) {
    // Flattening works in place, so the source is copied in again each round; otherwise the next
    // round would attenuate pixels that are already attenuated. The copy is part of the measured
    // time, here and in the libyuv twin.
    LImageBufferCopyPixels(work, source);
    LImageFlattenAlpha(work);
    benchmark::DoNotOptimize(work.GetData());
  }
}

void LibyuvFlatten(benchmark::State& state) {
  LImageBuffer source(LImageFormat(0, kW, kH), true), work(LImageFormat(0, kW, kH), true);
  Fill(source, true);
  for (auto _ : state) {
    LImageBufferCopyPixels(work, source);
    // Source and destination are the same buffer, to match the in-place work of our function.
    libyuv::ARGBAttenuate(work.GetData(), int(work.GetStride()), work.GetWritableData(), int(work.GetStride()), kW,
                          kH);
    benchmark::DoNotOptimize(work.GetData());
  }
}

void OursLetterboxBGRA(benchmark::State& state) {
  LImageBuffer picture(LImageFormat(0, kW, kPictureH), true), frame(LImageFormat(0, kW, kH), true);
  Fill(picture, false);
  for (auto _ : state) {
    LImageCopyRectPlaced(frame, picture, 0, kTop, true);
    benchmark::DoNotOptimize(frame.GetData());
  }
}

void LibyuvLetterboxBGRA(benchmark::State& state) {
  LImageBuffer picture(LImageFormat(0, kW, kPictureH), true), frame(LImageFormat(0, kW, kH), true);
  Fill(picture, false);
  const int stride = int(frame.GetStride());
  for (auto _ : state) {
    // The two bars and the picture cover 135 + 810 + 135 = 1080 rows, so each row of the frame is
    // written once per round. The value 0 clears all four bytes of a pixel, alpha included.
    libyuv::ARGBRect(frame.GetWritableData(), stride, 0, 0, kW, kTop, 0);
    libyuv::ARGBCopy(picture.GetData(), int(picture.GetStride()), frame.GetWritableData() + kTop * stride, stride, kW,
                     kPictureH);
    libyuv::ARGBRect(frame.GetWritableData(), stride, 0, kTop + kPictureH, kW, kH - kTop - kPictureH, 0);
    benchmark::DoNotOptimize(frame.GetData());
  }
}

void OursLetterboxI420(benchmark::State& state) {
  LImageBuffer picture(LImageFormat(9, kW, kPictureH), true), frame(LImageFormat(9, kW, kH), true);
  Fill(picture, false);
  for (auto _ : state) {
    LImageCopyRectPlaced(frame, picture, 0, kTop, true);
    benchmark::DoNotOptimize(frame.GetData());
  }
}

void LibyuvLetterboxI420(benchmark::State& state) {
  LImageBuffer picture(LImageFormat(9, kW, kPictureH), true), frame(LImageFormat(9, kW, kH), true);
  Fill(picture, false);
  // Plane pointers and strides are fetched once, outside the timed loop; they stay valid because
  // frame is not reallocated inside it.
  uint8_t* y = frame.GetWritableData();
  uint8_t* u = frame.GetPlaneUData();
  uint8_t* v = frame.GetPlaneVData();
  const int sy = int(frame.GetStride()), su = int(frame.GetStrideU()), sv = int(frame.GetStrideV());
  const int bottom = kTop + kPictureH;
  for (auto _ : state) {
    // 16, 128, 128 is black in limited-range YUV; zeros in the chroma planes would give green.
    libyuv::I420Rect(y, sy, u, su, v, sv, 0, 0, kW, kTop, 16, 128, 128);
    // Chroma planes have half the rows, so the picture starts at chroma row 135 / 2 = 67. The top
    // bar rounds its chroma height up to 68 rows and so also fills row 67, which is why the copy
    // has to come after it. The picture's 405 chroma rows then end at 471, and the bottom bar goes
    // on from 945 / 2 = 472.
    libyuv::I420Copy(picture.GetData(), int(picture.GetStride()), picture.GetPlaneUData(), int(picture.GetStrideU()),
                     picture.GetPlaneVData(), int(picture.GetStrideV()), y + kTop * sy, sy, u + kTop / 2 * su, su,
                     v + kTop / 2 * sv, sv, kW, kPictureH);
    libyuv::I420Rect(y, sy, u, su, v, sv, 0, bottom, kW, kH - bottom, 16, 128, 128);
    benchmark::DoNotOptimize(frame.GetData());
  }
}

}  // namespace

BENCHMARK(OursFlatten)->Unit(benchmark::kMillisecond);
BENCHMARK(LibyuvFlatten)->Unit(benchmark::kMillisecond);
BENCHMARK(OursLetterboxBGRA)->Unit(benchmark::kMillisecond);
BENCHMARK(LibyuvLetterboxBGRA)->Unit(benchmark::kMillisecond);
BENCHMARK(OursLetterboxI420)->Unit(benchmark::kMillisecond);
BENCHMARK(LibyuvLetterboxI420)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Row {
    const char* label;
    const char* ours;
    const char* theirs;
  };
  // The names must equal those of the registered functions, as the reporter finds the times by
  // them. Unit() changes the printed unit and not the name, so no suffix is needed.
  const Row rows[] = {
      {"flatten alpha (copy + attenuate) vs libyuv ARGBAttenuate", "OursFlatten", "LibyuvFlatten"},
      {"BGRA letterbox vs libyuv ARGBCopy + ARGBRect", "OursLetterboxBGRA", "LibyuvLetterboxBGRA"},
      {"I420 letterbox vs libyuv I420Copy + I420Rect", "OursLetterboxI420", "LibyuvLetterboxI420"},
  };
  printf("\nratio ours / reference (below 1: ours faster)\n");
  for (const Row& row : rows) reporter.PrintRatio("  %-58s %6.2f\n", row.label, row.ours, row.theirs);
  benchmark::Shutdown();
  return 0;
}
