// The output options panel in a plain window on the offscreen platform:
// its format list, its layout at given widths and the settings it keeps.
#include "app/panels/output_option_panel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QRect>
#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "app/options/app_settings.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"
#include "media/encode/output_format.h"
#include "media/encode/output_settings.h"
#include "media/ffmpeg/codec_id.h"

namespace {

class HostWindow : public LDialog {};

// The host is created and shown for each test but the panel is not, so a test can write the
// settings it depends on first and then call Create.
class OutputOptionPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("offscreen");
    movra_testing::MakeFreshHome("movra-output-panel");
    LSettingSetDomain(kLSettingApplicationDomain);
    // Mode 0 is screen recording, the starting point here; tests about cameras write another mode
    // themselves.
    ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", "0"));
    // Fixed variants: no audio button, the usual effect order.
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "MOVRAHacdoffMOVRARv5coffCgcuMOVRAHotbuttoneffectsoff"));
    // A failed ASSERT in SetUp skips the test body but still runs TearDown, so TearDown has to
    // cope with a window that was not created.
    ASSERT_TRUE(host.CreateResizableWindow(1200, 300));
    host.Show(true);
  }
  // The dialog table is shared by the whole program: without the reset, the function one test
  // connects would still be there for the next. The panel goes before the window that holds it.
  void TearDown() override {
    LSetOutputOptionDialogs({});
    panel.DestroyPanel();
    host.Destroy();
  }
  // A failed ASSERT leaves only this helper, not the calling test, which goes on after the failure
  // is recorded.
  void Create(const OutputOptionPanelActions& actions = {}) {
    panel.CreateInParent(&host, actions);
    ASSERT_NE(panel.GetHandle(), nullptr);
  }
  // A key that was never written reads as an empty string, the same as one stored empty.
  static std::string Text(const char* section, const char* key) {
    char text[260];
    _LUserSettingGetString(section, key, "", text);
    return text;
  }
  // isHidden asks for the control's own hidden flag, whether or not its parents are on screen. A
  // control that does not exist counts as not visible.
  bool Visible(int id) {
    QWidget* view = panel.GetControlView(id);
    return view && !view->isHidden();
  }

  // The host is declared before the panel because members are destroyed in reverse order: the
  // panel must go first.
  HostWindow host;
  OutputOptionPanel panel;
};

TEST_F(OutputOptionPanelTest, TheListOffersNeitherRmNorSwfNorGif) {
  std::vector<std::string> entries;
  LGetOutputFormatListEntries(entries);
  for (const char* gone : {".rm", ".swf", ".gif"})
    EXPECT_EQ(std::find(entries.begin(), entries.end(), gone), entries.end()) << gone;
  // Twelve extensions, the empty separator and "Fast Capture" make 14. The range is taken without
  // a length check, so a shorter list would be read past its end.
  const std::vector<std::string> head(entries.begin(), entries.begin() + 14);
  EXPECT_EQ(head, (std::vector<std::string>{".3gp", ".asf", ".avi", ".dv", ".flv", ".mkv", ".mov", ".mp4", ".mpg",
                                            ".ogv", ".webm", ".wmv", "", "Fast Capture"}));
  // The 49 device presets follow the 14 fixed entries, 63 in all. Adding or dropping a preset
  // means changing this number.
  EXPECT_EQ(entries.size(), 14u + 49u);
}

TEST_F(OutputOptionPanelTest, AStoredGifIsNotOfferedAndTheNextStoreReplacesIt) {
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".gif"));
  Create();
  char shown[260] = {};
  panel.GetPullDownListSelectedText(kOutputCtlFormatList, shown);
  EXPECT_STREQ(shown, ".mp4");
  // Storing writes what the list shows, so the fallback ".mp4" replaces the ".gif" that was there.
  panel.StoreSelectedFormat();
  EXPECT_EQ(Text("ScreenVideoSettings", "Format"), ".mp4");
}

// A stored format the list does not offer by itself stays chosen (and
// stored) instead of turning into ".mp4".
TEST_F(OutputOptionPanelTest, AStoredFormatOutsideTheListStaysChosen) {
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".m2ts"));
  Create();
  char shown[260] = {};
  panel.GetPullDownListSelectedText(kOutputCtlFormatList, shown);
  EXPECT_STREQ(shown, ".m2ts");
  // Enabling the controls must not write the ".mp4" fallback over the stored format, so the
  // setting is read back after it.
  panel.EnableFormatControls(true);
  EXPECT_EQ(Text("ScreenVideoSettings", "Format"), ".m2ts");
}

TEST_F(OutputOptionPanelTest, ChoosingAFormatStoresItAndCountsEveryChange) {
  Create();
  const int mkv = panel.FindPullDownListItem(kOutputCtlFormatList, ".mkv");
  // The index is handed to SelectFormatIndex below, so a missing entry has to end the test here.
  ASSERT_GE(mkv, 0);
  // Choosing by index stores the format and counts the change by itself; no StoreSelectedFormat
  // call is needed.
  panel.SelectFormatIndex(mkv);
  EXPECT_EQ(Text("ScreenVideoSettings", "Format"), ".mkv");
  EXPECT_EQ(LUserSettingGetInt("InfoBar", "NumVideoFormatChanges", 0), 1);
  // The info bar's offer is set at the 5th and the 10th change only.
  std::vector<int> offeredAt;
  // Change 1 was made above. Even changes pick ".webm" and odd ones ".mkv", so each call really
  // switches the format, and change 11 leaves ".mkv" stored.
  for (int change = 2; change <= 11; ++change) {
    // The flag is cleared before each change, so a "1" read afterwards can only come from that
    // change.
    ASSERT_TRUE(LUserSettingSetString("InfoBar", "ShowZelvorAd", ""));
    panel.SelectFormatIndex(change % 2 ? mkv : panel.FindPullDownListItem(kOutputCtlFormatList, ".webm"));
    if (Text("InfoBar", "ShowZelvorAd") == "1") offeredAt.push_back(change);
  }
  EXPECT_EQ(offeredAt, (std::vector<int>{5, 10}));
  EXPECT_EQ(LUserSettingGetInt("InfoBar", "NumVideoFormatChanges", 0), 11);
  EXPECT_EQ(Text("ScreenVideoSettings", "Format"), ".mkv");
  // A disabled list stores nothing.
  panel.EnableFormatControls(false);
  // Neither the selection nor the explicit store that follows may reach the setting while the
  // controls are disabled; ".mkv" from change 11 has to survive both.
  panel.SelectFormat(".avi");
  panel.StoreSelectedFormat();
  EXPECT_EQ(Text("ScreenVideoSettings", "Format"), ".mkv");
}

TEST_F(OutputOptionPanelTest, TheOptionButtonsFollowThePanelWidth) {
  Create();
  // The video button gives way first (gone at 800), then the encoder button (gone at 700). The
  // step back up to 821 comes last on purpose: both buttons have to return after being hidden.
  const struct {
    int width;
    bool encoder, video;
  } cases[] = {{1000, true, true}, {800, true, false}, {700, false, false}, {821, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    panel.SetPanelRect(0, 0, c.width, panel.GetPreferredHeight());
    EXPECT_EQ(Visible(kOutputCmdEncoderOptions), c.encoder);
    EXPECT_EQ(Visible(kOutputCmdVideoOptions), c.video);
    EXPECT_TRUE(Visible(kOutputCmdSettingsMenu));
  }
}

// With the audio button the drop-down button comes after it, covering no
// option button at any width.
TEST_F(OutputOptionPanelTest, TheDropDownButtonCoversNoOptionButton) {
  // This replaces the value from SetUp, under which the panel has no audio button.
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "MOVRAHacdonMOVRARv5coffCgcuMOVRAHotbuttoneffectsoff"));
  Create();
  // Wraps the control's place in a QRect for the overlap test. Rectangles that merely touch at an
  // edge do not intersect, so buttons may stand side by side.
  const auto rect = [&](int id) {
    int x = 0, y = 0, w = 0, h = 0;
    panel.GetControlRect(id, &x, &y, &w, &h);
    return QRect(x, y, w, h);
  };
  // Hidden buttons are skipped in the loop, so a panel that never showed the audio button would
  // pass unchecked. This flag makes that case fail.
  bool audioSeen = false;
  // One panel is resized through 41 widths, 600 to 1400 in steps of 20, so places left over from
  // the previous width would show up too.
  for (int width = 600; width <= 1400; width += 20) {
    SCOPED_TRACE(width);
    panel.SetPanelRect(0, 0, width, panel.GetPreferredHeight());
    const QRect menu = rect(kOutputCmdSettingsMenu);
    for (int id : {kOutputCmdEncoderOptions, kOutputCmdVideoOptions, kOutputCmdAudioOptions}) {
      if (Visible(id)) {
        EXPECT_FALSE(menu.intersects(rect(id))) << id;
      }
    }
    audioSeen = audioSeen || Visible(kOutputCmdAudioOptions);
  }
  EXPECT_TRUE(audioSeen);
}

TEST_F(OutputOptionPanelTest, TheLabelAndTheEffectButtonsFollowTheCaptureMode) {
  Create();
  panel.SetPanelRect(0, 0, 1100, panel.GetPreferredHeight());
  char label[260];
  // Mode 4 has no wording of its own and gets the plain "Record as:". A camera mode must stay
  // last, because the order check after the loop needs the effect buttons laid out.
  const struct {
    const char* mode;
    const char* label;
    bool effects;
  } cases[] = {{"0", "Record Screen as:", false},
               {"2", "Record Web Camera as:", true},
               {"1", "Record IP camera as:", true},
               {"4", "Record as:", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", c.mode));
    // The panel is not told of the new mode; this call makes it read the setting again. It must
    // also show or hide the effect buttons, as no layout is asked for in between.
    panel.UpdateRecordLabel();
    panel.GetControlTextLong(kOutputCtlLabel, label);
    EXPECT_STREQ(label, c.label);
    for (int id : {kOutputCmdColorEffects, kOutputCmdTextCaption, kOutputCmdWatermark, kOutputCmdGreenScreen})
      EXPECT_EQ(Visible(id), c.effects) << id;
  }
  // Outside screen mode the buttons run right to left: green screen,
  // watermark, colour, caption.
  int previous = 1 << 30;
  // Each button's right edge must lie left of the previous button's left edge. The huge starting
  // value lets the first one pass.
  for (int id : {kOutputCmdGreenScreen, kOutputCmdWatermark, kOutputCmdColorEffects, kOutputCmdTextCaption}) {
    int x = 0, y = 0, w = 0, h = 0;
    panel.GetControlRect(id, &x, &y, &w, &h);
    EXPECT_LT(x + w, previous) << id;
    previous = x;
  }
}

// The encoder dialog's stand-in records what it was given and accepts.
int g_encoderFormat = -1;
std::string g_encoderSection;
bool AcceptEncoder(LWindow*, VideoOutputSettings& settings) {
  g_encoderFormat = settings.formatId;
  g_encoderSection = settings.section;
  // Choosing VP9 here is what brings up the warning the test below counts.
  settings.videoCodec = kLCodecVP9;
  return true;
}

TEST_F(OutputOptionPanelTest, TheEncoderButtonOpensTheDialogOfTheChosenFormat) {
  int warnings = 0, fits = 0;
  OutputOptionPanelActions actions;
  // The first warning leaves the box unticked and the second ticks it, which shows that an
  // unticked warning comes back.
  actions.showDontShowAgain = [&](const char*, const char* title, const char*, bool* ticked) {
    EXPECT_STREQ(title, "VP9 Encoder Selected");
    *ticked = ++warnings == 2;
  };
  // Adding the flag counts forced fits only; an unforced call would add 0.
  actions.fitPreviewToVideoSize = [&](bool force) { fits += force; };
  Create(actions);
  LOutputOptionDialogs dialogs;
  dialogs.showEncoderSettings = AcceptEncoder;
  LSetOutputOptionDialogs(dialogs);
  panel.SelectFormat(".webm");
  panel.OnCommand(kOutputCmdEncoderOptions, 0);
  EXPECT_EQ(g_encoderFormat, int(kLOutputFormatWEBM));
  EXPECT_EQ(g_encoderSection, "ScreenVideoSettings");
  EXPECT_EQ(fits, 1);
  // The warning depends on the processor count; once ticked it stays away.
  const bool few = sysconf(_SC_NPROCESSORS_ONLN) <= 4;
  panel.OnCommand(kOutputCmdEncoderOptions, 0);
  panel.OnCommand(kOutputCmdEncoderOptions, 0);
  // The button is pressed three times. With up to four processors the first two presses warn, the
  // second ticks the box and the third is silent: 2 warnings and a stored "1". With more
  // processors none warns and the setting stays empty.
  EXPECT_EQ(warnings, few ? 2 : 0);
  EXPECT_EQ(Text("Settings", "DontWarnVP9Encoder"), few ? "1" : "");
}

}  // namespace

namespace {

// Outside screen mode the effect buttons sit at the right end of the strip:
// at every width each shows its whole picture and no clipped title, inside
// the strip and clear of every other control.
TEST_F(OutputOptionPanelTest, TheEffectButtonsShowWholeAtEveryWidth) {
  // The effect buttons are hidden in screen mode, so a camera mode is set before the panel is
  // made.
  ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", "2"));
  Create();
  const int effects[] = {kOutputCmdColorEffects, kOutputCmdTextCaption, kOutputCmdWatermark, kOutputCmdGreenScreen};
  const int others[] = {kOutputCtlLabel, kOutputCtlFormatList, kOutputCmdEncoderOptions, kOutputCmdVideoOptions,
                        kOutputCmdSettingsMenu};
  for (int width : {640, 760, 900, 1100, 1190}) {
    const int height = panel.GetPreferredHeight();
    panel.SetPanelRect(0, 0, width, height);
    // The condition is never true, so this simply waits, letting pending layout and painting
    // finish before the buttons are measured.
    LTestRunUntil([] { return false; }, 50);
    for (int id : effects) {
      SCOPED_TRACE(std::to_string(width) + " button " + std::to_string(id));
      auto* button = qobject_cast<QAbstractButton*>(panel.GetControlView(id));
      ASSERT_NE(button, nullptr);
      ASSERT_TRUE(Visible(id));
      const QRect r = button->geometry();
      EXPECT_TRUE(QRect(0, 0, width, height).contains(r))
          << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
      // What the button needs for its contents fits its place.
      EXPECT_TRUE(button->text().isEmpty()) << button->text().toStdString();
      // A button smaller than its size hint would clip its contents.
      EXPECT_LE(button->sizeHint().width(), r.width());
      EXPECT_LE(button->sizeHint().height(), r.height());
      ASSERT_FALSE(button->icon().isNull());
      // The icon must leave at least four pixels of the button free in each direction.
      EXPECT_LE(button->iconSize().width(), r.width() - 4);
      EXPECT_LE(button->iconSize().height(), r.height() - 4);
      for (int other : effects)
        if (other != id) {
          EXPECT_FALSE(r.intersects(panel.GetControlView(other)->geometry())) << other;
        }
      for (int other : others)
        if (Visible(other)) {
          EXPECT_FALSE(r.intersects(panel.GetControlView(other)->geometry())) << other;
        }
      // The picture's light strokes are on screen.
      const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
      int light = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) light += qGray(shot.pixel(x, y)) > 200 ? 1 : 0;
      EXPECT_GT(light, 4);
    }
  }
}

}  // namespace
