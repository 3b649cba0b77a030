// test-labels: x11
// The encoder dialog dispatcher and the quality editor on the X server:
// which dialog a format id opens, Cancel and Restore Defaults leaving the
// preferences file as it was, the bit-rate text rules and the key-frame
// check, with values read back from the preferences file after OK.
#include "app/options/encoder_dialog.h"

#include <gtest/gtest.h>

#include "app/options/encoder_dialog_test_support.h"
#include "app/options/encoder_dialogs.h"

namespace {

using namespace encoder_dialog_test;
using P = EncoderQualityPanel;

// Text equal to a quality item selects that step; other text is read as a number at its very
// start. What follows the digits is ignored, so "3000abc" gives 3000, but a leading space stops
// the read and gives 0. A number too large for int ends at 2147483647 and a minus sign is kept:
// the range check is the panel's work.
TEST(EncoderQualityTextTest, ReadsAStepOrTheNumberAtTheStart) {
  struct Case {
    const char* text;
    bool useQuality;
    int quality;
    int bitrate;
  };
  const Case cases[] = {
      {"3000 kbps", false, 0, 3000},
      {"3000", false, 0, 3000},
      {"3000abc", false, 0, 3000},
      {" 3000", false, 0, 0},
      {"", false, 0, 0},
      {"-5 kbps", false, 0, -5},
      {"99999999999", false, 0, 2147483647},
      {"High Quality / Larger Filesize", true, 4, 0},
      {"Default Quality / Filesize", true, 3, 0},
      {"Very Low Quality / Smallest Filesize", true, 0, 0},
      {"Default Quality / Filesize ", false, 0, 0},
  };
  for (const Case& c : cases) {
    const EncoderQualityChoice choice = ParseEncoderQualityText(c.text);
    EXPECT_EQ(choice.useQuality, c.useQuality) << c.text;
    EXPECT_EQ(choice.quality, c.quality) << c.text;
    EXPECT_EQ(choice.bitrate, c.bitrate) << c.text;
  }
}

using EncoderDispatchTest = EncoderDialogTest;

struct FormatCase {
  int id;
  const char* title;
  int32_t restoreButton;  // 0: none
};

// Ids 0 to 22 and one id outside that range. 7, 14, 22 and -1 expect the shared "Video Output
// Options" dialog. DIVX and XVID give their button as a number, 107 and 108, because
// RestoreButton() is a member function that needs a dialog object, while the others are class
// constants.
const FormatCase kFormats[] = {
    {0, "AVI Encoding Settings", AVIEncodingSettingsDialog::kRestoreDefaults},
    {1, "Windows Media Encoding Settings", WindowsMediaEncodingSettingsDialog::kRestoreDefaults},
    {2, "MPEG Encoding Settings", MPEGEncodingSettingsDialog::kRestoreDefaults},
    {3, "3GP Encoding Settings", ThreeGPEncodingSettingsDialog::kRestoreDefaults},
    {4, "MP4 Encoding Settings", 0},
    {5, "MOV Encoding Settings", 0},
    {6, "FLV Encoding Settings", 0},
    {7, "Video Output Options", 0},
    {8, "DPG Encoding Settings", DPGEncodingSettingsDialog::kRestoreDefaults},
    {9, "SWF Encoding Settings", 0},
    {10, "RM Encoding Settings", 0},
    {11, "GIF Encoding Settings", 0},
    {12, "DV Encoding Settings", DVEncodingSettingsDialog::kRestoreDefaults},
    {13, "Blu-ray Video Encoding Settings", BluRayEncodingSettingsDialog::kRestoreDefaults},
    {14, "Video Output Options", 0},
    {15, "MKV Encoding Settings", 0},
    {16, "Ogv Encoding Settings", 0},
    {17, "WebM Encoding Settings", 0},
    {18, "M4V Encoding Settings", 0},
    {19, "DIVX Encoding Settings", 107},
    {20, "XVID Encoding Settings", 108},
    {21, "AMV Encoding Settings", AMVEncodingSettingsDialog::kRestoreDefaults},
    {22, "Video Output Options", 0},
    {-1, "Video Output Options", 0},
};

// Every key of a format stored with values other than the defaults, so that
// Restore Defaults has something to change.
void StoreNonDefaults(int id) {
  VideoOutputSettings s;
  s.SetFormat(id, "VideoOutput");
  s.mpgAverageBitrate = 2520;
  s.wmAverageBitrate = 1024;
  s.dpgAverageBitrate = 128;
  s.divxProfile = s.xvidProfile = 3;
  s.amvFrameRate = 10;
  s.dvPal = true;
  s.aviFFmpegType = 0;
  s.gp3VideoCodec = kLCodecMPEG4;
  s.m2tsFrameRate = 1;
  s.videoRate.useQualityScale = false;
  s.videoRate.bitrate = 3500;
  s.edit.resize = true;
  // ASSERT_TRUE leaves only this helper when it fails and the calling test runs on, so the tests
  // check the stored values again themselves.
  ASSERT_TRUE(s.Save());
}

TEST_F(EncoderDispatchTest, EachFormatOpensItsDialogAndCancelWritesNothing) {
  // All formats are stored first and the file is read once afterwards, so a single snapshot serves
  // the whole loop, and a dialog that touched another format's keys would show up too.
  for (const FormatCase& c : kFormats) StoreNonDefaults(c.id);
  const std::string before = PrefsBytes();
  // Without this, an empty or unwritten file would compare equal at the end and prove nothing.
  ASSERT_NE(before.find("VIDEO_BITRATE"), std::string::npos);
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.title);
    VideoOutputSettings s;
    s.SetFormat(c.id, "VideoOutput");
    // A dialog that never opened could also give false, the same result as Cancel; the flag tells
    // the two apart.
    bool seen = false;
    const bool ok = Run(s, [&](EncoderSettingsDialog& dialog) {
      EXPECT_EQ(Title(dialog), c.title);
      // Restore Defaults changes the edited record only; Cancel then saves
      // nothing.
      if (c.restoreButton) dialog.OnCommand(uint32_t(c.restoreButton), 0);
      seen = true;
      dialog.OnCommand(kLCommandCancel, 0);
    });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(ok);
  }
  EXPECT_EQ(PrefsBytes(), before);
}

TEST_F(EncoderDispatchTest, RestoreDefaultsThenOKSavesTheDefaults) {
  StoreNonDefaults(kLOutputFormatMPG);
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatMPG, "VideoOutput");
  // Proves that 2520 was loaded. Otherwise the 4000 read at the end could have been there all
  // along instead of coming from the button.
  ASSERT_EQ(s.mpgAverageBitrate, 2520);
  EXPECT_TRUE(Run(s, [](EncoderSettingsDialog& dialog) {
    dialog.OnCommand(MPEGEncodingSettingsDialog::kRestoreDefaults, 0);
    dialog.OnCommand(kLCommandOK, 0);
  }));
  EXPECT_EQ(Setting("VideoOutput", "MPG_AverageBitrate"), "4000");
}

// The quality dialog over the container video record, as the output panel
// runs it for a device preset: the record is what its OK leaves, saved by
// the caller.
struct QualityRun {
  EncoderRateSettings rate;
  bool ok = false;
};

QualityRun RunQuality(const EncoderRateSettings& start, int codec, bool keyFrames,
                      const std::function<void(EncoderQualityDialog&)>& f) {
  QualityRun run;
  run.rate = start;
  EncoderQualityDialog dialog(run.rate, codec, keyFrames);
  // Set up before DoModal because that call holds until the dialog closes. f therefore has to
  // close the dialog itself, as the tests do with kLCommandOK.
  WhenShown(dialog, [&]() { f(dialog); });
  run.ok = dialog.DoModal(nullptr);
  return run;
}

TEST_F(EncoderDispatchTest, QualityPanelStoresTheNumberAtTheStartOfTheText) {
  for (const char* text : {"3000 kbps", "3000", "3000abc"}) {
    SCOPED_TRACE(text);
    EncoderRateSettings start;
    const QualityRun run = RunQuality(start, kLCodecH264, true, [&](EncoderQualityDialog& d) {
      EXPECT_EQ(Title(d), "H.264 Encoding Settings");
      d.GetPanel()->SetComboBoxText(P::kQualityCombo, text);
      d.OnCommand(kLCommandOK, 0);
    });
    EXPECT_TRUE(run.ok);
    EXPECT_FALSE(run.rate.useQualityScale);
    EXPECT_EQ(run.rate.bitrate, 3000);
  }
  // Saved through the container record's keys.
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatMP4, "VideoOutput");
  const QualityRun run = RunQuality(s.videoRate, kLCodecH264, false, [&](EncoderQualityDialog& d) {
    d.GetPanel()->SetComboBoxText(P::kQualityCombo, "2500 kbps");
    d.OnCommand(kLCommandOK, 0);
  });
  ASSERT_TRUE(run.ok);
  // RunQuality worked on its own copy of s.videoRate, so the result has to be put back before
  // Save; without this line Save would write the rate from before the dialog.
  s.videoRate = run.rate;
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_BITRATE"), "2500");
  EXPECT_EQ(Setting("VideoOutput", "VIDEO_USE_QUALITY_SCALE"), "0");
}

TEST_F(EncoderDispatchTest, QualityPanelRefusesABlankStartAndBadKeyFrameIntervals) {
  EncoderRateSettings start;
  start.useQualityScale = false;
  start.bitrate = 3500;
  start.keyFrameInterval = 250;
  const QualityRun run = RunQuality(start, kLCodecMPEG4, true, [&](EncoderQualityDialog& d) {
    EncoderQualityPanel& panel = *d.GetPanel();
    EXPECT_EQ(Title(d), "MPEG4 Encoding Settings");
    // A stored rate that no item carries is added and selected.
    char text[260] = {};
    panel.GetComboBoxText(P::kQualityCombo, text);
    EXPECT_STREQ(text, "3500 kbps");
    // Five quality steps, seven further stock items and the added "3500 kbps" make 13 items. Index
    // 12 below is the last of them, so the added rate sits at the end.
    EXPECT_EQ(panel.GetComboBoxCount(P::kQualityCombo), 5 + 7 + 1);
    EXPECT_EQ(panel.GetComboBoxSelection(P::kQualityCombo), 12);
    // Both values are below 1. After each refusal the field is back at 250, the interval the
    // record came in with.
    for (const char* interval : {"0", "-3"}) {
      panel.SetCheck(P::kKeyFrameCheck, true);
      panel.SetEditText(P::kKeyFrameText, interval);
      ExpectRefused(d, panel, std::string("Key frame interval ") + interval + " is invalid. It must be 1 or higher.");
      char shown[260] = {};
      panel.GetEditText(P::kKeyFrameText, shown);
      EXPECT_STREQ(shown, "250");
    }
    // A valid interval goes in first so that the next refusals can come from the bit rate only. "
    // 3000" reads as 0 because of its leading space, one below the lowest rate; 50001 is one above
    // the highest.
    panel.SetEditText(P::kKeyFrameText, "60");
    panel.SetComboBoxText(P::kQualityCombo, " 3000");
    ExpectRefused(d, panel, "Wrong video bitrate specified, must be from 1 to 50000");
    panel.SetComboBoxText(P::kQualityCombo, "50001");
    ExpectRefused(d, panel, "Wrong video bitrate specified, must be from 1 to 50000");
    panel.SelectComboBoxItem(P::kQualityCombo, 1);
    d.OnCommand(kLCommandOK, 0);
  });
  EXPECT_TRUE(run.ok);
  EXPECT_TRUE(run.rate.useQualityScale);
  EXPECT_EQ(run.rate.qualityScale, 3);
  EXPECT_EQ(run.rate.keyFrameInterval, 60);
  // Neither refused text reached the record, and picking a quality step does not clear the stored
  // rate: 3500 is still there beside quality 3.
  EXPECT_EQ(run.rate.bitrate, 3500);
}

TEST_F(EncoderDispatchTest, QualityDialogWithoutKeyFrameRowLeavesTheIntervalAlone) {
  EncoderRateSettings start;
  start.useKeyFrameInterval = false;
  // An interval of 0 is refused when the row is in use, as the test before this one shows. OK can
  // succeed here only if the hidden row is left out of the check, and the 0 must come back
  // unchanged.
  start.keyFrameInterval = 0;
  const QualityRun run = RunQuality(start, kLCodecH264, false, [&](EncoderQualityDialog& d) {
    EncoderQualityPanel& panel = *d.GetPanel();
    EXPECT_FALSE(panel.GetControlView(P::kKeyFrameCheck)->isVisible());
    EXPECT_FALSE(panel.GetControlView(P::kKeyFrameField)->isVisible());
    panel.SelectComboBoxItem(P::kQualityCombo, 0);
    d.OnCommand(kLCommandOK, 0);
  });
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.rate.qualityScale, 4);
  EXPECT_FALSE(run.rate.useKeyFrameInterval);
  EXPECT_EQ(run.rate.keyFrameInterval, 0);
}

}  // namespace
