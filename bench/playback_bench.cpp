// The frame mailbox's put of a 1920 x 1080 I420 picture (converted to
// B,G,R,A, then swapped in) beside libyuv's I420ToARGB into a buffer of its
// own, and prints ours / libyuv.
#include <libyuv.h>

#include <cstring>

#include "bench/bench_ratio.h"
#include "media/video/frame_mailbox.h"

namespace {

class Box : public LVideoFrameMailbox {
 public:
  void EvThreadQueuedNotify() override {}
};

LImageBuffer MakeI420() {
  LImageBuffer image;
  image.Allocate(LImageFormat(kLPixelFormatI420, 1920, 1080));
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) image.GetWritableData()[y * image.GetStride() + x] = uint8_t(x + y);
  memset(image.GetPlaneUData(), 100, image.GetStrideU() * 540);
  memset(image.GetPlaneVData(), 160, image.GetStrideV() * 540);
  return image;
}

void BM_MailboxPutI420(benchmark::State& state) {
  const LImageBuffer source = MakeI420();
  Box box;
  box.Enable();
  for (auto _ : state) {
    (void)box.PutCopy(source);
    benchmark::DoNotOptimize(box.TakePending());
  }
}

void BM_LibyuvI420ToARGB(benchmark::State& state) {
  const LImageBuffer s = MakeI420();
  LImageBuffer d;
  d.Allocate(LImageFormat(kLPixelFormatBGRA32, 1920, 1080));
  for (auto _ : state)
    benchmark::DoNotOptimize(libyuv::I420ToARGB(s.GetData(), int(s.GetStride()), s.GetPlaneUData(), int(s.GetStrideU()),
                                                s.GetPlaneVData(), int(s.GetStrideV()), d.GetWritableData(),
                                                int(d.GetStride()), 1920, 1080));
}

BENCHMARK(BM_MailboxPutI420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvI420ToARGB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("%s: ours / libyuv = %.2f\n", "I420 to B,G,R,A hand-over", "BM_MailboxPutI420",
                      "BM_LibyuvI420ToARGB");
  return 0;
}
