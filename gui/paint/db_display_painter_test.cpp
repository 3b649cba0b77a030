// Level meter drawing into an image buffer: bars reach the level's position
// in the table colours, nothing below the minimum, the full bar above the
// maximum, one strip per channel.
#include <gtest/gtest.h>

#include "gui/paint/db_display_painter.h"
#include "gui/paint/image_buffer_paint.h"
#include "gui/paint/paint_test_support.h"
#include "media/image/image_buffer.h"

using namespace movra_paint_testing;

namespace {

// Swaps the stored blue, green, red order into the model's colour type, so pixels compare directly
// with table entries.
LDBMeterColour At(const LImageBuffer& b, int x, int y) {
  const uint8_t* p = b.GetData() + y * b.GetStride() + 4 * x;
  return {p[2], p[1], p[0]};
}

// Sizes the model before setting the levels, since Paint would build it only afterwards. The full
// w or h serves as bar length because these painters have no margins and no scale.
LImageBuffer Paint(LDBDisplayPainter& painter, std::initializer_list<int> levels, int w, int h) {
  LDBLevels set;
  set.channels = uint8_t(levels.size());
  int i = 0;
  for (int v : levels) set.levels[i++] = v;
  int first, last;
  painter.model.Rebuild(painter.vertical ? h : w, 8, painter.vertical);
  painter.model.SetLevels(set, first, last);
  LImageBuffer buffer(LImageFormat(kLPixelFormatBGRA32, w, h), true);
  LImageBufferPaintContext pc(buffer);
  painter.Paint(pc.paint, w, h, true, 8);
  return buffer;
}

}  // namespace

TEST(DBDisplayPainter, HorizontalBars) {
  EnsureApplication();
  LDBDisplayPainter painter(false);
  // Of the 21 rows one is the gap, which leaves 10 for each channel.
  const LImageBuffer full = Paint(painter, {3, -60}, 480, 21);
  // Channel 0 (rows 0..9): the whole gradient; channel 1 (rows 11..20): none.
  EXPECT_EQ(At(full, 0, 5), (LDBMeterColour{7, 103, 0}));
  EXPECT_EQ(At(full, 210, 5), (LDBMeterColour{234, 255, 0}));
  EXPECT_EQ(At(full, 470, 5), (LDBMeterColour{255, 20, 37}));
  const LDBMeterColour background = At(full, 210, 15);
  EXPECT_NE(background, (LDBMeterColour{234, 255, 0}));
  // The dark background shades from grey 65 to 52, so no channel exceeds 65.
  EXPECT_LE(background.green, 65);

  const LImageBuffer half = Paint(painter, {-24}, 480, 20);
  // The bar must end between columns 200 and 300.
  EXPECT_EQ(At(half, 200, 10), painter.model.GetPixelColour(200));
  EXPECT_NE(At(half, 300, 10), painter.model.GetPixelColour(300));
}

TEST(DBDisplayPainter, VerticalBarsGrowUpwards) {
  EnsureApplication();
  LDBDisplayPainter painter(true);
  const LImageBuffer meter = Paint(painter, {-24}, 20, 480);
  // The bottom row has the colour that column 0 has in a horizontal meter.
  EXPECT_EQ(At(meter, 10, 479), (LDBMeterColour{7, 103, 0}));
  EXPECT_EQ(At(meter, 10, 300), painter.model.GetPixelColour(300));
  EXPECT_NE(At(meter, 10, 100), painter.model.GetPixelColour(100));
}
