/*
 * Drives the colour panel through its test hook, which plays the user on the configured dialog
 * without a modal loop, and then checks two image filters on small pictures. The hook is global
 * and the lambdas capture locals by reference, so the panel tests clear it before they end.
 * LTestApp comes first in each test because Qt widgets need an application object.
 */
#include "gui/paint/colour_panel.h"

#include <gtest/gtest.h>

#include <QColorDialog>

#include "gui/paint/image_filters.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

TEST(ColourPanel, StartsOnTheColourAndReturnsTheShownOneInFullRange) {
  LTestApp();
  LColorPanelRequest request;
  request.presetCount = 2;
  request.presets[0] = LGuiColor::FromBytes(10, 20, 30);
  request.presets[1] = LGuiColor::FromBytes(200, 100, 0);
  QColor started;
  LColorPanelSetTestHook([&](QColorDialog& panel) {
    started = panel.currentColor();
    panel.setCurrentColor(QColor::fromRgbF(1.0f, 0.5f, 0.0f));
    panel.reject();  // closed without OK: the shown colour still counts
  });
  LGuiColor colour = LGuiColor::FromBytes(64, 128, 255);
  EXPECT_TRUE(LChooseColorWithPanel(request, nullptr, colour));
  // Cleared before the captured locals go out of scope, or a later panel would call into dead
  // variables.
  LColorPanelSetTestHook(nullptr);
  EXPECT_EQ(started, QColor(64, 128, 255));
  // Reads the second preset back from the dialog's shared custom colours, which remain after the
  // panel is gone.
  EXPECT_EQ(QColorDialog::customColor(1), QColor(200, 100, 0));
  EXPECT_EQ(colour.red, 65535);
  EXPECT_EQ(colour.green, 128 * 257);  // the panel shows 8-bit channels: 128 of 255
  EXPECT_EQ(colour.blue, 0);
}

TEST(ColourPanel, ChooseColorAttachesToTheWindowAtThePoint) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(200, 100));
  struct Seen {
    QColor start;
    QPoint corner;
    QWidget* parent = nullptr;
  } seen;
  LColorPanelSetTestHook([&](QColorDialog& panel) {
    // Recorded before the colour is changed, so start is what the panel opened with.
    seen = {panel.currentColor(), panel.pos(), panel.parentWidget()};
    panel.setCurrentColor(QColor(0, 255, 0));
    panel.accept();
  });
  LGuiColor colour = LGuiColor::FromBytes(1, 2, 3);
  EXPECT_TRUE(LChooseColor(colour, &window, 120, 80));
  EXPECT_EQ(seen.start, QColor(1, 2, 3));
  EXPECT_EQ(seen.corner, QPoint(120, 80));
  // The parent is the top-level widget that holds the window's handle, not necessarily the handle
  // itself.
  EXPECT_EQ(seen.parent, window.GetHandle()->window());
  EXPECT_EQ(colour.GetRed8(), 0);
  EXPECT_EQ(colour.GetGreen8(), 255);
  EXPECT_EQ(colour.GetBlue8(), 0);
  // Without a point the panel stays where its window system puts it; without
  // a window it has no parent.
  seen = {};
  // The same hook is still installed, and colour still holds the green chosen above, which is why
  // the panel starts on it.
  EXPECT_TRUE(LChooseColor(colour, nullptr));
  LColorPanelSetTestHook(nullptr);
  EXPECT_EQ(seen.start, QColor(0, 255, 0));
  EXPECT_EQ(seen.parent, nullptr);
  window.Destroy();
}

TEST(ImageFilters, GreyscaleEqualisesChannelsAndScalesAlphaDarkeningKeepsAlpha) {
  LTestApp();
  QImage image(16, 4, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 16, 255 - x * 16, y * 60, 200));
  // The first number scales alpha, 200 x 0.5 = 100; the others weigh red, green and blue and add
  // up to 1, so brightness stays in range.
  const QImage grey = LMakeGreyscaleImageRep(image, 0.5f, 0.3f, 0.59f, 0.11f);
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) {
      const QRgb p = grey.pixel(x, y);
      EXPECT_EQ(qRed(p), qGreen(p));
      EXPECT_EQ(qGreen(p), qBlue(p));
      EXPECT_EQ(qAlpha(p), 100);
      const QRgb s = image.pixel(x, y);
      // A tolerance of 1 leaves room for rounding to whole channel values.
      EXPECT_NEAR(qRed(p), 0.3 * qRed(s) + 0.59 * qGreen(s) + 0.11 * qBlue(s), 1.0);
    }

  // Brightness -0.35 then contrast 0.25 around the middle: white becomes
  // (1 - 0.35 - 0.5) x 0.25 + 0.5 = 0.5375, black 0.2875; saturation drops.
  QImage bw(3, 1, QImage::Format_ARGB32);
  bw.setPixel(0, 0, qRgba(255, 255, 255, 255));
  bw.setPixel(1, 0, qRgba(0, 0, 0, 128));
  bw.setPixel(2, 0, qRgba(255, 0, 0, 255));
  LGuiImage source;
  source.SetImage(bw);
  LGuiCocoaImage pressed;
  LMakeDarkenedImage(source, pressed);
  ASSERT_TRUE(pressed.IsValid());
  // White is 0.5375 x 255 = 137.06 and black 0.2875 x 255 = 73.3, giving 137 and 73. The black
  // pixel's alpha of 128 comes through unchanged.
  EXPECT_EQ(pressed.GetImage().pixel(0, 0), qRgba(137, 137, 137, 255));
  EXPECT_EQ(pressed.GetImage().pixel(1, 0), qRgba(73, 73, 73, 128));
  const QColor red = pressed.GetImage().pixelColor(2, 0);
  EXPECT_LT(red.hsvSaturation(), 255);
  EXPECT_LT(red.red(), 255);
  LGuiImage empty;
  // pressed still holds the previous result, so this shows that an empty source clears the target
  // instead of leaving the old picture.
  LMakeDarkenedImage(empty, pressed);
  EXPECT_FALSE(pressed.IsValid());
}
