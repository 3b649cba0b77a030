// Row bytes of an image format from a decoder picture's line sizes.
#include <gtest/gtest.h>

#include <cstdint>

#include "media/image/image_format.h"

// Feeds line sizes for packed and planar codes to a 50x20 format and checks the three resulting
// strides, and that code, size and indirect mark survive.
TEST(ImageFormat, RowBytesFromLineSizes) {
  const struct {
    int code;
    int lines[3];
    uint64_t expected[3];
  } cases[] = {
      {0, {256, 0, 0}, {256, 0, 0}},       {0, {-256, 0, 0}, {256, 0, 0}},  // bottom-up
      {1, {192, 7, 7}, {192, 0, 0}},                                        // packed: chroma line sizes ignored
      {8, {128, 0, 0}, {128, 0, 0}},       {9, {64, 32, 32}, {64, 32, 32}},
      {10, {-80, -48, -40}, {80, 48, 40}}, {11, {64, 64, 0}, {64, 64, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    LImageFormat format;
    format.Set(c.code, 50, 20);
    // Has to follow Set, because that overload resets the mark to 0; a value other than 0 shows
    // that the conversion keeps it.
    format.SetIndirect(3);
    LImageFormatSetFromLineSizes(format, c.lines);
    EXPECT_EQ(format.GetPixelFormat(), c.code);
    EXPECT_EQ(format.GetWidth(), 50);
    EXPECT_EQ(format.GetHeight(), 20);
    EXPECT_EQ(format.GetIndirect(), 3);
    for (int plane = 0; plane < 3; plane++) EXPECT_EQ(format.GetPlaneStride(plane), c.expected[plane]) << plane;
  }
}
