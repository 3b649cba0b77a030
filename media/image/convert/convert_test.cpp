/*
 * Checks pixel conversion between the 14 picture codes by comparing bytes with fixed values, with
 * per-pixel formulas, or with a second route to the same picture. A test builds a source with
 * RandomImage or BGRA, or fills one by hand, sends it through Convert or ConvertFrom, and often
 * compares the results with PictureBytes, which leaves row padding out so that images with
 * different strides can be compared. Random sources come from fixed seeds, so a failure repeats.
 * Tests that switch the vector level change a setting that outlives their images, so they hold a
 * SIMDLevelGuard.
 */
#include "media/image/convert/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "media/image/convert/clamp_table.h"
#include "media/image/ycbcr.h"

namespace {

int RowBytesOfPicture(LPixelFormat code, int width) {
  // Two pixels share a four-byte group, and an odd last pixel still takes a whole one: width 5
  // gives 3 groups, 12 bytes.
  if (code == kLPixelFormatYUY2) return 4 * ((width + 1) / 2);
  // For planar codes this is the luma row alone; PictureBytes adds the chroma rows itself.
  if (LPixelFormatIsPlanar(code)) return width;
  return width * LPixelFormatBytesPerPixel(code);
}

// The bytes that make up the picture, plane by plane (no row padding).
std::vector<uint8_t> PictureBytes(const LImageBuffer& image) {
  std::vector<uint8_t> out;
  const LPixelFormat code = image.GetPixelFormat();
  const uint8_t* p0 = image.GetData();
  const int rb = RowBytesOfPicture(code, image.GetWidth());
  for (int y = 0; y < image.GetHeight(); ++y) out.insert(out.end(), p0 + y * image.GetStride(), p0 + y * image.GetStride() + rb);
  // Chroma is halved rounding up, so a 5 x 3 picture has 3 x 2 chroma samples.
  const int cw = (image.GetWidth() + 1) / 2, ch = (image.GetHeight() + 1) / 2;
  if (code == kLPixelFormatI420 || code == kLPixelFormatI420Full) {
    for (int y = 0; y < ch; ++y) {
      const uint8_t* u = image.GetPlaneUData() + y * image.GetStrideU();
      out.insert(out.end(), u, u + cw);
    }
    for (int y = 0; y < ch; ++y) {
      const uint8_t* v = image.GetPlaneVData() + y * image.GetStrideV();
      out.insert(out.end(), v, v + cw);
    }
  } else if (code == kLPixelFormatNV12) {
    for (int y = 0; y < ch; ++y) {
      const uint8_t* uv = image.GetPlaneUData() + y * image.GetStrideU();
      // U and V lie interleaved in one plane, so a row holds two bytes per sample: width 5 gives 6
      // bytes, one more than the luma row.
      out.insert(out.end(), uv, uv + 2 * cw);
    }
  }
  return out;
}

// Takes one draw per byte and keeps its low 8 bits. The number of draws follows the allocated
// size, so a change in stride also changes the pictures made later from the same generator.
void FillRandom(LImageBuffer& image, std::mt19937& rng) {
  uint8_t* p = image.GetWritableData();
  for (uint32_t i = 0; i < image.GetSize32(); ++i) p[i] = uint8_t(rng());
}

LImageBuffer RandomImage(int code, int w, int h, std::mt19937& rng) {
  LImageBuffer image;
  image.Allocate(LImageFormat(code, w, h));
  FillRandom(image, rng);
  return image;
}

// Pixels are given row by row as A R G B words. The memcpy puts the low byte first on a
// little-endian machine, so 0xFFFF0000 is stored as 00 00 FF FF, opaque red. The list must not
// hold more than w * h pixels, as nothing stops the writes at the end of the image.
LImageBuffer BGRA(int w, int h, std::initializer_list<uint32_t> pixels) {
  LImageBuffer image;
  image.Allocate(LImageFormat(0, w, h));
  int i = 0;
  for (uint32_t p : pixels) {
    uint8_t* d = image.GetWritableData() + (i / w) * image.GetStride() + 4 * (i % w);
    std::memcpy(d, &p, 4);
    ++i;
  }
  return image;
}

// Puts the word together from its two bytes, low byte first, so the result depends neither on
// alignment nor on the byte order of the machine.
uint16_t Word(const LImageBuffer& image, int x, int y) {
  const uint8_t* p = image.GetData() + y * image.GetStride() + 2 * x;
  return uint16_t(p[0] | (p[1] << 8));
}

// The result gets only a format here; ConvertFrom allocates its pixels. A caller that passes no ok
// pointer is not told of a failure and sees it only through the bytes it compares.
LImageBuffer Convert(const LImageBuffer& source, int code, bool* ok = nullptr) {
  LImageBuffer out;
  out.SetFormat(LImageFormat(code, source.GetWidth(), source.GetHeight()));
  const bool result = out.ConvertFrom(source);
  if (ok) *ok = result;
  return out;
}

// The destructor also runs when a failed ASSERT leaves the test early, so the last level forced in
// a loop is not the one later tests run with.
struct SIMDLevelGuard {
  ~SIMDLevelGuard() { LSetConvertSIMDLevel(-1); }
};

}  // namespace

// Which pairs convert on the CPU (directly or through B,G,R,A).
TEST(Convert, TableCoversTheDocumentedPairs) {
  // The row is the source code and the column the destination code. Row 8 has a 1 in column 5
  // although that pair has no direct converter, because the route through B,G,R,A counts too.
  const char* expected[14] = {
      "11111110111000", "11111110111000", "11111110111000", "11111110111000", "11111110111000",
      "11111110111000", "11111110111000", "00000001000000", "11111110111000", "11111110111100",
      "11111110111000", "00000000010100", "00000000000010", "00000000000001",
  };
  std::mt19937 rng(7);
  for (int s = 0; s < 14; ++s) {
    LImageBuffer source = RandomImage(s, 5, 3, rng);
    for (int d = 0; d < 14; ++d) {
      bool ok = false;
      Convert(source, d, &ok);
      EXPECT_EQ(ok, expected[s][d] == '1') << s << " -> " << d;
    }
  }
  // Direct entries versus the two-step path.
  EXPECT_NE(LGetImageBufferConverter(8, 0), nullptr);
  // These two pairs have no table entry of their own, yet the strings above expect them to
  // convert, which shows that the two-step path is taken.
  EXPECT_EQ(LGetImageBufferConverter(8, 5), nullptr);
  EXPECT_EQ(LGetImageBufferConverter(10, 8), nullptr);
  EXPECT_NE(LGetImageBufferConverter(9, 11), nullptr);
  // The pivot cannot help here: its second step would need this same missing entry.
  EXPECT_EQ(LGetImageBufferConverter(0, 11), nullptr);
  // A code out of range must give null and not an index in front of the table.
  EXPECT_EQ(LGetImageBufferConverter(-1, 0), nullptr);
}

// Covers the early exits of ConvertFrom: an invalid source is refused before the destination is
// touched, and a size mismatch before a converter runs.
TEST(Convert, FailuresLeaveTheDestinationAlone) {
  LImageBuffer invalid;
  LImageBuffer dest;
  dest.Allocate(LImageFormat(2, 4, 4));
  std::memset(dest.GetWritableData(), 0x5A, dest.GetSize32());
  EXPECT_FALSE(dest.ConvertFrom(invalid));
  // Byte 7 is the last byte of the first row's fourth 16-bit pixel, so it belongs to the picture
  // and not to padding.
  EXPECT_EQ(dest.GetData()[7], 0x5A);
  std::mt19937 rng(3);
  LImageBuffer other = RandomImage(1, 5, 4, rng);
  EXPECT_FALSE(dest.ConvertFrom(other));  // sizes differ
  const LImageBufferStore* store = other.GetStore();
  EXPECT_TRUE(other.ConvertFrom(other));  // into itself: untouched
  // The same store pointer shows that the pixels were not reallocated while they were also the
  // source.
  EXPECT_EQ(other.GetStore(), store);
}

TEST(Convert, SameCodeCopiesExactly) {
  std::mt19937 rng(5);
  for (int code : {0, 1, 4, 7, 8, 9, 11, 13}) {
    LImageBuffer source = RandomImage(code, 17, 9, rng);
    LImageBuffer copy = Convert(source, code);
    EXPECT_EQ(PictureBytes(copy), PictureBytes(source)) << code;
  }
}

TEST(Convert, SixteenBitWords) {
  // The first pixel has B 0x12, G 0x34, R 0x56, A 0x78. For RGB565 the channels shrink to R 10, G
  // 13, B 2, and 0x5000 + 0x1A0 + 2 is 0x51A2. ARGB1555 has G 6, so 0x2800 + 0xC0 + 2 is 0x28C2.
  // The pixels differ only in alpha, 0x78 against 0x80, which is where bit 15 turns on.
  LImageBuffer px = BGRA(2, 1, {0x78563412u, 0x80563412u});
  LImageBuffer rgb565 = Convert(px, 2), argb1555 = Convert(px, 3);
  EXPECT_EQ(Word(rgb565, 0, 0), 0x51A2);
  EXPECT_EQ(Word(argb1555, 0, 0), 0x28C2);
  EXPECT_EQ(Word(argb1555, 1, 0), 0xA8C2);

  LImageBuffer words;
  words.Allocate(LImageFormat(2, 4, 1));
  const uint16_t w565[4] = {0xFFFF, 0xF800, 0x07E0, 0x8410};
  std::memcpy(words.GetWritableData(), w565, 8);
  LImageBuffer wide = Convert(words, 0);
  // Widening repeats the top bits in the low ones. For 0x8410 the 5-bit 16 becomes 128 + 4 = 0x84
  // and the 6-bit 32 becomes 128 + 2 = 0x82.
  const uint32_t expect565[4] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF848284u};  // A R G B as a word
  for (int i = 0; i < 4; ++i) {
    uint32_t got;
    std::memcpy(&got, wide.GetData() + 4 * i, 4);
    EXPECT_EQ(got, expect565[i]) << std::hex << w565[i];
  }

  LImageBuffer w1555;
  w1555.Allocate(LImageFormat(3, 2, 1));
  // The first word is white with bit 15 clear and must widen to alpha 0; the second is pure green
  // with bit 15 set and must widen to alpha 255.
  const uint16_t words1555[2] = {0x7FFF, 0x83E0};
  std::memcpy(w1555.GetWritableData(), words1555, 4);
  LImageBuffer wide1555 = Convert(w1555, 0);
  uint32_t p0, p1;
  std::memcpy(&p0, wide1555.GetData(), 4);
  std::memcpy(&p1, wide1555.GetData() + 4, 4);
  EXPECT_EQ(p0, 0x00FFFFFFu);
  EXPECT_EQ(p1, 0xFF00FF00u);
  // Green 31 of 5 bits must become 63 of 6 bits. A plain shift would give 62 and the word 0x07C0.
  EXPECT_EQ(Word(Convert(w1555, 2), 1, 0), 0x07E0);
  // ARGB1555 and RGB555 exchange words unchanged.
  EXPECT_EQ(Word(Convert(w1555, 4), 1, 0), 0x83E0);
  EXPECT_EQ(Word(Convert(Convert(w1555, 4), 3), 0, 0), 0x7FFF);
}

// Every RGB565 and ARGB1555 word widened and narrowed again, bit for bit.
TEST(Convert, EverySixteenBitWordRoundTrips) {
  LImageBuffer all565, all1555;
  all565.Allocate(LImageFormat(2, 256, 256));
  all1555.Allocate(LImageFormat(3, 256, 256));
  // Word i sits at column i % 256 of row i / 256, so the 65536 pixels hold each 16-bit value
  // exactly once.
  for (int i = 0; i < 65536; ++i) {
    uint8_t* a = all565.GetWritableData() + (i / 256) * all565.GetStride() + 2 * (i % 256);
    uint8_t* b = all1555.GetWritableData() + (i / 256) * all1555.GetStride() + 2 * (i % 256);
    a[0] = b[0] = uint8_t(i);
    a[1] = b[1] = uint8_t(i >> 8);
  }
  for (int via : {0, 1, 5, 6}) {
    EXPECT_EQ(PictureBytes(Convert(Convert(all565, via), 2)), PictureBytes(all565)) << via;
    LImageBuffer back = Convert(Convert(all1555, via), 3);
    // Codes 1 and 6 have three bytes a pixel and no room for alpha, so bit 15 cannot come back
    // through them; ARGB1555 is compared only through the 32-bit codes.
    if (via == 0 || via == 5) {
      EXPECT_EQ(PictureBytes(back), PictureBytes(all1555)) << via;
    }
  }
  LImageBuffer wide = Convert(all565, 0);
  for (int i = 0; i < 65536; ++i) {
    const uint8_t* p = wide.GetData() + (i / 256) * wide.GetStride() + 4 * (i % 256);
    const int r = i >> 11, g = (i >> 5) & 63, b = i & 31;
    ASSERT_EQ(p[0], (b << 3) | (b >> 2));
    ASSERT_EQ(p[1], (g << 2) | (g >> 4));
    ASSERT_EQ(p[2], (r << 3) | (r >> 2));
    ASSERT_EQ(p[3], 255);
  }
}

// Bit 15 of an RGB555 word is no part of the colour, so a converter has to merge it from the
// destination instead of storing whole words. Code 3 is not in the list because it hands its words
// over unchanged, bit 15 included.
TEST(Convert, RGB555KeepsBit15AndPaddingIsUntouched) {
  std::mt19937 rng(11);
  for (int code : {0, 1, 2, 5, 8, 9, 10}) {
    LImageBuffer source = RandomImage(code, 7, 5, rng);
    LImageBuffer dest;
    // A stride of 32 bytes is 16 words, while 7 pixels fill only 14 bytes; columns 7 to 15 are
    // padding.
    dest.AllocateWithStrides(LImageFormat(4, 7, 5), 32, 0, 0);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 16; ++x) {
        uint8_t* p = dest.GetWritableData() + y * 32 + 2 * x;
        p[0] = 0x55;
        p[1] = x % 2 ? 0xAA : 0x2A;  // bit 15 set on odd columns
      }
    // The pattern can survive only if ConvertFrom, asking for the same format and strides again,
    // keeps the pixels already there.
    ASSERT_TRUE(dest.ConvertFrom(source)) << code;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint16_t w = Word(dest, x, y);
        EXPECT_EQ(bool(w & 0x8000), x % 2 == 1) << code << " " << x << "," << y;
        if (x >= 7) {
          EXPECT_EQ(w, x % 2 ? 0xAA55 : 0x2A55) << "padding changed";
        }
      }
  }
  // ARGB1555 destinations get bit 15 from the alpha of YUV pictures.
  LImageBuffer yuv = RandomImage(9, 3, 3, rng);
  // YUV has no alpha and converts as opaque, so the bit must be set in each pixel.
  LImageBuffer argb = Convert(yuv, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_TRUE(Word(argb, x, y) & 0x8000);
}

TEST(Convert, YCbCrValues) {
  // In a 1 x 1 picture the single chroma sample comes from that one pixel, so the expected values
  // are those of the pure colour. Full-range Cr of red comes to about 255.5 and has to stop at
  // 255.
  LImageBuffer white = BGRA(1, 1, {0xFFFFFFFFu}), red = BGRA(1, 1, {0xFFFF0000u});
  LImageBuffer wv = Convert(white, 9), wf = Convert(white, 10), rv = Convert(red, 9), rf = Convert(red, 10);
  EXPECT_EQ(wv.GetData()[0], 235);
  EXPECT_EQ(wv.GetPlaneUData()[0], 128);
  EXPECT_EQ(wv.GetPlaneVData()[0], 128);
  EXPECT_EQ(wf.GetData()[0], 255);
  EXPECT_EQ(rv.GetPlaneUData()[0], 90);
  EXPECT_EQ(rv.GetPlaneVData()[0], 240);
  EXPECT_EQ(rf.GetPlaneUData()[0], 85);
  EXPECT_EQ(rf.GetPlaneVData()[0], 255);

  LImageBuffer yuy2;
  yuy2.Allocate(LImageFormat(8, 3, 1));
  // Bytes run Y0 U Y1 V. Three pixels need two groups, and the 99 is the Y1 of a fourth pixel
  // outside the picture, which must not show up.
  const uint8_t groups[8] = {16, 128, 235, 128, 10, 128, 99, 128};
  std::memcpy(yuy2.GetWritableData(), groups, 8);
  LImageBuffer rgb = Convert(yuy2, 0);
  const uint8_t* p = rgb.GetData();
  // An OR is 0 only if all three bytes are 0; the AND further down is 255 only if all three are
  // 255.
  EXPECT_EQ(p[0] | p[1] | p[2], 0);
  EXPECT_EQ(p[3], 255);
  EXPECT_EQ(p[4] & p[5] & p[6], 255);
  EXPECT_EQ(p[8] | p[9] | p[10], 0);  // Y below 16 clamps to 0; the lone pixel uses Y0 of its group
}

TEST(Convert, ClampTable) {
  // The pointer lies inside the table, so negative indices are valid. A converter can index it
  // with an unclamped sum, provided that sum stays within -1024 to 1279.
  const uint8_t* clamp = LGetClampTable();
  EXPECT_EQ(clamp[-1024], 0);
  EXPECT_EQ(clamp[-1], 0);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(clamp[k], k);
  EXPECT_EQ(clamp[256], 255);
  EXPECT_EQ(clamp[1279], 255);
}

// One matrix (BT.601) at every size: a frame of 1280 x 720 and above gets
// the same values as a small one.
TEST(Convert, SameMatrixAtEverySize) {
  for (auto [w, h] : {std::pair{64, 36}, {1280, 720}, {1920, 1080}}) {
    LImageBuffer src;
    src.Allocate(LImageFormat(0, w, h));
    src.Fill(0xFF3080C0u);  // B,G,R,A bytes C0 80 30 FF
    for (int code : {9, 10}) {
      LImageBuffer yuv = Convert(src, code);
      const int r = 0x30, g = 0x80, b = 0xC0;
      const bool full = code == 10;
      // Looks at the last pixel of the last row, where the end of a row is handled, and not just
      // at the first one.
      EXPECT_EQ(yuv.GetData()[(h - 1) * yuv.GetStride() + w - 1], full ? LRGBToYFullRange(r, g, b) : LRGBToYVideoRange(r, g, b));
      // In a flat picture the mean of a 2 x 2 block equals any one pixel, so one pixel with shift
      // 0 gives the expected chroma.
      EXPECT_EQ(yuv.GetPlaneUData()[0], full ? LRGBToCbFullRange(r, g, b, 0) : LRGBToCbVideoRange(r, g, b, 0));
      EXPECT_EQ(yuv.GetPlaneVData()[0], full ? LRGBToCrFullRange(r, g, b, 0) : LRGBToCrVideoRange(r, g, b, 0));
      LImageBuffer back = Convert(yuv, 0);
      // The expected colour is decoded from the stored Y, Cb and Cr, not taken from the source, so
      // rounding in the first step does not count as an error in the second.
      const LRGBBytes e = full ? LYCbCrToRGBFullRange(yuv.GetData()[0], yuv.GetPlaneUData()[0], yuv.GetPlaneVData()[0])
                               : LYCbCrToRGBVideoRange(yuv.GetData()[0], yuv.GetPlaneUData()[0], yuv.GetPlaneVData()[0]);
      const uint8_t* p = back.GetData() + (h / 2) * back.GetStride() + 4 * (w / 2);
      EXPECT_EQ(p[0], e.b) << w << "x" << h;
      EXPECT_EQ(p[1], e.g);
      EXPECT_EQ(p[2], e.r);
    }
  }
}

// A 3 x 3 picture: one 2 x 2 block, an odd column, an odd row and a corner.
TEST(Convert, OddSizedBlocks) {
  std::mt19937 rng(9);
  LImageBuffer source = RandomImage(1, 3, 3, rng);
  LImageBuffer i420 = Convert(source, 9);
  auto px = [&](int x, int y) { return source.GetData() + y * source.GetStride() + 3 * x; };
  // Adds up one byte position over the listed pixels; code 1 stores B, G, R, so c = 0 is blue.
  auto sum = [&](std::initializer_list<std::pair<int, int>> at, int c) {
    int s = 0;
    for (auto [x, y] : at) s += px(x, y)[c];
    return s;
  };
  struct Block {
    std::initializer_list<std::pair<int, int>> at;
    // s is the shift that divides by the number of pixels: 2 for the full block of four, 1 for two
    // pixels at an edge, 0 for the corner. i and j are the column and row of the chroma sample.
    int s, i, j;
  } blocks[] = {{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 2, 0, 0},
                {{{2, 0}, {2, 1}}, 1, 1, 0},
                {{{0, 2}, {1, 2}}, 1, 0, 1},
                {{{2, 2}}, 0, 1, 1}};
  for (const Block& b : blocks) {
    const int B = sum(b.at, 0), G = sum(b.at, 1), R = sum(b.at, 2);
    // The formula gets the sums and the shift, not averages, as averaging beforehand could round
    // differently.
    EXPECT_EQ(i420.GetPlaneUData()[b.j * i420.GetStrideU() + b.i], LRGBToCbVideoRange(R, G, B, b.s));
    EXPECT_EQ(i420.GetPlaneVData()[b.j * i420.GetStrideV() + b.i], LRGBToCrVideoRange(R, G, B, b.s));
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(i420.GetData()[y * i420.GetStride() + x], LRGBToYVideoRange(px(x, y)[2], px(x, y)[1], px(x, y)[0]));
}

TEST(Convert, RangeConversions) {
  LImageBuffer video;
  video.Allocate(LImageFormat(9, 256, 2));
  // Column x holds luma x, so an index into the output is also the input value. The chroma loop
  // puts the even values in U and the odd ones in V.
  for (int x = 0; x < 256; ++x) video.GetWritableData()[x] = video.GetWritableData()[video.GetStride() + x] = uint8_t(x);
  for (int x = 0; x < 128; ++x) {
    video.GetPlaneUData()[x] = uint8_t(2 * x);
    video.GetPlaneVData()[x] = uint8_t(2 * x + 1);
  }
  LImageBuffer full = Convert(video, 10);
  const uint8_t* y = full.GetData();
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[16], 0);
  // Video luma is stretched by 255 / 219 from 16 up, so 17 gives 1.16, rounded to 1.
  EXPECT_EQ(y[17], 1);
  EXPECT_EQ(y[235], 255);
  EXPECT_EQ(y[255], 255);
  // Chroma is stretched around 128 by 255 / 224: 14 gives about -1.8, clamped to 0, and 240 gives
  // 255.5, held at 255.
  EXPECT_EQ(full.GetPlaneUData()[7], 0);    // chroma 14
  EXPECT_EQ(full.GetPlaneUData()[8], 1);    // chroma 16
  EXPECT_EQ(full.GetPlaneUData()[64], 128); // chroma 128
  EXPECT_EQ(full.GetPlaneUData()[120], 255);// chroma 240

  LImageBuffer fullIn;
  fullIn.Allocate(LImageFormat(10, 256, 1));
  for (int x = 0; x < 256; ++x) fullIn.GetWritableData()[x] = uint8_t(x);
  // Only 128 chroma columns exist, so the last one is set to 255 to reach the top of the range.
  for (int x = 0; x < 128; ++x) fullIn.GetPlaneUData()[x] = fullIn.GetPlaneVData()[x] = uint8_t(x == 127 ? 255 : x);
  LImageBuffer back = Convert(fullIn, 9);
  EXPECT_EQ(back.GetData()[0], 16);
  EXPECT_EQ(back.GetData()[255], 235);
  // Shrinking by 224 / 255 around 128 makes 0 into 15.6 and 1 into 16.4, both rounded to 16, while
  // 2 gives 17.3.
  EXPECT_EQ(back.GetPlaneUData()[0], 16);
  EXPECT_EQ(back.GetPlaneUData()[1], 16);
  EXPECT_EQ(back.GetPlaneUData()[2], 17);
  EXPECT_EQ(back.GetPlaneVData()[127], 240);
}

TEST(Convert, YUVRepacks) {
  std::mt19937 rng(13);
  // YUY2 to I420 keeps the upper row's chroma.
  LImageBuffer yuy2 = RandomImage(8, 5, 3, rng);
  LImageBuffer i420 = Convert(yuy2, 9);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) {
      // Chroma row j is taken from picture row 2 * j; in the last of the three rows there is no
      // lower neighbour at all.
      const uint8_t* g = yuy2.GetData() + 2 * j * yuy2.GetStride() + 4 * i;
      EXPECT_EQ(i420.GetPlaneUData()[j * i420.GetStrideU() + i], g[1]);
      EXPECT_EQ(i420.GetPlaneVData()[j * i420.GetStrideV() + i], g[3]);
    }
  // I420 -> YUY2 -> I420 and I420 -> NV12 -> I420 give the same picture
  // (even width, so no group reaches outside it).
  for (auto [w, h] : {std::pair{6, 5}, {2, 1}, {18, 9}, {64, 33}}) {
    // The NV12 trip only interleaves and separates chroma, so even random bytes must return
    // exactly.
    LImageBuffer src = RandomImage(9, w, h, rng);
    LImageBuffer nv12 = Convert(src, 11);
    EXPECT_EQ(nv12.GetPixelFormat(), 11);
    EXPECT_EQ(PictureBytes(Convert(nv12, 9)), PictureBytes(src)) << w << "x" << h;
    if (h % 2 == 0) {
      EXPECT_EQ(PictureBytes(Convert(Convert(src, 8), 9)), PictureBytes(src)) << w << "x" << h;
    }
  }
  // An odd height gives (height + 1) / 2 chroma rows in NV12.
  LImageBuffer odd = RandomImage(9, 3, 5, rng);
  LImageBuffer nv = Convert(odd, 11);
  ASSERT_EQ(nv.GetChromaHeight(), 3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i) {
      // U sits at the even bytes and V at the odd ones of the same plane, which is reached through
      // the U pointer.
      EXPECT_EQ(nv.GetPlaneUData()[j * nv.GetStrideU() + 2 * i], odd.GetPlaneUData()[j * odd.GetStrideU() + i]);
      EXPECT_EQ(nv.GetPlaneUData()[j * nv.GetStrideU() + 2 * i + 1], odd.GetPlaneVData()[j * odd.GetStrideV() + i]);
    }
}

// B,G,R,A -> I420 -> B,G,R,A on smooth pictures keeps PSNR >= 40 dB.
TEST(Convert, RoundTripPSNR) {
  for (auto [w, h] : {std::pair{1, 1}, {3, 5}, {17, 9}, {320, 181}}) {
    LImageBuffer src;
    src.Allocate(LImageFormat(0, w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = src.GetWritableData() + y * src.GetStride() + 4 * x;
        // Slow waves change little from pixel to pixel, so sharing chroma between neighbours costs
        // little; random pixels would fall far below the limit.
        p[0] = uint8_t(128 + 100 * std::sin(x * 0.05 + y * 0.02));
        p[1] = uint8_t(128 + 100 * std::cos(x * 0.03 - y * 0.04));
        p[2] = uint8_t(128 + 90 * std::sin((x + 2 * y) * 0.03));
        p[3] = 255;
      }
    for (int range : {9, 10}) {
      LImageBuffer back = Convert(Convert(src, range), 0);
      double se = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < 4 * w; ++x) {
          const double d = double(src.GetData()[y * src.GetStride() + x]) - back.GetData()[y * back.GetStride() + x];
          se += d * d;
        }
      // The sum above runs over four bytes a pixel, but alpha is 255 in the source and opaque
      // again after YUV, so it adds nothing and the mean is over three channels.
      const double mse = se / (3.0 * w * h);
      // A perfect match would divide by zero and counts as 99 dB. The limit of 40 dB allows a mean
      // squared error of about 6.5.
      const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
      EXPECT_GE(psnr, 40.0) << w << "x" << h << " code " << range;
    }
  }
}

// Whole images through every direct converter: the vector levels give the
// reference's bytes on random pictures of odd sizes.
TEST(Convert, VectorLevelsMatchReferenceOnImages) {
  SIMDLevelGuard guard;
  std::mt19937 rng(99);
  const int sizes[][2] = {{1, 1}, {3, 5}, {17, 9}, {33, 7}, {65, 3}, {127, 4}, {130, 2}};
  for (int s = 0; s <= 11; ++s) {
    for (int d = 0; d <= 11; ++d) {
      if (s == d || LGetImageBufferConverter(s, d) == nullptr) continue;
      for (const auto& size : sizes) {
        LImageBuffer source = RandomImage(s, size[0], size[1], rng);
        // One entry per level, with level 0 as the reference; a level above 2 would need a larger
        // array.
        std::vector<uint8_t> results[3];
        for (int level = 0; level <= LGetSupportedConvertSIMDLevel(); ++level) {
          LSetConvertSIMDLevel(level);
          LImageBuffer dest;
          dest.Allocate(LImageFormat(d, size[0], size[1]));
          // Each level starts from the same bytes, because a converter may leave some alone, such
          // as bit 15 of RGB555. Without this, leftovers of the allocation could look like a
          // difference between levels.
          std::memset(dest.GetWritableData(), 0x3C, dest.GetSize32());
          ASSERT_TRUE(dest.ConvertFrom(source)) << s << "->" << d;
          results[level] = PictureBytes(dest);
          if (level > 0) {
            EXPECT_EQ(results[level], results[0])
                << s << "->" << d << " " << size[0] << "x" << size[1] << " level " << level;
          }
        }
      }
    }
  }
}

// Destinations large enough for the rows that store past the cache: every
// level gives the reference's bytes (rows of an odd width, so that both the
// aligned and the unaligned stores run).
TEST(Convert, LargeDestinationsMatchReference) {
  SIMDLevelGuard guard;
  std::mt19937 rng(7);
  const int w = 2731, h = 2050;  // 16.8 MB of B,G,R
  // Stops the test from passing without reaching the streaming stores if the threshold is raised:
  // 2731 * 3 * 2050 is 16,795,650 bytes.
  ASSERT_GE(size_t(w) * 3 * h, kLConvertStreamingBytes);
  const int pairs[][2] = {{9, 0}, {9, 1}, {9, 6}, {11, 0}, {11, 1}, {11, 6}};
  LImageBuffer sources[12];
  sources[9] = RandomImage(9, w, h, rng);
  sources[11] = RandomImage(11, w, h, rng);
  for (const auto& pair : pairs) {
    std::vector<uint8_t> reference;
    for (int level = 0; level <= LGetSupportedConvertSIMDLevel(); ++level) {
      LSetConvertSIMDLevel(level);
      LImageBuffer dest;
      ASSERT_TRUE(dest.Allocate(LImageFormat(pair[1], w, h)));
      // ConvertFrom has no route from NV12 to packed RGB, so those pairs must call their one-pass
      // converter directly; a null result here means the pair goes through the table.
      const LImageBufferConverter nv12 = LGetNV12Converter(pair[0], pair[1]);
      ASSERT_TRUE(nv12 ? nv12(dest, sources[pair[0]]) : dest.ConvertFrom(sources[pair[0]]));
      // Level 0 runs first and sets the reference. The other levels compare inside EXPECT_TRUE, so
      // a mismatch does not print megabytes of bytes.
      if (level == 0)
        reference = PictureBytes(dest);
      else
        EXPECT_TRUE(PictureBytes(dest) == reference) << pair[0] << "->" << pair[1] << " level " << level;
    }
  }
}

// The one-pass NV12 converters give the bytes of the two steps through I420,
// on every vector level, at odd sizes, with padded rows and beyond a run.
TEST(Convert, OnePassNV12MatchesTwoSteps) {
  SIMDLevelGuard guard;
  std::mt19937 rng(21);
  const int pairs[][2] = {{0, 11}, {11, 0}, {11, 1}, {11, 6}};
  const int sizes[][2] = {{1, 1}, {3, 5}, {33, 7}, {1027, 3}, {2050, 4}};
  for (const auto& pair : pairs) {
    ASSERT_NE(LGetNV12Converter(pair[0], pair[1]), nullptr);
    for (const auto& size : sizes) {
      LImageBuffer source = RandomImage(pair[0], size[0], size[1], rng);
      // The expected picture is made at the level in force at this point, which after the first
      // round is the last one the inner loop set. It therefore relies on the levels agreeing, as
      // the tests above check.
      LImageBuffer middle;
      ASSERT_TRUE(middle.Allocate(LImageFormat(9, size[0], size[1])));
      ASSERT_TRUE(middle.ConvertFrom(source));
      LImageBuffer expected;
      ASSERT_TRUE(expected.Allocate(LImageFormat(pair[1], size[0], size[1])));
      ASSERT_TRUE(expected.ConvertFrom(middle));
      for (int level = 0; level <= LGetSupportedConvertSIMDLevel(); ++level) {
        LSetConvertSIMDLevel(level);
        LImageFormat format(pair[1], size[0], size[1]);
        format.AlignStrides(64);  // rows longer than the pixels
        LImageBuffer dest;
        ASSERT_TRUE(dest.AllocateWithStrides(format, format.LImageFormat::GetStride(), format.LImageFormat::GetStrideU(),
                                             format.LImageFormat::GetStrideV()));
        ASSERT_TRUE(LGetNV12Converter(pair[0], pair[1])(dest, source));
        // The two images have different strides, which is why only their picture bytes are
        // compared.
        EXPECT_EQ(PictureBytes(dest), PictureBytes(expected))
            << pair[0] << "->" << pair[1] << " " << size[0] << "x" << size[1] << " level " << level;
      }
    }
  }
  // This pair is served by the main table, not by the one-pass lookup.
  EXPECT_EQ(LGetNV12Converter(9, 11), nullptr);
  LImageBuffer bgra = RandomImage(0, 4, 4, rng);
  LImageBuffer wrongSize;
  ASSERT_TRUE(wrongSize.Allocate(LImageFormat(11, 6, 4)));
  // Called directly, the converter has no ConvertFrom in front of it, so it must refuse the 6 x 4
  // destination for a 4 x 4 source itself.
  EXPECT_FALSE(LConvertBGRAToNV12(wrongSize, bgra));
}

namespace {

// Reports the GPU kind with no device behind it, which is enough to send ConvertFrom down its GPU
// branch on any machine.
class FakeGPUStore : public LImageBufferStore {
 public:
  FakeGPUStore() : LImageBufferStore(kLImageBufferStoreGPU, 1) {}
};

}  // namespace

// ConvertFrom must drop the GPU store, keep the format and allocate memory. The second conversion
// then reads the result back: 9 * 5 pixels of 3 bytes are 135 bytes.
TEST(Convert, GPUHeldDestinationEndsInMemory) {
  std::mt19937 rng(1);
  LImageBuffer source = RandomImage(1, 9, 5, rng);
  LImageBuffer dest;
  dest.AttachGPUStore(LImageFormat(2, 9, 5), new FakeGPUStore);
  ASSERT_TRUE(dest.IsOnGPU());
  ASSERT_TRUE(dest.ConvertFrom(source));
  EXPECT_FALSE(dest.IsOnGPU());
  EXPECT_EQ(dest.GetStore()->GetKind(), kLImageBufferStoreMemory);
  EXPECT_EQ(PictureBytes(Convert(dest, 1)).size(), size_t(9 * 5 * 3));
}
