/*
 * Checks the drawing helpers by painting into small transparent images and reading pixels back,
 * and checks the radius test, the path's bounds, the line width and the format conversion
 * directly. Render gives each drawing a fresh image, so no drawing can show in another. The tests
 * that paint call LTestApp before they create an image.
 */
#include "gui/theme/dark_primitives.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "gui/window/window_test_app.h"

namespace {

QImage Render(int w, int h, const std::function<void(QPainter&)>& draw) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  // Starting transparent lets a pixel's alpha tell how much of it was painted.
  image.fill(Qt::transparent);
  QPainter p(&image);
  draw(p);
  // Ended before the image is returned, so no painter is active on it when it is read.
  p.end();
  return image;
}

TEST(DarkPrimitivesTest, VerticalGradientRunsTopToBottom) {
  LTestApp();
  const QImage image = Render(21, 10, [](QPainter& p) {
    LCGFillLinearGradient(p, LRectangle(0, 0, 21, 10), LGuiColor::FromBytes(92, 92, 92),
                          LGuiColor::FromBytes(64, 64, 64), true);
  });
  // Pixel centres sit half a pixel inside the end points.
  EXPECT_NEAR(qRed(image.pixel(10, 0)), 92, 2);
  // The centre of row 9 lies at 9.5 of 10, so the red value is about 92 - 28 * 0.95 = 65.4, within
  // the tolerance of 2.
  EXPECT_NEAR(qRed(image.pixel(10, 9)), 64, 2);
  EXPECT_EQ(image.pixel(0, 5), image.pixel(20, 5));  // no horizontal change
  EXPECT_EQ(qAlpha(image.pixel(10, 5)), 255);        // the colours' alpha is not used
  const QImage horizontal = Render(21, 10, [](QPainter& p) {
    LCGFillLinearGradient(p, LRectangle(0, 0, 21, 10), LGuiColor::FromBytes(92, 92, 92),
                          LGuiColor::FromBytes(64, 64, 64), false);
  });
  EXPECT_NEAR(qRed(horizontal.pixel(0, 5)), 92, 2);
  EXPECT_NEAR(qRed(horizontal.pixel(20, 5)), 64, 2);
}

TEST(DarkPrimitivesTest, RadiusBelowEpsilonIsAPlainRectangle) {
  LTestApp();
  auto fill = [](float radius) {
    return Render(20, 20, [radius](QPainter& p) {
      // With antialiasing a cut corner shows as partial or no alpha.
      p.setRenderHint(QPainter::Antialiasing, true);
      LCGFillRect(p, LRectangle(2, 2, 18, 18), LGuiColorAlpha::FromBytes(200, 0, 0, 255), radius);
    });
  };
  const QImage zero = fill(0), tiny = fill(1e-8f), round = fill(4);
  EXPECT_EQ(zero, tiny);
  EXPECT_EQ(qAlpha(zero.pixel(2, 2)), 255);
  // The pixel's centre (2.5, 2.5) is about 4.95 from the arc's centre (6, 6), beyond the radius of
  // 4.
  EXPECT_LT(qAlpha(round.pixel(2, 2)), 128);  // the corner is cut by the arc
  EXPECT_EQ(qAlpha(round.pixel(10, 2)), 255);
  EXPECT_TRUE(LCGIsZeroRadius(-1e-8f));
  EXPECT_FALSE(LCGIsZeroRadius(2));
  // Four quarter arcs: the path's bounds are the rectangle.
  const QRectF bounds = LCGRoundedRectPath(LRectangle(0, 0, 30, 20), 2).boundingRect();
  EXPECT_EQ(bounds, QRectF(0, 0, 30, 20));
}

TEST(DarkPrimitivesTest, FillAlphaAndLineWidth) {
  LTestApp();
  const QImage image = Render(10, 10, [](QPainter& p) {
    LCGFillRect(p, LRectangle(0, 0, 10, 10), LGuiColorAlpha::FromBytes(75, 75, 75, 150), 0);
  });
  EXPECT_EQ(qAlpha(image.pixel(5, 5)), 150);
  // Nothing is drawn on this canvas; only the pen is set and read back.
  QImage canvas(10, 10, QImage::Format_ARGB32);
  QPainter p(&canvas);
  LCGSetLineWidth(p, 3);
  EXPECT_FLOAT_EQ(LCGGetLineWidth(p), 3);
}

TEST(DarkPrimitivesTest, ShadowedTextDrawsTheShadowOnePixelDownRight) {
  LTestApp();
  const LGuiColor white = LGuiColor::FromBytes(255, 255, 255), shadow = LGuiColor::FromBytes(48, 48, 48);
  const LDrawTextFormat format = LCGTextFormat(0, 0, true, 0);
  const QImage both = Render(80, 40, [&](QPainter& p) {
    LCGDrawShadowedText(p, LRectangle(10, 5, 60, 25), "HIH", white, shadow, format, nullptr);
  });
  // Each pass is also drawn alone. The rectangle here is the one the helper gets by moving (10, 5,
  // 60, 25) by one.
  const QImage shadowOnly =
      Render(80, 40, [&](QPainter& p) { LCGDrawText(p, LRectangle(11, 6, 61, 26), "HIH", shadow, format, nullptr); });
  const QImage textOnly =
      Render(80, 40, [&](QPainter& p) { LCGDrawText(p, LRectangle(10, 5, 60, 25), "HIH", white, format, nullptr); });
  // Where only the shadow has ink, the result is the shadow; where the text
  // has full ink, the text lies over it.
  int shadowPixels = 0, textPixels = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 80; ++x) {
      // Pixels the text covers only partly are skipped, as they mix both colours.
      if (qAlpha(textOnly.pixel(x, y)) == 0 && qAlpha(shadowOnly.pixel(x, y)) >= 128) {
        EXPECT_EQ(both.pixel(x, y), shadowOnly.pixel(x, y));
        ++shadowPixels;
      }
      if (qAlpha(textOnly.pixel(x, y)) == 255 && qAlpha(shadowOnly.pixel(x, y)) > 0) {
        EXPECT_EQ(both.pixel(x, y), textOnly.pixel(x, y));
        ++textPixels;
      }
    }
  }
  // Without these counts the loop would pass even if no text had been drawn.
  EXPECT_GT(shadowPixels, 3);
  EXPECT_GT(textPixels, 3);
}

TEST(DarkPrimitivesTest, SimpleFormatConversion) {
  struct Case {
    LSimpleTextFormat in;
    int horizontal;
    int wrap;
    int trimming;
  };
  // Each row gives mode and alignment, then the expected fields. The last two use alignments
  // outside 0 to 2, which become 0.
  for (const Case& c : {Case{{1, 2}, 2, 0, 3}, Case{{2, 1}, 1, 0, 3}, Case{{0, 5}, 0, 1, 0}, Case{{3, -1}, 0, 1, 0}}) {
    const LDrawTextFormat f = LCGSimpleToDrawFormat(c.in);
    EXPECT_EQ(f.horizontal, c.horizontal);
    EXPECT_EQ(f.vertical, 0);
    EXPECT_EQ(f.wrap, c.wrap);
    EXPECT_EQ(f.trimming, c.trimming);
  }
}

}  // namespace
