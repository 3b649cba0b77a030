// test-labels: x11
// The container encoder dialogs on the X server: the codec lists each
// container offers, the FLV coupling, the bit-rate limits and the key-frame
// row, with the keys read back from the preferences file after OK.
#include <gtest/gtest.h>

#include "app/options/encoder_dialog_test_support.h"
#include "app/options/encoder_dialogs.h"

namespace {

using namespace encoder_dialog_test;
using C = ContainerEncodingSettingsDialog;
using ContainerDialogTest = EncoderDialogTest;

TEST_F(ContainerDialogTest, SingleCodecContainersDisableTheListsAndKeepTheVfrMinimum) {
  for (int format : {kLOutputFormatRM, kLOutputFormatSWF}) {
    SCOPED_TRACE(format);
    VideoOutputSettings s;
    s.SetFormat(format, "VideoOutput");
    // The maximum of 30000 set below is already above the rate of 25000, so OK has no reason to
    // raise it.
    s.videoRate.minFrameRate = 5;
    s.videoRate.useQualityScale = false;
    s.videoRate.bitrate = 25000;
    s.videoRate.maxBitrate = 30000;
    ASSERT_TRUE(s.Save());
    // The key is read after Save and before the dialog runs, which gives the last check a text to
    // compare with.
    const std::string vfr = Setting("VideoOutput", "VIDEO_VFRMIN");
    EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
      for (int32_t id : {int32_t(C::kVideoCompressor), int32_t(C::kVideoCompressorLabel), int32_t(C::kAudioCompressor),
                         int32_t(C::kAudioCompressorLabel), int32_t(C::kVfrMin), int32_t(C::kVfrMinLabel)})
        EXPECT_FALSE(d.GetControlView(id)->isEnabled()) << id;
      // No items above 5000 kbps: the stored 25000 is an added item.
      EXPECT_EQ(d.GetComboBoxCount(C::kVideoQuality), 5 + 4 + 1);
      EXPECT_EQ(ComboText(d, C::kVideoQuality), "25000 kbps");
      // Selects the item for 20 although the list is disabled. OK must ignore it and leave the
      // stored 5.
      d.SelectPullDownListItem(C::kVfrMin, 3);
      d.OnCommand(kLCommandOK, 0);
    }));
    EXPECT_EQ(Setting("VideoOutput", "VIDEO_VFRMIN"), vfr);
    EXPECT_EQ(Setting("VideoOutput", "VIDEO_BITRATE"), "25000");
  }
}

TEST_F(ContainerDialogTest, FLVCouplesItsVideoAndSoundCodecs) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatFLV, "VideoOutput");
  s.videoCodec = kLCodecFLV1;
  s.audioCodec = kLCodecMP3;
  // Mono is stored so that the later switches can show that it is not carried over to another
  // codec.
  s.keepChannels = false;
  s.channelCount = 1;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(Selected(d, C::kChannels), "1 (mono)");
    d.SelectPullDownListItem(C::kVideoCompressor, 1);
    // One command has to move the sound list to AAC and refill the channels: nine items less the 8
    // and 7 channel ones leave seven, with the first selected.
    d.OnCommand(C::kCmdVideoCodec, 0);
    EXPECT_EQ(Selected(d, C::kAudioCompressor), "AAC");
    EXPECT_EQ(Selected(d, C::kChannels), "Same as input");
    EXPECT_EQ(d.GetPullDownListCount(C::kChannels), 7);
    d.SelectPullDownListItem(C::kAudioCompressor, 0);
    // Going back to MP3 selects FLV1 again and opens at stereo, not at the mono stored at the
    // start.
    d.OnCommand(C::kCmdAudioCodec, 0);
    EXPECT_EQ(Selected(d, C::kVideoCompressor), "FLV1");
    EXPECT_EQ(Selected(d, C::kChannels), "2 (stereo)");
    d.SelectPullDownListItem(C::kAudioCompressor, 1);
    d.OnCommand(C::kCmdAudioCodec, 0);
    EXPECT_EQ(Selected(d, C::kVideoCompressor), "H264");
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_CODEC_FLV"), "28");
  EXPECT_EQ(Setting("VideoOutput", "AUDIO_CODEC_FLV"), "86018");
  // The last sound change chose AAC, which selects the input's channels, so the flag is written as
  // 1 although the test began with it off.
  EXPECT_EQ(Setting("VideoOutput", "AUDIO_KEEP_CHANNEL"), "1");
}

TEST_F(ContainerDialogTest, AnExplicitBitrateRaisesTheMaximumAndAACRefusesAbove256) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatMP4, "VideoOutput");
  // The maximum has to start below 8000, or the check at the end would not show that OK raised it.
  ASSERT_EQ(s.videoRate.maxBitrate, 5000);
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    d.SetComboBoxText(C::kVideoQuality, "8000");
    // Stands for leaving the box, which adds the unit to a plain number.
    d.OnCommand(C::kCmdVideoQualityLeft, 0);
    EXPECT_EQ(ComboText(d, C::kVideoQuality), "8000 kbps");
    d.SetComboBoxText(C::kAudioQuality, "300");
    d.OnCommand(C::kCmdAudioQualityLeft, 0);
    EXPECT_EQ(ComboText(d, C::kAudioQuality), "300 kbps");
    // Leaving the box only adds the unit and lets 300 through; the limit is applied on OK. The
    // next value, 256, is the highest that passes.
    ExpectRefused(d, d, "Maximum bit rate supported for AAC encoder is 256kbps");
    d.SetComboBoxText(C::kAudioQuality, "256 kbps");
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_BITRATE"), "8000");
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_MAX_BITRATE"), "8000");
  EXPECT_EQ(Setting("VideoOutput", "AUDIO_BITRATE"), "256");
  EXPECT_EQ(Setting("VideoOutput", "AUDIO_USE_QUALITY_SCALE"), "0");
}

TEST_F(ContainerDialogTest, VorbisShowsAStoredRateAboveItsLimitAsTheLimit) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatOGV, "VideoOutput");
  s.audioRate.useQualityScale = false;
  // Twice the Vorbis limit. It is lowered when the dialog opens, before the box is filled.
  s.audioRate.bitrate = 128;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(ComboText(d, C::kAudioQuality), "64 kbps");
    // Five quality names and one rate. The lowered 64 matches the listed rate, so no item is added
    // for it; a rate of 128 would have made a seventh.
    EXPECT_EQ(d.GetComboBoxCount(C::kAudioQuality), 6);
    EXPECT_EQ(d.GetPullDownListCount(C::kChannels), 2);
    d.SetComboBoxText(C::kAudioQuality, "65");
    ExpectRefused(d, d, "Maximum bit rate supported for Vorbis encoder is 64kbps");
    // The quality names take items 0 to 4, so item 5 is 64 kbps. The 65 tried before it is the
    // lowest rate refused.
    d.SelectComboBoxItem(C::kAudioQuality, 5);
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "AUDIO_BITRATE"), "64");
  EXPECT_EQ(Setting("VideoOutput", "AUDIO_KEEP_CHANNEL"), "0");
  EXPECT_EQ(Setting("VideoOutput", "AUDIO_CHANNEL_NUM"), "2");
}

// A codec without "H26" hides the key-frame row; OK neither checks nor
// changes the interval the row would show.
TEST_F(ContainerDialogTest, AHiddenKeyFrameRowKeepsAnInvalidStoredInterval) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatWEBM, "VideoOutput");
  s.videoRate.useKeyFrameInterval = true;
  // A shown row would refuse this value, so an accepted OK proves that the hidden one is not read.
  s.videoRate.keyFrameInterval = 0;
  ASSERT_TRUE(s.Save());
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_FALSE(d.GetControlView(C::kKeyFrameCheck)->isVisible());
    EXPECT_FALSE(d.GetControlView(C::kKeyFrameField)->isVisible());
    d.SelectPullDownListItem(C::kVideoCompressor, 1);
    d.OnCommand(C::kCmdVideoCodec, 0);
    PressOK(d);
  }));
  // The new codec number shows that OK did save, so the two unchanged key-frame keys below are not
  // just left from the earlier Save.
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_CODEC_WEBM"), "169");
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_KEYFRAME_INTERVAL"), "0");
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_USE_KEYFRAME_INTERVAL"), "1");
}

TEST_F(ContainerDialogTest, TheKeyFrameRowOfH264IsCheckedAndStored) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatMP4, "VideoOutput");
  // With the box unchecked the field opens disabled, and the interval of 120 is kept for the
  // refusal further down.
  s.videoRate.useKeyFrameInterval = false;
  s.videoRate.keyFrameInterval = 120;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_TRUE(d.GetControlView(C::kKeyFrameCheck)->isVisible());
    EXPECT_FALSE(d.GetControlView(C::kKeyFrameField)->isEnabled());
    d.SetCheck(C::kKeyFrameCheck, true);
    // Setting the check alone is not enough here; the command is what runs UpdateControls and
    // enables the field.
    d.OnCommand(C::kKeyFrameCheck, 0);
    EXPECT_TRUE(d.GetControlView(C::kKeyFrameField)->isEnabled());
    d.SetEditText(C::kKeyFrameText, "0");
    ExpectRefused(d, d, "Key frame interval 0 is invalid. It must be 1 or higher.");
    char text[260] = {};
    d.GetEditText(C::kKeyFrameText, text);
    // The refused 0 is not left in the field: the dialog puts back the stored 120.
    EXPECT_STREQ(text, "120");
    d.SetEditText(C::kKeyFrameText, "60");
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_USE_KEYFRAME_INTERVAL"), "1");
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_KEYFRAME_INTERVAL"), "60");
}

TEST_F(ContainerDialogTest, HEVCIsOfferedOnlyWhenItsEncoderLoads) {
  struct Case {
    int format;
    const char* key;
  };
  for (const Case c : {Case{kLOutputFormatMP4, "VIDEO_CODEC_MP4"}, Case{kLOutputFormatMKV, "VIDEO_CODEC_MKV"},
                       Case{kLOutputFormatMOV, "VIDEO_CODEC_MOV"}}) {
    SCOPED_TRACE(c.key);
    VideoOutputSettings s;
    s.SetFormat(c.format, "VideoOutput");
    s.videoCodec = kLCodecHEVC;
    // Must come before Run, because the container's constructor asks for the encoder when it
    // builds its codec list.
    EncoderDialogsSetHEVCAvailableForTest(0);
    EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
      EXPECT_EQ(d.FindPullDownListItem(C::kVideoCompressor, "H265"), -1);
      // The stored H265 finds no item, so the list falls back to its first codec, and OK writes
      // that codec's number over the stored one.
      EXPECT_EQ(Selected(d, C::kVideoCompressor), "H264");
      d.OnCommand(kLCommandOK, 0);
    }));
    EXPECT_EQ(Setting("VideoOutput", c.key), "28");
    // Sets the codec again so that the second run starts from H265 whatever the first one left in
    // the settings.
    s.videoCodec = kLCodecHEVC;
    EncoderDialogsSetHEVCAvailableForTest(1);
    EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
      EXPECT_EQ(Selected(d, C::kVideoCompressor), "H265");
      // The key-frame row shows for H265 as it does for H264, since both names contain H26.
      EXPECT_TRUE(d.GetControlView(C::kKeyFrameCheck)->isVisible());
      d.OnCommand(kLCommandOK, 0);
    }));
    EXPECT_EQ(Setting("VideoOutput", c.key), "1211250229");
  }
}

}  // namespace
