// test-labels: x11
// The video output options dialogs (device, network, screen) and the
// generic "Video Output Options" dialog on the X server: sizes, presets and
// aspect coupling, frame-rate checks, time-lapse units, the no-audio notice,
// and what the preferences file holds after OK.
#include "app/options/video_output_options_dialog.h"

#include <gtest/gtest.h>

#include "app/options/app_settings.h"
#include "app/options/encoder_dialog_test_support.h"
#include "app/options/encoder_dialogs.h"
#include "core/os/display.h"

namespace {

using namespace encoder_dialog_test;
using V = VideoOutputOptionsDialog;
using E = EditOutputOptionsDialog;

// The section in which options of capture mode 2, set in SetUp, are stored; the tests read it back
// to see what OK wrote.
const char kWebcamSection[] = "OutputSettingsScreenWebcam";

// Starts each test in capture mode 2 with .mp4, a format that leaves size and frame rate free, and
// a 1280x720 source at 30 FPS. The source is 16:9, so a 4:3 preset gives the aspect code something
// to do.
class OutputOptionsTest : public EncoderDialogTest {
 protected:
  void SetUp() override {
    EncoderDialogTest::SetUp();
    SettingsSetCaptureMode(2);
    SettingsSetOutputFormat(".mp4");
    source = LVideoFormat(LImageFormat(1, 1280, 720), 30.0);
  }
  // Runs the device (or screen) dialog and does f once it shows.
  bool RunOptions(bool screen, const std::function<void(V&)>& f) {
    // The permissions are looked up as OpenVideoOutputOptions does it, so a test that changes the
    // output format first gets the matching locked controls.
    char format[260];
    SettingsGetOutputFormat(format);
    std::unique_ptr<V> dialog;
    if (screen)
      dialog = std::make_unique<VideoOutputOptionsScreenDialog>(&source, SettingsIsResizeAllowed(format),
                                                                SettingsIsFrameRateChangeAllowed(format));
    else
      dialog = std::make_unique<VideoOutputOptionsDeviceDialog>(&source, SettingsIsResizeAllowed(format),
                                                                SettingsIsFrameRateChangeAllowed(format));
    V* d = dialog.get();
    // Has to be registered before ShowModal, which does not return until f has closed the dialog.
    // That is also why holding f by reference is enough.
    WhenShown(*d, [d, &f]() { f(*d); });
    return d->ShowModal(nullptr);
  }
  static std::string Text(LWindow& w, int32_t id) {
    char text[260] = {};
    w.GetEditText(id, text);
    return text;
  }
  LVideoFormat source;
};

TEST(FitSizeKeepingAspectTest, LargestSizeOfTheSourceAspectInsideTheBox) {
  struct Case {
    int a, b, c, d, width, height;
  };
  // The first two cases are limited by width and by height, and the third is the early return for
  // equal sizes. The last two have zero sides: 0x0 falls back to the whole box, while 100x0 counts
  // as wider than the box and gets height 640 * 0 / 100 = 0.
  const Case cases[] = {
      {1280, 720, 640, 480, 640, 360}, {640, 480, 1280, 720, 960, 720}, {1280, 720, 1280, 720, 1280, 720},
      {0, 0, 640, 480, 640, 480},      {100, 0, 640, 480, 640, 0},
  };
  for (const Case& c : cases) {
    int width = -1, height = -1;
    FitSizeKeepingAspect(c.a, c.b, c.c, c.d, &width, &height);
    EXPECT_EQ(width, c.width) << c.a << "x" << c.b << " in " << c.c << "x" << c.d;
    EXPECT_EQ(height, c.height) << c.a << "x" << c.b << " in " << c.c << "x" << c.d;
  }
}

TEST_F(OutputOptionsTest, DeviceDialogRoundsTheSizeAndChecksTheFrameRate) {
  EXPECT_TRUE(RunOptions(false, [&](V& d) {
    EXPECT_EQ(Title(d), "Video Options: Device Output");
    EXPECT_EQ(Selected(d, V::kPresets), "1280 x 720 - HD 720p");
    d.SetCheck(V::kResize, true);
    // Off so that both sides can be set freely. With it on, the height of 563 would pull the width
    // to 1280 * 563 / 720, cut to 1000.
    d.SetCheck(V::kKeepAspect, false);
    // The tests send the command themselves after changing a control, so that the dialog's handler
    // runs.
    d.OnCommand(V::kResize, 0);
    d.SetInputUpDownValue(V::kWidth, 1001);
    d.OnCommand(V::kWidth, 0);
    d.SetInputUpDownValue(V::kHeight, 563);
    d.OnCommand(V::kHeight, 0);
    EXPECT_EQ(Selected(d, V::kPresets), "1001 x 563 - Custom Preset");
    // Two custom sizes came up on the way, 1001x720 and then 1001x563, yet there is one custom row
    // besides the five presets.
    EXPECT_EQ(d.GetPullDownListCount(V::kPresets), 6);
    d.SetCheck(V::kChangeFrameRate, true);
    d.OnCommand(V::kChangeFrameRate, 0);
    struct Case {
      const char* text;
      const char* message;
    };
    // One value below the range, one above and one that is no number. Each must keep the dialog
    // open and name its own problem.
    for (const Case c : {Case{"0.5", "Frame rate must be at least 1 FPS"},
                         Case{"31", "Frame rate must be at most 30 FPS"}, Case{"abc", "Invalid framerate specified"}}) {
      d.SetEditText(V::kFrameRateText, c.text);
      d.OnCommand(kLCommandOK, 0);
      EXPECT_FALSE(d.IsClosing()) << c.text;
      EXPECT_EQ(BubbleText(d), c.message);
    }
    d.SetEditText(V::kFrameRateText, "29.97");
    PressOK(d);
  }));
  // The dialog showed 1001x563 until OK; rounding up to multiples of 4 and 2 happens only when the
  // size is stored.
  EXPECT_EQ(Setting(kWebcamSection, "Width"), "1004");
  EXPECT_EQ(Setting(kWebcamSection, "Height"), "564");
  EXPECT_EQ(Setting(kWebcamSection, "FrameRate"), "29.970000");
  EXPECT_EQ(Setting(kWebcamSection, "IsResized"), "1");
  EXPECT_EQ(Setting(kWebcamSection, "IsFramerateChanged"), "1");
}

TEST_F(OutputOptionsTest, KeepAspectFitsThePresetAndUncheckingRestoresIt) {
  EXPECT_TRUE(RunOptions(false, [&](V& d) {
    d.SetCheck(V::kResize, true);
    d.OnCommand(V::kResize, 0);
    // Row 1 is 640x480. Choosing it must clear the aspect box and apply the size unfitted,
    // although the source is 16:9.
    d.SelectPullDownListItem(V::kPresets, 1);
    d.OnCommand(V::kPresets, 0);
    EXPECT_FALSE(d.GetCheck(V::kKeepAspect));
    EXPECT_EQ(d.GetInputUpDownValue(V::kWidth), 640);
    EXPECT_EQ(d.GetInputUpDownValue(V::kHeight), 480);
    // Fitting 1280x720 into 640x480 is limited by the width, hence 640x360, which is no preset and
    // so becomes the custom row.
    d.SetCheck(V::kKeepAspect, true);
    d.OnCommand(V::kKeepAspect, 0);
    EXPECT_EQ(d.GetInputUpDownValue(V::kWidth), 640);
    EXPECT_EQ(d.GetInputUpDownValue(V::kHeight), 360);
    EXPECT_EQ(Selected(d, V::kPresets), "640 x 360 - Custom Preset");
    d.SetCheck(V::kKeepAspect, false);
    d.OnCommand(V::kKeepAspect, 0);
    EXPECT_EQ(d.GetInputUpDownValue(V::kWidth), 640);
    EXPECT_EQ(d.GetInputUpDownValue(V::kHeight), 480);
    // The size remembered at ticking is back and matches a preset again. The 640x360 row stays in
    // the list unselected, so the count below is still six.
    EXPECT_EQ(Selected(d, V::kPresets), "640 x 480 - TV NTSC");
    // Only one custom item at a time.
    EXPECT_EQ(d.GetPullDownListCount(V::kPresets), 6);
    PressOK(d);
  }));
  EXPECT_EQ(Setting(kWebcamSection, "Width"), "640");
  EXPECT_EQ(Setting(kWebcamSection, "Height"), "480");
}

TEST_F(OutputOptionsTest, DVFixesSizeAndFrameRate) {
  SettingsSetOutputFormat(".dv");
  // Must be set before the lookups below, which load the format's settings from this section each
  // time they are called.
  ASSERT_TRUE(LUserSettingSetString("WebcamVideoSettings", "DV_PAL", "1"));
  int width = 0, height = 0;
  char label[260];
  GetOutputFixedFrameSize(&source, &width, &height, label);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 576);
  EXPECT_STREQ(label, "- DV PAL");
  EXPECT_DOUBLE_EQ(GetOutputFixedFrameRate(&source), 25.0);
  EXPECT_TRUE(RunOptions(false, [&](V& d) {
    EXPECT_FALSE(d.GetControlView(V::kResize)->isEnabled());
    EXPECT_FALSE(d.GetControlView(V::kChangeFrameRate)->isEnabled());
    EXPECT_FALSE(d.GetControlView(V::kWidth)->isEnabled());
    // The fixed size is the only row, since the presets are not offered for a format that dictates
    // its size.
    EXPECT_EQ(d.GetPullDownListCount(V::kPresets), 1);
    EXPECT_EQ(Selected(d, V::kPresets), "720 x 576 - DV PAL");
    EXPECT_DOUBLE_EQ(atof(Text(d, V::kFrameRateText).c_str()), 25.0);
    PressOK(d);
  }));
  // OK clears the resize flag when the format does not allow resizing, so the fixed 720x576 is not
  // saved as a wish of the user.
  EXPECT_EQ(Setting(kWebcamSection, "IsResized"), "0");
  // MPG fixes only the frame rate.
  SettingsSetOutputFormat(".mpg");
  EXPECT_NEAR(GetOutputFixedFrameRate(&source), 23.976, 0.001);
}

// Follows the stored notice setting over four runs of the dialog: shown and not ticked, cancelled,
// shown and ticked, then no longer shown.
TEST_F(OutputOptionsTest, TimeLapseInMinutesAndTheNoAudioNotice) {
  int notices = 0;
  bool tick = false;
  // Stands in for the user at the message box, checks its texts, counts its calls and sets the
  // suppression box to tick.
  answerBox = [&](LMessageBoxInfo& info) {
    EXPECT_STREQ(info.messageText, "No Audio");
    EXPECT_STREQ(info.informativeText.data, "No audio will be captured with Enable Time-lapse turned on");
    EXPECT_STREQ(info.suppressionText, "Do not show this message again.");
    ++notices;
    info.suppressionChecked = tick;
    return 1;
  };
  auto lapse = [&](const char* interval, int unit) {
    return RunOptions(false, [&](V& d) {
      d.SetCheck(V::kTimeLapse, true);
      d.OnCommand(V::kTimeLapse, 0);
      d.SelectPullDownListItem(V::kUnit, unit);
      d.SetEditText(V::kIntervalText, interval);
      PressOK(d);
    });
  };
  // 2 with unit 1 is stored as 2 * 60 seconds, next to the unit itself.
  EXPECT_TRUE(lapse("2", 1));
  EXPECT_EQ(Setting(kWebcamSection, "ExposureRate"), "120.000000");
  EXPECT_EQ(Setting(kWebcamSection, "ScaleMode"), "1");
  // The box was left unticked, so the key is written as "0" and the notice has to come again.
  EXPECT_EQ(Setting("Settings", "WarnFrameCaptureRate"), "0");
  EXPECT_EQ(notices, 1);
  // Reopening divides the 120 seconds by 60 again. The interval of 0 is refused before the notice
  // is reached, so this run does not count, and cancelling makes ShowModal return false.
  EXPECT_FALSE(RunOptions(false, [&](V& d) {
    EXPECT_EQ(Selected(d, V::kUnit), "Minute(s)");
    EXPECT_EQ(d.GetInputUpDownValue(V::kInterval), 2);
    EXPECT_TRUE(d.GetCheck(V::kTimeLapse));
    d.SetEditText(V::kIntervalText, "0");
    d.OnCommand(kLCommandOK, 0);
    EXPECT_EQ(BubbleText(d), "Invalid exposure time between frames specified");
    d.OnCommand(kLCommandCancel, 0);
  }));
  tick = true;
  EXPECT_TRUE(lapse("3", 0));
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(Setting("Settings", "WarnFrameCaptureRate"), "1");
  // One hour is stored as 3600 seconds, and with the box ticked in the run before, the count of
  // notices stays at 2.
  EXPECT_TRUE(lapse("1", 2));
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(Setting(kWebcamSection, "ExposureRate"), "3600.000000");
  EXPECT_EQ(Setting("Settings", "WarnFrameCaptureRate"), "1");
}

TEST_F(OutputOptionsTest, ScreenDialogFollowsTheMonitorAndStoresTheSlider) {
  SettingsSetCaptureMode(0);
  // A monitor larger than 1920x1080 is needed here, since the ranges would otherwise stop at those
  // limits and not show that they follow the desktop.
  LDisplaySetMonitorSource([] {
    LDisplayMonitor monitor;
    monitor.frame = LRectangle{0, 0, 2560, 1440};
    monitor.primary = true;
    return std::vector<LDisplayMonitor>{monitor};
  });
  source = LVideoFormat(LImageFormat(1, 2560, 1440), 30.0);
  EXPECT_TRUE(RunOptions(true, [&](V& d) {
    EXPECT_EQ(Title(d), "Video Options: Screen Output");
    int low = 0, high = 0;
    d.GetInputUpDownRange(V::kWidth, &low, &high);
    EXPECT_EQ(high, 2560);
    d.GetInputUpDownRange(V::kHeight, &low, &high);
    EXPECT_EQ(high, 1440);
    d.SetCheck(V::kResize, true);
    d.SetCheck(V::kKeepAspect, false);
    d.OnCommand(V::kResize, 0);
    // No command is sent for the two sides: OnOK reads the controls directly, so the stored size
    // does not depend on the preset row.
    d.SetInputUpDownValue(V::kWidth, 2560);
    d.SetInputUpDownValue(V::kHeight, 1440);
    d.SetTrackBarPos(V::kFrameRateSlider, 24);
    d.OnCommand(V::kFrameRateSlider, 0);
    char text[260] = {};
    d.GetControlTextLong(V::kFrameRateValue, text);
    EXPECT_STREQ(text, "24 FPS");
    PressOK(d);
  }));
  LDisplaySetMonitorSource(nullptr);
  EXPECT_EQ(Setting("OutputSettingsScreenCapture", "Width"), "2560");
  EXPECT_EQ(Setting("OutputSettingsScreenCapture", "Height"), "1440");
  // Set though the dialog has no check box for it. The rate itself is read from the general
  // "Settings" section, not from the one of the screen capture.
  EXPECT_EQ(Setting("OutputSettingsScreenCapture", "IsFramerateChanged"), "1");
  EXPECT_EQ(Setting("Settings", "ScreenCaptureFPS"), "24");
}

// --- the generic dialog of the formats without their own ---

TEST_F(OutputOptionsTest, GenericDialogCouplesTheSidesByTheChosenRatio) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatHLS, "VideoOutput");
  s.edit.width = 1920;
  s.edit.height = 1080;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(Selected(d, E::kRatio), "16:9 (Widescreen TV)");
    d.SetCheck(E::kResize, true);
    d.SetCheck(E::kConstrain, true);
    d.OnCommand(E::kConstrain, 0);
    struct Case {
      int ratio, width, height;
    };
    // The expected heights are even: 1000 at 16:9 would be 562.5 and gives 564, where the device
    // dialog's coupling would cut it to 562. The second ratio turns 3000 into 1286.
    for (const Case c : {Case{1, 1280, 720}, Case{1, 1000, 564}, Case{2, 3000, 1286}}) {
      d.SelectPullDownListItem(E::kRatio, c.ratio);
      d.SetInputUpDownValue(E::kWidth, c.width);
      d.OnCommand(E::kWidth, 0);
      EXPECT_EQ(d.GetInputUpDownValue(E::kHeight), c.height) << c.width;
    }
    d.SelectPullDownListItem(E::kRatio, 1);
    d.SetInputUpDownValue(E::kWidth, 1001);
    // The coupling is off, so the odd width stays as typed. This dialog refuses it with a message,
    // while the device dialog would round it up to 1004.
    d.SetCheck(E::kConstrain, false);
    d.OnCommand(E::kWidth, 0);
    d.OnCommand(kLCommandOK, 0);
    EXPECT_EQ(BubbleText(d), "Width must be an even number");
    d.SetInputUpDownValue(E::kWidth, 1000);
    d.SetInputUpDownValue(E::kHeight, 564);
    d.SetCheck(E::kLimitFrameRate, true);
    for (const char* rate : {"0.5", "abc"}) {
      d.SetEditText(E::kFrameRateText, rate);
      d.OnCommand(kLCommandOK, 0);
      EXPECT_EQ(BubbleText(d), rate[0] == '0' ? "Frame rate must be at least 1 FPS" : "Invalid framerate specified");
    }
    d.SetEditText(E::kFrameRateText, "12.5");
    PressOK(d);
  }));
  EXPECT_EQ(Setting("VideoOutput", "EditOutput_Width"), "1000");
  EXPECT_EQ(Setting("VideoOutput", "EditOutput_Height"), "564");
  EXPECT_EQ(Setting("VideoOutput", "EditOutput_ResizeKeepRatio"), "0");
  EXPECT_EQ(Setting("VideoOutput", "EditOutput_Framerate"), "12.500000");
}

// This dialog keeps its unit under "Settings", while the device dialog keeps it in the section of
// the capture kind. The wording of its notice differs as well.
TEST_F(OutputOptionsTest, GenericDialogStoresTimeLapseInSecondsAndTheUnitInSettings) {
  answerBox = [&](LMessageBoxInfo& info) {
    EXPECT_STREQ(info.informativeText.data, "No audio will be captured with Frame Capture Rate turned on");
    return 1;
  };
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatAPNG, "VideoOutput");
  // A square size fits none of the wide ratios, and the dialog is expected to show 4:3 for it.
  s.edit.width = 1000;
  s.edit.height = 1000;
  s.edit.exposureRate = 7;
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(Selected(d, E::kRatio), "4:3 (Standard TV)");
    PressOK(d);
  }));
  // Time-lapse off: the stored interval stays.
  EXPECT_EQ(Setting("VideoOutput", "EditOutput_Exposurerate"), "7.000000");
  EXPECT_TRUE(Run(s, [&](EncoderSettingsDialog& d) {
    d.SetCheck(E::kTimeLapse, true);
    d.SelectPullDownListItem(E::kUnit, 1);
    d.SetEditText(E::kIntervalText, "2");
    PressOK(d);
  }));
  EXPECT_EQ(Setting("VideoOutput", "EditOutput_Exposurerate"), "120.000000");
  EXPECT_EQ(Setting("Settings", "ScaleMode"), "1");
  // One box over both runs: the first had time-lapse off and so gave no notice.
  EXPECT_EQ(boxes.size(), 1u);
  // A fresh object loaded from the same section, so the unit and interval shown below must come
  // from the store and not from s. The 120 seconds come back as 2.00 minutes.
  VideoOutputSettings again;
  again.SetFormat(kLOutputFormatAPNG, "VideoOutput");
  EXPECT_FALSE(Run(again, [&](EncoderSettingsDialog& d) {
    EXPECT_EQ(Selected(d, E::kUnit), "Minutes");
    EXPECT_EQ(Text(d, E::kIntervalText), "2.00");
    d.SetEditText(E::kIntervalText, "0");
    d.OnCommand(kLCommandOK, 0);
    EXPECT_EQ(BubbleText(d), "Invalid exposure time between frames specified");
    d.OnCommand(kLCommandCancel, 0);
  }));
}

}  // namespace
