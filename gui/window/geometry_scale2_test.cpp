// The toolkit at a backing scale of 2 (Qt's device pixel ratio 2).
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyle>
#include <cstdlib>

#include "gui/window/geometry.h"
#include "gui/window/scroll_view.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

// Qt reads QT_SCALE_FACTOR while the application object is being built, so the variable has to be
// set before LTestApp() is called.
QApplication* ScaledApp() {
  setenv("QT_SCALE_FACTOR", "2", 1);
  return LTestApp();
}

// Keeps the last size the host reported, in pixels, so that a test can check it without painting.
class SizeRecorder : public LPaintControlClient {
 public:
  int width = 0;
  int height = 0;
  void OnHostSize(int w, int h) override {
    width = w;
    height = h;
  }
  void OnHostPaint(QPainter&, const LPixelRect&) override {}
};

}  // namespace

TEST(GeometryScale2Test, PointsAndPixels) {
  ScaledApp();
  LDialog dialog;
  // The construction cell is 8 by 17 points times the main screen's scale.
  EXPECT_EQ(dialog.GetCharHeightPixels(), 34);
  // The button bar: 0.94 cells and a button row of at least 1.23 cells
  // (taller when the buttons' text needs it).
  EXPECT_GE(dialog.GetButtonHeight(), 42);
  EXPECT_EQ(dialog.GetBottomMargin(), 32 + dialog.GetButtonHeight());
  ASSERT_TRUE(dialog.CreateDialogWindow(400, 300));
  EXPECT_DOUBLE_EQ(dialog.GetBackingScale(), 2.0);
  int px = 0, py = 0;
  // 10.3 points are 20.6 pixels; adding 0.5 and truncating gives 21.
  dialog.PointsToPixels(10.3, 0, &px, &py);
  EXPECT_EQ(px, 21);
  EXPECT_EQ(py, 0);
  double x = 0, y = 0;
  // The way back does not round: 21 and 7 pixels are halved to 10.5 and 3.5 points.
  dialog.PixelsToPoints(21, 7, &x, &y);
  EXPECT_DOUBLE_EQ(x, 10.5);
  EXPECT_DOUBLE_EQ(y, 3.5);

  int width = 0, height = 0;
  dialog.GetSize(&width, &height);
  EXPECT_EQ(width, 400);
  EXPECT_EQ(height, 300);
  // The native widget counts points, so 400 pixels make it 200 wide.
  EXPECT_EQ(dialog.GetNativeWindow()->width(), 200);

  // Odd pixel frames are kept exactly although the widget is whole points.
  dialog.CreateButton(5, "Button");
  // 21 pixels are 10.5 points, which a widget cannot hold; the frame read back below must still be
  // the odd one set here.
  dialog.MoveControl(5, 21, 11, 201, 41);
  int cx = 0, cy = 0, cw = 0, ch = 0;
  dialog.GetControlRect(5, &cx, &cy, &cw, &ch);
  EXPECT_EQ(cx, 21);
  EXPECT_EQ(cy, 11);
  EXPECT_EQ(cw, 201);
  EXPECT_EQ(ch, 41);

  // The screen pixel space is in pixels as well.
  const LPixelRect pixels = LScreenRectToPixels(LPointRect{10, 20, 100, 50});
  // Both corners are scaled: the right edge is (10 + 100) * 2 = 220 and the bottom edge (20 + 50)
  // * 2 = 140.
  EXPECT_EQ(pixels.left, 20);
  EXPECT_EQ(pixels.top, 40);
  EXPECT_EQ(pixels.right, 220);
  EXPECT_EQ(pixels.bottom, 140);
  dialog.Destroy();
}

TEST(GeometryScale2Test, PaintedControlPixelSize) {
  ScaledApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(600, 400));
  auto* host = new LCocoaPaintControlImpl(LPointRect{0, 0, 100.3, 20}, 12, &window, window.GetHandle());
  SizeRecorder recorder;
  // Attaching the client must report the size at once, since nothing resizes the host here. 100.3
  // points are 200.6 pixels, rounded to 201.
  host->setPaintControl(&recorder);
  EXPECT_EQ(recorder.width, 201);
  EXPECT_EQ(recorder.height, 40);
  // Detaches the recorder, a local object, before the window goes away.
  host->setPaintControl(nullptr);
  window.Destroy();
}

TEST(GeometryScale2Test, ScrollViewDocumentSizes) {
  ScaledApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(800, 600));
  // Qt's isVisible() is true only when the ancestors are shown too, so the corner check below
  // needs a shown window.
  window.ShowModeless(nullptr, 2, true);
  LScrollView scroll;
  scroll.Create(&window, 0);
  ASSERT_NE(scroll.GetScrollView(), nullptr);
  scroll.SetFrame(0, 0, 600, 400);  // 300 by 200 points
  const int bar = scroll.GetScrollView()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  struct Case {
    const char* name;
    int width;
    int height;
    double documentWidth;  // points
    double documentHeight;
    bool vertical;
    bool horizontal;
  };
  // Sizes go in as pixels and come out as points. In the second case the width is 10 points less
  // than the area beside the vertical bar, so the document is stretched to 300 - bar while its
  // height is 1000 / 2 = 500. The bar's thickness depends on the style, hence the computed values.
  const Case cases[] = {
      {"smaller: stretched to the area", 100, 100, 300, 200, false, false},
      {"taller: only the vertical bar", 2 * (300 - bar) - 20, 1000, 300.0 - bar, 500, true, false},
      {"wider and taller: both bars", 1000, 1000, 500, 500, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll.SetDocumentSize(c.width, c.height);
    // Lets pending layout events run before the frames and scroll bars are read.
    QCoreApplication::processEvents();
    const LPointRect document = LGetViewFramePoints(scroll.GetDocumentView());
    EXPECT_DOUBLE_EQ(document.width, c.documentWidth);
    EXPECT_DOUBLE_EQ(document.height, c.documentHeight);
    EXPECT_EQ(scroll.HasVisibleVerticalScroller(), c.vertical);
    EXPECT_EQ(scroll.HasVisibleHorizontalScroller(), c.horizontal);
    // The corner filler shows only between two scroll bars.
    EXPECT_EQ(scroll.GetScrollView()->cornerView()->isVisible(), c.vertical && c.horizontal);
  }
  EXPECT_EQ(scroll.GetDocumentHeight(), 1000);
  // ScrollTo takes pixels while the Qt scroll bar counts points, so 200 becomes 100.
  scroll.ScrollTo(0, 200);
  EXPECT_EQ(scroll.GetScrollView()->verticalScrollBar()->value(), 100);
  window.Destroy();
}
