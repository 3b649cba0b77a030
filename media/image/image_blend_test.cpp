/*
 * Checks the blending arithmetic and the centred placement, first on solid colours whose result
 * can be written down, then against Pillow on random pictures. The Pillow comparison goes through
 * raw files: the inputs are written out, a Python script composes them, and its output is compared
 * byte by byte with the blend done here. Buffers are built by small helpers that pack a pixel into
 * one 32-bit value.
 */
#include "media/image/image_blend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>
#include <sys/wait.h>

#include "core/testing/test_support.h"
#include "media/image/image_buffer.h"

namespace {

// The low byte of the value becomes byte 0 of each pixel, so 0xFF0000FF puts 0xFF into bytes 0 and
// 3.
LImageBuffer Solid(int w, int h, uint32_t bgra) {
  LImageBuffer image;
  image.Allocate(LImageFormat(0, w, h));
  image.Fill(bgra);
  return image;
}

// Packs the four bytes in the same order as Solid takes them, so results compare directly with the
// fill values. The last byte is widened before the shift, because 255 << 24 does not fit an int.
uint32_t PixelAt(const LImageBuffer& image, int x, int y) {
  const uint8_t* p = image.GetData() + uint64_t(y) * image.GetStride() + 4 * x;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// Random B,G,R,A with alpha often at 0 or 255.
void FillRandom(LImageBuffer& image, std::mt19937& rng) {
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetWritableData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x) {
      for (int c = 0; c < 3; ++c) row[4 * x + c] = uint8_t(rng());
      // A quarter of the pixels get alpha 0 and a quarter 255, so both shortcuts of the blend are
      // exercised. The rest take a random alpha.
      const unsigned pick = rng() % 4;
      row[4 * x + 3] = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(rng());
    }
  }
}

bool WriteRaw(const std::string& path, const LImageBuffer& image) {
  std::ofstream f(path, std::ios::binary);
  // Writes 4 x width bytes per row and leaves out row padding, since the script is told the
  // dimensions but no row length.
  for (int y = 0; y < image.GetHeight(); ++y)
    f.write(reinterpret_cast<const char*>(image.GetData() + uint64_t(y) * image.GetStride()), 4 * image.GetWidth());
  return bool(f);
}

using movra_testing::RunProgram;

}  // namespace

TEST(ImageBlend, Div255) {
  EXPECT_EQ(LDiv255(255 * 255), 255);
  // Both sides of a step: (254 + 1) * 257 = 65535 shifts down to 0, and (255 + 1) * 257 = 65792 to
  // 1.
  EXPECT_EQ(LDiv255(254), 0);
  EXPECT_EQ(LDiv255(255), 1);
  EXPECT_EQ(LDiv255(128 * 255), 128);
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned b = 0; b < 256; ++b) ASSERT_EQ(LDiv255(a * b), (a * b) / 255) << a << " " << b;
}

TEST(ImageBlend, CentredOpaqueOverlay) {
  LImageBuffer base = Solid(4, 4, 0xFFFF0000u);  // opaque blue (B = FF)
  LImageBuffer red = Solid(2, 2, 0xFF0000FFu);
  ASSERT_TRUE(LImageBlendCentered(base, red));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The offset is (4 - 2) >> 1 = 1, so the overlay covers columns and rows 1 and 2.
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      EXPECT_EQ(PixelAt(base, x, y), inside ? 0xFF0000FFu : 0xFFFF0000u) << x << "," << y;
    }
  // 3 x 3 over 4 x 4: offset 0, the last row and column keep their pixels.
  LImageBuffer base2 = Solid(4, 4, 0xFFFF0000u);
  ASSERT_TRUE(LImageBlendCentered(base2, Solid(3, 3, 0xFF0000FFu)));
  EXPECT_EQ(PixelAt(base2, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(base2, 2, 2), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(base2, 3, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(base2, 0, 3), 0xFFFF0000u);
}

TEST(ImageBlend, RefusesAndKeepsBase) {
  LImageBuffer base = Solid(4, 4, 0x80123456u);
  EXPECT_TRUE(LImageBlendCentered(base, Solid(4, 4, 0x00FFFFFFu)));  // transparent: unchanged
  EXPECT_EQ(PixelAt(base, 2, 2), 0x80123456u);
  // Too wide by one column although its height would fit; one exceeding dimension is enough for a
  // refusal.
  EXPECT_FALSE(LImageBlendCentered(base, Solid(5, 2, 0xFF000000u)));
  EXPECT_EQ(PixelAt(base, 0, 0), 0x80123456u);
  LImageBuffer rgba;
  rgba.Allocate(LImageFormat(5, 2, 2));
  EXPECT_FALSE(LImageBlendCentered(base, rgba));
  // Has neither a format nor pixels.
  LImageBuffer empty;
  EXPECT_FALSE(LImageBlendCentered(base, empty));
}

// Against PIL's Image.alpha_composite on random pictures of odd sizes.
TEST(ImageBlend, MatchesPillowAlphaComposite) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/movra_blend_XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer, and
  // dir then holds the real name.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  // The fixed seed gives the same pictures on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  // Base width and height, then overlay width and height. The set includes an odd difference (64 -
  // 63 = 1, offset 0) and an overlay as large as its base.
  const int sizes[][4] = {{17, 9, 5, 3}, {64, 48, 63, 47}, {3, 5, 3, 5}, {101, 77, 40, 31}};
  for (const auto& s : sizes) {
    LImageBuffer base, overlay;
    base.Allocate(LImageFormat(0, s[0], s[1]));
    overlay.Allocate(LImageFormat(0, s[2], s[3]));
    FillRandom(base, rng);
    FillRandom(overlay, rng);
    const std::string bp = dir + "/base.raw", op = dir + "/over.raw", out = dir + "/out.raw";
    // The base has to be written before the blend, which changes it in place.
    ASSERT_TRUE(WriteRaw(bp, base));
    ASSERT_TRUE(WriteRaw(op, overlay));
    ASSERT_EQ(RunProgram({"/usr/bin/python3", "testdata/alpha_composite.py", bp, std::to_string(s[0]),
                   std::to_string(s[1]), op, std::to_string(s[2]), std::to_string(s[3]), out}),
              0);
    ASSERT_TRUE(LImageBlendCentered(base, overlay));
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The size is checked first because the loops below index this vector without further checks.
    ASSERT_EQ(expected.size(), size_t(4) * s[0] * s[1]);
    int worst = 0;
    for (int y = 0; y < s[1]; ++y) {
      const uint8_t* row = base.GetData() + uint64_t(y) * base.GetStride();
      for (int i = 0; i < 4 * s[0]; ++i) {
        const uint8_t e = expected[size_t(y) * 4 * s[0] + i];
        // Where the result is fully transparent its colour carries nothing.
        if (i % 4 != 3 && row[i - i % 4 + 3] == 0 && expected[size_t(y) * 4 * s[0] + i - i % 4 + 3] == 0) continue;
        // Keeps the largest difference of the picture, so a mismatch gives one message per size
        // instead of one per byte.
        worst = std::max(worst, std::abs(int(row[i]) - int(e)));
      }
    }
    // A difference of 1 is accepted, as the two implementations may round differently.
    EXPECT_LE(worst, 1) << s[0] << "x" << s[1] << " over " << s[2] << "x" << s[3];
    // The directory must be empty for the rmdir at the end.
    std::remove(bp.c_str());
    std::remove(op.c_str());
    std::remove(out.c_str());
  }
  rmdir(dir.c_str());
}
