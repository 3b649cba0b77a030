/*
 * Checks the placeholder painter against the image file it draws from, pixel by pixel outside the
 * text band and by counting light pixels inside it. Further tests cover a resource folder without
 * the image and the path through the capture code, which asks the installed painter for a frame.
 * The resource folder variable and the installed painter are process-wide, so the tests that set
 * them also reset them.
 */
#include "gui/paint/capture_placeholder_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/testing/test_support.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/paint_test_support.h"
#include "media/image/image_buffer.h"
#include "media/video/capture_placeholder.h"
#include "media/image/video_format.h"
#include "media/video/video_frame.h"

namespace {

// Left and top edges belong to the band, right and bottom ones do not.
bool InTextBand(int x, int y) {
  return x >= kCapturePlaceholderTextLeft && x < kCapturePlaceholderTextLeft + kCapturePlaceholderTextWidth &&
         y >= kCapturePlaceholderTextTop && y < kCapturePlaceholderTextTop + kCapturePlaceholderTextHeight;
}

TEST(CapturePlaceholderPainterTest, ResourcePictureWithTheDeviceTextInItsBand) {
  movra_paint_testing::EnsureApplication();
  LImageBuffer picture;
  ASSERT_TRUE(LPaintCapturePlaceholder(picture));
  ASSERT_EQ(picture.GetPixelFormat(), kLPixelFormatBGRA32);
  // Decoded by Qt alone, apart from the painter's own loading. ARGB32 keeps the colours free of
  // premultiplied alpha, so they compare directly with the picture's bytes.
  const QImage resource =
      QImage(QString::fromStdString(LGuiGetResourceFolder() + "/png/417.png")).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(resource.isNull());
  ASSERT_EQ(picture.GetWidth(), resource.width());
  ASSERT_EQ(picture.GetHeight(), resource.height());

  // Outside the band the resource as it is; inside it light text on two
  // lines, left and right of the middle.
  int changedOutside = 0, textTop = 0, textBottom = 0, textLeft = 0, textRight = 0;
  // Horizontal extent of each line's text: the whole of it is drawn.
  int firstX[2] = {1 << 20, 1 << 20}, lastX[2] = {-1, -1};
  const int middleY = kCapturePlaceholderTextTop + kCapturePlaceholderTextHeight / 2;
  const int middleX = kCapturePlaceholderTextLeft + kCapturePlaceholderTextWidth / 2;
  for (int y = 0; y < resource.height(); ++y) {
    const QRgb* expected = reinterpret_cast<const QRgb*>(resource.constScanLine(y));
    // Rows are found by the stride, which may be larger than four bytes times the width.
    const uint8_t* row = picture.GetData() + uint64_t(y) * picture.GetStride();
    for (int x = 0; x < resource.width(); ++x) {
      const uint8_t* p = row + x * 4;
      if (!InTextBand(x, y)) {
        // Adds at most one per pixel, however many channels differ. The bytes lie in the order
        // blue, green, red, alpha, and alpha must be opaque everywhere.
        changedOutside += p[0] != qBlue(expected[x]) || p[1] != qGreen(expected[x]) || p[2] != qRed(expected[x]) ||
                          p[3] != 255;
      } else if (p[0] > 170 && p[1] > 170 && p[2] > 170) {
        (y < middleY ? textTop : textBottom)++;
        (x < middleX ? textLeft : textRight)++;
        const int line = y < middleY ? 0 : 1;
        firstX[line] = std::min(firstX[line], x);
        lastX[line] = std::max(lastX[line], x);
      }
    }
  }
  EXPECT_EQ(changedOutside, 0);
  EXPECT_GT(textTop, 100);
  EXPECT_GT(textBottom, 100);
  EXPECT_GT(textLeft, 100);
  EXPECT_GT(textRight, 100);
  // A line without any light pixel keeps its start values, giving -1 - 1048576, and so fails as
  // well.
  for (int line = 0; line < 2; ++line) EXPECT_GT(lastX[line] - firstX[line], 300) << line;
  if (const char* keep = getenv("KEEP")) {
    QImage(picture.GetData(), picture.GetWidth(), picture.GetHeight(), int(picture.GetStride()),
           QImage::Format_ARGB32)
        .save(QString::fromUtf8(keep));
  }
}

TEST(CapturePlaceholderPainterTest, NoPictureWithoutTheResource) {
  movra_paint_testing::EnsureApplication();
  const std::string empty = movra_testing::MakeTempFolder("no-resources");
  // Points the resource lookup at an empty folder, so loading the image is what fails.
  setenv("MOVRA_RESOURCE_DIR", empty.c_str(), 1);
  LImageBuffer picture;
  EXPECT_FALSE(LPaintCapturePlaceholder(picture));
  unsetenv("MOVRA_RESOURCE_DIR");
  movra_testing::RemoveTree(empty);
}

TEST(CapturePlaceholderPainterTest, InstalledPainterFeedsTheCaptures) {
  movra_paint_testing::EnsureApplication();
  LInstallCapturePlaceholderPainter();
  LVideoFormat format(LImageFormat(), 30.0);
  format.Set(kLPixelFormatI420, 320, 240);
  LVideoFrame frame;
  ASSERT_TRUE(LCaptureMakePlaceholderFrame(format, frame));
  // The painter itself produces BGRA at the image's own size, so I420 at 320 wide shows that the
  // capture code converted the picture to the requested format.
  EXPECT_EQ(frame.GetImage().GetPixelFormat(), kLPixelFormatI420);
  EXPECT_EQ(frame.GetImage().GetWidth(), 320);
  // Leaves no painter installed for tests that run later in this process.
  LCaptureSetPlaceholderPainter(nullptr);
}

}  // namespace
