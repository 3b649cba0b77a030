// The scroll paint control over a scroll view (offscreen): the measured
// content becomes the document size, a content larger than its place gets
// both bars, and scrolling moves the painted content by exactly the offset.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "gui/paint/scroll_paint_control.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

namespace {

constexpr int kScrollId = 60;

// A picture whose every pixel tells where it is.
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 40 + (y / 256) * 8));
  return image;
}

class Picture : public LScrollPaintControl {
 public:
  explicit Picture(const QImage& picture) : m_picture(picture) {}
  void PaintContent(LPaintContext& context, int& height, int& width, bool measure) override {
    if (measure) {
      ++measures;
      width = m_picture.width();
      height = m_picture.height();
      return;
    }
    paintedWidth = width;
    paintedHeight = height;
    // The visible area's coordinates: the content moves by the offsets.
    context.GetPainter()->drawImage(QPointF(-GetScrollOffsetX(), -GetScrollOffsetY()), m_picture);
  }
  int measures = 0;
  int paintedWidth = 0;
  int paintedHeight = 0;

 private:
  QImage m_picture;
};

class ScrollPaintControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(500, 400));
    ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
    // A scroll view with a paint-control document, as generation data places it.
    LScrollView placer;
    placer.Create(&window, kScrollId);
    placer.SetDocument(0);
    placer.SetFrame(10, 10, 240, 180);
  }
  void TearDown() override { window.Destroy(); }
  QImage Viewport(LScrollPaintControl& control) {
    QWidget* viewport = control.GetScrollView()->viewport();
    return viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  }
  LWindow window;
};

// Compares the shown picture with the part of the pattern at (x, y).
::testing::AssertionResult ShowsPatternAt(const QImage& shown, const QImage& pattern, int x, int y) {
  for (int row = 0; row < shown.height(); ++row)
    for (int column = 0; column < shown.width(); ++column)
      if (shown.pixel(column, row) != pattern.pixel(x + column, y + row))
        return ::testing::AssertionFailure() << "pixel (" << column << ", " << row << ") differs";
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(ScrollPaintControlTest, MeasuredContentBecomesTheDocumentAndScrollsByTheOffset) {
  const QImage pattern = Pattern(700, 500);
  Picture picture(pattern);
  ASSERT_TRUE(LPaintControlCreateInScrollView(&picture, &window, kScrollId));
  EXPECT_EQ(picture.measures, 1);
  EXPECT_EQ(picture.GetDocumentWidth(), 700);
  EXPECT_EQ(picture.GetDocumentHeight(), 500);
  EXPECT_EQ(LPaintControlFromView(picture.GetScrollView()), &picture);
  QCoreApplication::processEvents();
  EXPECT_TRUE(picture.HasVisibleVerticalScroller());
  EXPECT_TRUE(picture.HasVisibleHorizontalScroller());

  QImage shown = Viewport(picture);
  ASSERT_FALSE(shown.isNull());
  // The content is told the visible area: the frame less both bars.
  EXPECT_EQ(picture.paintedWidth, shown.width());
  EXPECT_EQ(picture.paintedHeight, shown.height());
  EXPECT_EQ(picture.GetScrollOffsetX(), 0);
  EXPECT_TRUE(ShowsPatternAt(shown, pattern, 0, 0));

  picture.ScrollTo(130, 90);
  QCoreApplication::processEvents();
  EXPECT_EQ(picture.GetScrollOffsetX(), 130);
  EXPECT_EQ(picture.GetScrollOffsetY(), 90);
  shown = Viewport(picture);
  EXPECT_TRUE(ShowsPatternAt(shown, pattern, 130, 90));

  // To the far end: the last pixels of the picture fill the corner.
  picture.ScrollTo(10000, 10000);
  QCoreApplication::processEvents();
  shown = Viewport(picture);
  EXPECT_EQ(picture.GetScrollOffsetX(), 700 - shown.width());
  EXPECT_EQ(picture.GetScrollOffsetY(), 500 - shown.height());
  EXPECT_TRUE(ShowsPatternAt(shown, pattern, 700 - shown.width(), 500 - shown.height()));
}

TEST_F(ScrollPaintControlTest, SmallContentShowsNoBars) {
  const QImage pattern = Pattern(100, 60);
  Picture picture(pattern);
  ASSERT_TRUE(LPaintControlCreateInScrollView(&picture, &window, kScrollId));
  QCoreApplication::processEvents();
  EXPECT_FALSE(picture.HasVisibleVerticalScroller());
  EXPECT_FALSE(picture.HasVisibleHorizontalScroller());
  const QImage shown = Viewport(picture);
  EXPECT_EQ(picture.paintedWidth, shown.width());
  EXPECT_EQ(picture.paintedWidth, 240);
  EXPECT_TRUE(ShowsPatternAt(shown.copy(0, 0, 100, 60), pattern, 0, 0));
}

TEST_F(ScrollPaintControlTest, OnlyAScrollViewWithAHostDocumentTakesIt) {
  const QImage pattern = Pattern(50, 50);
  Picture onButton(pattern);
  window.CreateButton(700, "Not a scroll view");
  EXPECT_FALSE(LPaintControlCreateInScrollView(&onButton, &window, 700));
  EXPECT_EQ(onButton.GetView(), nullptr);
  EXPECT_EQ(onButton.measures, 0);
  EXPECT_EQ(onButton.GetScrollOffsetY(), 0);
  // A scroll view without a document.
  LScrollView bare;
  bare.Create(&window, 61);
  Picture onBare(pattern);
  EXPECT_FALSE(LPaintControlCreateInScrollView(&onBare, &window, 61));
  EXPECT_EQ(onBare.GetView(), nullptr);
}
