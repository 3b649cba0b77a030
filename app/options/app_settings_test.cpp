// Option accessors over a fresh settings store.
#include "app/options/app_settings.h"

#include <gtest/gtest.h>

#include "app/services/feature_variants.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "media/video/capture_moniker.h"

namespace {

// Stores raw text in the user settings and reads it back through typed accessors, checking the
// defaults, limits and conversions applied on the way. GoogleTest builds a new fixture for each
// test, and SetUp gives it a fresh home and one display of known size. The display source and the
// processor count live outside the fixture, so TearDown resets both. Order matters inside a test,
// because later checks build on keys that earlier steps stored.
class AppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_testing::MakeFreshHome("movra-app-settings");
    // The final 1 makes setenv replace a value inherited from the environment.
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    // One 1920 x 1080 display.
    LDisplaySetMonitorSource([] {
      LDisplayMonitor m;
      m.frame = LRectangle(0, 0, 1920, 1080);
      m.primary = true;
      return std::vector<LDisplayMonitor>{m};
    });
  }
  void TearDown() override {
    LDisplaySetMonitorSource(nullptr);
    SettingsSetProcessorCountForTest(0);
  }
  static void StoreRect(int l, int t, int r, int b) {
    const LRectangle rect(l, t, r, b);
    SettingsSetScreenCaptureRect(&rect);
  }
};

TEST_F(AppSettingsTest, CaptureRectanglesAreKeptInsideTheDesktop) {
  const struct {
    LRectangle stored, read;
    bool valid;
  } cases[] = {
      {{-100, 50, 500, 400}, {0, 50, 600, 400}, true}, {{1800, 0, 2200, 300}, {1520, 0, 1920, 300}, true},
      {{-10, 0, 3000, 500}, {0, 0, 1920, 500}, true},  {{100, 900, 300, 1200}, {100, 780, 300, 1080}, true},
      {{0, 0, 0, 0}, {0, 0, 1920, 1080}, false},       {{50, 50, 40, 60}, {0, 0, 1920, 1080}, false},
  };
  for (const auto& c : cases) {
    StoreRect(c.stored.left, c.stored.top, c.stored.right, c.stored.bottom);
    LRectangle r;
    EXPECT_EQ(SettingsGetScreenCaptureRect(&r), c.valid);
    EXPECT_EQ(r.left, c.read.left);
    EXPECT_EQ(r.top, c.read.top);
    EXPECT_EQ(r.right, c.read.right);
    EXPECT_EQ(r.bottom, c.read.bottom);
    // The stored values are not rewritten.
    EXPECT_EQ(LUserSettingGetInt("Settings", "ScreenCaptureLeft", 12345), c.stored.left);
  }
}

TEST_F(AppSettingsTest, FlagRulesAndNumbers) {
  const struct {
    const char* value;
    // Expected readings of a flag that is on by default and of one that is off by default. They
    // differ for the empty text alone; zeros turn both off, while even the word "false" turns both
    // on.
    bool defaultOn, defaultOff;
  } cases[] = {{"", true, false},     {"0", false, false}, {"00", false, false},
               {"false", true, true}, {"yes", true, true}, {"1", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(LUserSettingSetString("Settings", "ShowRecordingPreview", c.value));
    ASSERT_TRUE(LUserSettingSetString("Settings", "Playthrough", c.value));
    EXPECT_EQ(SettingsGetShowRecordingPreview(), c.defaultOn);
    EXPECT_EQ(SettingsGetPlaythrough(), c.defaultOff);
  }
  int8_t volume = 0;
  EXPECT_EQ(*SettingsGetPlaythroughVolume(&volume), 101);
  ASSERT_TRUE(LUserSettingSetString("Settings", "PlaythroughVolume", "200"));
  // 200 does not fit an int8_t and a bare cast would give -56, so the limit has to be applied
  // before narrowing.
  EXPECT_EQ(*SettingsGetPlaythroughVolume(&volume), 127);
  ASSERT_TRUE(LUserSettingSetString("Settings", "PlaythroughVolume", "-128"));
  // -128 would fit the type but still reads -127, which keeps the range symmetric.
  EXPECT_EQ(*SettingsGetPlaythroughVolume(&volume), -127);
  ASSERT_TRUE(LUserSettingSetString("Settings", "HighlightLeftOpacity", "50"));
  EXPECT_EQ(SettingsGetHighlightLeftOpacity(), 127);
  EXPECT_FLOAT_EQ(SettingsGetHighlightMoveSmoothness(), 3.25f);
  ASSERT_TRUE(LUserSettingSetString("Settings", "HighlightMoveSmoothness", "400"));
  // 400 reads as 0, not as the 3.25 that a missing key gives.
  EXPECT_FLOAT_EQ(SettingsGetHighlightMoveSmoothness(), 0.0f);
}

TEST_F(AppSettingsTest, CaptureModeFormatsAndScreenOptions) {
  // No key: the variant decides; an empty value reads 0.
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "PSei"));
  EXPECT_EQ(SettingsGetCaptureMode(), 2);
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "PSeu"));
  EXPECT_EQ(SettingsGetCaptureMode(), 0);
  ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", ""));
  EXPECT_EQ(SettingsGetCaptureMode(), 0);

  EXPECT_EQ(SettingsGetFormatId(".mp4"), -1);
  EXPECT_EQ(SettingsGetFormatId("PSP"), 39);
  EXPECT_EQ(SettingsGetFormatId("Fast Capture"), 49);
  EXPECT_FALSE(SettingsIsResizeAllowed(".dv"));
  EXPECT_FALSE(SettingsIsResizeAllowed("PSP"));
  EXPECT_TRUE(SettingsIsResizeAllowed(".mp4"));
  for (const char* text : {".mpg", ".dv", "PSP"}) EXPECT_FALSE(SettingsIsFrameRateChangeAllowed(text)) << text;
  char ext[260];
  // The extension ends at the blank. Named formats have no extension in their text, so theirs is
  // looked up: "PSP" gives .mp4.
  SettingsGetFormatExtension(ext, ".webm extra");
  EXPECT_STREQ(ext, ".webm");
  SettingsGetFormatExtension(ext, "PSP");
  EXPECT_STREQ(ext, ".mp4");
  SettingsGetFormatExtension(ext, "Fast Capture");
  EXPECT_STREQ(ext, ".avi");

  // One processor and no stored rate: 1 frame per second; writing stores it.
  SettingsSetProcessorCountForTest(1);
  EditOutputSettings options;
  EXPECT_EQ(SettingsGetVideoOutputOptions(&options, 0)->frameRate, 1.0);
  // The fraction does not survive the round trip: 15.9 comes back as 15.
  options.frameRate = 15.9;
  SettingsSetVideoOutputOptions(0, &options);
  EXPECT_EQ(SettingsGetVideoOutputOptions(&options, 0)->frameRate, 15.0);
}

}  // namespace

namespace {

TEST_F(AppSettingsTest, DeviceRecordsAndCaptureMonitors) {
  // An old aspect index is converted once into the two new keys.
  ASSERT_TRUE(LUserSettingSetString("Settings", "Webcam", "camera one"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "WebcamFormat", "3"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "WebcamAspectRatio", "2"));
  LVideoCaptureDevice device;
  SettingsGetFormatAndAspectRatio(&device, "Settings", "Webcam");
  EXPECT_STREQ(device.moniker.GetText(), "camera one");
  EXPECT_EQ(device.formatIndex, 3);
  EXPECT_EQ(device.aspect.x, 16);
  EXPECT_EQ(device.aspect.y, 9);
  // Removing the old key is what makes the conversion happen only once.
  EXPECT_FALSE(LUserSettingTestExists("Settings", "WebcamAspectRatio"));
  EXPECT_EQ(LUserSettingGetInt("Settings", "WebcamAspectRatioNum", 0), 16);
  EXPECT_EQ(LUserSettingGetInt("Settings", "WebcamAspectRatioDen", 0), 9);
  // An unknown old index keeps the caller's ratio and still converts.
  ASSERT_TRUE(LUserSettingSetString("Settings", "WebcamAspectRatio", "3"));
  // Set before the call because index 3 has no ratio to offer: the 5:4 passed in is kept and also
  // replaces the 16:9 stored by the first conversion.
  device.aspect = LAspectRatio{5, 4};
  SettingsGetFormatAndAspectRatio(&device, "Settings", "Webcam");
  EXPECT_EQ(device.aspect.x, 5);
  EXPECT_EQ(LUserSettingGetInt("Settings", "WebcamAspectRatioNum", 0), 5);

  // Two displays side by side: a rectangle on one, and one across both.
  LDisplaySetMonitorSource([] {
    LDisplayMonitor a, b;
    a.frame = LRectangle(0, 0, 1920, 1080);
    a.primary = true;
    b.frame = LRectangle(1920, 0, 3200, 1024);
    return std::vector<LDisplayMonitor>{a, b};
  });
  // Monitor numbers start at 1. The last rectangle has 120 columns on the first display and 180 on
  // the second, yet the answer is 1, so the larger share does not decide.
  const struct {
    LRectangle rect;
    int monitor;
  } cases[] = {{{2000, 10, 2100, 110}, 2}, {{10, 10, 100, 100}, 1}, {{1800, 10, 2100, 110}, 1}};
  for (const auto& c : cases) {
    SettingsSetCaptureMonitorFromRect(&c.rect);
    EXPECT_EQ(SettingsGetCaptureMonitor(), c.monitor);
  }
}

}  // namespace
