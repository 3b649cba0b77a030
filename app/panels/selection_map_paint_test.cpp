// What the selection map paints under its rectangle: the display's picture
// while the background variant is on, the plain grey otherwise; the label
// colour of the other variant.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <algorithm>

#include "app/options/app_settings.h"
#include "app/panels/selection_map.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

namespace {

constexpr int kMapId = 700;

class SelectionMapPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("offscreen");
    movra_testing::MakeFreshHome("movra-selection-map-paint");
    LSettingSetDomain(kLSettingApplicationDomain);
    // With the flag at 0 OnPaint keeps the label the test sets instead of replacing it with "Full
    // screen".
    ASSERT_TRUE(LUserSettingSetString("Settings", "FullScreenSelected", "0"));
    ASSERT_TRUE(LUserSettingSetString("Settings", "Zoom", "100"));
  }
  void Open(const char* variants) {
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", variants));
    ASSERT_TRUE(host.CreateDialogWindow(400, 200));
    ASSERT_TRUE(host.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestRunUntil([&] { return host.IsReady(); }));
    ASSERT_NE(LCreatePaintControlView(&host, kMapId, 0, 0, 1, 1), nullptr);
    map = std::make_unique<LPaintControlSelectionMap>();
    ASSERT_TRUE(map->Create(&host, kMapId));
    host.MoveControl(kMapId, 10, 10, 160, 90);
    host.ShowControl(kMapId, true);
    // SetBackgroundImage scales a picture at once only when the map has been laid out, and the
    // pixel positions in the tests assume 160 x 90.
    ASSERT_TRUE(LTestRunUntil([&] { return map->GetWidth() == 160 && map->GetHeight() == 90; }));
    // A small rectangle in the top-left corner leaves the middle free.
    map->SetCaptureRect(LRectangle(0, 0, 48, 48), 0);
  }
  void TearDown() override {
    map.reset();
    host.Destroy();
  }
  // Paints first, then drops the alpha channel, so that colours can be compared for equality.
  QImage Grab() {
    map->UpdateNow();
    return map->GetView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  LDialog host;
  std::unique_ptr<LPaintControlSelectionMap> map;
};

// A picture in the proportions of the display: red left half, blue right.
QImage DisplayPicture() {
  QImage picture(1920, 1080, QImage::Format_RGB32);
  picture.fill(QColor(200, 0, 0));
  // The colour border at 960 lands on column 80 of a 160-pixel map, as 1920 / 160 = 12.
  for (int y = 0; y < 1080; ++y)
    for (int x = 960; x < 1920; ++x) picture.setPixelColor(x, y, QColor(0, 0, 200));
  return picture;
}

TEST_F(SelectionMapPaintTest, ThePictureOfTheChosenDisplayLiesUnderTheRectangle) {
  Open("MOVRABgimageselmaponMOVRAFsnewfontcoloroff");
  EXPECT_FALSE(map->HasBackgroundImage());
  map->SetBackgroundImage(DisplayPicture(), false);
  QImage second(1920, 1080, QImage::Format_RGB32);
  second.fill(QColor(0, 200, 0));
  map->SetBackgroundImage(second, true);
  ASSERT_TRUE(map->HasBackgroundImage());
  EXPECT_EQ(map->GetBackgroundImage(false).size(), QSize(160, 90));  // scaled once to the map
  QImage shot = Grab();
  // Columns 60 and 130 lie on either side of the border at 80 and away from the small rectangle.
  EXPECT_EQ(shot.pixelColor(60, 60), QColor(200, 0, 0));
  EXPECT_EQ(shot.pixelColor(130, 60), QColor(0, 0, 200));
  // This only sets a flag and asks for no repaint; the other picture appears because Grab paints
  // again.
  map->SetUseSecondImage(true);
  shot = Grab();
  EXPECT_EQ(shot.pixelColor(60, 60), QColor(0, 200, 0));
  EXPECT_EQ(shot.pixelColor(130, 60), QColor(0, 200, 0));
}

TEST_F(SelectionMapPaintTest, WithoutTheVariantTheMapIsGreyAndTheLabelGreen) {
  Open("MOVRABgimageselmapoffMOVRAFsnewfontcoloroff");
  // The picture is stored all the same, so the grey below shows that the variant, not a missing
  // picture, decides.
  map->SetBackgroundImage(DisplayPicture(), false);
  map->SetLabel("Primary");
  const QImage shot = Grab();
  EXPECT_EQ(shot.pixelColor(130, 60), QColor(100, 100, 100));
  bool green = false, blue = false;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // Smoothed glyph edges are blended with the grey, so the whole map is searched for at least
      // one pixel of the pure colour.
      green = green || c == QColor(0, 178, 0);
      blue = blue || c == QColor(127, 219, 255);
    }
  EXPECT_TRUE(green);
  EXPECT_FALSE(blue);
}

TEST_F(SelectionMapPaintTest, TheLabelTurnsLightBlueWithItsVariant) {
  Open("MOVRABgimageselmapoffMOVRAFsnewfontcoloron");
  map->SetLabel("Primary");
  const QImage shot = Grab();
  bool green = false, blue = false;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      green = green || c == QColor(0, 178, 0);
      blue = blue || c == QColor(127, 219, 255);
    }
  EXPECT_TRUE(blue);
  EXPECT_FALSE(green);
}

}  // namespace

// "Window Capture" fits the map: its green pixels lie inside the bevel,
// and the word is not shrunk to nothing.
TEST_F(SelectionMapPaintTest, TheWindowCaptureWordFitsTheMap) {
  Open("MOVRABgimageselmapoffMOVRAFsnewfontcoloroff");
  // OnPaint reads the id from the settings at each paint, so storing it after Open is enough; a
  // value above 0 selects the word.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureWindowID", "5"));
  const QImage shot = Grab();
  EXPECT_STREQ(map->GetShownText(), "Window Capture");
  int left = shot.width(), right = -1;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // A wider range than the pure colour, to count blended edges too: half of (0, 178, 0) over
      // grey 100 gives (50, 139, 50), while the grey itself fails on green.
      if (c.green() > 120 && c.red() < 90 && c.blue() < 90) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  ASSERT_GE(right, 0) << "no text";
  EXPECT_GE(left, 3);
  // The white strip of the bevel covers columns 158 and 159, so 157 is the last one free.
  EXPECT_LE(right, shot.width() - 3);
  EXPECT_GT(right - left, shot.width() / 2);
}
