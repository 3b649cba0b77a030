// The colour dialog's editing state: palette in the settings store, storing
// on OK with a full palette, picker-box drags per mode, hex text, swatches.
#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/colour_edit_model.h"
#include "core/settings/prefs.h"

namespace {

class ColourEdit : public ::testing::Test {
 protected:
  // The configuration folder is redirected before the settings domain is set, so the tests work in
  // a fresh temporary folder instead of the user's own settings. Stopping on an empty root keeps
  // the path from becoming "/config".
  void SetUp() override {
    root = movra_testing::MakeTempFolder("paint-palette");
    ASSERT_FALSE(root.empty());
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  void TearDown() override { movra_testing::RemoveTree(root); }
  static std::string Get(const char* section, const char* key) {
    char out[260] = {};
    _LUserSettingGetString(section, key, "<none>", out);
    return out;
  }
  // Red equals the swatch index, so the colours are distinct and a shift shows as a changed
  // number. The ASSERT macros need a void function and leave only this helper when they fail.
  static void FillPalette() {
    for (int i = 0; i < kLColorSwatchCount; ++i) {
      const std::string k = "Swatch" + std::to_string(i) + "_";
      ASSERT_TRUE(LUserSettingSetInt("ColorPalette", (k + "R").c_str(), i));
      ASSERT_TRUE(LUserSettingSetInt("ColorPalette", (k + "G").c_str(), 0));
      ASSERT_TRUE(LUserSettingSetInt("ColorPalette", (k + "B").c_str(), 0));
      ASSERT_TRUE(LUserSettingSetInt("ColorPalette", (k + "A").c_str(), 255));
    }
  }
  std::string root;
};

LGuiColor Rgb(int r, int g, int b) { return LGuiColor::FromBytes(r, g, b); }

}  // namespace

TEST_F(ColourEdit, EmptyPaletteStoresInTheFirstSwatch) {
  LColorEditModel model(Rgb(10, 20, 30));
  EXPECT_EQ(model.targetSwatch, 0);
  // No callback is needed because an empty swatch is found before the question would be asked.
  model.StoreOnOK(nullptr);
  EXPECT_EQ(Get("ColorPalette", "Swatch0_R"), "10");
  EXPECT_EQ(Get("ColorPalette", "Swatch0_G"), "20");
  EXPECT_EQ(Get("ColorPalette", "Swatch0_B"), "30");
  EXPECT_EQ(Get("ColorPalette", "Swatch0_A"), "255");
  // The same colour is never stored twice.
  LColorEditModel again(Rgb(10, 20, 30));
  // The new model reads swatch 0 back from the store, so the first missing swatch is now 1.
  // FindSwatch then matches the colour in swatch 0 and nothing more is written.
  EXPECT_EQ(again.targetSwatch, 1);
  again.StoreOnOK(nullptr);
  EXPECT_EQ(Get("ColorPalette", "Swatch1_R"), "<none>");
}

// Three models share one store, so each sees what the one before it saved: first the question,
// then a remembered yes, then a remembered no.
TEST_F(ColourEdit, FullPaletteAsksAndRemembersTheAnswer) {
  FillPalette();
  LColorEditModel model(Rgb(200, 100, 50));
  EXPECT_EQ(model.targetSwatch, -1);
  int asked = 0;
  model.StoreOnOK([&](bool& doNotAsk) {
    ++asked;
    doNotAsk = true;
    return true;  // Replace Swatch
  });
  EXPECT_EQ(asked, 1);
  // Swatch 0 held red 0 and was dropped; red 1 from swatch 1 took its place, and so on up to
  // swatch 10, which got 11.
  EXPECT_EQ(Get("ColorPalette", "Swatch0_R"), "1");  // shifted left
  EXPECT_EQ(Get("ColorPalette", "Swatch10_R"), "11");
  EXPECT_EQ(Get("ColorPalette", "Swatch11_R"), "200");
  EXPECT_EQ(Get("Settings", "SwatchesFullDoNotWarn"), "1");
  EXPECT_EQ(Get("Settings", "SwatchesFullReplace"), "1");
  // Next time: replaced without asking.
  LColorEditModel next(Rgb(7, 7, 7));
  // The callback counts itself and answers no, so a wrongly asked question would show both in the
  // count and in the unchanged palette.
  next.StoreOnOK([&](bool&) { return ++asked, false; });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Get("ColorPalette", "Swatch11_R"), "7");
  EXPECT_EQ(Get("ColorPalette", "Swatch10_R"), "200");
  // Do not warn and do not replace: nothing is stored.
  ASSERT_TRUE(LUserSettingSetString("Settings", "SwatchesFullReplace", "0"));
  LColorEditModel none(Rgb(9, 9, 9));
  // This one answers yes, so asking by mistake would replace a swatch and change the red value
  // checked below.
  none.StoreOnOK([&](bool&) { return ++asked, true; });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Get("ColorPalette", "Swatch11_R"), "7");
}

TEST_F(ColourEdit, SetToSwatchAndClicks) {
  LColorEditModel model(Rgb(1, 2, 3));
  int found = -1;
  EXPECT_EQ(model.SetToSwatch(&found), LColorEditModel::kSwatchStored);
  // The second call finds the colour just stored in swatch 0 and reports that index instead of
  // writing again.
  EXPECT_EQ(model.SetToSwatch(&found), LColorEditModel::kSwatchAlreadyThere);
  EXPECT_EQ(found, 0);
  // Fully transparent colours count as equal.
  model.swatches[3].colour = LGuiColorAlpha::FromBytes(50, 50, 50, 0);
  model.swatches[3].filled = true;
  EXPECT_EQ(model.FindSwatch(LGuiColorAlpha::FromBytes(1, 1, 1, 0)), 3);
  // Clicking the highlighted swatch keeps the edited colour, except swatch 0.
  model.swatches[5].colour = LGuiColorAlpha::FromBytes(90, 0, 0);
  model.ClickSwatch(5);
  EXPECT_EQ(model.newColour, LGuiColorAlpha::FromBytes(90, 0, 0));
  model.SetRGB(0, 90, 0);
  model.ClickSwatch(5);
  EXPECT_EQ(model.newColour, LGuiColorAlpha::FromBytes(0, 90, 0));
  model.ClickSwatch(0);
  model.SetRGB(0, 0, 90);
  // Swatch 0 is already the target here, but it reloads the stored 1, 2, 3 over the edited blue.
  model.ClickSwatch(0);
  EXPECT_EQ(model.newColour, LGuiColorAlpha::FromBytes(1, 2, 3));
  EXPECT_TRUE(model.swatches[0].selected);
  EXPECT_FALSE(model.swatches[5].selected);
}

TEST_F(ColourEdit, PickerDragsPerMode) {
  LColorEditModel model(Rgb(128, 64, 32));
  const int side = 256;
  model.mode = kLColorModeRed;
  // Red mode puts green on x and blue on y. The bottom row is side - 1, which flips to 0, and red
  // keeps its 128.
  ASSERT_TRUE(model.ApplyPickerMessage(1, 0, side - 1, side));  // bottom left
  EXPECT_EQ(model.newColour.GetGreen8(), 0);
  EXPECT_EQ(model.newColour.GetBlue8(), 0);
  EXPECT_EQ(model.newColour.GetRed8(), 128);
  ASSERT_TRUE(model.ApplyPickerMessage(1, side - 1, 0, side));  // top right
  // The far edge scales to 255 / 1.0039, cut to 254, so the test allows slightly less than 255.
  EXPECT_GE(model.newColour.GetGreen8(), 253);
  EXPECT_GE(model.newColour.GetBlue8(), 253);
  model.mode = kLColorModeHue;
  ASSERT_TRUE(model.ApplyPickerMessage(2, 86, 0, side));  // strip byte 85
  EXPECT_EQ(model.hue, 120);
  // Both edges give byte 254, and 254 / 2.55 is 99.6, which rounds to 100. With hue 120 from the
  // strip that is pure green.
  ASSERT_TRUE(model.ApplyPickerMessage(1, side - 1, 0, side));  // saturation and value 100
  EXPECT_EQ(model.newColour, LGuiColorAlpha::FromBytes(0, 255, 0));
  // A side of 0 makes the scale 0, and the call returns before dividing by it.
  EXPECT_FALSE(model.ApplyPickerMessage(1, 5, 5, 0));
}

TEST_F(ColourEdit, HexText) {
  LColorEditModel model(Rgb(1, 2, 3));
  EXPECT_EQ(model.GetHexText(), "010203");
  char bad = 0;
  // Two digits after the prefix fill red only; green and blue become 0.
  EXPECT_TRUE(model.ApplyHexText("0xff", &bad));
  EXPECT_EQ(model.newColour, LGuiColorAlpha::FromBytes(255, 0, 0));
  EXPECT_EQ(model.hue, 0);
  EXPECT_EQ(model.saturation, 100);
  EXPECT_EQ(model.value, 100);
  EXPECT_FALSE(model.ApplyHexText("12G", &bad));
  EXPECT_EQ(bad, 'G');
  // The failed text left the earlier red in place.
  EXPECT_EQ(model.GetHexText(), "ff0000");
}
