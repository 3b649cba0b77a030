// The effect panel and its editors in a plain window on the offscreen
// platform: the values the controls show and store, the chain nodes they
// steer, the caption text they compose and the watermark keys they keep.
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QTimer>
#include <QImage>
#include <QWidget>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/effects/effects_test_support.h"
#include "app/effects/live_effects.h"
#include "app/effects/webcam_test_support.h"
#include "app/effects_ui/effect_panel.h"
#include "app/effects_ui/timestamp_tips_dialog.h"
#include "app/effects_ui/watermark_dialog.h"
#include "app/options/app_settings.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/controls/controls.h"
#include "gui/window/message_box.h"
#include "gui/window/tooltip.h"
#include "gui/window/window_test_app.h"
#include "media/video/camera_device.h"

namespace {

class HostWindow : public LDialog {};

// Reads a setting back as stored. A missing key and an empty value both give "", so a test that
// cares about the difference asks LUserSettingTestExists.
std::string Setting(const char* section, const char* key) {
  char text[260] = {};
  _LUserSettingGetString(section, key, "", text);
  return text;
}

std::string Text(LWindow& w, int id) {
  LStringLongTemplate<char> text;
  w.GetStaticTextLong(id, text);
  return text.GetText();
}

// The settings file as raw bytes: comparing two of them catches an added, lost or changed key
// without a list of keys to check.
std::string PrefsBytes() {
  char path[4096] = {};
  if (!LPrefsGetDomainPath(path, kLSettingApplicationDomain)) return "<no path>";
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Gives each test a home folder of its own, a visible host window and, on Open, a new effect
// record with a panel on it. Closing the panel, resetting the pointers and calling Open again
// stands for a quit and a new start.
class EffectPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("offscreen");
    movra_testing::MakeFreshHome("movra-effect-panels");
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
    // Hue and saturation rows shown; the close button placed.
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "MOVRAHueefxonMOVRASatefxonJvncKEoc"));
    ASSERT_TRUE(host.CreateResizableWindow(600, 900));
    host.Show(true);
  }
  // Goes from the inside out: the panel sits in the host and holds a reference to the effects, so
  // it leaves before both. Some tests never open a panel, hence the null check.
  void TearDown() override {
    if (panel) panel->DestroyPanel();
    panel.reset();
    effects.reset();
    host.Destroy();
    LPrefsFlushCache();
  }
  // The panel keeps a reference to the record that is replaced here first. A test that opens a
  // second time therefore resets the old panel beforehand, or that panel would outlive its record.
  void Open(const EffectPanelActions& actions = {}) {
    effects = std::make_unique<MovraLiveEffects>();
    panel = std::make_unique<EffectPanel>(*effects, actions);
    panel->CreateInParent(&host);
    panel->SetPanelRect(0, 0, 560, 880);
    ASSERT_NE(panel->GetHandle(), nullptr);
  }
  // The colour nodes of a chain over a solid picture (the chain must stay
  // alive for the node states to be read by frames).
  LVideoSourcePtr BuildChain(int mode) {
    // One colour and 8 x 8 pixels are enough, as the tests on this chain read the state of the
    // nodes and never a pixel.
    return effects->AppendEffectNodes(effects_test::MakeSource(effects_test::Solid(8, 8, 0, 0, 255)), mode);
  }

  HostWindow host;
  std::unique_ptr<MovraLiveEffects> effects;
  std::unique_ptr<EffectPanel> panel;
};

using CP = MovraColorEffectPage;

// Follows a value along its whole way: the label, the shared record and the node of a running
// chain. A control set by code is followed by its command, because the page acts on that.
TEST_F(EffectPanelsTest, ColourSlidersShowAndSetTheirValuesAndReachTheNodes) {
  Open();
  panel->ToggleColorEffectsSection();
  LVideoSourcePtr chain = BuildChain(2);
  CP& page = panel->GetColorPage();
  struct Case {
    int slider, command, position, valueText;
    const char* shown;
  };
  // Gamma positions are hundredths, so 10 reads "0.10" and 500 reads "5.00"; the other two are
  // whole numbers. The order matters: gamma stays at 500 and brightness at -255 for the checks
  // after the loop.
  const Case cases[] = {{CP::kGamma, CP::kCmdGamma, 10, CP::kGammaValue, "0.10"},
                        {CP::kGamma, CP::kCmdGamma, 500, CP::kGammaValue, "5.00"},
                        {CP::kBrightness, CP::kCmdBrightness, -255, CP::kBrightnessValue, "-255"},
                        {CP::kContrast, CP::kCmdContrast, 100, CP::kContrastValue, "100"}};
  for (const Case& c : cases) {
    page.SetTrackBarPos(c.slider, c.position);
    page.OnCommand(c.command, 0);
    EXPECT_EQ(Text(page, c.valueText), c.shown) << c.position;
  }
  const LVideoEffectsSettings& shared = effects->GetVideoEffects();
  EXPECT_DOUBLE_EQ(shared.bcg.gamma, 5.0);
  EXPECT_EQ(shared.bcg.brightness, -255);
  const auto& bcg = effects->GetColorPanel().GetHolder().GetBCG();
  ASSERT_TRUE(bcg);
  EXPECT_DOUBLE_EQ(bcg->Read([](const LImgProBCGEffect& op) { return op.GetGamma(); }), 5.0);
  page.SetTrackBarPos(CP::kGamma, 10);
  page.OnCommand(CP::kCmdGamma, 0);
  EXPECT_DOUBLE_EQ(shared.bcg.gamma, 0.1);
  EXPECT_DOUBLE_EQ(bcg->Read([](const LImgProBCGEffect& op) { return op.GetGamma(); }), 0.1);
  // Hue -100 is an angle of 260 degrees on the running node.
  page.SetTrackBarPos(CP::kHue, -100);
  page.OnCommand(CP::kCmdHue, 0);
  const auto& hue = effects->GetColorPanel().GetHueNode();
  ASSERT_TRUE(hue);
  EXPECT_EQ(hue->Read([](const LImgProHue& op) { return op.GetAngle(); }), 260);
  EXPECT_TRUE(hue->IsEnabled());
  // The filter list switches the nodes.
  page.SelectPullDownListItem(CP::kFilter, 2);
  page.OnCommand(CP::kCmdFilter, 0);
  EXPECT_TRUE(effects->GetColorPanel().GetHolder().GetNegative()->IsEnabled());
  EXPECT_FALSE(effects->GetColorPanel().GetHolder().GetSepia()->IsEnabled());
  // Reset puts everything back.
  page.OnCommand(CP::kReset, 0);
  EXPECT_DOUBLE_EQ(shared.bcg.gamma, 1.0);
  EXPECT_EQ(shared.color.colorEffect, 0);
  // The reset disables the hue node but leaves it in place: hue, taken before the reset, is still
  // read here.
  EXPECT_FALSE(hue->IsEnabled());
  EXPECT_EQ(Text(page, CP::kGammaValue), "1.00");
}

// The chain and the colour panel both hold the state of the node. Once both have let go, a slider
// move may change the shared record and nothing else.
TEST_F(EffectPanelsTest, AChangeAfterTheChainWasReleasedWritesNowhere) {
  Open();
  LVideoSourcePtr chain = BuildChain(0);
  std::weak_ptr<LBCGState> state = effects->GetColorPanel().GetHolder().GetBCG();
  chain = LVideoSourcePtr();
  effects->GetColorPanel().ForgetNodes();
  CP& page = panel->GetColorPage();
  page.SetTrackBarPos(CP::kBrightness, 40);
  page.OnCommand(CP::kCmdBrightness, 0);
  // Checked after the command, so a state still held by the page would be noticed.
  EXPECT_TRUE(state.expired());
  EXPECT_EQ(effects->GetVideoEffects().bcg.brightness, 40);
}

// In capture mode 0 the wish to flip is stored in the record and answered with message 47, but the
// node stays unflipped. In mode 2 the same button reaches the node, and no message is sent.
TEST_F(EffectPanelsTest, FlipInScreenCaptureShowsTheHintAndDoesNotFlip) {
  int hints = 0;
  EffectPanelActions actions;
  actions.sendMessage = [&](int message, int) { hints += message == 47; };
  Open(actions);
  panel->SetCaptureMode(0);
  LVideoSourcePtr chain = BuildChain(0);
  CP& page = panel->GetColorPage();
  page.SetButtonState(CP::kFlipHorizontal, true);
  page.OnCommand(CP::kFlipHorizontal, 0);
  EXPECT_EQ(hints, 1);
  EXPECT_TRUE(effects->GetVideoEffects().flip.horizontal);
  const auto& flip = effects->GetColorPanel().GetHolder().GetFlip();
  ASSERT_TRUE(flip);
  EXPECT_EQ(flip->Read([](const LImgProFlip& op) { return op.mode; }), 0);
  // Turning it off shows nothing; in webcam capture the node flips.
  page.SetButtonState(CP::kFlipHorizontal, false);
  page.OnCommand(CP::kFlipHorizontal, 0);
  EXPECT_EQ(hints, 1);
  panel->SetCaptureMode(2);
  page.SetButtonState(CP::kFlipHorizontal, true);
  page.OnCommand(CP::kFlipHorizontal, 0);
  EXPECT_EQ(hints, 1);
  EXPECT_EQ(flip->Read([](const LImgProFlip& op) { return op.mode; }), 1);
}

// The section numbers are those of EffectPanel::Section. Toggling a closed section replaces the
// open one, and toggling the open one closes it.
TEST_F(EffectPanelsTest, SectionsToggleAndEffectsCount) {
  Open();
  EXPECT_EQ(panel->GetOpenSection(), 0);
  panel->ToggleColorEffectsSection();
  EXPECT_EQ(panel->GetOpenSection(), 1);
  EXPECT_TRUE(panel->GetColorPage().GetOuterView()->isVisible());
  panel->ToggleTextCaptionSection();
  EXPECT_EQ(panel->GetOpenSection(), 2);
  EXPECT_FALSE(panel->GetColorPage().GetOuterView()->isVisible());
  EXPECT_TRUE(panel->GetCaptionPage().GetOuterView()->isVisible());
  panel->ToggleTextCaptionSection();
  EXPECT_EQ(panel->GetOpenSection(), 0);
  panel->ToggleGreenScreenSection();
  // Hiding reports section 0 just as closing does, but the panel remembers the 4 that
  // RestoreSection opens again.
  panel->HideSectionTemporarily();
  EXPECT_EQ(panel->GetOpenSection(), 0);
  panel->RestoreSection();
  EXPECT_EQ(panel->GetOpenSection(), 4);
  // The close button closes the open section.
  panel->OnCommand(EffectPanel::kClose, 0);
  EXPECT_EQ(panel->GetOpenSection(), 0);

  struct Case {
    const char* gamma;
    bool effect;
  };
  // 100 is the neutral gamma, 1.00. One step to either side must already count as an effect, so a
  // comparison with a wide tolerance would fail here.
  for (const Case& c : {Case{"101", true}, Case{"100", false}, Case{"99", true}}) {
    // A panel saves its effects when it goes, so the old one is closed before the new gamma is
    // stored. The other way round it would overwrite the value under test.
    panel->DestroyPanel();
    panel.reset();
    ASSERT_TRUE(LUserSettingSetString("VideoEffects", "Gamma", c.gamma));
    ASSERT_TRUE(LUserSettingSetString("VideoEffects", "Text", ""));
    Open();
    EXPECT_EQ(panel->HasAnyEffect(), c.effect) << c.gamma;
  }
  panel->GetCaptionPage().SetText("Hello");
  EXPECT_TRUE(panel->HasAnyEffect());
  // Saving writes an untouched gamma as 100.
  panel->DestroyPanel();
  panel.reset();
  effects.reset();
  ASSERT_TRUE(LUserSettingDeleteItem("VideoEffects", "Gamma"));
  Open();
  panel->DestroyPanel();
  EXPECT_EQ(Setting("VideoEffects", "Gamma"), "100");
}

// ------------------------------------------------------------- caption --

double Measure(const QFontMetricsF& metrics, const std::string& text) {
  // Lines are measured one by one and the widest counts, as a line break adds no width. An empty
  // text gives 0.
  double widest = 0;
  for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// Decoding replaces a broken sequence with another character, so encoding again gives different
// bytes. A line cut after the first byte of a two-byte letter is caught in this way.
bool ValidUtf8(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())).toUtf8().toStdString() == s; }

TEST(CaptionComposeTest, ClosesAnOddPercentAndAddsTheTimeStampLine) {
  // Ten units per byte replace the font metrics. The time-stamp line has 32 bytes and measures
  // 320, far below 1824, so the width plays no part here.
  const auto measure = [](const std::string& t) { return double(t.size()) * 10; };
  LCaptionComposition c;
  c.panelText = "Score 50%";
  // One percent sign is an odd number, so another is added at the end of the panel text, before
  // the time-stamp line goes below it.
  EXPECT_EQ(LComposeCaptionText(c, measure, 1824), "Score 50%%");
  c.timestampLine = true;
  EXPECT_EQ(LComposeCaptionText(c, measure, 1824), "Score 50%%\n%YYYY%-%MM%-%DD% %HH%:%MIN%:%SS%");
  c.timestampLine = false;
  c.panelText = "key: %kk%";
  // With clicks on, the key appears on a line of its own above the text and also in place of %kk%.
  // That name has two percent signs, so none is added.
  c.keyboardClicks = true;
  c.lastKey = "F5";
  EXPECT_EQ(LComposeCaptionText(c, measure, 1824), "F5\nkey: F5");
  c.lastKey.clear();
  EXPECT_EQ(LComposeCaptionText(c, measure, 1824), "key: ");
}

TEST(CaptionComposeTest, WrapsAtCharacterBoundariesWithinTheFrame) {
  LTestApp("offscreen");
  LTextOverlaySourceSettings settings;
  settings.face = "DejaVu Sans";
  // The font height is 108, or 10 percent of 1080, to match the heightPercent given to the
  // composer below. The width limit is 95 percent of 1920, which is 1824.
  const QFontMetricsF metrics(LCaptionFont(settings, 1080 * 10 / 100.0));
  const auto measure = [&metrics](const std::string& t) { return Measure(metrics, t); };
  std::string accents;
  // One accented letter in two bytes, 200 times without a space. The composer has to cut within
  // the word, where a cut by bytes could fall between the halves of a letter.
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
  for (const std::string& text : {accents, std::string("word ") + accents + " the end of it"}) {
    LCaptionComposition c;
    c.panelText = text;
    c.wordWrap = true;
    c.heightPercent = 10;
    const std::string out = LComposeCaptionText(c, measure, 0.95 * 1920);
    std::string joined;
    size_t start = 0, lines = 0;
    // Takes in the last line too, which no break ends: min turns "not found" into the end of the
    // text. With breaks at 2 and a size of 5, the lines start at 0 and 3, and start 6 ends the
    // loop.
    while (start <= out.size()) {
      const size_t end = std::min(out.find('\n', start), out.size());
      const std::string line = out.substr(start, end - start);
      EXPECT_TRUE(ValidUtf8(line)) << lines;
      EXPECT_LE(std::ceil(metrics.horizontalAdvance(QString::fromStdString(line))), 1824.0) << line;
      joined += line;
      ++lines;
      start = end + 1;
    }
    EXPECT_GT(lines, 1u);
    // Only line breaks and the spaces they replace went.
    std::string squeezed = text;
    std::erase(squeezed, ' ');
    std::erase(joined, ' ');
    EXPECT_EQ(joined, squeezed);
  }
}

TEST_F(EffectPanelsTest, CaptionPageComposesIntoTheSharedRecord) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "DisplayTimestamp", "1"));
  Open();
  panel->ToggleTextCaptionSection();
  LCaptionEffectSettingPanel2& page = panel->GetCaptionPage();
  page.SetText("Score 50%");
  EXPECT_EQ(effects->GetCaption()->GetSettings()->text, "Score 50%%\n%YYYY%-%MM%-%DD% %HH%:%MIN%:%SS%");
  // Inserting a format stores it as the time-stamp line.
  page.OnCommand(12947, 0);
  EXPECT_EQ(Setting("Caption", "LastSelected"), "\n%YYYY% %month% %DD% %HH%:%MIN%:%SS%");
  // The panel text now has 13 percent signs, one after the 50 and two for each of six names, so
  // one is added at its very end. The stored line begins with a break of its own, which leaves an
  // empty line above it.
  EXPECT_EQ(effects->GetCaption()->GetSettings()->text,
            "Score 50%\n%YYYY% %month% %DD% %HH%:%MIN%:%SS%%\n\n%YYYY% %month% %DD% %HH%:%MIN%:%SS%");
  // The size slider and an alignment button change the record.
  page.SetTrackBarPos(LCaptionEffectSettingPanel2::kSize, 20);
  page.OnCommand(LCaptionEffectSettingPanel2::kCmdSize, 0);
  page.OnCommand(LCaptionEffectSettingPanel2::kAlignTop, 0);
  EXPECT_EQ(effects->GetCaption()->GetSettings()->heightPercent, 20);
  EXPECT_EQ(effects->GetCaption()->GetSettings()->verticalAlign, 0);
  EXPECT_EQ(Setting("Caption", "LastX"), "0");
  // Reset empties the text and turns the time-stamp line off.
  page.OnCommand(LCaptionEffectSettingPanel2::kReset, 0);
  EXPECT_EQ(effects->GetCaption()->GetSettings()->text, "");
  EXPECT_EQ(Setting("Settings", "DisplayTimestamp"), "0");
}

// A key shown in the caption passes with its timer and is never kept: after
// keys and a quit, a new start shows only what the user wrote, and that only
// when "Keep the last text caption fields" is on (three quits, each after a
// key, add nothing).
TEST_F(EffectPanelsTest, CaptionKeepsTheTypedTextOnlyWhenAskedAndNeverAKey) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    // No panel is open in the first round. In the second the old one leaves before the two keys
    // are deleted, because closing it writes them.
    if (panel) panel->DestroyPanel();
    panel.reset();
    effects.reset();
    (void)LUserSettingDeleteItem("VideoEffects", "Text");
    (void)LUserSettingDeleteItem("Settings", "LastSavedText");
    SettingsSetSaveLastCaptionText(keep);
    ASSERT_TRUE(LUserSettingSetString("Settings", "DisplayKeyboardClicks", "1"));
    Open();
    panel->GetCaptionPage().SetText("Hello");
    const std::string kept = keep ? "Hello" : "";
    for (int start = 0; start < 3; ++start) {
      SCOPED_TRACE(start);
      LCaptionEffectSettingPanel2& page = panel->GetCaptionPage();
      page.ShowKey("Ctrl+Q");
      // The key goes on a line above the panel's text, whatever that is: above "Hello" when the
      // text is kept, and above nothing from the second start on when it is not.
      EXPECT_EQ(effects->GetCaption()->GetSettings()->text, "Ctrl+Q\n" + page.GetPanelText());
      // The quit, and the next start.
      panel->DestroyPanel();
      panel.reset();
      effects.reset();
      EXPECT_EQ(Setting("VideoEffects", "Text"), kept);
      EXPECT_EQ(Setting("Settings", "LastSavedText"), kept);
      Open();
      EXPECT_EQ(panel->GetCaptionPage().GetPanelText(), kept);
      EXPECT_EQ(effects->GetCaption()->GetSettings()->text, kept);
      EXPECT_EQ(panel->HasAnyEffect(), keep);
    }
  }
}

// ------------------------------------------------------- webcam overlay --

TEST_F(EffectPanelsTest, WebcamPageLimitsTheSizeAndNeedsACamera) {
  for (const char* section : {"IsDVCamera", "WebcamType", "TunerSettingsAvailable"})
    ASSERT_TRUE(LUserSettingSetString(section, "Old", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", "0"));
  webcam_test::FakeCameraBackend cameras;
  cameras.state.unplugged = true;
  LSetCameraBackend(&cameras);
  std::vector<bool> enables;
  EffectPanelActions actions;
  actions.webcam.enableOverlay = [&](bool on) { enables.push_back(on); };
  Open(actions);
  for (const char* section : {"IsDVCamera", "WebcamType", "TunerSettingsAvailable"})
    EXPECT_FALSE(LUserSettingTestExists(section, "Old")) << section;
  panel->ToggleWebcamOverlaySection();
  WebcamOverlaySettingsPanel& page = panel->GetWebcamPage();
  ASSERT_TRUE(page.IsCreated());
  // Opening the section the first time turned it on, which no camera
  // allows: the camera check runs from the event loop.
  ASSERT_TRUE(LTestRunUntil(
      [&] { return page.AreDevicesLoaded() && !page.GetCheck(WebcamOverlaySettingsPanel::kEnable); }, 30000));
  // The refusal reaches more than the box: the stored switch is 0 again, and the last call to
  // enableOverlay says off.
  EXPECT_EQ(Setting("WebcamOverlay", "Enable"), "0");
  BubbleTip& tip = page.GetBubbleTip();
  ASSERT_TRUE(tip.tooltip);
  EXPECT_EQ(tip.tooltip->view->text.toStdString(), "Please connect a camera to use this feature.");
  ASSERT_FALSE(enables.empty());
  EXPECT_FALSE(enables.back());
  // With a camera it stays on.
  cameras.state.unplugged = false;
  page.SetCheck(WebcamOverlaySettingsPanel::kEnable, true);
  page.OnCommand(WebcamOverlaySettingsPanel::kEnable, 0);
  // The check has run once the camera is listed; the box stays ticked.
  ASSERT_TRUE(LTestRunUntil([&] { return page.GetPullDownListCount(WebcamOverlaySettingsPanel::kCamera) == 1; }, 30000));
  EXPECT_TRUE(page.GetCheck(WebcamOverlaySettingsPanel::kEnable));
  EXPECT_EQ(Setting("WebcamOverlay", "Enable"), "1");
  EXPECT_EQ(Setting("WebcamOverlay", "VideoDevice"), "Test Camera");
  // The size is held between 5 and 90: 3 is stored as 5, 95 as 90, and 40 stays. The setting is
  // read once the panel has been destroyed.
  for (auto [given, stored] : {std::pair{3, "5"}, std::pair{95, "90"}, std::pair{40, "40"}}) {
    // Asked from the panel in each round, because page above refers into the first panel, which
    // this loop deletes.
    panel->GetWebcamPage().SetSizeFromOutside(given);
    panel->DestroyPanel();
    EXPECT_EQ(Setting("WebcamOverlay", "Size"), stored) << given;
    panel.reset();
    Open(actions);
    // A new panel makes its webcam page on demand, so the next round asks for it here without
    // opening the section.
    panel->EnsureWebcamOverlayPanel();
  }
  // The backend is a local of this test, so its address is withdrawn before it goes out of scope.
  LSetCameraBackend(nullptr);
}

// --------------------------------------------------------- green screen --

TEST_F(EffectPanelsTest, BuiltInBackgroundsNeedAnHttpsAddressAndAPrivateFolder) {
  Open();
  LChromaKeyEffectPanel& page = panel->GetGreenScreenPage();
  const std::string folder = LBackgroundsFolder();
  ASSERT_FALSE(folder.empty());
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No address, or one that is not https: the choice fails as a failed
  // download does, and nothing changes.
  for (const char* base : {"", "http://127.0.0.1:9/bg", "ftp://x"}) {
    ASSERT_TRUE(LUserSettingSetString("Services", "BackgroundsUrl", base));
    EXPECT_EQ(LBackgroundsBaseUrl(), "") << base;
    // Index 3 is the third picture of the list, "bokeh_red.jpg". The fresh home has no copy of it;
    // with one in the folder, it would load without an address.
    EXPECT_FALSE(page.UseBuiltInBackground(3)) << base;
  }
  EXPECT_STREQ(LChromaKeyEffect::HelperOf(effects->GetChromaKey())->GetSettings()->backgroundPath, "");
  // "Custom Image" and indexes outside the list do nothing.
  EXPECT_FALSE(page.UseBuiltInBackground(0));
  EXPECT_FALSE(page.UseBuiltInBackground(20));
}

TEST_F(EffectPanelsTest, AVideoBackgroundIsSampledIntoSixtyPictures) {
  const std::string video = movra_testing::MakeTempFolder("movra-effects-video") + "/moving.mp4";
  // Three seconds at 25 pictures a second make 75, enough for 60 samples. ffmpeg is told to print
  // errors alone, so an empty answer means that the clip was made.
  ASSERT_EQ(movra_testing::ReadCommand("ffmpeg -v error -y -f lavfi -i testsrc=duration=3:size=160x120:rate=25 "
                                       "-pix_fmt yuv420p '" + video + "' 2>&1"),
            "");
  Open();
  LChromaKeyEffectPanel& page = panel->GetGreenScreenPage();
  LChromaKeyHelper& helper = *LChromaKeyEffect::HelperOf(effects->GetChromaKey());
  ASSERT_TRUE(page.LoadBackgroundVideo(video.c_str()));
  EXPECT_EQ(helper.GetMode(), 2);
  int pictures = 0;
  for (const LImageBuffer& frame : helper.GetSettings()->backgroundFrames)
    pictures += frame.IsValid() && frame.GetWidth() == 160 && frame.GetHeight() == 120;
  EXPECT_EQ(pictures, 60);
  char shown[260] = {};
  page.GetEditText(LChromaKeyEffectPanel::kVideoFile, shown);
  EXPECT_STREQ(shown, "moving.mp4");
  // A file that is no video changes nothing but the name shown.
  EXPECT_FALSE(page.LoadBackgroundVideo("/nonexistent/clip.mp4"));
  EXPECT_EQ(helper.GetMode(), 2);
}

// The tips open as a modal dialog inside LSendMessage, which returns when the dialog has ended. A
// timer armed before the send therefore reads the rows and closes it, trying again every 20 ms.
TEST_F(EffectPanelsTest, MessageThirtyFiveShowsTheTimestampTips) {
  Open();
  panel->ToggleTextCaptionSection();
  LCaptionEffectSettingPanel2& page = panel->GetCaptionPage();
  std::vector<std::string> rows;
  std::string title;
  std::function<void()> poll = [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || top->windowTitle() != "Timestamp Tip") continue;
      title = top->windowTitle().toStdString();
      // The top-level widget is the frame around the dialog, so the dialog's object is looked up
      // through the widgets inside it.
      for (QWidget* view : top->findChildren<QWidget*>())
        if (auto* dialog = dynamic_cast<LMovraTimestampTtDlg*>(LWindowFromHandle(view))) {
          for (int id = LMovraTimestampTtDlg::kFirstRow; id < LMovraTimestampTtDlg::kFirstRow + 18; ++id) {
            LStringLongTemplate<char> text;
            if (id < LMovraTimestampTtDlg::kFirstRow + 2)
              dialog->GetStaticTextLong(id, text);
            else
              dialog->GetEditTextLong(id, text);
            rows.push_back(text.GetText() ? text.GetText() : "");
          }
          dialog->EndDialog(int32_t(kLCommandCancel));
          return;
        }
    }
    QTimer::singleShot(20, poll);
  };
  QTimer::singleShot(0, poll);
  ASSERT_TRUE(LSendMessage(page.GetHandle(), 35, 0, 0));
  EXPECT_EQ(title, "Timestamp Tip");
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_EQ(rows[0], "Tips: Insert total time, current year, month, day, hour,");
  EXPECT_EQ(rows[10], "%KK% = Keyboard Clicks");
  EXPECT_EQ(rows[17], "% yearshort% = Current Year(Last 2 Digits)");
}

// ----------------------------------------------------------- watermark --

class WatermarkDialogTest : public EffectPanelsTest {
 protected:
  // Runs the live dialog; f acts on it once it shows and ends it.
  void Run(const std::function<void(LiveWatermarkDialog&)>& f) {
    LiveWatermarkDialog dialog([this] { ++applied; });
    // Queued before DoModal, which blocks until the dialog ends, and run by its event loop. f must
    // end the dialog, or Run would not return.
    QTimer::singleShot(0, [&dialog, &f] { f(dialog); });
    dialog.DoModal(&host);
  }
  int applied = 0;
};

// 128 is 50.2 percent and shows as 50, while 50 percent is 127.5 and is stored as 128, so the two
// agree at the middle.
TEST(WatermarkOpacityTest, PercentAndStoredValueRoundTheSameWay) {
  EXPECT_EQ(LWatermarkAlphaToPercent(128), 50);
  EXPECT_EQ(LWatermarkPercentToAlpha(50), 128);
  EXPECT_EQ(LWatermarkPercentToAlpha(100), 255);
  EXPECT_EQ(LWatermarkPercentToAlpha(0), 0);
  // A percent step covers 2.55 stored values, so the way there and back cannot give each value
  // again. Half a step is 1.275, and rounding adds at most 0.5, which stays below 2.
  for (int alpha = 0; alpha <= 255; ++alpha)
    EXPECT_LE(std::abs(LWatermarkPercentToAlpha(LWatermarkAlphaToPercent(alpha)) - alpha), 2);
}

TEST_F(WatermarkDialogTest, LiveChangesAreStoredAndCancelRestoresEveryKey) {
  using W = WatermarkSettingsDialog;
  const std::string image = movra_testing::MakeTempFolder("movra-watermark") + "/logo.png";
  QImage logo(200, 100, QImage::Format_ARGB32);
  logo.fill(Qt::blue);
  ASSERT_TRUE(logo.save(QString::fromStdString(image)));
  // MarginXPercent is not among these keys, but the margin field below writes it. Cancel therefore
  // has to delete a key as well as restore old values.
  const struct {
    const char *key, *value;
  } stored[] = {{"Enabled", "1"},          {"SourcePath", image.c_str()}, {"AlphaChannel", "128"},
                {"WatermarkWidth", "200"}, {"WatermarkHeight", "100"},    {"SettingsType", "Percent"},
                {"MarginYPercent", "7"}};
  for (const auto& s : stored) ASSERT_TRUE(LUserSettingSetString("OverlayEffect", s.key, s.value));
  LPrefsFlushCache();
  const std::string before = PrefsBytes();
  Run([&](LiveWatermarkDialog& d) {
    EXPECT_EQ(Text(d, W::kOpacityText), "50%");
    d.SetTrackBarPos(W::kOpacity, 100);
    d.OnCommand(W::kOpacity, 0);
    EXPECT_EQ(Setting("OverlayEffect", "AlphaChannel"), "255");
    // One field sets both margins, and 150 is cut to 100.
    d.SetInputUpDownValue(W::kMargin, 150);
    d.OnCommand(W::kMargin, 0);
    EXPECT_EQ(Setting("OverlayEffect", "MarginXPercent"), "100");
    EXPECT_EQ(Setting("OverlayEffect", "MarginYPercent"), "100");
    // The pixel fields keep the aspect: 200 x 100, width 300 gives 150;
    // 0 and 10001 change nothing.
    d.SelectPullDownListItem(W::kSettingsType, 1);
    d.OnCommand(W::kSettingsType, 0);
    for (auto [width, height] : {std::pair{300, 150}, std::pair{0, 150}, std::pair{10001, 150}}) {
      d.SetInputUpDownValue(W::kWidth, width);
      d.OnCommand(W::kWidthText, 0);
      EXPECT_EQ(d.GetInputUpDownValue(W::kHeight), height) << width;
    }
    EXPECT_EQ(Setting("OverlayEffect", "SettingsType"), "Pixels");
    // Unticking stores "Enabled" 0 and nothing else.
    d.SetCheck(W::kEnabled, false);
    d.OnCommand(W::kEnabled, 0);
    EXPECT_EQ(Setting("OverlayEffect", "Enabled"), "0");
    d.OnCommand(kLCommandCancel, 0);
  });
  EXPECT_GT(applied, 3);
  LPrefsFlushCache();
  EXPECT_EQ(PrefsBytes(), before);
}

// With the watermark on, OK refuses a path without a file and the dialog stays open. With it off
// the same path is no obstacle, and the second OK stores the keys.
TEST_F(WatermarkDialogTest, OkRefusesAMissingFileAndStoresTheKeys) {
  using W = WatermarkSettingsDialog;
  bool refused = false;
  Run([&](LiveWatermarkDialog& d) {
    d.SetCheck(W::kEnabled, true);
    d.SetEditText(W::kPath, "/nonexistent/logo.png");
    d.OnCommand(kLCommandOK, 0);
    refused = !d.IsClosing();
    EXPECT_EQ(d.GetBubbleTip().tooltip ? d.GetBubbleTip().tooltip->view->text.toStdString() : "", "Invalid file path");
    d.SetCheck(W::kEnabled, false);
    d.SetTrackBarPos(W::kOpacity, 50);
    d.SetInputUpDownValue(W::kMargin, 4);
    d.OnCommand(kLCommandOK, 0);
  });
  EXPECT_TRUE(refused);
  EXPECT_EQ(Setting("OverlayEffect", "Enabled"), "0");
  EXPECT_EQ(Setting("OverlayEffect", "AlphaChannel"), "128");
  EXPECT_EQ(Setting("OverlayEffect", "MarginXPercent"), "4");
  EXPECT_EQ(Setting("OverlayEffect", "MarginYPercent"), "4");
  EXPECT_EQ(Setting("OverlayEffect", "KeepAspectRatio"), "1");
}

}  // namespace
