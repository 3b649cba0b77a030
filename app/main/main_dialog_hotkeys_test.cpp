// The main window's stored hot keys and installation defaults in a private
// settings folder, and the geometry rules of zoom, centring and the
// letterboxed preview; the whole-name match of a removed sound input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main/app_shell.h"
#include "app/main/main_dialog.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "media/encode/output_settings.h"

using namespace movra_testing;

namespace {

class HotKeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = MakeFreshHome("movra-hotkeys");
    LSettingSetDomain(kLSettingApplicationDomain);
  }
  // "Command=Key" of each record in id order, "-" for a missing id.
  static std::string Entries() {
    char max[260];
    LSharedSettingsRecord("Hotkey").GetString("MaxID", "", max);
    std::string all;
    for (int id = 0; id < atoi(max); ++id) {
      const std::string path = "Hotkey/" + std::to_string(id) + "/";
      if (!all.empty()) all += " ";
      if (!LSharedSettingsRecord("Hotkey").TestSubRecordExists(std::to_string(id).c_str())) {
        all += "-";
        continue;
      }
      char command[260], key[260];
      LSharedSettingsRecord(path.c_str()).GetString("Command", "", command);
      LSharedSettingsRecord(path.c_str()).GetString("Key", "", key);
      all += std::string(command) + "=" + key;
    }
    return all;
  }
  static void Store(int id, const char* command, const char* key) {
    const std::string path = "Hotkey/" + std::to_string(id) + "/";
    if (command) {
      ASSERT_TRUE(LSharedSettingsRecord(path.c_str()).SetString("Command", command));
    }
    if (key) {
      ASSERT_TRUE(LSharedSettingsRecord(path.c_str()).SetString("Key", key));
    }
  }
  static uint32_t Code(uint32_t virtualKey) { return (virtualKey << 24) | kLKeyCommand | kLKeyShift; }
  std::string home;
};

TEST_F(HotKeyStoreTest, DefaultKeysAreStoredOncePerCommand) {
  MainDialog::AddDefaultHotKeys();
  const std::string expected = "0=" + std::to_string(Code(0x60)) + " 3=" + std::to_string(Code(0x62)) +
                               " 4=" + std::to_string(Code(0x64)) + " 12=" + std::to_string(Code(0x78)) +
                               " 10=" + std::to_string(Code(0x7A)) + " 13=" + std::to_string(Code(0x65));
  EXPECT_EQ(Entries(), expected);
  // A second time changes nothing: every key is taken already.
  MainDialog::AddDefaultHotKeys();
  EXPECT_EQ(Entries(), expected);
}

// The first start for a user stores the default hot keys (the Options'
// list shows them); a later start keeps a key the user changed.
TEST_F(HotKeyStoreTest, TheFirstStartStoresTheDefaultKeysALaterOneKeepsTheUsers) {
  ApplyFirstStartDefaults();
  const std::string expected = "0=" + std::to_string(Code(0x60)) + " 3=" + std::to_string(Code(0x62)) +
                               " 4=" + std::to_string(Code(0x64)) + " 12=" + std::to_string(Code(0x78)) +
                               " 10=" + std::to_string(Code(0x7A)) + " 13=" + std::to_string(Code(0x65));
  EXPECT_EQ(Entries(), expected);
  ASSERT_TRUE(LUserSettingSetString("Settings", "CurrentVersion", "1.0"));
  Store(0, "0", "100");
  ApplyFirstStartDefaults();
  EXPECT_EQ(Entries().substr(0, 6), "0=100 ");
}

TEST_F(HotKeyStoreTest, SettingAKeyReusesTheCommandsEntryAndRefusesATakenKey) {
  ASSERT_TRUE(LSharedSettingsRecord("Hotkey").SetString("MaxID", "4"));
  Store(0, "0", "100");
  Store(1, "3", "200");
  Store(3, "4", "300");
  // A new command takes the first free id; "MaxID" stays.
  MainDialog::SetHotKeyForCommand(12, LKey(400, false));
  EXPECT_EQ(Entries(), "0=100 3=200 12=400 4=300");
  // Its own entry gets the new key.
  MainDialog::SetHotKeyForCommand(3, LKey(500, false));
  EXPECT_EQ(Entries(), "0=100 3=500 12=400 4=300");
  // A key another entry uses changes nothing.
  MainDialog::SetHotKeyForCommand(4, LKey(100, false));
  EXPECT_EQ(Entries(), "0=100 3=500 12=400 4=300");
  // All ids in use: the next is MaxID, which grows.
  MainDialog::SetHotKeyForCommand(13, LKey(600, false));
  EXPECT_EQ(Entries(), "0=100 3=500 12=400 4=300 13=600");
  EXPECT_EQ(MainDialog::AllocateHotKeyId("Hotkey"), 5);
  char max[260];
  LSharedSettingsRecord("Hotkey").GetString("MaxID", "", max);
  EXPECT_STREQ(max, "6");
}

TEST_F(HotKeyStoreTest, TheMaxTimeMigrationDropsTheOldKeysAndCommandSix) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "CheckMaxTime", "0"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "MaxTime", "60"));
  ASSERT_TRUE(LSharedSettingsRecord("Hotkey").SetString("MaxID", "3"));
  Store(0, "0", "100");
  Store(1, "6", "200");
  Store(2, "3", "300");
  MigrateMaxTimeSetting();
  char text[260];
  _LUserSettingGetString("Settings", "CheckMaxTime", "missing", text);
  EXPECT_STREQ(text, "missing");
  _LUserSettingGetString("Settings", "MaxTime", "missing", text);
  EXPECT_STREQ(text, "missing");
  _LUserSettingGetString("Settings", "MaxTimeMilliSeconds", "", text);
  EXPECT_STREQ(text, "36000000");
  EXPECT_EQ(Entries(), "0=100 - 3=300");

  // A time limit that is on stays as it is.
  ASSERT_TRUE(LUserSettingSetString("Settings", "CheckMaxTime", "1"));
  MigrateMaxTimeSetting();
  _LUserSettingGetString("Settings", "CheckMaxTime", "", text);
  EXPECT_STREQ(text, "1");
}

TEST_F(HotKeyStoreTest, InstallDefaultsSetTheFastCaptureQualityAndTheKeys) {
  ApplyInstallDefaults();
  VideoOutputSettings settings;
  settings.SetFormat(kLOutputFormatAVI, "FastCaptureSettings");
  EXPECT_EQ(settings.aviType, 0);
  EXPECT_EQ(settings.aviFFmpegType, 0);
  EXPECT_TRUE(settings.aviH264Rate.useQualityScale);
  EXPECT_EQ(settings.aviH264Rate.qualityScale, 3);
  EXPECT_TRUE(settings.aviMpeg4Rate.useQualityScale);
  EXPECT_EQ(settings.aviMpeg4Rate.qualityScale, 3);
  char text[260];
  _LUserSettingGetString("FastCaptureSettings", "AVI_FFMPEG_Type", "", text);
  EXPECT_STREQ(text, "0");
  EXPECT_NE(Entries().find("0=" + std::to_string(Code(0x60))), std::string::npos) << Entries();
}

TEST(MainWindowGeometry, ZoomCentresTheSelectionAndKeepsItOnTheDisplay) {
  const LRectangle display(0, 0, 1920, 1080);
  const struct {
    LRectangle stored;
    int percent;
    LRectangle expected;
  } cases[] = {
      {{0, 0, 1280, 720}, 200, {320, 180, 960, 540}},
      {{0, 0, 1280, 720}, 100, {0, 0, 1280, 720}},
      {{0, 0, 1280, 720}, 50, {0, 0, 1920, 1080}},  // 2560 x 1440 cut to the display
      {{1600, 900, 1920, 1080}, 25, {0, 0, 1920, 1080}},
      // Centred near the edge, then moved back inside.
      {{1500, 800, 1920, 1080}, 150, {1067, 600, 1920, 1080}},
      {{-400, -300, 880, 420}, 200, {0, 0, 640, 360}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    const LRectangle r = LZoomCaptureRect(c.stored, 1280, 720, c.percent, display);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
  // A rectangle larger than the bounds takes their size at their top left.
  const LRectangle big = LClampRectToBounds(LRectangle(-50, 100, 2500, 1300), LRectangle(100, 50, 1380, 770));
  EXPECT_EQ(big.left, 100);
  EXPECT_EQ(big.top, 50);
  EXPECT_EQ(big.right, 1380);
  EXPECT_EQ(big.bottom, 770);
}

TEST(MainWindowGeometry, PreviewPointsMapThroughTheLetterbox) {
  const struct {
    int x, y, width, height, frameWidth, frameHeight;
    int fx, fy;
  } cases[] = {
      // 1280 x 720 in a 800 x 600 control: shown 800 x 450 from y = 75.
      {400, 300, 800, 600, 1280, 720, 640, 360},
      {0, 75, 800, 600, 1280, 720, 0, 0},
      {800, 525, 800, 600, 1280, 720, 1280, 720},
      {10, 10, 800, 600, 1280, 720, 16, 0},  // on the bar above: the top edge
      // 640 x 480 in a 1000 x 480 control: shown 640 x 480 from x = 180.
      {180, 0, 1000, 480, 640, 480, 0, 0},
      {500, 240, 1000, 480, 640, 480, 320, 240},
      {990, 479, 1000, 480, 640, 480, 640, 479},
      // Nothing known: the origin.
      {5, 5, 0, 0, 640, 480, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const LPixelPoint p = LMapPreviewPointToFrame(c.x, c.y, c.width, c.height, c.frameWidth, c.frameHeight);
    EXPECT_EQ(p.x, c.fx);
    EXPECT_EQ(p.y, c.fy);
  }
}

TEST(MainWindowSound, ARemovedInputMatchesOnlyByItsWholeName) {
  const std::string mixer = "LAudioMixer 2 7 USB Mic 10 Line Input";
  const struct {
    std::string moniker;
    std::vector<std::string> removed;
    bool expected;
  } cases[] = {
      {"USB Mic", {"USB Mic"}, true},
      {"USB Mic 2", {"USB Mic"}, false},
      {"USB Mic", {"USB Mic 2"}, false},
      {"USB Mic 2", {"Other", "USB Mic 2"}, true},
      {"", {""}, false},
      {mixer, {"Line Input"}, true},
      {mixer, {"USB"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moniker);
    EXPECT_EQ(LSoundMonikerWasRemoved(c.moniker.c_str(), c.removed), c.expected);
  }
}

TEST(MainWindowShell, CaptureModesOfMonikers) {
  EXPECT_EQ(MainDialog::GetCaptureModeOfMoniker("KOVScreenCapture 0 0 10 10"), 0);
  EXPECT_EQ(MainDialog::GetCaptureModeOfMoniker("KOVIPCamrCapture&url=http://127.0.0.1/"), 1);
  EXPECT_EQ(MainDialog::GetCaptureModeOfMoniker("/dev/video0"), 2);
}

TEST(MainWindowShell, SuggestionTextIsEncodedWithinItsLimit) {
  EXPECT_EQ(LEncodeSuggestionText("Nice app!"), "Nice%20app%21");
  EXPECT_EQ(LEncodeSuggestionText(""), "");
  EXPECT_EQ(LEncodeSuggestionText("\xC3\xA9"), "%C3%A9");
  // No escape is cut: "ab" fits in 4 bytes with its end, "%20" would not.
  EXPECT_EQ(LEncodeSuggestionText("ab c", 4), "ab");
  EXPECT_EQ(LEncodeSuggestionText(std::string(300, 'x').c_str()).size(), 259u);
}

TEST_F(HotKeyStoreTest, ScheduledRecordingsAreNumberedAfterTheirTask) {
  char path[260];
  MainDialog::MakeScheduledRecordingPath(path, home.c_str(), "Morning", ".mp4");
  EXPECT_EQ(std::string(path), home + "/Morning.mp4");
  WriteFile(path, "x");
  MainDialog::MakeScheduledRecordingPath(path, home.c_str(), "Morning", ".mp4");
  EXPECT_EQ(std::string(path), home + "/Morning 2.mp4");
  WriteFile(path, "x");
  MainDialog::MakeScheduledRecordingPath(path, home.c_str(), "Morning", ".mp4");
  EXPECT_EQ(std::string(path), home + "/Morning 3.mp4");
}

TEST_F(HotKeyStoreTest, TheStereoMixerDeviceGetsTwoSoundChannels) {
  const std::string device =
      "x@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:{57807EDE-FC06-484D-AEE8-3908C8BFCFCB}y";
  const struct {
    const char* moniker;
    const char* mic;
    int channels;
  } cases[] = {{device.c_str(), "", 2}, {device.c_str(), "0", 1}, {"movra_mic", "", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moniker);
    ASSERT_TRUE(LUserSettingSetString("Settings", "SoundMoniker", c.moniker));
    ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureSoundFromMic", c.mic));
    VideoOutputSettings settings;
    settings.channelCount = 1;
    MainDialog::AdjustSoundChannelsForDevice(settings);
    EXPECT_EQ(settings.channelCount, c.channels);
  }
}

}  // namespace

// The Help menu's pages of the maker are on the company's web host: none
// while it is unset (the menu then opens nothing), and the version sent is
// the program's own, without a platform suffix.
TEST_F(HotKeyStoreTest, MakerPagesNeedTheCompanyHost) {
  EXPECT_EQ(LMakerPageUrl("help/index", "software=capture"), "");
  ASSERT_TRUE(LUserSettingSetString("Services", "CompanyWebHost", "pages.test"));
  EXPECT_EQ(LMakerPageUrl("help/index", "software=capture"), "https://pages.test/help/index?software=capture");
  EXPECT_EQ(LMakerPageUrl("index", nullptr), "https://pages.test/index");
  ASSERT_TRUE(LUserSettingSetString("Services", "CompanyWebHost", ""));
  EXPECT_EQ(LMakerPageUrl("index", nullptr), "");
}
