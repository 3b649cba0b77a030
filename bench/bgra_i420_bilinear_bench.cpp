// The encoder hand-over's B,G,R,A to I420 (LBGRAToI420Bilinear, libswscale's
// bytes) beside libswscale doing the conversion it reproduces
// (sws_getContext(w, h, BGRA, w, h, YUV420P, SWS_BILINEAR)), in alternating
// rounds of one run: whole pictures at each vector level the processor has,
// and a band of 64 changed rows (what the hand-over converts for a typical
// frame) against libswscale's whole picture.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench/bench_alternate.h"
#include "media/image/convert/bgra_i420_bilinear.h"

namespace {

struct Picture {
  Picture(int w, int h)
      : width(w), height(h), strides{w, (w + 1) / 2, (w + 1) / 2},
        planes{std::vector<uint8_t>(size_t(w) * size_t(h)), std::vector<uint8_t>(size_t(strides[1]) * size_t((h + 1) / 2)),
               std::vector<uint8_t>(size_t(strides[2]) * size_t((h + 1) / 2))} {}
  int width, height;
  int strides[3];
  std::vector<uint8_t> planes[3];
};

void Run(int w, int h) {
  std::mt19937 rng(5);
  std::vector<uint8_t> source(size_t(4) * size_t(w) * size_t(h));
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i & 3) == 3 ? 255 : (rng() & 0x3F) + i / 4096);
  Picture ours(w, h), theirs(w, h);
  uint8_t* const outPlanes[3] = {ours.planes[0].data(), ours.planes[1].data(), ours.planes[2].data()};
  const ptrdiff_t outStrides[3] = {ours.strides[0], ours.strides[1], ours.strides[2]};
  LBGRAToI420Bilinear converter;
  if (!converter.SetSize(w, h)) return;
  SwsContext* context = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!context) return;
  const uint8_t* in[4] = {source.data(), nullptr, nullptr, nullptr};
  const int inStrides[4] = {4 * w, 0, 0, 0};
  uint8_t* out[4] = {theirs.planes[0].data(), theirs.planes[1].data(), theirs.planes[2].data(), nullptr};
  const int theirStrides[4] = {theirs.strides[0], theirs.strides[1], theirs.strides[2], 0};
  const movra_bench::AlternateSide reference{nullptr, [&] { sws_scale(context, in, inStrides, 0, h, out, theirStrides); }};
  for (int level = LGetSupportedConvertSIMDLevel(); level >= kLConvertSIMDNone; --level) {
    const LConvertRowKernels& k = LGetConvertRowKernelsOfLevel(level);
    const movra_bench::AlternateSide whole{
        nullptr, [&] { converter.ConvertRows(source.data(), 4 * w, outPlanes, outStrides, 0, h, &k); }};
    const std::string label = std::to_string(w) + "x" + std::to_string(h) + " whole, " + k.name + " / libswscale";
    movra_bench::PrintAlternating(label.c_str(), movra_bench::RunAlternating(whole, reference));
  }
  const int top = h / 3 | 1;
  const movra_bench::AlternateSide band{
      nullptr, [&] { converter.ConvertRows(source.data(), 4 * w, outPlanes, outStrides, top, top + 64); }};
  const std::string label = std::to_string(w) + "x" + std::to_string(h) + " 64 rows / libswscale whole";
  movra_bench::PrintAlternating(label.c_str(), movra_bench::RunAlternating(band, reference));
  // The same bytes as libswscale (a check that the figures compare like with like).
  converter.ConvertRows(source.data(), 4 * w, outPlanes, outStrides, 0, h);
  sws_scale(context, in, inStrides, 0, h, out, theirStrides);
  for (int p = 0; p < 3; ++p)
    if (ours.planes[p] != theirs.planes[p]) std::printf("  (plane %d differs from libswscale's)\n", p);
  sws_freeContext(context);
}

}  // namespace

int main() {
  movra_bench::PrintAlternatingHeader();
  Run(1366, 768);
  Run(1920, 1080);
  Run(3840, 2160);
  return 0;
}
