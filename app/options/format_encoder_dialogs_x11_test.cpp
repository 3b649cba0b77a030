// test-labels: x11
// The MPEG, Windows Media, DPG, DIVX, AMV and GIF encoder dialogs on the X
// server: what they show for stored keys, what OK refuses, and the keys read
// back from the preferences file after OK.
#include <gtest/gtest.h>

#include "app/options/encoder_dialog_test_support.h"
#include "app/options/encoder_dialogs.h"

namespace {

using namespace encoder_dialog_test;
using FormatDialogTest = EncoderDialogTest;
using MPEG = MPEGEncodingSettingsDialog;

// Runs the encoder dialogs with a script that types into their controls, presses OK and then
// compares the stored keys. SetFormat comes first in each test, because the record it prepares is
// what Run receives. A refused OK has to leave the dialog open, so that the same script can
// correct the entry and close it with a last kLCommandOK. The keys are read only after Run has
// returned.
TEST_F(FormatDialogTest, MPEGRefusesBitratesOutsideTheRangeAndAnAverageAboveTheMaximum) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatMPG, "VideoOutput");
  struct Case {
    const char* average;
    const char* maximum;
    const char* message;  // null: accepted
  };
  // The order matters, as all cases share one dialog. The accepted pair must be last, because its
  // texts are still in the boxes for the final OK. 23 and 9001 lie just outside the range on
  // either side, while 4000 over 2520 is within it but in the wrong order.
  const Case cases[] = {
      {"23", "9000", "Wrong video bitrate specified, must be from 24 to 9000"},
      {"9001", "9000", "Wrong video bitrate specified, must be from 24 to 9000"},
      {"4000", "9001", "Wrong video bitrate specified, must be from 24 to 9000"},
      {"4000", "2520", "Wrong average video bitrate specified, should be less or equal to the maximum bitrate"},
      {"9000", "9000", nullptr},
  };
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    // Four is the number of entries in kMpegVideoBitrates.
    EXPECT_EQ(d.GetComboBoxCount(MPEG::kAverage), 4);
    EXPECT_EQ(Selected(d, MPEG::kCompressor), "MPEG2 (DVD Standard)");
    for (const Case& c : cases) {
      d.SetComboBoxText(MPEG::kAverage, c.average);
      d.SetComboBoxText(MPEG::kMaximum, c.maximum);
      // Moves away from the MPEG-2 item shown at the start, so the codec key checked at the end
      // comes from this selection.
      d.SelectPullDownListItem(MPEG::kCompressor, 1);
      if (c.message) ExpectRefused(d, d, c.message);
    }
    // This is the OK for the case without a message, which the loop only types in.
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "MPG_AverageBitrate"), "9000");
  EXPECT_EQ(Setting("VideoOutput", "MPG_MaximumBitrate"), "9000");
  EXPECT_EQ(Setting("VideoOutput", "MPG_VideoCodec"), "1");
}

TEST_F(FormatDialogTest, MPEGShowsAnOfferedRateForAStoredOneItDoesNotOffer) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatMPG, "VideoOutput");
  // Neither 22050 nor 100 is in the dialog's tables, so both fallbacks in ShowRecord are used.
  s.mpgSampleRate = 22050;
  s.mpgAudioBitrate = 100;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(Selected(d, MPEG::kSampleRate), "44100");
    EXPECT_EQ(Selected(d, MPEG::kAudioBitrate), "128");
    // Fourteen is the audio table exactly once; ShowRecord empties the list before it fills it.
    EXPECT_EQ(d.GetPullDownListCount(MPEG::kAudioBitrate), 14);
    d.OnCommand(kLCommandOK, 0);
  }));
  // OK stores what the lists show, so the replacements reach the preferences although the user
  // chose nothing.
  EXPECT_EQ(Setting("VideoOutput", "MPG_Samplerate"), "44100");
  EXPECT_EQ(Setting("VideoOutput", "MPG_AudioBitrate"), "128");
}

TEST_F(FormatDialogTest, WindowsMediaAndDPGTakeAnyNumbersUpToTheMaximum) {
  // The two dialogs differ in control ids, refusal text and key, so each case carries its own.
  struct Case {
    int format;
    int32_t average;
    int32_t maximum;
    const char* refusal;
    const char* averageKey;
  };
  const Case cases[] = {
      {kLOutputFormatWMV, WindowsMediaEncodingSettingsDialog::kAverage, WindowsMediaEncodingSettingsDialog::kMaximum,
       "Wrong average video bitrate specified, should be less or equal to the maximum bitrate",
       "WindowsMedia_AverageBitrate"},
      {kLOutputFormatDPG, DPGEncodingSettingsDialog::kAverage, DPGEncodingSettingsDialog::kMaximum,
       "Average bitrate must be less than or equal to the maximum bitrate.", "DPG_AverageBitrate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.averageKey);
    VideoOutputSettings s;
    s.SetFormat(c.format, "VideoOutput");
    EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
      // 600 over 500 breaks the one rule that both dialogs test, the order of the numbers.
      d.SetComboBoxText(c.average, "600");
      d.SetComboBoxText(c.maximum, "500");
      ExpectRefused(d, d, c.refusal);
      // Passes because 0 is not below -7. Reading back "-7" shows that the number is stored as
      // typed, without being limited.
      d.SetComboBoxText(c.average, "-7");
      d.SetComboBoxText(c.maximum, "0");
      d.OnCommand(kLCommandOK, 0);
    }));
    EXPECT_EQ(Setting("VideoOutput", c.averageKey), "-7");
  }
}

TEST_F(FormatDialogTest, GIFStoresEndlessLoopingOrNone) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatGIF, "VideoOutput");
  // A count between the two states the box can show: it appears unticked, and OK turns it into -1.
  s.gifLoopTimes = 3;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_FALSE(d.GetCheck(GIFEncodingSettingsDialog::kLooping));
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "GIF_LoopTimes"), "-1");
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    // The tick is set explicitly, so the zero read back afterwards comes from the box.
    d.SetCheck(GIFEncodingSettingsDialog::kLooping, true);
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "GIF_LoopTimes"), "0");
}

TEST_F(FormatDialogTest, DivxProfilesAMVSizeAndDVStandard) {
  VideoOutputSettings divx;
  divx.SetFormat(kLOutputFormatDIVX, "VideoOutput");
  EXPECT_TRUE(Run(divx, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(d.GetPullDownListCount(DIVXEncodingSettingsDialog::kProfile), 4);
    // No field is set after SetFormat, so these are the values it leaves in the record.
    EXPECT_EQ(Selected(d, DIVXEncodingSettingsDialog::kProfile), "Divx Home Theater (up to 720 x 576)");
    // 103 and 105 are the sound and bitrate lists in the DIVX layout; the XVID layout has them at
    // 104 and 106.
    EXPECT_EQ(Selected(d, 103), "AC3");
    EXPECT_EQ(Selected(d, 105), "160");
    d.SelectPullDownListItem(DIVXEncodingSettingsDialog::kProfile, 0);
    d.SelectPullDownListItem(105, 0);
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "DIVX_Profile"), "0");
  EXPECT_EQ(Setting("VideoOutput", "DIVX_AudioBitrate"), "64");

  VideoOutputSettings amv;
  amv.SetFormat(kLOutputFormatAMV, "VideoOutput");
  EXPECT_TRUE(Run(amv, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(Selected(d, AMVEncodingSettingsDialog::kResolution), "128x128");
    EXPECT_EQ(Selected(d, AMVEncodingSettingsDialog::kFrameRate), "16");
    // Item 2 is "208x176", a single choice that has to produce both the width and the height key.
    d.SelectPullDownListItem(AMVEncodingSettingsDialog::kResolution, 2);
    d.SelectPullDownListItem(AMVEncodingSettingsDialog::kFrameRate, 0);
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "AMV_WIDTH"), "208");
  EXPECT_EQ(Setting("VideoOutput", "AMV_HEIGHT"), "176");
  EXPECT_EQ(Setting("VideoOutput", "AMV_FRAMERATE"), "10");

  VideoOutputSettings dv;
  dv.SetFormat(kLOutputFormatDV, "VideoOutput");
  EXPECT_TRUE(Run(dv, [&](EncoderSettingsDialog& d) {
    EXPECT_TRUE(d.GetCheck(DVEncodingSettingsDialog::kNTSC));
    // Gives the whole id range, so NTSC is cleared as PAL is set.
    d.CheckRadioButton(DVEncodingSettingsDialog::kNTSC, DVEncodingSettingsDialog::kPAL, DVEncodingSettingsDialog::kPAL);
    d.SetCheck(DVEncodingSettingsDialog::kWideScreen, true);
    d.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "DV_PAL"), "1");
  EXPECT_EQ(Setting("VideoOutput", "DV_WideScreen"), "1");
}

}  // namespace
