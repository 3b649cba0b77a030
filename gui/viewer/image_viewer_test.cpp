// test-labels: x11
// The viewer as the user meets it: opened modally on the test X server, its
// picture read back from the image control.
#include "gui/viewer/image_viewer.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/gui_font.h"
#include "gui/paint/status_bar.h"
#include "gui/window/window_test_app.h"

namespace {

class ImageViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    m_folder = movra_testing::MakeTempFolder("movra-image-viewer");
    ASSERT_FALSE(m_folder.empty());
    setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
  }
  void TearDown() override { movra_testing::RemoveTree(m_folder); }

  // Runs the viewer modally; check runs once it is shown, then Escape
  // closes it.
  void Run(LImageViewer& viewer, const std::function<void(LImageViewer&)>& check) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(LTestRunUntil([&] { return viewer.IsVisible() && viewer.GetPanel().control.GetWidth() > 0; }));
      QCoreApplication::processEvents();
      check(viewer);
      checked = true;
      QTest::keyClick(viewer.GetHandle()->window(), Qt::Key_Escape);
    });
    viewer.RunViewer(nullptr);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(viewer.IsWindow());
  }

  static QImage Picture(LImageViewer& viewer) { return viewer.GetPanel().control.GetView()->grab().toImage(); }

  std::string m_folder;
};

// A B,G,R,A image of one colour, transparent in its left half when asked.
LImageBuffer Image(int format, int width, int height, bool transparentLeft) {
  LImageBuffer image;
  EXPECT_TRUE(image.Allocate(LImageFormat(format, width, height)));
  const int bytes = format == kLPixelFormatBGRA32 ? 4 : 3;
  for (int y = 0; y < height; y++) {
    uint8_t* row = image.GetWritableData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; x++) {
      uint8_t* p = row + x * bytes;
      p[0] = 200, p[1] = 40, p[2] = 10;  // blue-ish
      if (bytes == 4) p[3] = transparentLeft && x < width / 2 ? 0 : 255;
    }
  }
  return image;
}

TEST_F(ImageViewerTest, SmallImageOpensAtFullSizeCentredWithoutScrollBars) {
  LImageBuffer image = Image(kLPixelFormatBGR24, 16, 16, false);
  LImageViewer viewer(&image, "small.png", true, 10);
  Run(viewer, [](LImageViewer& v) {
    EXPECT_DOUBLE_EQ(v.GetInitialSize().scale, 1.0);
    EXPECT_EQ(v.GetStatusBar().GetZoom(), 100);
    EXPECT_FALSE(v.GetPanel().view.horizontalBar);
    EXPECT_FALSE(v.GetPanel().view.verticalBar);
    EXPECT_FALSE(LIsViewVisible(v.GetPanel().GetControlView(kLImageViewHorzBarId)));
    const QImage picture = Picture(v);
    ASSERT_FALSE(picture.isNull());
    const int cx = int(picture.width() / 2), cy = int(picture.height() / 2);
    EXPECT_EQ(picture.pixelColor(cx, cy).rgb(), qRgb(10, 40, 200));  // the image in the middle
    EXPECT_EQ(picture.pixelColor(1, 1).rgb(), qRgb(180, 180, 180));   // grey around it
    EXPECT_EQ(std::string(v.GetStoredTitle()), "small.png");
  });
}

// A small snapshot's window is wide enough for the status bar's hint: its
// part holds the whole text in the bar's font.
TEST_F(ImageViewerTest, TheZoomHintOfASmallPictureIsShownWhole) {
  LImageBuffer image = Image(kLPixelFormatBGR24, 40, 30, false);
  LImageViewer viewer(&image, "small.png", true, 10);
  Run(viewer, [](LImageViewer& v) {
    const LStatusBarPart& hint = v.GetStatusBar().GetPart(0);
    EXPECT_STREQ(hint.text, kLImageViewZoomHint);
    LGuiFont font;
    font.CreateSystem(v.GetBackingScale(), 0, false, false);
    const int text = QFontMetrics(font.GetQFont()).horizontalAdvance(QString::fromUtf8(kLImageViewZoomHint));
    EXPECT_GE(int(hint.width), text) << "the window is " << v.GetHandle()->width() << " px wide";
  });
}

TEST_F(ImageViewerTest, TransparencyShowsTheCheckerboardOnlyWithAlpha) {
  for (int format : {kLPixelFormatBGRA32, kLPixelFormatBGR24}) {
    SCOPED_TRACE(format);
    LImageBuffer image = Image(format, 120, 80, true);
    LImageViewer viewer(&image, "alpha", true, 10);
    Run(viewer, [&](LImageViewer& v) {
      const QImage picture = Picture(v);
      const LRectangle visible = v.GetPanel().GetVisibleRect();
      // The image's left quarter, in control pixels.
      const int x = int((30 - visible.left) * v.GetPanel().GetZoom());
      const int y = int((40 - visible.top) * v.GetPanel().GetZoom());
      const QRgb seen = picture.pixelColor(x, y).rgb();
      if (format == kLPixelFormatBGRA32)
        EXPECT_TRUE(seen == qRgb(255, 255, 255) || seen == qRgb(223, 223, 223)) << std::hex << seen;
      else
        EXPECT_EQ(seen, qRgb(10, 40, 200));
    });
  }
}

TEST_F(ImageViewerTest, LargeImageScrollsAndTheWheelZoomsWithinTheLimits) {
  LImageBuffer image = Image(kLPixelFormatBGR24, 3000, 2400, false);
  LImageViewer viewer(&image, "large", true, 10);
  Run(viewer, [](LImageViewer& v) {
    const int start = v.GetStatusBar().GetZoom();
    EXPECT_LT(start, 100);
    // The hint names the key this keyboard has.
    EXPECT_STREQ(v.GetStatusBar().GetPart(0).text, "To zoom: Move slider bar or press Ctrl key + scroll mouse wheel");
    // Zoom to 100 %: the image no longer fits and both bars appear.
    v.GetStatusBar().SetZoom(100, false);
    v.OnCommand(kLImageViewZoomCommand, 0);
    EXPECT_DOUBLE_EQ(v.GetPanel().GetZoom(), 1.0);
    EXPECT_TRUE(v.GetPanel().view.horizontalBar);
    EXPECT_TRUE(v.GetPanel().view.verticalBar);
    EXPECT_TRUE(LIsViewVisible(v.GetPanel().GetControlView(kLImageViewVertBarId)));
    // Dragging right by 50 pixels shows 50 image pixels further left.
    const int origin = v.GetPanel().state.originX;
    v.GetPanel().Pan(50, 0);
    EXPECT_EQ(v.GetPanel().state.originX, std::max(0, origin - 50));
    // The wheel in zoom mode: 80 takes 8 % off at the next tick, never
    // below 5 %.
    v.BeginZoomMode();
    v.AddWheel(-80);
    v.OnTimer(1);
    EXPECT_EQ(v.GetStatusBar().GetZoom(), 92);
    // Ctrl is not held: the tick noticed its release.
    EXPECT_FALSE(v.GetPanel().control.zoomMode);
    v.AddWheel(-8000);
    v.OnTimer(1);
    EXPECT_EQ(v.GetStatusBar().GetZoom(), 92);
    v.BeginZoomMode();
    v.AddWheel(-8000);
    v.OnTimer(1);
    EXPECT_EQ(v.GetStatusBar().GetZoom(), 5);
  });
  // The window's size is stored under its section.
  EXPECT_GT(LUserSettingGetInt("LIMAGEVIEWER", "Width", 0), 0);
}

}  // namespace

// A large picture opens the viewer at most the screen's size, and a place
// kept from an earlier opening low on the screen does not push it, title bar
// or zoom bar, off the screen.
TEST_F(ImageViewerTest, LargeImageOpensInsideTheScreenWhereverItWasLeft) {
  ASSERT_TRUE(LUserSettingSetInt("LIMAGEVIEWER", "X", 0));
  ASSERT_TRUE(LUserSettingSetInt("LIMAGEVIEWER", "Y", 5000));
  LImageBuffer image = Image(kLPixelFormatBGRA32, 3000, 2000, false);
  LImageViewer viewer(&image, "Large", true, 1);
  QRect frame, available;
  Run(viewer, [&](LImageViewer& shown) {
    QWidget* top = shown.GetHandle()->window();
    available = top->screen()->availableGeometry();
    LTestWaitUntilSteady(top);
    LTestRunUntil([&] { return available.contains(top->frameGeometry()); }, 5000);
    frame = top->frameGeometry();
  });
  EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                         << frame.height();
}
