// The frame mailbox's put of a 1920 x 1080 I420 picture (converted to
// B,G,R,A on the producer's thread, then swapped in, and taken by the
// owner) beside libyuv's I420ToARGB into a buffer of its own. Ours and
// libyuv run in alternating rounds in one run; prints ours / libyuv.
//
//   playback_bench [rounds]
#include <libyuv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_alternate.h"
#include "media/image/convert/row_kernels.h"
#include "media/video/frame_mailbox.h"

namespace {

class Box : public LVideoFrameMailbox {
 public:
  void EvThreadQueuedNotify() override {}
};

LImageBuffer MakeI420(int width, int height) {
  LImageBuffer image;
  image.Allocate(LImageFormat(kLPixelFormatI420, width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.GetWritableData()[y * image.GetStride() + x] = uint8_t(x + y);
  for (int y = 0; y < (height + 1) / 2; ++y)
    for (int x = 0; x < (width + 1) / 2; ++x) {
      image.GetPlaneUData()[y * image.GetStrideU() + x] = uint8_t(100 + (x * 7 + y) % 56);
      image.GetPlaneVData()[y * image.GetStrideV() + x] = uint8_t(160 - (x + y * 5) % 64);
    }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
  printf("I420 frame handed over as B,G,R,A, %d rounds\n", rounds);
  movra_bench::PrintAlternatingHeader();
  struct Size {
    int width, height;
    const char* label;
    const char* plainLabel;
  } sizes[] = {{1920, 1080, "1920x1080 put and take vs libyuv I420ToARGB", "1920x1080, plain rows vs libyuv"},
               {1280, 720, "1280x720 put and take vs libyuv I420ToARGB", nullptr}};
  for (const Size& size : sizes) {
    const LImageBuffer source = MakeI420(size.width, size.height);
    Box box;
    box.Enable();
    LImageBuffer target;
    target.Allocate(LImageFormat(kLPixelFormatBGRA32, size.width, size.height));
    const movra_bench::AlternateSide ours{nullptr, [&] {
                                            if (!box.PutCopy(source) || !box.TakePending()) {
                                              fprintf(stderr, "put failed\n");
                                              exit(1);
                                            }
                                          }};
    const movra_bench::AlternateSide libyuv{
        nullptr, [&] {
          libyuv::I420ToARGB(source.GetData(), int(source.GetStride()), source.GetPlaneUData(),
                             int(source.GetStrideU()), source.GetPlaneVData(), int(source.GetStrideV()),
                             target.GetWritableData(), int(target.GetStride()), size.width, size.height);
        }};
    movra_bench::PrintAlternating(size.label, movra_bench::RunAlternating(ours, libyuv, rounds));
    // Each side's share: the conversion alone into one picture, and libyuv
    // into two pictures in turn, as a hand-over that keeps the shown
    // picture while the next one is made has to.
    LImageBuffer one, other;
    one.Allocate(LImageFormat(kLPixelFormatBGRA32, size.width, size.height));
    other.Allocate(LImageFormat(kLPixelFormatBGRA32, size.width, size.height));
    const movra_bench::AlternateSide convertOne{nullptr, [&] {
                                                  if (!one.ConvertFrom(source)) exit(1);
                                                }};
    bool flip = false;
    const movra_bench::AlternateSide libyuvTwo{
        nullptr, [&] {
          LImageBuffer& d = (flip = !flip) ? one : other;
          libyuv::I420ToARGB(source.GetData(), int(source.GetStride()), source.GetPlaneUData(),
                             int(source.GetStrideU()), source.GetPlaneVData(), int(source.GetStrideV()),
                             d.GetWritableData(), int(d.GetStride()), size.width, size.height);
        }};
    movra_bench::PrintAlternating("  conversion alone into one picture vs libyuv",
                                  movra_bench::RunAlternating(convertOne, libyuv, rounds));
    movra_bench::PrintAlternating("  put and take vs libyuv into two pictures in turn",
                                  movra_bench::RunAlternating(ours, libyuvTwo, rounds));
    if (size.plainLabel) {
      LSetConvertSIMDLevel(kLConvertSIMDNone);
      movra_bench::PrintAlternating(size.plainLabel, movra_bench::RunAlternating(ours, libyuv, rounds));
      LSetConvertSIMDLevel(-1);
    }
  }
  return 0;
}
