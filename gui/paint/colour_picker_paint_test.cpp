// The picker box's field and strip per mode, the swatch's checkerboard and
// labels, the track bar's value from the mouse, and the box's drag targets.
#include <gtest/gtest.h>

#include "gui/paint/colour_picker_paint.h"
#include "gui/paint/image_buffer_paint.h"
#include "gui/paint/paint_test_support.h"
#include "media/image/image_buffer.h"

using namespace movra_paint_testing;

namespace {

// Half of this width, 4 pixels, is the slack that DragTargets tests to the right of the square.
constexpr double kCharWidth = 8;

struct Rgb {
  int r, g, b;
};

// BGRA32 stores blue first, so red, green and blue are bytes 2, 1 and 0. Rows are stepped by the
// stride, not by 4 * width.
Rgb At(const LImageBuffer& b, int x, int y) {
  const uint8_t* p = b.GetData() + y * b.GetStride() + 4 * x;
  return {p[2], p[1], p[0]};
}

void ExpectNear(Rgb got, Rgb want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

// The box is passed by reference because painting writes originX and originY into it, which the
// corner test reads afterwards to find the field in the image.
LImageBuffer PaintBox(LColorPickerBoxState& box, int w, int h) {
  LImageBuffer buffer(LImageFormat(kLPixelFormatBGRA32, w, h), true);
  LImageBufferPaintContext pc(buffer);
  LColorPickerBoxPaint(pc.paint, box, w, h, kCharWidth);
  return buffer;
}

}  // namespace

// Checks what each mode holds fixed over the square. Hue mode runs saturation rightwards and value
// upwards; 210 / 60 = 3.5 puts green half way, hence (0, 127, 255) at the top right. Red mode
// keeps 64 and runs green rightwards, blue upwards; green mode keeps 128 and runs red rightwards,
// blue upwards; blue mode keeps 192 and runs green rightwards, red upwards.
TEST(ColourPickerPaint, FieldCornersPerMode) {
  EnsureApplication();
  struct Case {
    int mode;
    Rgb topLeft, topRight, bottomLeft, bottomRight;
  };
  // Colour (64, 128, 192): hue 210 degrees.
  const Case cases[] = {
      {kLColorModeHue, {255, 255, 255}, {0, 127, 255}, {0, 0, 0}, {0, 0, 0}},
      {kLColorModeRed, {64, 0, 255}, {64, 255, 255}, {64, 0, 0}, {64, 255, 0}},
      {kLColorModeGreen, {0, 128, 255}, {255, 128, 255}, {0, 128, 0}, {255, 128, 0}},
      {kLColorModeBlue, {255, 0, 192}, {255, 255, 192}, {0, 0, 192}, {0, 255, 192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    LColorPickerBoxState box;
    box.mode = c.mode;
    box.SetFromColour(LGuiColor::FromBytes(64, 128, 192));
    box.side = 200;
    const LImageBuffer image = PaintBox(box, 320, 220);
    const int x0 = box.originX, y0 = box.originY, s = box.side;
    // One pixel inside the edge a channel has already moved by about 255 / 200 = 1.3 from its
    // corner value, which the tolerance of 6 covers.
    ExpectNear(At(image, x0 + 1, y0 + 1), c.topLeft, 6, "top left");
    ExpectNear(At(image, x0 + s - 2, y0 + 1), c.topRight, 6, "top right");
    ExpectNear(At(image, x0 + 1, y0 + s - 2), c.bottomLeft, 6, "bottom left");
    ExpectNear(At(image, x0 + s - 2, y0 + s - 2), c.bottomRight, 6, "bottom right");
    ExpectNear(At(image, 0, 0), {75, 75, 75}, 0, "background");
  }
}

// No paint runs here, so the test sets the origin itself. Offset 104 still goes to the square, 105
// to the strip.
TEST(ColourPickerPaint, DragTargets) {
  LColorPickerBoxState box;
  box.side = 100;
  box.originX = 10, box.originY = 5;
  // Exactly side + half a character width picks the square.
  auto m = LColorPickerBoxDrag(box, 10 + 104, 50, kCharWidth);
  EXPECT_EQ(m.message, 1);
  EXPECT_EQ(m.a, 99);  // clamped to side - 1
  // The target stays until release, even over the strip.
  m = LColorPickerBoxDrag(box, 10 + 150, -40, kCharWidth);
  EXPECT_EQ(m.message, 1);
  EXPECT_EQ(m.b, 0);
  // Back at -1, as after a release, the next step chooses its target afresh from x.
  box.dragTarget = -1;
  m = LColorPickerBoxDrag(box, 10 + 105, 5 + 200, kCharWidth);
  EXPECT_EQ(m.message, 2);
  EXPECT_EQ(m.a, 100);  // the strip clamps to side
}

TEST(ColourPickerPaint, Swatches) {
  EnsureApplication();
  auto paint = [](const LColorSwatchState& st) {
    LImageBuffer buffer(LImageFormat(kLPixelFormatBGRA32, 50, 20), true);
    LImageBufferPaintContext pc(buffer);
    LColorSwatchPaint(pc.paint, st, 50, 20, kCharWidth, 1);
    return buffer;
  };
  LColorSwatchState swatch;
  swatch.colour = LGuiColorAlpha::FromBytes(0, 0, 0, 128);
  const LImageBuffer translucent = paint(swatch);
  swatch.colour.alpha = 255;
  const LImageBuffer opaque = paint(swatch);
  // Over the checkerboard the two cells differ; an opaque colour is flat.
  EXPECT_NE(At(translucent, 5, 10).r, At(translucent, 15, 10).r);
  EXPECT_EQ(At(opaque, 5, 10).r, 0);
  EXPECT_EQ(At(opaque, 15, 10).r, 0);
  // 128 is the last value that gives 255, 129 the first that gives 0.
  const LGuiColorAlpha label = LColorSwatchLabelColour(LGuiColorAlpha::FromBytes(128, 129, 0));
  EXPECT_EQ(label, LGuiColorAlpha::FromBytes(255, 0, 255));
}

TEST(ColourPickerPaint, TrackBar) {
  LColorTrackBarState bar;
  bar.minimum = 0, bar.maximum = 360;
  float v = -1;
  // 50 / 200 of the range 0 to 360 is 90; positions outside the control clamp to the ends.
  ASSERT_TRUE(bar.ValueAt(50, 200, v));
  EXPECT_FLOAT_EQ(v, 90);
  ASSERT_TRUE(bar.ValueAt(-20, 200, v));
  EXPECT_FLOAT_EQ(v, 0);
  ASSERT_TRUE(bar.ValueAt(500, 200, v));
  EXPECT_FLOAT_EQ(v, 360);
  bar.maximum = bar.minimum;
  EXPECT_FALSE(bar.ValueAt(50, 200, v));
  bar.AddColorStop(LGuiColorAlpha::FromBytes(1, 2, 3, 7), 0.5f);
  EXPECT_EQ(bar.stopColours[0].alpha, 255);
}
