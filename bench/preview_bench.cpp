// The CPU path of the live preview for one new 1920 x 1080 B,G,R,A frame:
// our scale to the display rectangle of a 1000 x 700 control (1000 x 562)
// beside libswscale bilinear and libyuv's bilinear ARGBScale, and the whole
// path (scale, then paint with black bands into the control's picture).
// The GPU path of the OpenGL preview renderer on whatever renderer EGL gives
// (llvmpipe here; MOVRA_GPU=1 is set): upload of the frame into its
// texture, the fitted quad into a 1000 x 700 frame buffer and the read-back,
// beside a plain memcpy of the same bytes (the frame in, the picture out).
// Prints ours / reference and the paths' times per frame (goal for the whole
// CPU path: under 5 ms; MOVRA_CPU_FEATURES=none times the plain rows).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libyuv/scale_argb.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/bench_ratio.h"
#include "media/image/gpu/gl_preview.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/scale_dispatch.h"

namespace {

const int kW = 1920, kH = 1080, kDW = 1000, kDH = 562, kCH = 700;

const LImageBuffer& Frame() {
  static LImageBuffer image(LImageFormat(0, kW, kH), true);
  static bool filled = [] {
    uint8_t* p = image.GetWritableData();
    for (uint64_t i = 0; i < image.GetStride() * kH; ++i) p[i] = uint8_t((i * 2654435761u) >> 13);
    return true;
  }();
  (void)filled;
  return image;
}

void OursScale(benchmark::State& state) {
  LImageBuffer dst(LImageFormat(0, kDW, kDH), true);
  LImageScaler scaler;
  for (auto _ : state)
    if (!LImageBufferScaleInto(dst, Frame(), &scaler)) state.SkipWithError("scale failed");
}

void SwscaleBilinear(benchmark::State& state) {
  LImageBuffer dst(LImageFormat(0, kDW, kDH), true);
  SwsContext* context =
      sws_getContext(kW, kH, AV_PIX_FMT_BGRA, kDW, kDH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const uint8_t* sp[4] = {Frame().GetData(), nullptr, nullptr, nullptr};
  const int ss[4] = {int(Frame().GetStride()), 0, 0, 0};
  uint8_t* dp[4] = {dst.GetWritableData(), nullptr, nullptr, nullptr};
  const int ds[4] = {int(dst.GetStride()), 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(context, sp, ss, 0, kH, dp, ds));
  sws_freeContext(context);
}

void YuvARGBScale(benchmark::State& state) {
  LImageBuffer dst(LImageFormat(0, kDW, kDH), true);
  for (auto _ : state)
    benchmark::DoNotOptimize(libyuv::ARGBScale(Frame().GetData(), int(Frame().GetStride()), kW, kH,
                                               dst.GetWritableData(), int(dst.GetStride()), kDW, kDH,
                                               libyuv::kFilterBilinear));
}

// What the display control does for a new frame: scale once, make the
// picture opaque (alpha carries nothing in a live picture), then paint the
// black bands and the picture centred between them.
void OursPreviewPath(benchmark::State& state) {
  LImageBuffer scaled(LImageFormat(0, kDW, kDH), true);
  LImageScaler scaler;
  QImage control(kDW, kCH, QImage::Format_RGB32);
  for (auto _ : state) {
    if (!LImageBufferScaleInto(scaled, Frame(), &scaler)) state.SkipWithError("scale failed");
    uint8_t* data = scaled.GetWritableData();
    for (int y = 0; y < kDH; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(data + uint64_t(y) * scaled.GetStride());
      for (int x = 0; x < kDW; ++x) row[x] |= 0xFF000000u;
    }
    const QImage picture(scaled.GetData(), kDW, kDH, int(scaled.GetStride()), QImage::Format_RGB32);
    QPainter painter(&control);
    painter.fillRect(0, 0, kDW, kCH, Qt::black);
    painter.drawImage((kDW - kDW) / 2, (kCH - kDH) / 2, picture);
  }
}

// Upload, draw and read back, as the renderer's paint does for a new frame.
void OursGPUPreviewPath(benchmark::State& state) {
  LGLContext context;
  if (!context.Create()) {
    state.SkipWithError("no GL context");
    return;
  }
  LGLContext::Scope scope(context);
  LGLTexture texture;
  if (!scope.IsCurrent() || !texture.Create(context.SupportsTextureRectangle())) {
    state.SkipWithError("no texture");
    return;
  }
  const LGPUFitRect fit = LGPUDisplayAspectFit(kW, kH, 1.0, kDW, kCH);
  LImageBuffer picture;
  for (auto _ : state) {
    if (!context.PrepareDraw(kDW, kCH) || !texture.Upload(Frame())) state.SkipWithError("upload failed");
    LGLDrawFrameQuad(texture, kW, kH, fit, kDW, kCH);
    if (!context.ReadPicture(picture)) state.SkipWithError("read-back failed");
  }
  texture.Delete();
}

// The same bytes moved by memcpy: the frame into a texture-sized store and
// the control's picture out of a frame-buffer-sized one.
void MemcpySameBytes(benchmark::State& state) {
  static std::vector<uint8_t> in(uint64_t(kW) * kH * 4), out(uint64_t(kDW) * kCH * 4), back(out.size());
  for (auto _ : state) {
    memcpy(in.data(), Frame().GetData(), in.size());
    memcpy(back.data(), out.data(), out.size());
    benchmark::DoNotOptimize(in.data());
    benchmark::DoNotOptimize(back.data());
  }
}

}  // namespace

BENCHMARK(OursScale)->Unit(benchmark::kMillisecond);
BENCHMARK(SwscaleBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvARGBScale)->Unit(benchmark::kMillisecond);
BENCHMARK(OursPreviewPath)->Unit(benchmark::kMillisecond);
BENCHMARK(OursGPUPreviewPath)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpySameBytes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("MOVRA_GPU", "1", 0);
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\nratio ours / reference (below 1: ours faster)\n");
  reporter.PrintRatio("  %-40s %6.2f\n", "scale 1080p to 1000x562 vs libswscale", "OursScale", "SwscaleBilinear");
  reporter.PrintRatio("  %-40s %6.2f\n", "scale 1080p to 1000x562 vs ARGBScale", "OursScale", "YuvARGBScale");
  const auto path = reporter.times.find("OursPreviewPath");
  if (path != reporter.times.end()) printf("  whole CPU preview path per frame: %.2f ms\n", path->second);
  reporter.PrintRatio("  %-40s %6.2f\n", "GPU upload, draw, read-back vs memcpy", "OursGPUPreviewPath",
                      "MemcpySameBytes");
  const auto gpu = reporter.times.find("OursGPUPreviewPath");
  if (gpu != reporter.times.end()) printf("  whole GPU preview path per frame: %.2f ms\n", gpu->second);
  benchmark::Shutdown();
  return 0;
}
