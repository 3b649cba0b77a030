// The raw and voice format dialogs' choices: shown from a record, checked
// and stored on OK.
#include "codecs/audio/raw_options.h"

#include <gtest/gtest.h>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// Gives every test a fresh home folder and empties the settings cache, so that no value stored by
// another test is read back.
class RawOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(movra_testing::MakeFreshHome("movra-raw-options").empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
};

TEST_F(RawOptionsTest, RatesAcceptedAndRefused) {
  struct Case {
    const char* text;
    bool accepted;
    int rate;
    bool match;
  };
  // Both limits are accepted and their neighbours 5999 and 196001 refused. The word without digits
  // is taken as rate 0 with matching on, while the "Match Source" text leaves the record's 44100
  // alone. In refused cases the last two fields are not looked at.
  const Case cases[] = {{"12345", true, 12345, false},  {"12345 Hz", true, 12345, false},
                        {"6000 Hz", true, 6000, false}, {"196000", true, 196000, false},
                        {"5999 Hz", false, 0, false},   {"196001", false, 0, false},
                        {"fast", true, 0, true},        {"Match Source", true, 44100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RawAudioFormat format;
    format.SampleRate = 44100;
    LRawEncoderOptions dialog(format, false);
    dialog.Init();
    dialog.rateText = c.text;
    std::string error;
    // The cases share one section, so a refused rate must leave what the last accepted one stored:
    // 196000 when 5999 is tried.
    const int stored = LUserSettingGetInt("RawAudio", "SampleRate", -1);
    EXPECT_EQ(dialog.OK(error), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(error, "Please select a sample rate between 6000 and 196000.");
      // Nothing of the refused choice reaches the record or the section.
      EXPECT_EQ(format.SampleRate, 44100);
      EXPECT_FALSE(format.MatchSourceSampleRate);
      EXPECT_EQ(LUserSettingGetInt("RawAudio", "SampleRate", -1), stored);
      continue;
    }
    EXPECT_EQ(format.SampleRate, c.rate);
    EXPECT_EQ(format.MatchSourceSampleRate, c.match);
    EXPECT_EQ(LUserSettingGetInt("RawAudio", "SampleRate", -1), c.rate);
    char flag[260];
    _LUserSettingGetString("RawAudio", "MatchSourceSampleRate", "", flag);
    EXPECT_STREQ(flag, c.match ? "1" : "0");
  }
}

TEST_F(RawOptionsTest, ControlsFromTheRecordAndDefaults) {
  RawAudioFormat format;
  // No item stands for 4 channels, so Init falls back to Stereo.
  format.Channels = 4;
  format.Codec = 7;
  format.SampleRate = 8000;
  LRawEncoderOptions raw(format, false);
  raw.Init();
  EXPECT_EQ(raw.codec, 7);
  EXPECT_EQ(raw.rateText, "8000 Hz");
  EXPECT_EQ(LRawEncoderOptions::GetChannelItems()[size_t(raw.channelItem)], "Stereo");
  // The dialog holds a reference to the record, so changes made here show after another Init.
  format.Channels = 6;
  format.MatchSourceSampleRate = true;
  raw.Init();
  EXPECT_EQ(LRawEncoderOptions::GetChannelItems()[size_t(raw.channelItem)], "5.1");
  EXPECT_EQ(raw.rateText, "Match Source");
  raw.RestoreDefaults();
  EXPECT_EQ(LRawCodecName(raw.codec), std::string("16 bit PCM (Intel Endian)"));
  EXPECT_EQ(raw.channelItem, 0);
  // OK with "Match Source" channels keeps the count and stores the flag.
  std::string error;
  ASSERT_TRUE(raw.OK(error));
  EXPECT_TRUE(format.MatchSourceChannels);
  EXPECT_EQ(LUserSettingGetInt("RawAudio", "Channels", -1), 6);

  // The same record goes to the second dialog, whose values land in VoxAudio and leave those of
  // RawAudio as they are.
  LRawEncoderOptions vox(format, true);
  EXPECT_STREQ(vox.GetTitle(), "Vox Encoder Options");
  vox.RestoreDefaults();
  EXPECT_EQ(LRawCodecName(vox.codec), std::string("Dialogic ADPCM"));
  EXPECT_EQ(LRawEncoderOptions::GetChannelItems()[size_t(vox.channelItem)], "Stereo");
  ASSERT_TRUE(vox.OK(error));
  // Item 2 replaces the record's 6 channels by 2, although voice files themselves are mono.
  EXPECT_EQ(LUserSettingGetInt("VoxAudio", "Channels", -1), 2);
  EXPECT_EQ(LUserSettingGetInt("VoxAudio", "Codec", -1), 0);
}

}  // namespace
