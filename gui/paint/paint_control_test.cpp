// Paint controls on toolkit windows (offscreen): the paint pass (dimming,
// rounded and polygon clips), size and character units, capture and the
// mouse-move filter, the view's event translation, click regions, and the
// status bar's parts and zoom steps.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <vector>

#include "gui/paint/paint_control.h"
#include "gui/paint/status_bar.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

namespace {

// kind is one character per callback. For a wheel event x holds the delta instead of a position.
struct Event {
  char kind;
  int x, y;
};

// Logs each mouse callback in order: lower case for the left button, upper case for the right, '2'
// for a double click.
class Recorder : public LPaintControl {
 public:
  void OnPaint(LPaintContext& context) override {
    ++paints;
    // White over the full size, so a pixel that isn't white in a grab was clipped away or dimmed.
    context.FillRect(LGuiSolidBrush(LGuiColorAlpha::FromBytes(255, 255, 255)), 0, 0, float(m_width), float(m_height));
  }
  void OnLButtonDown(int x, int y) override { events.push_back({'d', x, y}); }
  void OnLButtonDblClk(int x, int y) override { events.push_back({'2', x, y}); }
  void OnLButtonUp(int x, int y) override { events.push_back({'u', x, y}); }
  void OnRButtonDown(int x, int y) override { events.push_back({'D', x, y}); }
  void OnRButtonUp(int x, int y) override { events.push_back({'U', x, y}); }
  void OnMouseMove(int x, int y) override { events.push_back({'m', x, y}); }
  // y * 0 only uses the parameter; the stored pair is the delta and the pointer's x.
  void OnMouseWheel(int x, int y, int delta) override { events.push_back({'w', delta, x + y * 0}); }
  std::string Kinds() const {
    std::string s;
    for (const Event& e : events) s += e.kind;
    return s;
  }
  std::vector<Event> events;
  int paints = 0;
};

// Each test gets its own window. The status bar tests depend on its width of 1000 for their part
// widths.
class PaintControls : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(1000, 400));
    ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestRunUntil([&] { return window.IsReady(); }));
  }
  // Controls are locals of the test bodies, so they are destroyed and unbound before the window
  // goes here.
  void TearDown() override { window.Destroy(); }
  QImage Grab(LPaintControl& control) {
    control.UpdateNow();
    // grab() renders the widget again, so the image reflects settings changed just before, without
    // a call to Invalidate.
    return control.GetView()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  }
  LWindow window;
};

// sendEvent delivers before it returns, so the recorded events can be checked right after. A
// release reports no held buttons, as Qt does once the last button is up.
void SendMouse(QWidget* view, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, at, view->mapToGlobal(at), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), modifiers);
  QApplication::sendEvent(view, &event);
}

}  // namespace

TEST_F(PaintControls, CreateNeedsAPaintControlHost) {
  Recorder control;
  // A button has a view under its id, but not a host view, so Create has to refuse it and leave
  // m_view null.
  window.CreateButton(700, "Not a host");
  EXPECT_FALSE(control.Create(&window, 700));
  EXPECT_EQ(control.GetView(), nullptr);
  control.Invalidate();  // nothing to do, nothing breaks
  ASSERT_NE(LCreatePaintControlView(&window, 701, 10, 20, 120, 60), nullptr);
  ASSERT_TRUE(control.Create(&window, 701));
  EXPECT_EQ(control.GetWidth(), 120);
  EXPECT_EQ(control.GetHeight(), 60);
  EXPECT_EQ(LPaintControlFromView(control.GetView()), &control);
  window.SetCharacterMetrics(16, 20, 16, 20);
  // 4 cells of width 16 are 64 pixels, and 1.5 cells of height 20 are 30. After Destroy there is
  // no parent to ask for metrics, so the result is 0.
  EXPECT_EQ(control.DluToPixelsX(4), 64);
  EXPECT_EQ(control.DluToPixelsY(1.5), 30);
  control.Destroy();
  EXPECT_EQ(control.DluToPixelsX(4), 0);
}

TEST_F(PaintControls, PaintPassDimsAndClips) {
  LCreatePaintControlView(&window, 710, 0, 0, 100, 50);
  Recorder control;
  ASSERT_TRUE(control.Create(&window, 710));
  QImage image = Grab(control);
  EXPECT_EQ(qRed(image.pixel(50, 25)), 255);
  EXPECT_EQ(qRed(image.pixel(0, 0)), 255);
  // Rounded corners inset by one pixel.
  control.cornerRadius = 10;
  image = Grab(control);
  EXPECT_EQ(qRed(image.pixel(50, 25)), 255);
  // The corner arc has its centre at (11, 11) and radius 10; the middle of pixel (1, 1) is about
  // 13.4 away, so it is clipped.
  EXPECT_NE(qRed(image.pixel(1, 1)), 255);
  // Row 0 is outside the one-pixel inset even far from the corners.
  EXPECT_NE(qRed(image.pixel(50, 0)), 255);
  control.cornerRadius = 0;
  // Two points are no polygon; three clip.
  const QPointF line[2] = {{0, 0}, {100, 50}};
  control.SetClipPolygon(line, 2);
  // This pixel is above the diagonal of the two points, and it stays white because the call stored
  // nothing.
  EXPECT_EQ(qRed(Grab(control).pixel(90, 5)), 255);
  const QPointF triangle[3] = {{0, 0}, {100, 0}, {0, 50}};
  // The slanted side is x / 100 + y / 50 = 1. Pixel (10, 5) gives 0.2 and is inside, (90, 45)
  // gives 1.8 and is outside.
  control.SetClipPolygon(triangle, 3);
  image = Grab(control);
  EXPECT_EQ(qRed(image.pixel(10, 5)), 255);
  EXPECT_NE(qRed(image.pixel(90, 45)), 255);
  // A disabled host paints at half alpha over the dark background (75).
  const QPointF all[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
  // A new polygon replaces the stored one, so four corners around the whole view stop the triangle
  // from cutting the picture.
  control.SetClipPolygon(all, 4);
  control.GetView()->setEnabled(false);
  image = Grab(control);
  EXPECT_NEAR(qRed(image.pixel(50, 25)), (255 + 75) / 2, 2);
}

TEST_F(PaintControls, MovesOutsideNeedTheCapture) {
  LCreatePaintControlView(&window, 720, 100, 100, 50, 50);
  Recorder control;
  ASSERT_TRUE(control.Create(&window, 720));
  LPaintControlMouseHandler& handler = control.GetMouseHandler();
  // These calls go straight to the handler, without Qt events. The view is 50 by 50, so valid
  // positions end at 49: x -5 and y 50 are both dropped, and only the first move is recorded.
  handler.OnMouseMove(10, 10);
  handler.OnMouseMove(-5, 10);
  handler.OnMouseMove(10, 50);
  EXPECT_EQ(control.Kinds(), "m");
  control.SetCapture();
  EXPECT_TRUE(control.HasCapture());
  handler.OnMouseMove(-5, -7);
  ASSERT_EQ(control.Kinds(), "mm");
  // With the capture held, positions outside the view arrive unclamped, negative values included.
  EXPECT_EQ(control.events.back().x, -5);
  EXPECT_EQ(control.events.back().y, -7);
  // Destroying a control that holds the capture releases it.
  control.Destroy();
  EXPECT_EQ(LGetMouseCapture(), nullptr);
}

TEST_F(PaintControls, ViewEventsBecomeCalls) {
  LCreatePaintControlView(&window, 730, 0, 0, 200, 100);
  Recorder control;
  ASSERT_TRUE(control.Create(&window, 730));
  QWidget* view = control.GetView();
  SendMouse(view, QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton);
  SendMouse(view, QEvent::MouseButtonRelease, {10, 20}, Qt::LeftButton);
  // Qt sends a double click in place of the second press, followed by its own release, hence
  // "du2u".
  SendMouse(view, QEvent::MouseButtonDblClick, {10, 20}, Qt::LeftButton);
  SendMouse(view, QEvent::MouseButtonRelease, {10, 20}, Qt::LeftButton);
  EXPECT_EQ(control.Kinds(), "du2u");
  EXPECT_EQ(control.events[0].x, 10);
  EXPECT_EQ(control.events[0].y, 20);
  // The Control key (Super) turns a left click into a right one.
  control.events.clear();
  SendMouse(view, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::MetaModifier);
  SendMouse(view, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::MetaModifier);
  EXPECT_EQ(control.Kinds(), "DU");
  // A notch of the wheel, or a part of one, counts 8.
  control.events.clear();
  // Qt counts 120 per wheel notch. 36 is part of a notch and still gives a full 8; -240 is two
  // notches and gives -16.
  for (const QPoint angle : {QPoint(0, 36), QPoint(0, -240)}) {
    QWheelEvent wheel(QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
  }
  ASSERT_EQ(control.Kinds(), "ww");
  EXPECT_EQ(control.events[0].x, 8);
  EXPECT_EQ(control.events[1].x, -16);
}

// The buttons cover x 0 to 49 and 50 to 99. The current region is the id of the control under the
// pointer, or 0 outside both, and moving within a region leaves it unchanged.
TEST_F(PaintControls, ClickRegions) {
  window.CreateButton(740, "A");
  window.CreateButton(741, "B");
  window.MoveControl(740, 0, 0, 50, 20);
  window.MoveControl(741, 50, 0, 50, 20);
  LClickRegionMouseHandler handler;
  handler.Attach(&window);
  handler.AddRegion(740, 9001, 9101);
  handler.AddRegion(741, 9002, 9102);
  handler.OnMouseMove(10, 10);
  EXPECT_EQ(handler.GetCurrentRegion(), 740);
  handler.OnMouseMove(60, 10);  // straight into the next region
  EXPECT_EQ(handler.GetCurrentRegion(), 741);
  handler.OnMouseMove(60, 12);
  EXPECT_EQ(handler.GetCurrentRegion(), 741);
  handler.OnMouseMove(300, 300);
  EXPECT_EQ(handler.GetCurrentRegion(), 0);
}

TEST_F(PaintControls, StatusBarParts) {
  LStatusBar bar;
  bar.Create(window.GetHandle());
  ASSERT_NE(bar.GetPainter().GetView(), nullptr);
  EXPECT_EQ(LGetStatusBarOfHandle(window.GetHandle()), &bar);
  // Each value is the right edge of a part, and -1 stretches the last one to the window's edge:
  // 1000 - 300 = 700.
  const int edges[2] = {300, -1};
  bar.SetParts(2, edges);
  EXPECT_EQ(bar.GetPartCount(), 2);
  EXPECT_EQ(bar.GetPartWidth(0), 300u);
  EXPECT_EQ(bar.GetPartWidth(1), 700u);
  // An edge to the left of the previous one gives an empty part, not a negative width. The last
  // part still starts at 300, not at 200, so it stays 700 wide.
  const int shrinking[3] = {300, 200, -1};
  bar.SetParts(3, shrinking);
  EXPECT_EQ(bar.GetPartWidth(1), 0u);
  EXPECT_EQ(bar.GetPartWidth(2), 700u);
  bar.SetPartText("Recording", 1);
  // Index 8 lies beyond the three parts: the text is dropped and no part is added.
  bar.SetPartText("ignored", 8);
  EXPECT_STREQ(bar.GetPart(1).text, "Recording");
  EXPECT_EQ(bar.GetPartCount(), 3);
}

TEST_F(PaintControls, StatusBarZoom) {
  LStatusBar bar;
  bar.Create(window.GetHandle());
  const int edges[2] = {300, -1};
  bar.SetParts(2, edges);
  bar.SetupZoom(&window, 1, 0, nullptr, 0, 5555, 0);
  // A zoom need not be one of the levels: 95 is kept as given, and ZoomIn and ZoomOut move from it
  // to the next level, 100 or 90.
  bar.SetZoom(95, false);
  EXPECT_EQ(bar.GetZoom(), 95);
  bar.ZoomIn();
  EXPECT_EQ(bar.GetZoom(), 100);
  bar.ZoomIn();
  EXPECT_EQ(bar.GetZoom(), 100);  // the largest level
  // The second argument marks the zoom as automatic, which shows in the text; ZoomOut still steps
  // from 95.
  bar.SetZoom(95, true);
  EXPECT_STREQ(bar.GetZoomText(), "95% (Auto)");
  bar.ZoomOut();
  EXPECT_EQ(bar.GetZoom(), 90);
  bar.ZoomOut();
  EXPECT_EQ(bar.GetZoom(), 80);
  // The free function isn't bound by the bar's largest level and steps on from 100 to 110.
  EXPECT_EQ(LStatusBarZoomInValue(100), 110);
}

// The Recorder is never bound to a view, as ScaleContext works on the context's painter alone.
TEST(PaintControlScale, ScaleContextModes) {
  LTestApp();
  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  LPaintContext context;
  context.Begin(&painter, nullptr, QRectF(0, 0, 10, 10));
  Recorder control;
  float px = 0, py = 0;
  context.Translate(3, 4);
  control.ScaleContext(context, px, py, 1, 2, 4);  // y down, each axis its own scale
  EXPECT_FLOAT_EQ(px, 4);
  EXPECT_FLOAT_EQ(py, 5);
  // The scale applies first and the translation after it: 2 / 2 + 3 = 4 and 4 / 4 + 4 = 5.
  EXPECT_EQ(painter.worldTransform().map(QPointF(2, 4)), QPointF(4, 5));
  context.ResetTransform();
  control.ScaleContext(context, px, py, 2, 2, 4);  // y up, uniform by the smaller scale
  // Both axes use 1 / 2. From the reset transform the flip maps y to -1 - y, so x is 2 / 2 = 1 and
  // y is -1 - 1 = -2.
  EXPECT_EQ(painter.worldTransform().map(QPointF(2, 2)), QPointF(1, -2));
  float sx = 0, sy = 0;
  control.GetContextInverseScale(context, sx, sy);
  EXPECT_FLOAT_EQ(sx, 2);
  EXPECT_FLOAT_EQ(sy, -2);
  control.ScaleContext(context, px, py, 1, 0, 4);  // a zero scale changes nothing
  EXPECT_EQ(painter.worldTransform().map(QPointF(2, 2)), QPointF(1, -2));
}
