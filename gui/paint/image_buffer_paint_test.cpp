// Drawing into image buffers without a copy, colour fills, checkerboards,
// saved states and transforms of the paint context.
#include <gtest/gtest.h>

#include "gui/paint/image_buffer_paint.h"
#include "gui/paint/paint_test_support.h"
#include "media/image/image_buffer.h"

using namespace movra_paint_testing;

namespace {

// Steps by the stride for rows and by 4 bytes for pixels, so it suits 32-bit formats only.
const uint8_t* Pixel(const LImageBuffer& b, int x, int y) { return b.GetData() + y * b.GetStride() + 4 * x; }

// Takes r, g, bl but compares in memory order blue, green, red, and requires full alpha.
bool IsColour(const LImageBuffer& b, int x, int y, int r, int g, int bl) {
  const uint8_t* p = Pixel(b, x, y);
  return p[0] == bl && p[1] == g && p[2] == r && p[3] == 255;
}

LGuiColorAlpha Rgb(int r, int g, int b) { return LGuiColorAlpha::FromBytes(r, g, b); }

}  // namespace

TEST(ImageBufferPaint, DrawsIntoTheBufferTopDown) {
  EnsureApplication();
  LImageBuffer buffer(LImageFormat(kLPixelFormatBGRA32, 100, 50), true);
  LImageBufferFillColor(buffer, Rgb(0, 0, 0));
  // Kept to show that drawing does not replace the buffer's memory.
  const uint8_t* before = buffer.GetData();
  {
    // The inner scope ends the painter before the pixels are read.
    LImageBufferPaintContext pc(buffer);
    ASSERT_NE(pc.paint.context, nullptr);
    EXPECT_EQ(pc.paint.GetPaintRect(), LRectangle(0, 0, 100, 50));
    pc.paint.FillRect(LGuiSolidBrush(Rgb(255, 0, 0)), 0, 0, 10, 10);
  }
  EXPECT_EQ(buffer.GetData(), before);  // drawn in place
  EXPECT_TRUE(IsColour(buffer, 0, 0, 255, 0, 0));
  EXPECT_TRUE(IsColour(buffer, 9, 9, 255, 0, 0));
  // The rectangle covers columns 0 to 9, so column 10 is the first one outside.
  EXPECT_TRUE(IsColour(buffer, 10, 9, 0, 0, 0));
  // The last row stays black, which would fail if rows were stored bottom-up.
  EXPECT_TRUE(IsColour(buffer, 0, 49, 0, 0, 0));
}

TEST(ImageBufferPaint, OtherFormatsAreLeftAlone) {
  EnsureApplication();
  LImageBuffer rgba(LImageFormat(kLPixelFormatRGBA32, 16, 16), true);
  const uint8_t grey[4] = {7, 7, 7, 7};
  rgba.Fill(grey);
  {
    LImageBufferPaintContext pc(rgba);
    EXPECT_EQ(pc.paint.context, nullptr);
    // There is no painter here, so these calls must return without touching the pixels.
    pc.paint.FillRect(LGuiSolidBrush(Rgb(255, 0, 0)), 0, 0, 16, 16);
    pc.paint.DrawText("x", 0, 0, 16, 16, 0, 0, 0, 0);
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(0, memcmp(Pixel(rgba, x, y), grey, 4));
  LImageBuffer empty;
  LImageBufferPaintContext none(empty);
  EXPECT_EQ(none.paint.context, nullptr);
}

TEST(ImageBufferPaint, FillColorWritesBGRA) {
  LImageBuffer image;
  // Only a format is given; LImageBufferFillColor allocates the pixels from it.
  image.SetFormat(LImageFormat(kLPixelFormatBGRA32, 3, 2));
  LImageBufferFillColor(image, Rgb(255, 0, 0));
  ASSERT_TRUE(image.IsValid());
  const uint8_t expected[4] = {0, 0, 255, 255};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(0, memcmp(Pixel(image, x, y), expected, 4));
  LImageBuffer invalid;
  LImageBufferFillColor(invalid, Rgb(1, 2, 3));
  EXPECT_FALSE(invalid.IsValid());
}

TEST(ImageBufferPaint, CheckerboardOffsets) {
  EnsureApplication();
  auto board = [](int offset, int cell) {
    LImageBuffer b(LImageFormat(kLPixelFormatBGRA32, 40, 40), true);
    LImageBufferPaintContext pc(b);
    pc.paint.FillCheckerboard(0, 0, 40, 40, cell, LGuiColor::FromBytes(255, 255, 255), LGuiColor::FromBytes(0, 0, 0),
                              offset, offset);
    return b;
  };
  // The pattern repeats every two cells, 32 pixels, and -5 + 32 = 27, so both offsets give the
  // same picture.
  const LImageBuffer negative = board(-5, 16), positive = board(27, 16);
  EXPECT_EQ(0, memcmp(negative.GetData(), positive.GetData(), negative.GetStride() * 40));
  // Cell 0 means 16; with offset 0 the first cell is the second colour.
  const LImageBuffer zero = board(0, 0), sixteen = board(0, 16);
  EXPECT_EQ(0, memcmp(zero.GetData(), sixteen.GetData(), zero.GetStride() * 40));
  EXPECT_TRUE(IsColour(sixteen, 0, 0, 0, 0, 0));
  EXPECT_TRUE(IsColour(sixteen, 16, 0, 255, 255, 255));
  // One cell right and one down changes the colour twice, back to the first.
  EXPECT_TRUE(IsColour(sixteen, 16, 16, 0, 0, 0));
  // An offset of 5 moves the pattern 5 pixels left and up.
  const LImageBuffer shifted = board(5, 16);
  // The first cell now ends at 16 - 5 = 11, so column 10 is its last.
  EXPECT_TRUE(IsColour(shifted, 10, 10, 0, 0, 0));
  EXPECT_TRUE(IsColour(shifted, 11, 10, 255, 255, 255));
}

TEST(ImageBufferPaint, StatesAndTransforms) {
  EnsureApplication();
  LImageBuffer b(LImageFormat(kLPixelFormatBGRA32, 40, 40), true);
  LImageBufferFillColor(b, Rgb(0, 0, 0));
  LImageBufferPaintContext pc(b);
  LPaintContext& p = pc.paint;
  p.SetAntiAlias(false);
  // A clip set with no state saved is removed by RestoreAllStates.
  p.ClipToRect(0, 0, 10, 10);
  // Clipping with nothing saved has pushed one state of its own, which lets the clip be undone.
  EXPECT_EQ(p.GetSavedStateCount(), 1u);
  p.SaveState();
  p.Translate(20, 20);
  p.ClipToRect(0, 0, 5, 5);
  p.RestoreState();  // keeps the translation, drops the second clip
  LListableMatrix<float> t;
  p.GetTransform(t);
  // Elements 12 and 13 hold the x and y translation.
  EXPECT_EQ(t.m[12], 20);
  EXPECT_EQ(t.m[13], 20);
  p.RestoreAllStates();
  EXPECT_EQ(p.GetSavedStateCount(), 0u);
  // The translation by 20 still applies, so -20 to 20 lands on 0 to 40; both far corners turn
  // green only if no clip is left.
  p.FillRect(LGuiSolidBrush(Rgb(0, 255, 0)), -20, -20, 40, 40);
  EXPECT_TRUE(IsColour(b, 0, 0, 0, 255, 0));
  EXPECT_TRUE(IsColour(b, 39, 39, 0, 255, 0));
  // A singular transform is not pushed; popping an empty stack does nothing.
  p.ResetTransform();
  p.Scale(0, 1);
  p.PushTransform();
  // A scale of 0 in x cannot be inverted.
  EXPECT_TRUE(p.transformStack.IsEmpty());
  p.ResetTransform();
  p.Translate(3, 4);
  p.PushTransform();
  p.ResetTransform();
  p.PopTransform();
  p.GetTransform(t);
  // The push saved the translation (3, 4), and the pop brings it back after the reset.
  EXPECT_EQ(t.m[12], 3);
  EXPECT_EQ(t.m[13], 4);
  p.PopTransform();
  // A zero stroke width is one device pixel whatever the scale.
  p.ResetTransform();
  p.Scale(4, 4);
  p.ApplyStrokeStyle(nullptr, 0);
  // One device pixel at a scale of 4 is 1 / 4 = 0.25 units wide.
  EXPECT_FLOAT_EQ(float(p.context->pen().widthF()), 0.25f);
}

TEST(ImageBufferPaint, LinesLandOnPixelCentres) {
  EnsureApplication();
  LImageBuffer b(LImageFormat(kLPixelFormatBGRA32, 20, 6), true);
  LImageBufferFillColor(b, Rgb(0, 0, 0));
  LImageBufferPaintContext pc(b);
  pc.paint.SetPen(LGuiSolidPen{false, LGuiColor::FromBytes(255, 255, 255), 1});
  pc.paint.DrawLine(0, 2, 10, 2);
  // A one-pixel line through the centres of row 2 covers that row alone.
  EXPECT_TRUE(IsColour(b, 5, 2, 255, 255, 255));
  // If the line ran along the pixel edge, its colour could spread into a neighbouring row.
  EXPECT_TRUE(IsColour(b, 5, 1, 0, 0, 0));
  EXPECT_TRUE(IsColour(b, 5, 3, 0, 0, 0));
}
