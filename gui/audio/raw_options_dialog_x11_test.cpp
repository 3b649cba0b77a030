// test-labels: x11
// The raw and voice format dialogs on the X server: what they show for a
// record, the refused rate, Restore Defaults, OK and Cancel. With
// MOVRA_SCREENSHOT_DIR set, the screen is saved while each dialog shows.
#include "gui/audio/raw_options_dialog.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "core/settings/prefs.h"
#include "core/testing/test_support.h"
#include "core/settings/settings.h"
#include "gui/window/window_test_app.h"

namespace {

// Does nothing unless the variable names a folder, so normal runs need neither the wait nor the
// import tool.
void Screenshot(const char* name) {
  const char* dir = getenv("MOVRA_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  // What the test just changed is drawn first.
  QTest::qWait(300);
  QProcess::execute("import", {"-window", "root", QString("%1/%2.png").arg(dir, name)});
}

// Runs f once the dialog's window is on the screen.
void WhenShown(LWindow& dialog, std::function<void()> f) {
  // Checks every 20 ms and arms itself again until the window is exposed. Call it before Run,
  // which blocks in the modal loop: the timer fires inside that loop, when the window handle
  // exists. The dialog is captured by reference and must still be alive then.
  QTimer::singleShot(20, [&dialog, f]() {
    QWidget* view = dialog.GetHandle();
    QWindow* handle = view ? view->window()->windowHandle() : nullptr;
    if (handle && handle->isExposed() && view->isVisible())
      f();
    else
      WhenShown(dialog, f);
  });
}

std::string ComboText(LWindow& w) {
  char text[260] = {};
  w.GetComboBoxText(RawEncoderOptionsDialog::kRateCombo, text);
  return text;
}

// Each test gets a fresh home folder, so settings stored by one OK can't be read by another test.
// The application object comes first because Qt needs it before a widget is made, and the cache is
// flushed after the home has changed.
class RawOptionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    ASSERT_FALSE(movra_testing::MakeFreshHome("movra-rawdlg").empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  void TearDown() override { LPrefsFlushCache(); }
};

TEST_F(RawOptionsDialogTest, ShowsTheRecordRefusesARateAndStoresOK) {
  RawAudioFormat format;
  format.Codec = 5;
  format.SampleRate = 11025;
  format.Channels = 4;  // no item of its own: "Stereo"
  format.MatchSourceChannels = false;
  format.MatchSourceSampleRate = false;
  RawEncoderOptionsDialog dialog(format, false);
  bool checked = false;
  // This body runs while Run below is still blocking, and its last command is what ends the
  // dialog.
  WhenShown(dialog, [&]() {
    using D = RawEncoderOptionsDialog;
    EXPECT_EQ(dialog.GetHandle()->window()->windowTitle().toStdString(), "Raw Encoder Options");
    EXPECT_EQ(dialog.GetPullDownListCount(D::kFormatList), LRawCodecCount);
    EXPECT_EQ(dialog.GetPullDownListSelection(D::kFormatList), 5);
    EXPECT_EQ(ComboText(dialog), "11025 Hz");
    EXPECT_EQ(dialog.GetComboBoxCount(D::kRateCombo), 15);
    EXPECT_EQ(dialog.GetPullDownListSelection(D::kChannelList), 2);
    Screenshot("raw_encoder_options");
    // One below the lowest rate: the dialog stays, the record keeps its rate.
    dialog.SetComboBoxText(D::kRateCombo, "5999 Hz");
    // The command goes through LDialog to OnOK, as a click would, and the refusal there leaves the
    // window visible.
    dialog.OnCommand(kLCommandOK, 0);
    EXPECT_TRUE(dialog.GetHandle()->isVisible());
    EXPECT_EQ(format.SampleRate, 11025);
    Screenshot("raw_encoder_options_refused");
    // A bare number without "Hz" is accepted as well.
    dialog.SetComboBoxText(D::kRateCombo, "12345");
    dialog.SelectPullDownListItem(D::kChannelList, 1);
    dialog.SelectPullDownListItem(D::kFormatList, 7);
    checked = true;
    dialog.OnCommand(kLCommandOK, 0);
  });
  EXPECT_TRUE(dialog.Run(nullptr));
  // Without this flag a dialog that closed before the body ran would skip the checks inside it
  // unnoticed.
  ASSERT_TRUE(checked);
  EXPECT_EQ(format.SampleRate, 12345);
  EXPECT_FALSE(format.MatchSourceSampleRate);
  // Channel item 1 is stored as one channel, while the record's 4 channels were shown as item 2.
  EXPECT_EQ(format.Channels, 1);
  EXPECT_EQ(format.Codec, 7);
  // OK writes the settings section as well as the record; the default of 0 differs from both
  // expected values, so a missing key fails.
  EXPECT_EQ(LUserSettingGetInt("RawAudio", "SampleRate", 0), 12345);
  EXPECT_EQ(LUserSettingGetInt("RawAudio", "Codec", 0), 7);
}

TEST_F(RawOptionsDialogTest, VoiceDialogDefaultsAndCancel) {
  RawAudioFormat format;
  format.Codec = 3;
  format.SampleRate = 8000;
  format.Channels = 1;
  format.MatchSourceChannels = false;
  format.MatchSourceSampleRate = false;
  // A copy taken before the dialog gets its reference, to compare with after Cancel.
  const RawAudioFormat before = format;
  VoxEncoderOptionsDialog dialog(format);
  bool checked = false;
  WhenShown(dialog, [&]() {
    using D = RawEncoderOptionsDialog;
    EXPECT_EQ(dialog.GetHandle()->window()->windowTitle().toStdString(), "Vox Encoder Options");
    EXPECT_EQ(ComboText(dialog), "8000 Hz");
    EXPECT_EQ(dialog.GetPullDownListSelection(D::kChannelList), 1);
    // Codec 3, 8000 Hz and item 1 become codec 0, "Match Source" and item 2, in the controls only.
    dialog.OnCommand(D::kRestoreDefaults, 0);
    EXPECT_EQ(dialog.GetPullDownListSelection(D::kFormatList), 0);
    EXPECT_EQ(ComboText(dialog), "Match Source");
    EXPECT_EQ(dialog.GetPullDownListSelection(D::kChannelList), 2);
    Screenshot("vox_encoder_options");
    checked = true;
    dialog.OnCommand(kLCommandCancel, 0);
  });
  EXPECT_FALSE(dialog.Run(nullptr));
  ASSERT_TRUE(checked);
  EXPECT_EQ(format.Codec, before.Codec);
  EXPECT_EQ(format.SampleRate, before.SampleRate);
  // Getting the default of -1 back means the key was never written, so neither Restore Defaults
  // nor Cancel stored anything.
  EXPECT_EQ(LUserSettingGetInt("VoxAudio", "Codec", -1), -1);
}

}  // namespace
