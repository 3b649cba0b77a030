// Colour buttons on a real (offscreen) window: what they paint enabled,
// disabled and focused, which presses count as clicks, and what the picker
// takes from the colour chooser.
#include "gui/paint/colour_button.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <vector>

#include "gui/paint/colour_panel.h"
#include "gui/paint/image_button.h"
#include "gui/paint/paint_context.h"
#include "gui/window/views.h"
#include "gui/window/window_test_app.h"

namespace {

struct Clicks : LColorSwatchObserver {
  void OnSwatchClicked(LViewRef, int x, int y) override { points.push_back({x, y}); }
  std::vector<std::pair<int, int>> points;
};

// Counts reports, so a test can tell a colour that was picked from a chooser that merely opened
// and closed.
struct Picks : LColorPickerControlObserver {
  void OnColorPicked(LViewRef) override { count++; }
  int count = 0;
};

// Gives each test a shown dialog with a 40 by 20 paint view under id 7. A button becomes usable
// once Create has bound it to that view, which is where its size, enabled state and focus come
// from.
class ColourButton : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(200, 100));
    LCreatePaintControlView(&window, 7, 10, 10, 40, 20);
    window.Show(true);
  }
  void TearDown() override {
    // The hook is global and the picker test's lambda refers to that test's local variables, so it
    // must not outlive the test.
    LColorPanelSetTestHook(nullptr);
    window.Destroy();
  }
  // Calls OnPaint on a bitmap of the view's size, so the pixels can be read without waiting for
  // the window to repaint.
  QImage Paint(LColorButton& button) {
    LBitmapPaintContext context;
    EXPECT_TRUE(context.CreateBitmap(40, 20));
    button.OnPaint(context);
    return context.GetImage();
  }
  LWindow window;
};

TEST_F(ColourButton, PaintsTheSwatchBorderAndGreyWhenDisabled) {
  LColorButton button(LGuiColor::FromBytes(10, 200, 30));
  ASSERT_TRUE(button.Create(&window, 7));
  ASSERT_EQ(button.GetWidth(), 40);
  QImage image = Paint(button);
  EXPECT_EQ(image.pixelColor(20, 10), QColor(10, 200, 30));
  // The double border: the outer and the inner ring in the light grey.
  for (const QPoint p : {QPoint(0, 0), QPoint(20, 0), QPoint(39, 19), QPoint(1, 1), QPoint(38, 18), QPoint(1, 10)})
    EXPECT_EQ(image.pixelColor(p), QColor(170, 170, 170)) << p.x() << "," << p.y();
  // Two rings of one pixel each cover columns and rows 0 and 1, so (2, 2) is the first pixel of
  // the fill.
  EXPECT_EQ(image.pixelColor(2, 2), QColor(10, 200, 30));

  window.EnableControl(7, false);
  image = Paint(button);
  EXPECT_EQ(image.pixelColor(20, 10), QColor(75, 75, 75));
  EXPECT_EQ(image.pixelColor(1, 1), QColor(170, 170, 170));
  button.Destroy();
}

TEST_F(ColourButton, TheFocusRingFollowsTheFocus) {
  LColorButton button(LGuiColor::FromBytes(10, 200, 30));
  ASSERT_TRUE(button.Create(&window, 7));
  QWidget* view = button.GetView();
  view->setFocusPolicy(Qt::StrongFocus);
  // The window has to be visible and active before its view can hold the focus, and both arrive
  // through events, hence the waiting.
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetNativeWindow()->isVisible(); }, 5000));
  window.GetNativeWindow()->activateWindow();
  view->setFocus();
  ASSERT_TRUE(LTestRunUntil([&] { return view->hasFocus(); }, 5000));
  // Read from the running palette, because the highlight colour depends on the platform and style.
  const QColor ring = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_EQ(Paint(button).pixelColor(0, 0), QColor(ring.red(), ring.green(), ring.blue()));
  view->clearFocus();
  ASSERT_TRUE(LTestRunUntil([&] { return !view->hasFocus(); }, 5000));
  EXPECT_EQ(Paint(button).pixelColor(0, 0), QColor(170, 170, 170));
  button.Destroy();
}

TEST_F(ColourButton, OnlyAPressAndReleaseInsideIsAClick) {
  LColorButton button;
  ASSERT_TRUE(button.Create(&window, 7));
  Clicks clicks;
  button.clickObserver = &clicks;
  button.OnLButtonDown(5, 5);
  button.OnLButtonUp(6, 7);
  button.OnLButtonDown(5, 5);
  // The swatch spans x from 0 to 39, so 40 is already outside.
  button.OnLButtonUp(40, 7);  // released just right of the swatch
  button.OnLButtonDown(5, 5);
  button.OnLButtonUp(5, -1);
  // The release at (5, -1) gave the capture back although it was no click, so this one finds none
  // and is ignored.
  button.OnLButtonUp(5, 5);  // no press before it: no capture
  EXPECT_EQ(clicks.points, (std::vector<std::pair<int, int>>{{6, 7}}));
  button.Destroy();
}

TEST_F(ColourButton, ThePickerTakesOnlyAColourTheUserChanged) {
  LColorPickerControl picker(LGuiColor::FromBytes(10, 200, 30));
  ASSERT_TRUE(picker.Create(&window, 7));
  Picks picks;
  picker.observer = &picks;
  int opened = 0;
  QColor next;
  // Stands in for the user: it checks that the chooser starts with the button's colour, may change
  // it, then closes the panel with reject(). Even so, a changed colour counts as a pick, because
  // the picker compares colours and does not look at how the panel was closed.
  LColorPanelSetTestHook([&](QColorDialog& panel) {
    opened++;
    EXPECT_EQ(panel.currentColor(), QColor(10, 200, 30));
    // An invalid QColor, the initial state, means the user changes nothing.
    if (next.isValid()) panel.setCurrentColor(next);
    panel.reject();
  });
  auto click = [&] {
    picker.OnLButtonDown(3, 3);
    picker.OnLButtonUp(3, 3);
  };
  click();  // closed without a change
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(picks.count, 0);
  EXPECT_EQ(picker.GetColor().GetGreen8(), 200);

  window.EnableControl(7, false);
  click();
  EXPECT_EQ(opened, 1);  // disabled: the chooser stays shut

  window.EnableControl(7, true);
  // The hook still expects (10, 200, 30) at this second opening, which also proves that the
  // earlier clicks left the colour alone.
  next = QColor(255, 0, 128);
  click();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(picks.count, 1);
  EXPECT_EQ(picker.GetColor().GetRed8(), 255);
  EXPECT_EQ(picker.GetColor().GetBlue8(), 128);
  EXPECT_EQ(Paint(picker).pixelColor(20, 10), QColor(255, 0, 128));
  picker.Destroy();
}

}  // namespace
