// Our converters beside libyuv and libswscale (SWS_POINT) doing the same
// conversions in the same run, at 1366 x 768, 1920 x 1080, 3840 x 2160 and an
// odd size with padded rows. After the usual Google Benchmark table it
// prints, per conversion and size, our time / libyuv's time and our time /
// libswscale's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <libyuv.h>

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
}

#include "media/image/convert/convert.h"
#include "bench/bench_ratio.h"

namespace {

// One picture size to measure. The name becomes the last part of the benchmark's name, so it must
// be unique in kSizes.
struct Size {
  const char* name;
  int width, height;
  bool padded;  // rows aligned to 64 bytes, longer than the pixels
};

// The last size has an odd width and height, so the formats with halved chroma must deal with a
// last column and row that have no partner.
const Size kSizes[] = {{"1366x768", 1366, 768, false},
                       {"1920x1080", 1920, 1080, false},
                       {"3840x2160", 3840, 2160, false},
                       {"1365x767p", 1365, 767, true}};

// One conversion, described twice: in our format codes, which also select the libyuv call, and in
// libswscale's formats. Both must mean the same bytes in memory, or the libraries would be timed
// on different work.
struct Case {
  const char* name;
  int from, to;  // our codes
  AVPixelFormat swsFrom, swsTo;
};

// By the libswscale formats beside them, the codes are 0 B,G,R,A, 1 B,G,R, 2 RGB565, 6 R,G,B, 8
// YUY2, 9 I420 and 11 NV12. The label RGB24 stands for code 1 in the rows with BGRA and for code 6
// in those from I420 and NV12. A new row also needs a case in RunLibyuv.
const Case kCases[] = {
    {"BGRA->I420", 0, 9, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P},
    {"I420->BGRA", 9, 0, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA},
    {"BGRA->YUY2", 0, 8, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUYV422},
    {"YUY2->I420", 8, 9, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P},
    {"YUY2->BGRA", 8, 0, AV_PIX_FMT_YUYV422, AV_PIX_FMT_BGRA},
    {"NV12->I420", 11, 9, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P},
    {"I420->NV12", 9, 11, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12},
    {"BGRA->RGB24", 0, 1, AV_PIX_FMT_BGRA, AV_PIX_FMT_BGR24},
    {"RGB24->BGRA", 1, 0, AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA},
    {"BGRA->RGB565", 0, 2, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB565LE},
    {"BGRA->NV12", 0, 11, AV_PIX_FMT_BGRA, AV_PIX_FMT_NV12},
    {"I420->BGR24", 9, 1, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24},
    {"I420->RGB24", 9, 6, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24},
    {"NV12->BGR24", 11, 1, AV_PIX_FMT_NV12, AV_PIX_FMT_BGR24},
    {"NV12->RGB24", 11, 6, AV_PIX_FMT_NV12, AV_PIX_FMT_RGB24},
    {"NV12->BGRA", 11, 0, AV_PIX_FMT_NV12, AV_PIX_FMT_BGRA},
};

// Allocates an image without filling it. For a padded size the strides are rounded up first: 1365
// pixels of 4 bytes take 5460 bytes and the row becomes 5504, so converters have to step by stride
// rather than by width.
LImageBuffer MakeImage(int code, const Size& size) {
  LImageBuffer image;
  LImageFormat format(code, size.width, size.height);
  if (size.padded) {
    format.AlignStrides(64);
    image.AllocateWithStrides(format, format.LImageFormat::GetStride(), format.LImageFormat::GetStrideU(),
                              format.LImageFormat::GetStrideV());
  } else {
    image.Allocate(format);
  }
  return image;
}

// The fixed seed gives all three libraries the same noise for a given format and size.
LImageBuffer MakeSource(int code, const Size& size) {
  LImageBuffer image = MakeImage(code, size);
  std::mt19937 rng(1);
  uint8_t* p = image.GetWritableData();
  for (uint32_t i = 0; i < image.GetSize32(); ++i) p[i] = uint8_t(rng() >> 7);
  return image;
}

// Plane pointers and row bytes of an image for the reference libraries.
struct Planes {
  // Four entries, because libswscale takes arrays of up to four planes; the ones not used stay
  // null with stride 0.
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  int stride[4] = {0, 0, 0, 0};
};

// Only borrows the pointers, so the image must outlive the result and keep its memory. Packed
// formats fill entry 0, NV12 also entry 1 with its interleaved U and V, and I420 entries 0 to 2.
Planes PlanesOf(LImageBuffer& image) {
  Planes p;
  p.data[0] = image.GetWritableData();
  p.stride[0] = int(image.GetStride());
  if (image.IsPlanar()) {
    p.data[1] = image.GetPlaneUData();
    p.stride[1] = int(image.GetStrideU());
    if (image.GetPixelFormat() != kLPixelFormatNV12) {
      p.data[2] = image.GetPlaneVData();
      p.stride[2] = int(image.GetStrideV());
    }
  }
  return p;
}

// The converter the frame path uses: the one-pass NV12 converters where
// there is one, else the table.
void Ours(benchmark::State& state, const Case& c, const Size& size) {
  LImageBuffer source = MakeSource(c.from, size);
  LImageBuffer dest = MakeImage(c.to, size);
  // Looked up once outside the loop; a null result selects ConvertFrom below.
  const LImageBufferConverter nv12 = LGetNV12Converter(c.from, c.to);
  for (auto _ : state) {
    // The destination is reused by every iteration, so the loop measures converting into an image
    // that is already allocated.
    if (!(nv12 ? nv12(dest, source) : dest.ConvertFrom(source))) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(dest.GetStore());
  }
}

// Calls the libyuv function for one conversion and returns its result, 0 on success. Planes the
// format does not have are null and are not passed on.
int RunLibyuv(const Case& c, const Planes& s, const Planes& d, int w, int h) {
  using namespace libyuv;
  // Joins both codes into one number: I420 to B,G,R,A (9 to 0) is 900, while B,G,R,A to I420 (0 to
  // 9) is 9. The numbers stay distinct as long as the codes are below 100.
  switch (c.from * 100 + c.to) {
    case 9:
      return ARGBToI420(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2], w, h);
    case 900:
      return I420ToARGB(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0], d.stride[0], w, h);
    case 8:
      return ARGBToYUY2(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    case 809:
      return YUY2ToI420(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2], w, h);
    case 800:
      return YUY2ToARGB(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    case 1109:
      // NV12 supplies one chroma plane, entry 1, which is split into the separate U and V planes
      // of the destination.
      return NV12ToI420(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0], d.stride[0], d.data[1], d.stride[1],
                        d.data[2], d.stride[2], w, h);
    case 911:
      return I420ToNV12(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0], d.stride[0],
                        d.data[1], d.stride[1], w, h);
    case 1:
      return ARGBToRGB24(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    case 100:
      return RGB24ToARGB(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    case 2:
      return ARGBToRGB565(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    case 11:
      return ARGBToNV12(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1], d.stride[1], w, h);
    // libyuv's RGB24 is B,G,R in memory (our code 1), its RAW R,G,B (code 6).
    case 901:
      return I420ToRGB24(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0],
                         d.stride[0], w, h);
    case 906:
      return I420ToRAW(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0], d.stride[0],
                       w, h);
    case 1101:
      return NV12ToRGB24(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0], d.stride[0], w, h);
    case 1106:
      return NV12ToRAW(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0], d.stride[0], w, h);
    case 1100:
      return NV12ToARGB(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0], d.stride[0], w, h);
  }
  // A pair with no case above ends here, and Libyuv then marks the benchmark as failed instead of
  // timing nothing.
  return -1;
}

void Libyuv(benchmark::State& state, const Case& c, const Size& size) {
  LImageBuffer source = MakeSource(c.from, size);
  LImageBuffer dest = MakeImage(c.to, size);
  // The plane pointers are collected once; neither image is reallocated during the loop, so they
  // stay valid.
  const Planes s = PlanesOf(source), d = PlanesOf(dest);
  for (auto _ : state) {
    if (RunLibyuv(c, s, d, size.width, size.height) != 0) state.SkipWithError("libyuv failed");
    // The library writes through raw pointers, and this keeps the compiler from treating those
    // writes as unused.
    benchmark::ClobberMemory();
  }
}

void Swscale(benchmark::State& state, const Case& c, const Size& size) {
  LImageBuffer source = MakeSource(c.from, size);
  LImageBuffer dest = MakeImage(c.to, size);
  const Planes s = PlanesOf(source), d = PlanesOf(dest);
  const int kWidth = size.width, kHeight = size.height;
  // Created before the loop, so its setup cost is not measured. Source and destination sizes are
  // equal, so nothing is scaled and only the format changes.
  SwsContext* context =
      sws_getContext(kWidth, kHeight, c.swsFrom, kWidth, kHeight, c.swsTo, SWS_POINT, nullptr, nullptr, nullptr);
  if (context == nullptr) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  for (auto _ : state) {
    // Passes the picture as one slice that starts at row 0 and has the full height.
    sws_scale(context, s.data, s.stride, 0, kHeight, d.data, d.stride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
}

// Builds names such as ours/BGRA->I420/1366x768. Registration and the summary both use it, so a
// change to the pattern can't separate a benchmark from its time.
std::string Name(const char* library, const Case& c, const Size& size) {
  return std::string(library) + "/" + c.name + "/" + size.name;
}

}  // namespace

int main(int argc, char** argv) {
  // Four sizes, sixteen conversions and three libraries make 192 benchmarks, which is why each
  // gets a short minimum time below.
  for (const Size& size : kSizes) {
    for (const Case& c : kCases) {
      benchmark::RegisterBenchmark(Name("ours", c, size).c_str(), Ours, c, size)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(Name("libyuv", c, size).c_str(), Libyuv, c, size)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(Name("swscale", c, size).c_str(), Swscale, c, size)->Unit(benchmark::kMillisecond);
    }
  }
  // Repetitions interleaved at random, so that a busy spell of the machine
  // falls on all three libraries alike; later arguments override these.
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                             const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                             const_cast<char*>("--benchmark_min_time=0.05")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  // Initialize takes the flags it knows out of the list and updates count, so count can't be a
  // constant.
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  movra_bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfastest repetition:\n%-14s %-10s %10s %10s %10s %12s %12s\n", "conversion", "size", "ours ms",
              "libyuv ms", "swscale ms", "ours/libyuv", "ours/swscale");
  for (const Case& c : kCases) {
    for (const Size& size : kSizes) {
      const double ours = reporter.times[Name("ours", c, size)];
      const double yuv = reporter.times[Name("libyuv", c, size)];
      const double sws = reporter.times[Name("swscale", c, size)];
      // A filter may leave out libswscale; the libyuv ratio still prints.
      if (ours <= 0 || yuv <= 0) continue;
      // Ratios below 1 mean ours is faster: 1 ms against 2 ms prints 0.50. Without a libswscale
      // time the last column shows 0.00, which is a placeholder and not a measurement.
      std::printf("%-14s %-10s %10.3f %10.3f %10.3f %12.2f %12.2f\n", c.name, size.name, ours, yuv, sws, ours / yuv,
                  sws > 0 ? ours / sws : 0.0);
    }
  }
  // The ratios depend on which set of row functions is in use, so its name is printed with them.
  std::printf("(SIMD level: %s)\n", LGetConvertRowKernels().name);
  benchmark::Shutdown();
  return 0;
}
