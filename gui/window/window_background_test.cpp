/*
 * Checks the backgrounds on real windows by grabbing the content view, reading pixels and counting
 * renders, then the limits of the pixel buffers and the lookups of controls by type. The
 * background tests attach a background, change its state or the window's size, and detach it
 * before the window is destroyed.
 */
#include "gui/window/window_background.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

namespace {

// Counts its own drawing and marks the corner with red, so a test can tell the content from the
// fill beneath.
class Panel : public LCachedWindowBackground {
 public:
  int draws = 0;
  void DrawContent(QPainter &painter) override {
    ++draws;
    painter.fillRect(QRect(0, 0, 10, 10), Qt::red);
  }
};

// grab() paints synchronously, so the counters are up to date when this returns.
QImage Render(LWindow &window) { return window.GetHandle()->grab().toImage(); }

}  // namespace

TEST(WindowBackgroundTest, ImagesRenderOncePerSizeAndColoursNever) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateResizableWindow(200, 100));
  LWindowBackground background;
  background.Attach(&window);
  background.SetColor(QColor(10, 200, 30));
  QImage shot = Render(window);
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(10, 200, 30));
  EXPECT_EQ(background.GetRenderCount(), 0);

  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 255));
  background.SetImage(picture);
  Render(window);
  Render(window);
  // SetImage marked the cache dirty, so the first grab rendered and the second found nothing
  // changed.
  EXPECT_EQ(background.GetRenderCount(), 1);  // the same size copies the cache
  window.ResizeWindow(300, 120, false);
  shot = Render(window);
  EXPECT_EQ(background.GetRenderCount(), 2);
  // The 4 by 4 picture is stretched over the whole surface, so its blue reaches the middle.
  EXPECT_EQ(shot.pixelColor(150, 60), QColor(0, 0, 255));
  background.Detach();
  EXPECT_EQ(LGetWindowBackground(window.GetHandle()), nullptr);
  window.Destroy();
}

TEST(WindowBackgroundTest, CachedPanelDrawsItsContentOncePerSize) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateResizableWindow(120, 80));
  Panel panel;
  panel.SetGradient(QColor(0, 0, 0), QColor(255, 255, 255), true);
  panel.Attach(&window);
  QImage shot = Render(window);
  Render(window);
  EXPECT_EQ(panel.draws, 1);
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::red));
  // A gradient from black at the top to white at the bottom.
  EXPECT_LT(shot.pixelColor(60, 20).lightness(), shot.pixelColor(60, 70).lightness());
  LRedrawPaintControlNow(panel);
  // One more draw, not two: Invalidate renders and clears the flag, and the repaint that follows
  // reuses the image.
  EXPECT_EQ(panel.draws, 2);
  panel.Detach();
  window.Destroy();
}

TEST(WindowBackgroundTest, LargePixelBuffersNeedFreeHeap) {
  // 250,000 pixels are 1,000,000 bytes: always tried.
  EXPECT_NE(LAllocPixelBufferWithFreeHeap(250000, 0), nullptr);
  // 250,001 pixels take 1,000,004 bytes, but half of this heap is 500,001.
  EXPECT_EQ(LAllocPixelBufferWithFreeHeap(250001, 1000003), nullptr);
  // Half of 2,000,008 is exactly 1,000,004, and equality is enough.
  EXPECT_NE(LAllocPixelBufferWithFreeHeap(250001, 2000008), nullptr);
  EXPECT_EQ(LAllocPixelBufferWithFreeHeap(UINT64_MAX / 2, UINT64_MAX), nullptr);
  EXPECT_NE(LAllocPixelBuffer(16), nullptr);
}

TEST(WindowBackgroundTest, TypedLookups) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(200, 100));
  window.CreateButton(1, "Button");
  window.CreateStaticText(2, "Text");
  window.CreateEdit(3, 0);
  EXPECT_NE(window.GetButtonView(1), nullptr);
  // The id exists but belongs to a text, so the cast yields null.
  EXPECT_EQ(window.GetButtonView(2), nullptr);
  EXPECT_NE(window.GetStaticTextView(2), nullptr);
  EXPECT_EQ(window.GetStaticTextView(9), nullptr);
  EXPECT_EQ(window.GetFieldEditor(3), nullptr);  // not being edited
  window.ShowModeless(nullptr, 2, true);
  QWidget *native = window.GetHandle()->window();
  native->activateWindow();
  // A widget has the focus only in the active window, so the field editor lookup below depends on
  // this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(native));
  ASSERT_TRUE(window.SetFocusControl(3));
  EXPECT_EQ(window.GetFieldEditor(3), window.GetControlView(3));
  window.Destroy();
}
