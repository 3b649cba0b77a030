// test-labels: x11
// The AVI, 3GP and Blu-ray encoder dialogs on the X server: the MP3 sound
// formats of AVI, the 3GP sound bit rates and H.263 checks, the Blu-ray frame
// rate, the embedded quality panel, and the keys read back after OK.
#include <gtest/gtest.h>

#include "app/options/encoder_dialog_test_support.h"
#include "app/options/encoder_dialogs.h"

namespace {

using namespace encoder_dialog_test;
using AVI = AVIEncodingSettingsDialog;
using G = ThreeGPEncodingSettingsDialog;
using B = BluRayEncodingSettingsDialog;
using AviDialogTest = EncoderDialogTest;

// The AVI dialog falls back to a row by its index, so positions matter: rows 0 to 65 are stereo
// and rows 66 to 151 mono. A row inserted near the top would move row 9, the fallback.
TEST(MP3SoundFormatTableTest, StereoRowsThenMonoRowsFallingInRateAndBitrate) {
  const MP3SoundFormat* t = MP3SoundFormatTable();
  struct Row {
    int index, rate, channels, bitrate;
  };
  for (const Row r : {Row{0, 48000, 2, 320}, Row{9, 44100, 2, 192}, Row{65, 8000, 2, 8}, Row{66, 48000, 1, 320},
                      Row{151, 8000, 1, 8}}) {
    EXPECT_EQ(t[r.index].sampleRate, r.rate) << r.index;
    EXPECT_EQ(t[r.index].channels, r.channels) << r.index;
    EXPECT_EQ(t[r.index].bitrate, r.bitrate) << r.index;
  }
  // Row 65 is 8000 Hz and row 66 is 48000 Hz, a rise, so the pair where the channels change is
  // skipped. Elsewhere the fall must be strict, so two equal neighbours fail too.
  for (int i = 1; i < kMP3SoundFormatCount; ++i) {
    if (t[i].channels != t[i - 1].channels) continue;
    EXPECT_TRUE(t[i].sampleRate < t[i - 1].sampleRate ||
                (t[i].sampleRate == t[i - 1].sampleRate && t[i].bitrate < t[i - 1].bitrate))
        << i;
  }
}

TEST_F(AviDialogTest, AVIChangingTheCompressorResetsTheSoundFormat) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatAVI, "VideoOutput");
  s.aviSampleRate = 48000;
  s.aviAudioBitrate = 320;
  s.aviChannels = 2;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(d.GetPullDownListCount(AVI::kSoundFormat), kMP3SoundFormatCount);
    EXPECT_EQ(Selected(d, AVI::kSoundFormat), "48000 Hz, 320 kbps, Stereo");
    EXPECT_EQ(Selected(d, AVI::kVideoCompressor), "H264 (Native)");
    d.SelectPullDownListItem(AVI::kVideoCompressor, 1);
    // The test selects the item and then sends the change command itself. The dialog answers by
    // moving from row 0 to row 9, and the three numbers of that row are what OK writes.
    d.OnCommand(AVI::kCmdVideoChanged, 0);
    EXPECT_EQ(d.GetPullDownListSelection(AVI::kSoundFormat), 9);
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "AVI_FFMPEG_Samplerate"), "44100");
  EXPECT_EQ(Setting("VideoOutput", "AVI_FFMPEG_AudioBitrate"), "192");
  EXPECT_EQ(Setting("VideoOutput", "AVI_FFMPEG_Channels"), "2");
  EXPECT_EQ(Setting("VideoOutput", "AVI_FFMPEG_Type"), "0");
}

// No row has 44100 Hz, 200 kbps and mono, and the dialog does not look for a near one: it takes
// row 9 whole. OK therefore replaces the stored mono with stereo as well as 200 with 192, though
// nothing was touched.
TEST_F(AviDialogTest, AVIOpensAStoredFormatThatIsNoRowAtRowNine) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatAVI, "VideoOutput");
  s.aviSampleRate = 44100;
  s.aviAudioBitrate = 200;
  s.aviChannels = 1;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(Selected(d, AVI::kSoundFormat), "44100 Hz, 192 kbps, Stereo");
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "AVI_FFMPEG_AudioBitrate"), "192");
  EXPECT_EQ(Setting("VideoOutput", "AVI_FFMPEG_Channels"), "2");
}

TEST_F(AviDialogTest, ThreeGPSoundBitratesFollowTheCompressor) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormat3GP, "VideoOutput");
  // The rest of the test starts from these defaults, so a changed default stops it here and not at
  // a later, less clear line.
  ASSERT_EQ(s.gp3SoundCodec, kLCodecAMRNB);
  ASSERT_EQ(s.gp3AudioBitrate, 10200);
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(Selected(d, G::kSoundCompressor), "AMR");
    EXPECT_EQ(Selected(d, G::kAudioBitrate), "10.2");
    d.SelectPullDownListItem(G::kSoundCompressor, 0);
    d.OnCommand(G::kCmdSoundChanged, 0);
    // The unit differs by codec: AMR holds 10200 for the item 10.2, while AAC holds 96 for the
    // item 96. A rate cannot be carried across, so the command refills the list and selects a new
    // one.
    EXPECT_EQ(d.GetPullDownListCount(G::kAudioBitrate), 10);
    EXPECT_EQ(Selected(d, G::kAudioBitrate), "96");
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "3GP_SoundCodec"), "86018");
  EXPECT_EQ(Setting("VideoOutput", "3GP_AudioBitrate"), "96");
}

TEST_F(AviDialogTest, ThreeGPChecksH263BitratesAndTheMPEG4Panel) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormat3GP, "VideoOutput");
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& base) {
    auto& d = static_cast<ThreeGPEncodingSettingsDialog&>(base);
    EncoderQualityPanel& panel = *d.GetPanel();
    EXPECT_EQ(Selected(d, G::kVideoCompressor), "H263");
    EXPECT_FALSE(d.GetCheck(G::kCustomBitrate));
    EXPECT_FALSE(panel.GetHandle()->isVisible());
    EXPECT_FALSE(d.GetControlView(G::kAverage)->isEnabled());
    // Off or not, the bit rates are checked.
    d.SetComboBoxText(G::kAverage, "20");
    ExpectRefused(d, d, "Wrong video bitrate specified, must be from 24 to 2500");
    d.SetComboBoxText(G::kAverage, "512");
    // The average, 512, is above the maximum, 256. Both texts stay in their boxes when MPEG-4
    // hides them, so the OK that ends this run also shows that the H.263 check does not apply to
    // MPEG-4.
    d.SetComboBoxText(G::kMaximum, "256");
    ExpectRefused(d, d, "Wrong average video bitrate specified, should be less or equal to the maximum bitrate");
    // MPEG-4 hides the H.263 rows and shows the panel, whose checks apply.
    d.SelectPullDownListItem(G::kVideoCompressor, 0);
    d.OnCommand(G::kCmdVideoChanged, 0);
    EXPECT_TRUE(panel.GetHandle()->isVisible());
    EXPECT_FALSE(d.GetControlView(G::kAverage)->isVisible());
    EXPECT_FALSE(panel.GetControlView(EncoderQualityPanel::kKeyFrameCheck)->isVisible());
    // With its kbps ending the text counts as a bit rate, not a quality name, and 0 is below the
    // limit of 1. The refusal is expected on the panel, which owns the box, and not on the dialog.
    panel.SetComboBoxText(EncoderQualityPanel::kQualityCombo, "0 kbps");
    ExpectRefused(d, panel, "Wrong video bitrate specified, must be from 1 to 50000");
    panel.SetComboBoxText(EncoderQualityPanel::kQualityCombo, "768 kbps");
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "3GP_VideoCodec"), "13");
  EXPECT_EQ(Setting("VideoOutput", "3GP_USE_QUALITY_MPEG4"), "0");
  EXPECT_EQ(Setting("VideoOutput", "3GP_BITRATE_MPEG4"), "768");
}

TEST_F(AviDialogTest, BluRayKeepsAFrameRateNoButtonStandsFor) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatM2TS, "VideoOutput");
  // The value 2 matches none of the four buttons, so the group opens with nothing checked and OK
  // must leave the stored number alone.
  s.m2tsFrameRate = 2;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& base) {
    auto& d = static_cast<BluRayEncodingSettingsDialog&>(base);
    for (int32_t id : {B::kProgressive24, B::kInterlaced25, B::kInterlaced30, B::kAuto})
      EXPECT_FALSE(d.GetCheck(id)) << id;
    EncoderQualityPanel& panel = *d.GetPanel();
    panel.SetComboBoxText(EncoderQualityPanel::kQualityCombo, "60000");
    ExpectRefused(d, panel, "Wrong video bitrate specified, must be from 1 to 50000");
    panel.SetComboBoxText(EncoderQualityPanel::kQualityCombo, "30000");
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "M2TS_FrameRate"), "2");
  EXPECT_EQ(Setting("VideoOutput", "M2TS_BITRATE"), "30000");
  // The second run starts from the same settings and does check a button, which replaces the 2
  // with 3.
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    d.CheckRadioButton(B::kProgressive24, B::kAuto, B::kInterlaced25);
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "M2TS_FrameRate"), "3");
}

}  // namespace
