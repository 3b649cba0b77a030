#include "media/image/pixel_walker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "media/image/image_buffer.h"

namespace {

// A code-13 image whose byte at (x, y) is 10 y + x, so a read names the pixel.
LImageBuffer Numbered(int w, int h) {
  LImageBuffer image;
  image.Allocate(LImageFormat(13, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.GetWritableData()[y * image.GetStride() + x] = uint8_t(10 * y + x);
  return image;
}

std::vector<std::pair<int, int>> Visits(const LImageBuffer& image, int orientation) {
  LImagePixelWalker walker;
  walker.Attach(image, orientation);
  std::vector<std::pair<int, int>> visits;
  while (walker.HasMore()) {
    const uint32_t v = walker.ReadPixel();
    visits.emplace_back(int(v % 10), int(v / 10));
    walker.Advance();
  }
  return visits;
}

uint32_t ReadWord(int code, uint16_t word) {
  uint8_t bytes[2] = {uint8_t(word), uint8_t(word >> 8)};
  return LGetPixelReadRoutine(code)(bytes);
}

}  // namespace

TEST(PixelWalker, Orientations) {
  LImageBuffer image = Numbered(3, 2);
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Visits(image, 0), (V{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(Visits(image, 1), (V{{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}));
  EXPECT_EQ(Visits(image, 2), (V{{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}));
  EXPECT_EQ(Visits(image, 3), (V{{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}));
  EXPECT_EQ(Visits(image, 4), (V{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
  EXPECT_EQ(Visits(image, 5), (V{{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(Visits(image, 6), (V{{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}));
  EXPECT_EQ(Visits(image, 7), (V{{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}));
}

TEST(PixelWalker, BackSeekAndRectangles) {
  LImageBuffer image = Numbered(4, 3);
  LImagePixelWalker walker;
  ASSERT_TRUE(walker.Attach(image, 0));
  walker.Back();
  EXPECT_FALSE(walker.HasMore());

  ASSERT_TRUE(walker.Attach(image, 0));
  for (int i = 0; i < 5; ++i) walker.Advance();  // (1, 1)
  walker.Back();
  walker.Back();  // back over the line wrap to (3, 0)
  EXPECT_EQ(walker.ReadPixel(), 3u);
  walker.Seek(2, 2);
  EXPECT_EQ(walker.ReadPixel(), 22u);
  EXPECT_EQ(walker.GetIndex(), 10u);
  uint32_t values[8];
  EXPECT_EQ(walker.ReadMany(values, 8), 2u);
  EXPECT_EQ(values[1], 23u);

  ASSERT_TRUE(walker.AttachRect(image, 1, 1, 2, 2, 0));
  EXPECT_EQ(walker.GetCount(), 4u);
  EXPECT_EQ(walker.ReadMany(values, 8), 4u);
  EXPECT_EQ(values[0], 11u);
  EXPECT_EQ(values[3], 22u);
  EXPECT_FALSE(walker.AttachRect(image, 1, 0, 4, 1, 0));  // one beyond the width
  EXPECT_FALSE(walker.HasMore());
  LImageBuffer none;
  EXPECT_FALSE(walker.Attach(none, 0));
}

TEST(PixelWalker, ReadRoutines) {
  EXPECT_EQ(ReadWord(2, 0x07E0), 0xFF00FF00u);
  EXPECT_EQ(ReadWord(3, 0x03E0), 0x0000FF00u);
  EXPECT_EQ(ReadWord(2, 0x0841), 0xFF080808u);
  EXPECT_EQ(ReadWord(3, 0x8000), 0xFF000000u);
  EXPECT_EQ(ReadWord(3, 0x7FFF), 0x00FFFFFFu);
  EXPECT_EQ(ReadWord(4, 0x7FFF), 0xFFFFFFFFu);
  // Rounded widening differs from bit repetition for 5-bit 3 and 6-bit 11.
  EXPECT_EQ(ReadWord(2, 0x0003), 0xFF000019u);
  EXPECT_EQ(ReadWord(2, 11 << 5), 0xFF002D00u);
  const uint8_t rgba[4] = {1, 2, 3, 4};
  EXPECT_EQ(LGetPixelReadRoutine(5)(rgba), 0x04010203u);
  EXPECT_EQ(LGetPixelReadRoutine(13)(rgba), 1u);
  EXPECT_EQ(LGetPixelReadRoutine(9)(rgba), 0xFFFF00FFu);
  EXPECT_EQ(LGetPixelReadRoutine(42)(rgba), 0xFFFF00FFu);

  LImageBuffer nv12;
  nv12.Allocate(LImageFormat(11, 2, 2));
  LImagePixelWalker walker;
  ASSERT_TRUE(walker.Attach(nv12, 0));
  EXPECT_EQ(walker.ReadPixel(), 0xFFFF00FFu);
}

TEST(PixelWriter, WriteRoutines) {
  LImageBuffer image;
  image.Allocate(LImageFormat(3, 2, 1));
  LImagePixelWriter writer;
  ASSERT_TRUE(writer.Attach(image, 0));
  const uint8_t white80[4] = {0xFF, 0xFF, 0xFF, 0x80}, white7F[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  writer.Write(white80);
  writer.Advance();
  writer.Write(white7F);
  uint16_t words[2];
  std::memcpy(words, image.GetData(), 4);
  EXPECT_EQ(words[0], 0xFFFF);
  EXPECT_EQ(words[1], 0x7FFF);

  LImageBuffer rgb;
  rgb.Allocate(LImageFormat(6, 2, 2));
  ASSERT_TRUE(writer.Attach(rgb, 2));  // starts at the last pixel
  const uint8_t colour[4] = {1, 2, 3, 4};
  writer.Write(colour);
  const uint8_t* last = rgb.GetData() + rgb.GetStride() + 3;
  EXPECT_EQ(last[0], 3);
  EXPECT_EQ(last[1], 2);
  EXPECT_EQ(last[2], 1);
}

// An 8-bit picture of more than 2 GB (rows of 64 KiB, each well inside the
// walker's limits): the offsets of the last row and the line wrap of the
// column orientations do not fit in an int. Only a few pages are touched.
TEST(PixelWalker, PicturesAboveTwoGigabytes) {
  const int w = 65536, h = 33000;
  LImageBuffer image;
  if (!image.Allocate(LImageFormat(13, w, h))) GTEST_SKIP() << "no address space for 2.2 GB";
  uint8_t* p = image.GetWritableData();
  const uint64_t stride = image.GetStride();
  ASSERT_EQ(stride, uint64_t(w));
  p[uint64_t(h - 1) * stride + (w - 1)] = 11;  // last pixel
  p[uint64_t(h - 2) * stride + (w - 1)] = 12;  // the one above it
  p[uint64_t(h - 1) * stride + (w - 2)] = 13;  // the one left of it
  p[w - 1] = 21;                               // last of row 0
  p[uint64_t(h - 1) * stride + 0] = 22;        // first of the last row
  p[w - 2] = 23;                               // left of the last of row 0

  LImagePixelWalker rows;  // rows bottom to top, each right to left
  ASSERT_TRUE(rows.Attach(image, 2));
  EXPECT_EQ(rows.ReadPixel(), 11u);
  rows.Advance();
  EXPECT_EQ(rows.ReadPixel(), 13u);
  rows.Seek(0, 1);
  EXPECT_EQ(rows.ReadPixel(), 12u);

  LImagePixelWalker columns;  // columns right to left, each top to bottom
  ASSERT_TRUE(columns.Attach(image, 1));
  EXPECT_EQ(columns.ReadPixel(), 21u);
  columns.Seek(h - 1, 0);  // bottom of the last column
  EXPECT_EQ(columns.ReadPixel(), 11u);
  columns.Advance();
  EXPECT_EQ(columns.GetIndex(), uint32_t(h));
  EXPECT_EQ(columns.ReadPixel(), 23u);  // wrapped to the next column
  columns.Back();
  EXPECT_EQ(columns.ReadPixel(), 11u);  // bottom of the last column

  LImagePixelWalker up;  // columns left to right, each bottom to top
  ASSERT_TRUE(up.Attach(image, 3));
  EXPECT_EQ(up.ReadPixel(), 22u);
}
