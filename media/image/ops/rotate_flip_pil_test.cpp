// Quarter turns and flips against PIL's transpose of the same PNG picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/image/image_buffer.h"
#include "media/image/ops/flip.h"
#include "media/image/ops/ops_test_support.h"
#include "media/image/ops/rotate_crop.h"
#include "media/image/ops/image_resize.h"

namespace {

// Writes a random RGBA PNG with PIL, reads it back and stores its raw pixels
// and PIL's transposes as raw R,G,B,A files.
const char* kScript = R"(
import random, sys
from PIL import Image
d, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(w * 1000 + h)
im = Image.new('RGBA', (w, h))
im.putdata([tuple(random.randrange(256) for _ in range(4)) for _ in range(w * h)])
im.save(d + '/src.png')
im = Image.open(d + '/src.png')
im.load()
open(d + '/src.raw', 'wb').write(im.tobytes())
T = Image.Transpose
for name, op in [('rot90', T.ROTATE_270), ('rot180', T.ROTATE_180), ('rot270', T.ROTATE_90),
                 ('fliph', T.FLIP_LEFT_RIGHT), ('flipv', T.FLIP_TOP_BOTTOM)]:
    open(d + '/' + name + '.raw', 'wb').write(im.transpose(op).tobytes())
)";

// R,G,B,A bytes into the layout of a packed code.
void Store(int code, const uint8_t* rgba, uint8_t* p) {
  // Low colour bits are cut off, not rounded. Source and expected picture both pass through here,
  // and turns and flips just move pixels, so the comparison can be exact.
  const int r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
  switch (code) {
    case 0:
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = a;
      break;
    case 5:
      memcpy(p, rgba, 4);
      break;
    case 1:
      p[0] = b;
      p[1] = g;
      p[2] = r;
      break;
    case 2: {
      // Stored low byte first. For r 200, g 100, b 50 the fields are 25, 25 and 6, v is 0xCB26 and
      // the bytes are 0x26, 0xCB.
      const int v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      p[0] = v;
      p[1] = v >> 8;
      break;
    }
    default: {
      // Alpha keeps its top bit alone: 128 and above sets bit 15, so opaque full red becomes
      // 0xFC00.
      const int v = ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      p[0] = v;
      p[1] = v >> 8;
      break;
    }
  }
}

int Bytes(int code) { return code == 0 || code == 5 ? 4 : code == 1 ? 3 : 2; }

void Load(LImageBuffer& image, int code, const std::vector<uint8_t>& rgba, int w, int h) {
  ASSERT_TRUE(image.Allocate(LImageFormat(code, w, h)));
  // The raw file has four bytes per pixel and no row padding, which the index below relies on. A
  // failed ASSERT leaves this helper, not the calling test.
  ASSERT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) Store(code, &rgba[(y * w + x) * 4], ops_test::Pixel(image, x, y, Bytes(code)));
}

void ExpectSame(LImageBuffer& got, LImageBuffer& want, const std::string& what) {
  ASSERT_EQ(got.GetWidth(), want.GetWidth()) << what;
  ASSERT_EQ(got.GetHeight(), want.GetHeight()) << what;
  const int n = Bytes(want.GetPixelFormat());
  // Rows are compared one at a time over their pixel bytes, because the two buffers may pad their
  // rows differently.
  for (int y = 0; y < want.GetHeight(); y++)
    ASSERT_EQ(0, memcmp(ops_test::Pixel(got, 0, y, n), ops_test::Pixel(want, 0, y, n), want.GetWidth() * n))
        << what << " row " << y;
}

class PilTranspose : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(PilTranspose, TurnsAndFlipsEqualPil) {
  const int w = GetParam().first, h = GetParam().second;
  const std::string dir = ops_test::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  // With -c, Python puts the script's arguments from sys.argv[1] on: directory, width, height.
  ASSERT_EQ(0, ops_test::Run({"/usr/bin/python3", "-c", kScript, dir, std::to_string(w), std::to_string(h)}));
  const std::vector<uint8_t> src = ops_test::ReadFile(dir + "/src.raw");
  // An angle of -1 marks a flip case, and flip is then the argument that counts.
  struct Case {
    const char* file;
    int angle;
    uint32_t flip;
  };
  // PIL turns counter-clockwise, so the script writes its ROTATE_270 as rot90, the clockwise
  // quarter turn meant here. Flipping both ways equals a half turn, which is why the last case
  // reuses rot180.
  const Case cases[] = {{"rot90", 90, 0},
                        {"rot180", 180, 0},
                        {"rot270", 270, 0},
                        {"fliph", -1, kImageFlipHorizontal},
                        {"flipv", -1, kImageFlipVertical},
                        {"rot180", -1, kImageFlipBoth}};
  for (int code : {0, 5, 1, 2, 3}) {
    LImageBuffer source;
    Load(source, code, src, w, h);
    for (const Case& c : cases) {
      const bool turned = c.angle == 90 || c.angle == 270;
      // The expected picture and the crop have the turned size: 13 x 7 becomes 7 x 13 for 90 and
      // 270.
      const int ow = turned ? h : w, oh = turned ? w : h;
      LImageBuffer want;
      Load(want, code, ops_test::ReadFile(dir + "/" + c.file + ".raw"), ow, oh);
      const std::string what = std::string(c.file) + " code " + std::to_string(code);
      if (c.angle >= 0) {
        LImageRotation rotation;
        rotation.angle = c.angle;
        rotation.SetCrop(LRectangle(0, 0, ow, oh));
        LImageBuffer got;
        got.SetFormat(LImageFormat(code, ow, oh));
        const int result =
            code == 0 ? LImageRotateCropBGRA(rotation, got, source) : LImageRotateByFormat(rotation, got, source);
        ASSERT_EQ(0, result) << what;
        ExpectSame(got, want, what);
      } else {
        LImageBuffer got(LImageFormat(code, w, h), true);
        ASSERT_EQ(0, LImageFlip(c.flip, got, source)) << what;
        ExpectSame(got, want, what + " two images");
        // The in-place flip overwrites its input, so it works on a copy; source is still needed by
        // the cases that follow.
        LImageBuffer inPlace(LImageFormat(code, w, h), true);
        ASSERT_TRUE(LImageBufferCopyPixels(inPlace, source));
        // A single row has no vertical in-place flip but in B,G,R,A.
        if (c.flip == kImageFlipVertical && h < 2 && code != 0) {
          // Of the sizes below, 1 x 1 alone gets here. A refusal must also leave the pixels as
          // they were.
          EXPECT_EQ(2, LImageFlipPackedInPlace(c.flip, inPlace)) << what;
          ExpectSame(inPlace, source, what + " refused in place");
          continue;
        }
        ASSERT_EQ(0, LImageFlipPackedInPlace(c.flip, inPlace)) << what;
        ExpectSame(inPlace, want, what + " in place");
      }
    }
  }
  ops_test::RemoveDir(dir);
}

// The sizes take in a single pixel, a single column, odd and even sides, and a width of 37 that is
// no multiple of 4, 8 or 16.
INSTANTIATE_TEST_SUITE_P(Sizes, PilTranspose,
                         ::testing::Values(std::make_pair(13, 7), std::make_pair(1, 1), std::make_pair(1, 5),
                                           std::make_pair(6, 6), std::make_pair(4, 9), std::make_pair(37, 19)));

}  // namespace
