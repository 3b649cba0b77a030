// The dark-theme protocol of views, the style's looks of Qt's widget kinds in
// dark and light windows, and switching the theme while windows are open.
#include "gui/theme/dark_style.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <cstdlib>

#include "gui/controls/controls.h"
#include "gui/theme/dark_drawers.h"
#include "gui/theme/dark_view.h"
#include "gui/theme/theme_colours.h"
#include "gui/window/views.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

class CountingView : public QWidget, public LDarkThemeView {
 public:
  using QWidget::QWidget;
  void enableDarkThemeForView(bool on) override { calls.push_back(on); }
  void drawRectDarkTheme(const LRectangle& rect, QPainter& painter) override {
    drawn = rect;
    scaleSeen = painter.transform().m11();
  }
  std::vector<bool> calls;
  LRectangle drawn;
  double scaleSeen = 0;
};

QApplication* App() {
  QApplication* app = LTestApp();
  LInstallDarkTheme();
  return app;
}

int GreyAt(const QImage& image, int x, int y) { return qRed(image.pixel(x, y)); }

TEST(DarkStyleTest, ViewFlagIsSetOnceAndNeverInALightWindow) {
  App();
  CountingView lone;
  LViewEnableDarkTheme(&lone, true);
  LViewEnableDarkTheme(&lone, true);
  EXPECT_TRUE(LViewIsDarkThemeEnabled(&lone));
  EXPECT_EQ(lone.calls, std::vector<bool>{true});  // one look, not two

  LCocoaWindowContentView content(LPointRect{0, 0, 100, 100}, nullptr, nullptr);
  auto* inside = new CountingView(&content);
  content.setHasDarkBackground(false);
  LViewEnableDarkTheme(inside, true);
  EXPECT_FALSE(LViewIsDarkThemeEnabled(inside));
  content.setHasDarkBackground(true);
  LViewEnableDarkTheme(inside, true);
  EXPECT_TRUE(LViewIsDarkThemeEnabled(inside));
}

TEST(DarkStyleTest, RecursiveWalkTurnsEachViewBeforeItsChildren) {
  App();
  QWidget root;
  auto* a = new CountingView(&root);
  auto* b = new CountingView(a);
  auto* c = new CountingView(b);
  std::vector<QObject*> order;
  struct Recorder : QObject {
    std::vector<QObject*>* order;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::DynamicPropertyChange) order->push_back(watched);
      return false;
    }
  } recorder;
  recorder.order = &order;
  for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(b), static_cast<QWidget*>(c)})
    w->installEventFilter(&recorder);
  LEnableDarkThemeRecursive(&root, true);
  EXPECT_FALSE(LViewIsDarkThemeEnabled(&root));
  EXPECT_TRUE(LViewIsDarkThemeEnabled(c));
  // Each view's flag is one property change; the first of each comes in
  // depth order.
  std::vector<QObject*> firsts;
  for (QObject* o : order)
    if (std::find(firsts.begin(), firsts.end(), o) == firsts.end()) firsts.push_back(o);
  EXPECT_EQ(firsts, (std::vector<QObject*>{a, b, c}));
  LEnableDarkThemeRecursive(&root, false);
  EXPECT_FALSE(LViewIsDarkThemeEnabled(b));
  EXPECT_EQ(c->calls, (std::vector<bool>{true, false}));
}

TEST(DarkStyleTest, StaticTextKeepsTheColourTheProgramGaveIt) {
  App();
  QWidget root;
  auto* red = new QLabel(QStringLiteral("Red"), &root);
  QPalette palette = red->palette();
  palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
  red->setPalette(palette);
  auto* plain = new QLabel(QStringLiteral("Plain"), &root);
  LEnableDarkThemeRecursive(&root, true);
  EXPECT_EQ(red->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(plain->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 255, 255));
  EXPECT_EQ(plain->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(160, 160, 160));
  LEnableDarkThemeRecursive(&root, false);
  EXPECT_EQ(red->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_NE(plain->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 255, 255));
}

TEST(DarkStyleTest, TheListOfADarkPullDownIsDark) {
  App();
  QWidget root;
  auto* combo = new QComboBox(&root);
  combo->addItems({QStringLiteral("One"), QStringLiteral("Two")});
  LEnableDarkThemeRecursive(&root, true);
  root.show();
  combo->showPopup();
  QWidget* popup = combo->view()->window();
  ASSERT_NE(popup, &root);
  EXPECT_TRUE(LViewIsDarkThemeEnabled(popup));
  EXPECT_TRUE(LViewIsDarkThemeEnabled(combo->view()));
  EXPECT_EQ(combo->view()->palette().color(QPalette::Base), QColor(48, 48, 48));
  combo->hidePopup();
}

TEST(DarkStyleTest, DarkScrollBarKnobRunsTheWholeBar) {
  App();
  QWidget root;
  auto* bar = new QScrollBar(Qt::Vertical, &root);
  bar->setGeometry(0, 0, 15, 200);
  bar->setRange(0, 300);
  bar->setPageStep(100);
  bar->setValue(300);
  LEnableDarkThemeRecursive(&root, true);
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Vertical;
  option.minimum = 0;
  option.maximum = 300;
  option.pageStep = 100;
  option.sliderPosition = 300;
  QStyle* style = QApplication::style();
  EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
  const QRect knob = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
  EXPECT_EQ(knob.height(), 50);  // a quarter of the bar for a page of a quarter
  EXPECT_EQ(knob.bottom(), 199);
  // A press below the knob pages; the whole bar is track or knob.
  EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(7, 2), bar),
            QStyle::SC_ScrollBarSubPage);
  // Its look: the track (64,64,64) and the knob (100,100,100), inset.
  const QImage image = bar->grab().toImage();
  EXPECT_EQ(GreyAt(image, 7, 40), 64);
  EXPECT_EQ(GreyAt(image, 7, 175), 100);
}

// A scroll view with the bezel border draws a one-pixel line inside its
// bounds: the shadow colour while dark, the highlight colour once turned off;
// one without the border draws none.
TEST(DarkStyleTest, BezelScrollViewBorderFollowsTheFlag) {
  App();
  QWidget root;
  root.setGeometry(0, 0, 300, 100);
  auto* bezel = new QTextEdit(&root);
  bezel->setFrameShape(QFrame::StyledPanel);
  bezel->setGeometry(0, 0, 140, 80);
  auto* plain = new QTextEdit(&root);
  plain->setFrameShape(QFrame::NoFrame);
  plain->setGeometry(150, 0, 140, 80);
  LEnableDarkThemeRecursive(&root, true);
  ASSERT_TRUE(LViewDrawsDark(bezel));
  const QImage dark = bezel->grab().toImage();
  for (QPoint p : {QPoint(0, 40), QPoint(139, 40), QPoint(70, 0), QPoint(70, 79)})
    EXPECT_EQ(dark.pixelColor(p), QColor(0, 0, 0)) << p.x() << "," << p.y();
  EXPECT_NE(dark.pixelColor(2, 40), QColor(0, 0, 0)) << "one pixel wide";
  EXPECT_EQ(plain->grab().toImage().pixelColor(0, 40), QColor(48, 48, 48)) << "no border without the bezel";

  LEnableDarkThemeRecursive(&root, false);
  const QImage off = bezel->grab().toImage();
  EXPECT_EQ(off.pixelColor(0, 40), QColor(255, 255, 255));
  EXPECT_EQ(off.pixelColor(70, 79), QColor(255, 255, 255));
  // A view that was never dark keeps the light look's own frame.
  QTextEdit light;
  light.setFrameShape(QFrame::StyledPanel);
  light.resize(140, 80);
  EXPECT_NE(light.grab().toImage().pixelColor(0, 40), QColor(255, 255, 255));
}

// Without tick marks in the dark look, the slider's bar and knob take the
// middle of a frame laid out for ticks below, for painting and for presses.
TEST(DarkStyleTest, DarkSliderKnobAndBarTakeTheMiddleOfTheFrame) {
  App();
  QWidget root;
  auto* slider = new QSlider(Qt::Horizontal, &root);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(10);
  slider->setRange(0, 100);
  slider->setValue(50);
  slider->setGeometry(0, 0, 160, 30);
  QStyle* style = QApplication::style();
  auto handle = [&] {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.tickPosition = QSlider::TicksBelow;
    option.tickInterval = 10;
    option.maximum = 100;
    option.sliderPosition = option.sliderValue = 50;
    const QRect knob = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const auto hit = style->hitTestComplexControl(QStyle::CC_Slider, &option, QPoint(knob.center().x(), 21), slider);
    return std::pair{knob, hit};
  };
  const auto [lightKnob, lightHit] = handle();
  EXPECT_LT(lightKnob.center().y(), 12) << "the light look leaves the ticks' room below";
  EXPECT_NE(lightHit, QStyle::SC_SliderHandle);
  LEnableDarkThemeRecursive(&root, true);
  const auto [darkKnob, darkHit] = handle();
  EXPECT_EQ(darkKnob.center().y(), 14);
  EXPECT_EQ(darkKnob.center().y() - lightKnob.center().y(), 4);
  EXPECT_EQ(darkHit, QStyle::SC_SliderHandle);
  // The bar (64,64,64) is painted across the middle, away from the knob.
  const QImage image = slider->grab().toImage();
  EXPECT_EQ(GreyAt(image, 30, 15), 64);
  EXPECT_NE(GreyAt(image, 30, 5), 64);
}

// The number field's arrows: one dark stepper body whose halves follow the
// pointer through their hit areas (the upper and lower halves of the view's
// bounds, taken when the event arrives, also after a resize).
TEST(DarkStyleTest, StepperHalvesFollowThePointer) {
  App();
  QWidget root;
  auto* stepper = new LCocoaStepperImpl(&root);
  stepper->setGeometry(0, 0, 16, 28);
  root.resize(40, 40);
  LEnableDarkThemeRecursive(&root, true);
  (void)stepper->grab();  // the first dark painting
  const float charW = LDarkThemeCharWidth(stepper);
  auto topOf = [&](bool upper) {
    const LDarkStepperGeometry g = LDarkStepperLayout(LRectangle(0, 0, stepper->width(), stepper->height()), charW);
    const LRectangle& half = upper ? g.upper : g.lower;
    return GreyAt(stepper->grab().toImage(), half.left + 2, half.top + 2);
  };
  auto hover = [&](QEvent::Type type, QPointF at) {
    QHoverEvent event(type, at, at, QPointF(-1, -1));
    QApplication::sendEvent(stepper, &event);
  };
  auto mouse = [&](QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, stepper->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(stepper, &event);
  };
  // Each half's gradient runs from (92,92,92) at rest, (125,125,125) hovered
  // and (64,64,64) pressed.
  const int upRest = topOf(true), downRest = topOf(false);
  EXPECT_GT(upRest, 75);
  hover(QEvent::HoverEnter, QPointF(8, 3));
  EXPECT_GT(topOf(true), upRest + 15);
  EXPECT_EQ(topOf(false), downRest);
  hover(QEvent::HoverMove, QPointF(8, 25));
  EXPECT_EQ(topOf(true), upRest);
  const int downHover = topOf(false);
  EXPECT_GT(downHover, downRest + 15);
  mouse(QEvent::MouseButtonPress, QPointF(8, 25));
  EXPECT_LT(topOf(false), downRest - 5);
  EXPECT_EQ(topOf(true), upRest);
  mouse(QEvent::MouseButtonRelease, QPointF(8, 25));
  EXPECT_EQ(topOf(false), downHover);
  hover(QEvent::HoverLeave, QPointF(-1, -1));
  EXPECT_EQ(topOf(false), downRest);
  // Taller now: the point 30 down lies in the lower half, where before it was
  // outside the bounds.
  stepper->setGeometry(0, 0, 16, 40);
  hover(QEvent::HoverEnter, QPointF(8, 30));
  EXPECT_GT(topOf(false), topOf(true) + 15);
}

TEST(DarkStyleTest, PixelRectangleAtBackingScales) {
  const LRectangle two = LDarkThemePixelRect(QRectF(0, 0, 80, 21), 2);
  EXPECT_EQ(two.right, 160);
  EXPECT_EQ(two.bottom, 42);
  const LRectangle one = LDarkThemePixelRect(QRectF(0.5, 0, 80, 21), 1);
  EXPECT_EQ(one.left, 0);
  EXPECT_EQ(one.right, 80);
  App();
  CountingView view;
  view.resize(80, 21);
  QImage image(80, 21, QImage::Format_ARGB32);
  QPainter p(&image);
  LViewDrawRectDarkTheme(&view, p, QRectF(0, 0, 80, 21));
  EXPECT_EQ(view.drawn.right, 80);
  EXPECT_EQ(view.scaleSeen, 1.0);
  // At scale 2: the pixel rectangle on a context scaled by one half, put back
  // afterwards.
  LDrawRectDarkThemeAtScale(view, p, QRectF(0, 0, 80, 21), 2);
  EXPECT_EQ(view.drawn.right, 160);
  EXPECT_EQ(view.drawn.bottom, 42);
  EXPECT_EQ(view.scaleSeen, 0.5);
  EXPECT_EQ(p.transform().m11(), 1.0);
}

TEST(DarkStyleTest, ControlOfADarkWindowTurnsDarkAndALightOneStays) {
  App();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(300, 200));
  auto* box = new QCheckBox(QStringLiteral("Check"), window.GetHandle());
  LSetViewTag(box, 7);
  EXPECT_TRUE(LEnableControlDarkTheme(&window, 7));
  EXPECT_TRUE(LViewIsDarkThemeEnabled(box));
  EXPECT_FALSE(LEnableControlDarkTheme(&window, 8));  // no such control
  window.DisableDarkTheme();
  EXPECT_FALSE(LViewIsDarkThemeEnabled(box));
  EXPECT_FALSE(LEnableControlDarkTheme(&window, 7));
  // A static text keeps the colours given to it.
  auto* label = new QLabel(QStringLiteral("Label"), window.GetHandle());
  LSetViewTag(label, 9);
  window.EnableDarkTheme();
  LSetStaticTextDarkColors(&window, 9, LGuiColor::FromBytes(255, 0, 0), LGuiColor::FromBytes(75, 75, 75));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  window.Destroy();
}

// A small dialog of every control kind the style paints.
struct Dialog {
  Dialog() {
    window.CreateDialogWindow(420, 300);
    QWidget* content = window.GetHandle();
    auto place = [content](QWidget* w, int x, int y, int width, int height) {
      w->setParent(content);
      w->setGeometry(x, y, width, height);
    };
    place(new QLabel(QStringLiteral("Name:")), 10, 10, 60, 22);
    place(new QLineEdit(QStringLiteral("Recording 1")), 80, 10, 150, 22);
    check = new QCheckBox(QStringLiteral("Record sound"));
    check->setChecked(true);
    place(check, 10, 40, 160, 20);
    place(new QRadioButton(QStringLiteral("Screen")), 180, 40, 100, 20);
    push = new QPushButton(QStringLiteral("Start"));
    place(push, 300, 10, 100, 24);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("MP4"), QStringLiteral("MOV")});
    place(combo, 10, 70, 140, 24);
    place(new QSpinBox, 160, 70, 70, 24);
    auto* slider = new QSlider(Qt::Horizontal);
    place(slider, 240, 70, 160, 24);
    auto* group = new QGroupBox(QStringLiteral("Options"));
    place(group, 10, 104, 190, 80);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    place(line, 10, 190, 390, 4);
    auto* bar = new QScrollBar(Qt::Horizontal);
    bar->setRange(0, 100);
    bar->setPageStep(30);
    place(bar, 210, 110, 190, 16);
    auto* list = new QTreeWidget;
    list->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Size")});
    list->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("clip.mp4"), QStringLiteral("12 MB")}));
    list->setSortingEnabled(true);
    place(list, 210, 200, 190, 90);
    // As the window's control creators do for each control they make.
    LEnableDarkThemeRecursive(content, true);
  }
  ~Dialog() { window.Destroy(); }
  QImage Grab() const { return window.GetNativeWindow()->grab().toImage(); }
  LWindow window;
  QCheckBox* check = nullptr;
  QPushButton* push = nullptr;
};

void SaveShot(const QImage& image, const char* name) {
  // Set MOVRA_SCREENSHOT_DIR to look at the looks.
  if (const char* dir = getenv("MOVRA_SCREENSHOT_DIR")) image.save(QString::fromUtf8(dir) + "/" + name);
}

TEST(DarkStyleTest, DialogPaintsDarkAndLightLooks) {
  App();
  Dialog dialog;
  dialog.window.Show(true);
  const QImage dark = dialog.Grab();
  SaveShot(dark, "dialog-dark.png");
  // The checked box fill (32,32,32) at charW from the window, the button's
  // rest gradient, the dark window background.
  const QPoint checkAt = dialog.check->geometry().topLeft() + QPoint(dialog.check->height() / 2, 10);
  EXPECT_EQ(GreyAt(dark, checkAt.x() - 3, checkAt.y() - 3), 32);
  const QRect push = dialog.push->geometry();
  EXPECT_NEAR(GreyAt(dark, push.center().x(), push.top() + 2), 91, 3);
  EXPECT_EQ(dark.pixel(405, 295), QColor(75, 75, 75).rgb());

  dialog.window.DisableDarkTheme();
  const QImage light = dialog.Grab();
  SaveShot(light, "dialog-light.png");
  EXPECT_GT(GreyAt(light, push.center().x(), push.top() + 2), 150);
  EXPECT_NE(GreyAt(light, checkAt.x() - 3, checkAt.y() - 3), 32);
}

// Blue well above red: the focus ring's colour over any grey.
bool RingAt(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return c.blue() - c.red() > 60;
}

// Tab moves the keyboard focus and the ring with it: the focused button
// shows a blue ring just inside its border, and loses it when the focus
// moves on; the other controls show it in turn.
TEST(DarkStyleTest, KeyboardFocusShowsARing) {
  App();
  Dialog dialog;
  dialog.window.Show(true);
  QWidget* top = dialog.window.GetNativeWindow();
  top->activateWindow();
  ASSERT_TRUE(LTestRunUntil([&] { return QApplication::activeWindow() == top; }, 5000));
  dialog.check->setFocus(Qt::OtherFocusReason);
  const QRect push = dialog.push->geometry();
  auto ringOnPush = [&](const QImage& image) {
    return RingAt(image, push.center().x(), push.top() + 1) && RingAt(image, push.left() + 1, push.center().y());
  };
  EXPECT_FALSE(ringOnPush(dialog.Grab())) << "no ring before the focus comes";
  QWidget* before = nullptr;
  for (int i = 0; i < 12 && QApplication::focusWidget() != dialog.push; i++) {
    before = QApplication::focusWidget();
    QTest::keyClick(before, Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), dialog.push) << "Tab reaches the button";
  const QImage focused = dialog.Grab();
  SaveShot(focused, "dialog-dark-focus.png");
  EXPECT_TRUE(ringOnPush(focused));
  // The control that had the focus before shows no ring any more.
  ASSERT_NE(before, nullptr);
  const QRect was = before->geometry();
  EXPECT_FALSE(RingAt(focused, was.center().x(), was.top() + 1)) << before->metaObject()->className();

  QTest::keyClick(dialog.push, Qt::Key_Tab);
  QWidget* next = QApplication::focusWidget();
  ASSERT_NE(next, dialog.push);
  const QImage moved = dialog.Grab();
  EXPECT_FALSE(ringOnPush(moved));
  const QRect nextRect = next->geometry();
  EXPECT_TRUE(RingAt(moved, nextRect.center().x(), nextRect.top() + 1)) << next->metaObject()->className();
}

TEST(DarkStyleTest, SwitchingTheThemeRepaintsEveryOpenWindow) {
  QApplication* app = App();
  struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
  };
  std::vector<std::unique_ptr<QWidget>> windows;
  std::vector<std::unique_ptr<PaintCounter>> counters;
  std::vector<QCheckBox*> boxes;
  for (int i = 0; i < 3; ++i) {
    windows.push_back(std::make_unique<QWidget>());
    auto* box = new QCheckBox(QStringLiteral("Box"), windows.back().get());
    box->setGeometry(0, 0, 100, 20);
    LViewEnableDarkTheme(box, true);
    boxes.push_back(box);
    windows.back()->setGeometry(300 + 150 * i, 300, 120, 40);  // away from the pointer
    windows.back()->show();
    counters.push_back(std::make_unique<PaintCounter>());
    box->installEventFilter(counters.back().get());
  }
  app->processEvents();
  for (auto& c : counters) c->count = 0;
  ASSERT_TRUE(LSetDarkThemeEnabled(false));
  EXPECT_FALSE(LSetDarkThemeEnabled(false));  // no change, no repaint
  for (int round = 0; round < 20; ++round) app->processEvents();
  for (auto& c : counters) EXPECT_GT(c->count, 0);
  // With the setting off the dark flag stays but the box draws light.
  EXPECT_TRUE(LViewIsDarkThemeEnabled(boxes[0]));
  EXPECT_NE(GreyAt(boxes[0]->grab().toImage(), 5, 10), 48);
  EXPECT_EQ(LGetThemeEditBackgroundColor(), LGuiColor::FromBytes(255, 255, 255));
  ASSERT_TRUE(LSetDarkThemeEnabled(true));
  EXPECT_EQ(GreyAt(boxes[0]->grab().toImage(), 5, 10), 48);
  EXPECT_EQ(boxes[0]->palette().color(QPalette::WindowText), QColor(255, 255, 255));
}

TEST(DarkStyleTest, ThemeColoursFollowTheGlobalSettingAlone) {
  struct Case {
    LGuiColor (*get)();
    LGuiColor light, dark;
  };
  const Case cases[] = {
      {LGetThemeDialogBackgroundColor, LGuiColor::FromBytes(255, 255, 255), LGuiColor::FromBytes(75, 75, 75)},
      {LGetThemePlaceholderTextColor, LGuiColor::FromBytes(130, 130, 130), LGuiColor::FromBytes(205, 205, 205)},
      {LGetThemeAccentButtonBorderColor, LGuiColor::FromBytes(67, 112, 203), LGuiColor::FromBytes(32, 32, 32)},
      {LGetAccentButtonColor, LGuiColor::FromBytes(67, 112, 203), LGuiColor::FromBytes(67, 112, 203)},
      {LGetThemeScrollThumbHoverColor, LGuiColor::FromBytes(120, 120, 120), LGuiColor::FromBytes(100, 100, 100)},
  };
  ASSERT_TRUE(LIsDarkThemeEnabled());
  for (const Case& c : cases) EXPECT_EQ(c.get(), c.dark);
  LSetDarkThemeEnabled(false);
  for (const Case& c : cases) EXPECT_EQ(c.get(), c.light);
  LSetDarkThemeEnabled(true);
  EXPECT_EQ(LGreyOfColor(LGetEditSelectionColor()), LGuiColor::FromBytes(143, 143, 143));
}

}  // namespace
