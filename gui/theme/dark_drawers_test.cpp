// Pixel probes of the dark looks on offscreen images.
#include "gui/theme/dark_drawers.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gui/theme/dark_primitives.h"
#include "gui/window/window_test_app.h"

namespace {

// The default background (75,75,75) is also the colour of the disabled veil, so bare background
// under the veil stays at 75 and a probe there has a known value.
QImage Canvas(int w, int h, QColor background = QColor(75, 75, 75)) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  return image;
}

// Reads the red channel alone, which gives the whole grey only where the three channels are equal.
int GreyAt(const QImage& image, int x, int y) { return qRed(image.pixel(x, y)); }

// Length of the run of pixels of the grey along a row from x.
int RunOf(const QImage& image, int x, int y, int grey) {
  // The count is 0 when the pixel at x already differs, and the width check comes first so that a
  // run reaching the right edge ends there instead of reading outside the image.
  int n = 0;
  while (x + n < image.width() && GreyAt(image, x + n, y) == grey && qGreen(image.pixel(x + n, y)) == grey) ++n;
  return n;
}

TEST(DarkDrawersTest, CheckBoxBoxAndMarkFollowTheCharacterWidth) {
  LTestApp();
  QImage white(4, 4, QImage::Format_ARGB32);
  white.fill(Qt::white);
  LDarkThemeReplaceImage(307, white);  // a solid mark shows its rectangle
  struct Case {
    float charW;
    int height;
    int box;
    int mark;
  };
  for (const Case& c : {Case{8, 20, 14, 10}, Case{16, 40, 28, 20}}) {
    SCOPED_TRACE(c.charW);
    QImage image = Canvas(200, c.height);
    {
      // The inner block ends the painter before the pixels are read.
      QPainter p(&image);
      LDarkPaintCheckBox(p, LRectangle(0, 0, 200, c.height), c.charW, 2, false, LDarkControlState{}, "", nullptr);
    }
    // f is both the left and the top inset of the box. For height 20 and box 14 it is 3, so the
    // box covers 3 to 16. Row f + 1 crosses the box above the mark, which is why the run of 32
    // there spans the full width.
    const int f = (c.height - c.box) / 2;
    const int mid = c.height / 2;
    // The box of the "on" state is (32,32,32) between its edges; its inside
    // holds the white mark, centred.
    EXPECT_EQ(RunOf(image, f, f + 1, 32), c.box);
    // For box 14 and mark 10, g is 2: the mark covers x 5 to 14, and the probes at 4 and 15 are
    // the first box pixels on either side of it.
    const int g = (c.box - c.mark) / 2;
    EXPECT_EQ(RunOf(image, f + g, mid, 255), c.mark);
    EXPECT_EQ(GreyAt(image, f + g - 1, mid), 32);
    EXPECT_EQ(GreyAt(image, f + c.box - g, mid), 32);
  }
  // Replaced images are kept between calls, so the solid picture must not stay behind for later
  // tests.
  LDarkThemeReplaceImage(307, QImage());
}

TEST(DarkDrawersTest, CheckBoxFillsAndMixedMark) {
  LTestApp();
  QImage white(4, 4, QImage::Format_ARGB32);
  white.fill(Qt::white);
  LDarkThemeReplaceImage(308, white);
  struct Case {
    int state;
    bool allowsMixed;
    bool hover;
    bool enabled;
    // The grey of the box before any veil; the disabled case expects 48 although hover is set,
    // because a disabled box ignores the mouse.
    int fill;
    bool mark;
  };
  const Case cases[] = {
      {0, false, false, true, 48, false}, {0, false, true, true, 64, false},  {1, true, false, true, 48, true},
      {1, false, false, true, 48, false}, {0, false, true, false, 48, false},
  };
  for (const Case& c : cases) {
    QImage image = Canvas(100, 20);
    {
      QPainter p(&image);
      LDarkControlState state;
      state.hover = c.hover;
      state.enabled = c.enabled;
      LDarkPaintCheckBox(p, LRectangle(0, 0, 100, 20), 8, c.state, c.allowsMixed, state, "", nullptr);
    }
    SCOPED_TRACE(testing::Message() << c.state << c.allowsMixed << c.hover << c.enabled);
    // At this size the box starts at 3 and its mark at 5, so (4,4) is box fill whether or not a
    // mark is drawn.
    int fill = GreyAt(image, 4, 4);
    // Adding 127 rounds to nearest: fill 48 gives (11250 + 5040 + 127) / 255 = 64. A hover fill of
    // 64 would give 70, outside the tolerance, so this also shows that hover was ignored.
    if (!c.enabled) {
      // The veil (75,75,75) at alpha 150 lies over the whole control.
      const int veiled = (75 * 150 + c.fill * 105 + 127) / 255;
      EXPECT_NEAR(fill, veiled, 1);
      EXPECT_NEAR(GreyAt(image, 60, 10), 75, 1);
      continue;
    }
    EXPECT_EQ(fill, c.fill);
    // Compares two truth values, so a mark that should be absent fails as surely as one that is
    // missing.
    EXPECT_EQ(GreyAt(image, 10, 10) == 255, c.mark);
  }
  LDarkThemeReplaceImage(308, QImage());
}

TEST(DarkDrawersTest, PushButtonGradientsByState) {
  LTestApp();
  struct Case {
    bool enabled, hover, pressed;
    int top, bottom;
  };
  // The pressed pair is the rest pair turned upside down. The zeros of the disabled row are never
  // read, since that case leaves the loop early.
  const Case cases[] = {{true, false, false, 92, 64},
                        {true, true, false, 100, 75},
                        {true, true, true, 64, 92},
                        {false, true, true, 0, 0}};
  for (const Case& c : cases) {
    // With 100 rows the gradient moves by less than one grey level over two rows, so probes two
    // rows inside the ends still read the end colours within 1.
    QImage image = Canvas(80, 100);
    {
      QPainter p(&image);
      LDarkPaintPushButton(p, LRectangle(0, 0, 80, 100), LDarkControlState{c.enabled, c.hover, c.pressed}, "", nullptr);
    }
    if (!c.enabled) {
      // Rest gradient under the veil.
      EXPECT_NEAR(GreyAt(image, 40, 2), (75 * 150 + 92 * 105) / 255, 2);
      continue;
    }
    EXPECT_NEAR(GreyAt(image, 40, 2), c.top, 1);
    EXPECT_NEAR(GreyAt(image, 40, 97), c.bottom, 1);
  }
}

TEST(DarkDrawersTest, CoolButtonMarginAndDefaultButtonBlue) {
  LDarkCoolButton cool;
  EXPECT_EQ(LDarkCoolButtonMargin(LRectangle(0, 0, 100, 54), cool, false), 11);
  EXPECT_EQ(LDarkCoolButtonMargin(LRectangle(0, 0, 100, 22), cool, false), 2);
  cool.scale = 2;
  // 44 pixels at scale 2 are the same 22 points as above, and the margin doubles from 2 to 4.
  EXPECT_EQ(LDarkCoolButtonMargin(LRectangle(0, 0, 100, 44), cool, false), 4);
  EXPECT_EQ(LDarkCoolButtonMargin(LRectangle(0, 0, 100, 48), cool, false), 7);

  LTestApp();
  // Starts from fresh defaults, which also drops the scale of 2 set above.
  cool = LDarkCoolButton();
  cool.isDefault = true;
  for (bool pressed : {false, true}) {
    QImage image = Canvas(60, 40);
    {
      QPainter p(&image);
      LDarkPaintCoolButton(p, LRectangle(0, 0, 60, 40), cool, LDarkControlState{true, false, pressed}, "", nullptr);
    }
    const QRgb top = image.pixel(30, 2);
    EXPECT_GT(qBlue(top), qRed(top) + 80);
    EXPECT_NEAR(qRed(top), pressed ? 34 : 85, 4);
  }
  // A check button that is on paints pressed with the mouse elsewhere.
  cool = LDarkCoolButton();
  cool.checkButton = true;
  cool.on = true;
  QImage image = Canvas(60, 40);
  {
    QPainter p(&image);
    LDarkPaintCoolButton(p, LRectangle(0, 0, 60, 40), cool, LDarkControlState{}, "", nullptr);
  }
  // Close to the pressed top of 64; the rest gradient would read about 90 here.
  EXPECT_NEAR(GreyAt(image, 30, 2), 65, 2);
}

TEST(DarkDrawersTest, PullDownAndComboArrowBoxes) {
  LTestApp();
  // Hovered and pressed: the pressed gradient wins (dark at the top).
  QImage image = Canvas(120, 40);
  {
    QPainter p(&image);
    LDarkPaintPullDown(p, LRectangle(0, 0, 120, 40), 8, LDarkControlState{true, true, true}, "", nullptr);
  }
  // The pressed gradient starts at 64 and has climbed about two levels by row 3, while the hover
  // gradient would start at 100.
  EXPECT_NEAR(GreyAt(image, 120 - 3, 3), 65, 2);
  EXPECT_EQ(GreyAt(image, 40, 20), 64);  // hovered field
  // At scale 2 the combo's arrow box is 40 pixels wide.
  QImage combo = Canvas(200, 40);
  {
    QPainter p(&combo);
    LDarkPaintComboBox(p, LRectangle(0, 0, 200, 40), 2, LDarkControlState{}, nullptr, nullptr, nullptr);
  }
  // The arrow box starts at 200 - 40 = 160, so x 158 is still the flat field and x 162 is already
  // on the lighter button face.
  EXPECT_EQ(GreyAt(combo, 200 - 42, 20), 48);
  EXPECT_GT(GreyAt(combo, 200 - 38, 4), 80);
  // This check takes view points, not pixels: in a combo 100 wide, x 75 falls short of the arrow
  // area and x 90 is in it.
  EXPECT_FALSE(LDarkComboBoxPressHitsArrow(100 - 25, 100));
  EXPECT_TRUE(LDarkComboBoxPressHitsArrow(100 - 10, 100));
}

TEST(DarkDrawersTest, StepperBodyGeometry) {
  struct Case {
    int height;
    int gy;
    int bodyHeight;
  };
  // A height of 30 leaves 4 pixels above and below a body of 22; a height of 20 is less than that,
  // so the body shrinks to fill it.
  for (const Case& c : {Case{30, 4, 22}, Case{20, 0, 20}}) {
    const LDarkStepperGeometry g = LDarkStepperLayout(LRectangle(0, 0, 20, c.height), 8);
    EXPECT_EQ(g.body.top, c.gy);
    EXPECT_EQ(g.body.GetHeight(), c.bodyHeight);
    // The halves share one edge, with neither gap nor overlap between them.
    EXPECT_EQ(g.upper.bottom, g.lower.top);
    EXPECT_EQ(g.radius, 2);
  }
  // The body is 11 wide at charW 8, centred.
  const LDarkStepperGeometry g = LDarkStepperLayout(LRectangle(0, 0, 21, 30), 8);
  // (21 - 11) / 2 = 5 on the left, and 5 + 11 = 16 on the right.
  EXPECT_EQ(g.body.left, 5);
  EXPECT_EQ(g.body.right, 16);
}

TEST(DarkDrawersTest, ScrollKnobInsetAndHueBar) {
  // The knob is inset by 2 across the bar but by 1 along it, so its top moves from 40 to 41. In
  // the wide bar below, the inset of 2 falls on the top instead.
  EXPECT_EQ(LDarkScrollKnobRect(LRectangle(0, 0, 15, 200), LRectangle(0, 40, 15, 80), 8).left, 2);
  EXPECT_EQ(LDarkScrollKnobRect(LRectangle(0, 0, 15, 200), LRectangle(0, 40, 15, 80), 8).top, 41);
  EXPECT_EQ(LDarkScrollKnobRect(LRectangle(0, 0, 200, 15), LRectangle(40, 0, 80, 15), 8).top, 2);
  const LGuiColor red = LHslToRgb(0, 1, 0.5);
  EXPECT_EQ(red.GetRed8(), 255);
  EXPECT_EQ(red.GetGreen8(), 0);
  EXPECT_EQ(LHslToRgb(1.0 / 3, 1, 0.5).GetGreen8(), 255);

  LTestApp();
  QImage image = Canvas(100, 20);
  {
    QPainter p(&image);
    LDarkPaintSliderBar(p, QRectF(0, 0, 100, 20), true, nullptr, nullptr, true);
  }
  // Red at the left end of the bar, then round the hue circle.
  EXPECT_GT(qRed(image.pixel(11, 10)), 200);
  EXPECT_LT(qBlue(image.pixel(11, 10)), 120);
  // The blue channel is full from 180 to 300 degrees of hue, and x 70 lies within that stretch.
  EXPECT_GT(qBlue(image.pixel(70, 10)), 200);
  QImage plain = Canvas(100, 20);
  {
    QPainter p(&plain);
    LDarkPaintSliderBar(p, QRectF(0, 0, 100, 20), false, nullptr, nullptr, true);
  }
  // Without hue filling and with both colours null, the bar is a flat 64.
  EXPECT_EQ(GreyAt(plain, 50, 10), 64);
}

TEST(DarkDrawersTest, GroupBoxFrameBelowTheTitle) {
  LTestApp();
  // An empty title adds no text height, leaving only the one extra pixel.
  EXPECT_EQ(LDarkGroupBoxTitleHeight("", nullptr), 1);
  const int th = LDarkGroupBoxTitleHeight("Title", nullptr);
  EXPECT_GT(th, 8);
  QImage image = Canvas(200, 100);
  {
    QPainter p(&image);
    LDarkPaintGroupBox(p, LRectangle(0, 0, 200, 100), 8, "Title", nullptr, true);
  }
  // The outer frame line runs along the frame's top, right of the title.
  EXPECT_LT(GreyAt(image, 150, th), 75);
  // Three rows above the frame and right of the text, the background is untouched.
  EXPECT_EQ(GreyAt(image, 150, th - 3), 75);
}

TEST(DarkDrawersTest, SeparatorLines) {
  LTestApp();
  QImage image = Canvas(50, 6);
  {
    QPainter p(&image);
    LDarkPaintSeparator(p, LRectangle(0, 1, 50, 4), true);
  }
  // Two one-pixel lines, straddling y 1 and y 3 half and half.
  EXPECT_LT(GreyAt(image, 25, 1), 75);
  // Half coverage blends each line with the background, so the probes only ask for darker than 75
  // on the upper line and lighter on the lower one.
  EXPECT_GT(GreyAt(image, 25, 3), 75);
}

}  // namespace
