// test-labels: x11 gpu
// The video display control on the X server: a 1920 x 1080 frame in a
// 1000 x 700 control shows at {0, 69, 1000, 631} with black bands above
// and below, the right way up, through the GPU presenter (Mesa's software
// renderer) and through the CPU scaling; the screenshot is checked by PIL.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "core/testing/test_support.h"
#include "gui/video/video_display_control.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n"
         "leak:swrast_dri\nleak:libdrm\nleak:libexpat\nleak:libfontconfig\n";
}

namespace {

const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

// Red over the top half, blue over the bottom half; alpha 0 as screen grabs
// deliver it.
LImageBuffer MakeFrame(int width, int height) {
  LImageBuffer frame;
  EXPECT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height)));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame.GetWritableData() + uint64_t(y) * frame.GetStride();
    for (int x = 0; x < width; ++x) {
      const bool top = y < height / 2;
      row[4 * x + 0] = top ? 0 : 255;
      row[4 * x + 1] = 0;
      row[4 * x + 2] = top ? 255 : 0;
      row[4 * x + 3] = 0;
    }
  }
  return frame;
}

// Checks the screenshot with PIL: black bands above y 69 and from y 631,
// red just inside the top of the picture, blue just inside its bottom.
const char* kCheck = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
assert im.size == (1000, 700), im.size
for y in (0, 40, 68, 631, 660, 699):
    for x in (0, 500, 999):
        assert im.getpixel((x, y)) == (0, 0, 0), (x, y, im.getpixel((x, y)))
for x in (0, 500, 999):
    r, g, b = im.getpixel((x, 71))
    assert r > 240 and g < 16 and b < 16, (x, 71, r, g, b)
    r, g, b = im.getpixel((x, 628))
    assert b > 240 and r < 16 and g < 16, (x, 628, r, g, b)
)";

class DisplayControl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    m_folder = movra_testing::MakeTempFolder("video-display");
    ASSERT_FALSE(m_folder.empty());
  }
  void TearDown() override {
    if (!m_folder.empty() && !getenv("KEEP")) movra_testing::RemoveTree(m_folder);
  }

  void ShowsTheFrameFitted(bool gpu) {
    LWindow window;
    ASSERT_TRUE(window.CreateDialogWindow(1000, 700));
    ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
    LCreatePaintControlView(&window, 700, 0, 0, 1000, 700);
    LVideoDisplayControlBase control;
    control.SetGPUAllowed(gpu);
    const LImageBuffer frame = MakeFrame(1920, 1080);
    EXPECT_FALSE(control.PutCopy(frame)) << "a frame before the control is created is dropped";
    ASSERT_TRUE(control.Create(&window, 700));
    ASSERT_TRUE(LTestWaitUntilPlaced(window));
    ASSERT_TRUE(control.PutCopy(frame));
    ASSERT_TRUE(LTestRunUntil([&] { return control.GetCurrentFrame().GetWidth() == 1920; }, 30000));
    EXPECT_EQ(control.GetDisplayRect().left, 0);
    EXPECT_EQ(control.GetDisplayRect().top, 69);
    EXPECT_EQ(control.GetDisplayRect().right, 1000);
    EXPECT_EQ(control.GetDisplayRect().bottom, 631);
    const QImage shot = control.GetView()->grab().toImage();
    EXPECT_EQ(control.LastPaintUsedGPU(), gpu);
    const std::string png = m_folder + (gpu ? "/gpu.png" : "/cpu.png");
    ASSERT_TRUE(shot.save(QString::fromStdString(png), "PNG"));
    const std::string script = m_folder + "/check.py";
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(kCheck, f);
    fclose(f);
    EXPECT_EQ(system(("/usr/bin/python3 " + script + " " + png).c_str()), 0);
    window.Destroy();
  }

  // A window of the size with the control over all of it, painting on the
  // CPU, shown and placed.
  static void ShowOnCPU(LWindow& window, LVideoDisplayControlBase& control, int width, int height) {
    ASSERT_TRUE(window.CreateDialogWindow(width, height));
    ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
    LCreatePaintControlView(&window, 700, 0, 0, width, height);
    control.SetGPUAllowed(false);
    ASSERT_TRUE(control.Create(&window, 700));
    ASSERT_TRUE(LTestWaitUntilPlaced(window));
  }

  std::string m_folder;
};

TEST(DisplayFitRect, FitsCentredAndTruncates) {
  struct Case {
    int W, H, w, h;
    LRectangle expected;
  } cases[] = {
      {1000, 700, 1920, 1080, {0, 69, 1000, 631}},
      {1000, 700, 640, 480, {33, 0, 966, 700}},
      {1000, 700, 1000, 700, {0, 0, 1000, 700}},
      {1000, 700, 100, 70, {0, 0, 1000, 700}},
      {101, 100, 100, 100, {0, 0, 100, 100}},  // the odd pixel goes to the right band
      {0, 700, 640, 480, {1, 2, 3, 4}},        // unchanged
      {1000, 700, 640, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    LRectangle r(1, 2, 3, 4);
    LVideoDisplayFitRect(r, c.W, c.H, c.w, c.h);
    EXPECT_EQ(r.left, c.expected.left) << c.W << "x" << c.H << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.expected.top) << c.W << "x" << c.H << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.right, c.expected.right) << c.W << "x" << c.H << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.W << "x" << c.H << " " << c.w << "x" << c.h;
  }
}

TEST_F(DisplayControl, ShowsTheFrameFittedOnTheGPU) { ShowsTheFrameFitted(true); }
TEST_F(DisplayControl, ShowsTheFrameFittedOnTheCPU) { ShowsTheFrameFitted(false); }

// A frame of one colour (B, G, R bytes given as 0xRRGGBB).
LImageBuffer MakeSolid(int width, int height, uint32_t rgb) {
  LImageBuffer frame;
  EXPECT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height)));
  EXPECT_EQ(frame.Fill(0xFF000000u | rgb), 0);
  return frame;
}

TEST_F(DisplayControl, TheCPUPathPaintsTheNewestFrameWithMarginsOnlyWhereAsked) {
  LWindow window;
  LVideoDisplayControlBase control;
  ASSERT_NO_FATAL_FAILURE(ShowOnCPU(window, control, 640, 360));
  // Two frames put before one paint: the second is shown.
  LImageBuffer green = MakeSolid(400, 300, 0x00FF00), red = MakeSolid(400, 300, 0xFF0000);
  control.Put(green);
  control.Put(red);
  // Only the left margin is painted, into a white canvas: black there, no
  // frame pixels, nothing outside the rectangle.
  QImage canvas(640, 360, QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    control.Paint(painter, LRectangle(0, 0, 80, 360));
  }
  // A 4:3 frame in a 16:9 control: 480 wide, at x 80.
  EXPECT_EQ(control.GetDisplayRect().left, 80);
  EXPECT_EQ(control.GetDisplayRect().right, 560);
  EXPECT_EQ(control.GetCurrentFrame().GetData()[2], 255) << "the second frame is current";
  for (int x : {0, 40, 79}) EXPECT_EQ(canvas.pixel(x, 180), qRgb(0, 0, 0)) << x;
  for (int x : {80, 320, 600}) EXPECT_EQ(canvas.pixel(x, 180), qRgb(255, 255, 255)) << x;
  // The whole control: margins black at the computed x, the red frame.
  const QImage shot = control.GetView()->grab().toImage();
  EXPECT_EQ(shot.pixel(79, 180), qRgb(0, 0, 0));
  EXPECT_EQ(shot.pixel(80, 180), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(559, 180), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(560, 180), qRgb(0, 0, 0));
  window.Destroy();
}

// Noise in every byte but alpha (0, as screen grabs leave it): any pixel
// off by one place or one level shows.
LImageBuffer MakeNoise(int width, int height) {
  LImageBuffer frame;
  EXPECT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height)));
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame.GetWritableData() + uint64_t(y) * frame.GetStride();
    for (int x = 0; x < 4 * width; ++x) row[x] = x % 4 == 3 ? 0 : uint8_t(random());
  }
  return frame;
}

// Pixels of a (x, y, w, h) part of the picture, as 32-bit values.
std::vector<uint32_t> Pixels(const QImage& image, const QRect& r) {
  std::vector<uint32_t> out;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) out.push_back(image.pixel(x, y));
  return out;
}

TEST_F(DisplayControl, ANewFrameIsScaledStraightIntoThePictureWithTheDisplayImagesBytes) {
  // A 4:3 frame in a 16:9 control: picture at {80, 0, 560, 360}.
  LWindow window;
  LVideoDisplayControlBase control;
  ASSERT_NO_FATAL_FAILURE(ShowOnCPU(window, control, 640, 360));
  const LImageBuffer frame = MakeNoise(1024, 768);
  const LRectangle whole(0, 0, 640, 360);
  const QRect picture(80, 0, 480, 360);

  // The reference: a painter with a clip of its own, which the scale may not
  // write past, so the frame goes through the display image.
  QImage reference(640, 360, QImage::Format_RGB32);
  reference.fill(Qt::white);
  ASSERT_TRUE(control.PutCopy(frame));
  {
    QPainter painter(&reference);
    painter.setClipRect(0, 0, 640, 360);
    control.Paint(painter, whole);
  }
  EXPECT_FALSE(control.LastPaintScaledInPlace());
  ASSERT_EQ(control.GetDisplayRect().left, 80);
  EXPECT_EQ(reference.pixel(79, 100), qRgb(0, 0, 0));
  EXPECT_EQ(reference.pixel(560, 100), qRgb(0, 0, 0));
  const std::vector<uint32_t> expected = Pixels(reference, picture);

  struct Case {
    const char* what;
    QImage::Format format;
    QPoint offset;  // where the control sits in a larger picture
    std::function<void(QPainter&)> setUp;
    bool inPlace;
    bool sameBytes;  // the picture shows the reference's bytes
  } cases[] = {
      {"RGB32 picture", QImage::Format_RGB32, {0, 0}, nullptr, true, true},
      {"premultiplied ARGB32 picture", QImage::Format_ARGB32_Premultiplied, {0, 0}, nullptr, true, true},
      {"ARGB32 picture", QImage::Format_ARGB32, {0, 0}, nullptr, true, true},
      {"control placed inside a larger picture", QImage::Format_RGB32, {13, 7}, nullptr, true, true},
      {"source composition",
       QImage::Format_RGB32,
       {0, 0},
       [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Source); },
       true,
       true},
      {"clipped painter",
       QImage::Format_RGB32,
       {0, 0},
       [](QPainter& p) { p.setClipRect(0, 0, 640, 360); },
       false,
       true},
      {"24-bit picture", QImage::Format_RGB888, {0, 0}, nullptr, false, true},
      {"scaled painter", QImage::Format_RGB32, {0, 0}, [](QPainter& p) { p.scale(1.0, 1.0000001); }, false, false},
      {"half a pixel off", QImage::Format_RGB32, {0, 0}, [](QPainter& p) { p.translate(0.5, 0); }, false, false},
  };
  for (const Case& c : cases) {
    QImage target(640 + 2 * c.offset.x(), 360 + 2 * c.offset.y(), c.format);
    target.fill(Qt::white);
    ASSERT_TRUE(control.PutCopy(frame));
    {
      QPainter painter(&target);
      painter.translate(c.offset);
      if (c.setUp) c.setUp(painter);
      control.Paint(painter, whole);
    }
    EXPECT_EQ(control.LastPaintScaledInPlace(), c.inPlace) << c.what;
    if (!c.sameBytes) continue;
    EXPECT_EQ(Pixels(target.convertToFormat(QImage::Format_RGB32), picture.translated(c.offset)), expected) << c.what;
    EXPECT_EQ(target.pixel(c.offset.x() + 79, c.offset.y() + 100), qRgb(0, 0, 0)) << c.what;
    if (c.offset.x() > 0) {
      EXPECT_EQ(target.pixel(c.offset.x() - 1, c.offset.y() + 100), qRgb(255, 255, 255)) << c.what;
    }
  }

  // A disabled control paints dimmed (half transparent): never in place.
  {
    QImage target(640, 360, QImage::Format_RGB32);
    target.fill(Qt::white);
    ASSERT_TRUE(control.PutCopy(frame));
    control.GetView()->setEnabled(false);
    QPainter painter(&target);
    control.Paint(painter, whole);
    painter.end();
    control.GetView()->setEnabled(true);
    EXPECT_FALSE(control.LastPaintScaledInPlace());
    EXPECT_NE(Pixels(target, picture), expected);
    // The black margin over white, half covered.
    EXPECT_NEAR(qRed(target.pixel(40, 100)), 128, 2);
  }

  // A new frame painted in part goes through the display image; so does a
  // later paint of part of the frame scaled in place, which draws only its
  // rectangle.
  ASSERT_TRUE(control.PutCopy(frame));
  QImage target(640, 360, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    control.Paint(painter, LRectangle(100, 50, 300, 200));
  }
  EXPECT_FALSE(control.LastPaintScaledInPlace());
  EXPECT_EQ(Pixels(target, QRect(100, 50, 200, 150)), Pixels(reference, QRect(100, 50, 200, 150)));
  EXPECT_EQ(target.pixel(99, 100), qRgb(255, 255, 255));
  EXPECT_EQ(target.pixel(300, 100), qRgb(255, 255, 255));
  ASSERT_TRUE(control.PutCopy(frame));
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    control.Paint(painter, whole);
  }
  EXPECT_TRUE(control.LastPaintScaledInPlace());
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    control.Paint(painter, LRectangle(400, 200, 600, 300));
  }
  EXPECT_FALSE(control.LastPaintScaledInPlace());
  EXPECT_EQ(Pixels(target, QRect(400, 200, 160, 100)), Pixels(reference, QRect(400, 200, 160, 100)));
  EXPECT_EQ(target.pixel(560, 250), qRgb(0, 0, 0)) << "the margin";
  EXPECT_EQ(target.pixel(399, 250), qRgb(255, 255, 255));
  EXPECT_EQ(target.pixel(450, 199), qRgb(255, 255, 255));

  // The window's own painting: the frame lands in its backing store; and in
  // the pixmap of a grab.
  ASSERT_TRUE(control.PutCopy(frame));
  control.GetView()->repaint();
  EXPECT_TRUE(control.LastPaintScaledInPlace());
  ASSERT_TRUE(control.PutCopy(frame));
  const QImage shot = control.GetView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(control.LastPaintScaledInPlace());
  EXPECT_EQ(Pixels(shot, picture), expected);
  window.Destroy();
}

TEST_F(DisplayControl, WithoutAFrameTheControlIsBlack) {
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(300, 200));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  LCreatePaintControlView(&window, 700, 0, 0, 300, 200);
  LVideoDisplayControlBase control;
  ASSERT_TRUE(control.Create(&window, 700));
  ASSERT_TRUE(LTestWaitUntilPlaced(window));
  const QImage shot = control.GetView()->grab().toImage();
  ASSERT_EQ(shot.width(), 300);
  for (int y : {0, 100, 199})
    for (int x : {0, 150, 299}) EXPECT_EQ(shot.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
  window.Destroy();
}

}  // namespace
