// test-labels: x11 pulse
// The capture monitor strip on the test X server, used with the mouse, over
// the test sound server whose default input is the sine source.
#include "app/panels/capture_monitor_panel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "app/options/app_settings.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"
#include "media/sound/sound_moniker.h"
#include "media/sound/sound_selection.h"

namespace {

class HostWindow : public LDialog {};

std::string Setting(const char* key) {
  char text[260];
  _LUserSettingGetString("Settings", key, "", text);
  return text;
}

class CaptureMonitorPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    movra_testing::MakeFreshHome("movra-monitor-panel");
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "I10q"));
    ASSERT_TRUE(host.CreateResizableWindow(700, 120));
    host.Show(true);
    ASSERT_TRUE(LTestWaitUntilPlaced(host));
  }
  void Create() {
    CaptureMonitorPanelActions actions;
    actions.sendMessage = [this](uint32_t code, intptr_t x, intptr_t) { messages.emplace_back(code, int(x)); };
    actions.isRecording = [this] { return recording; };
    actions.captureMode = [] { return 0; };
    actions.speakersAvailable = [this] { return speakersAvailable; };
    panel.CreateInParent(&host, actions);
    panel.SetPanelRect(0, 0, 700, 60);
    ASSERT_TRUE(LTestRunUntil([&] { return panel.GetControlView(kMonitorCmdSound)->isVisible(); }));
  }
  void TearDown() override {
    panel.DestroyPanel();
    host.Destroy();
  }
  static void ClickCentre(QWidget* widget) { Click(widget->mapToGlobal(widget->rect().center())); }
  // A left click at a screen point; the pointer moves there from beside it
  // (a synchronous move to where it already is would wait for good).
  static void Click(QPoint p) {
    LTestXdotool("mousemove --sync " + std::to_string(p.x() + 1) + " " + std::to_string(p.y() + 1) +
                 " mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  }
  // Opens the source menu with the mouse and clicks the item with the title
  // (Escape when it is empty); answers the items' titles and check marks.
  std::vector<std::pair<std::string, bool>> UseSourceMenu(const std::string& pick) {
    std::vector<std::pair<std::string, bool>> items;
    enabled.clear();
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || done) return;
      done = true;
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        items.emplace_back(action->text().toStdString(), action->isChecked());
        enabled.push_back(action->isEnabled());
        if (action->text().toStdString() == pick) chosen = action;
      }
      if (chosen) {
        Click(menu->mapToGlobal(menu->actionGeometry(chosen).center()));
      } else {
        LTestXdotool("key --clearmodifiers Escape");
      }
    });
    poll.start(50);
    ClickCentre(panel.GetControlView(kMonitorCmdSoundMenu));
    EXPECT_TRUE(LTestRunUntil([&] { return done && !QApplication::activePopupWidget(); }));
    return items;
  }

  HostWindow host;
  CaptureMonitorPanel panel;
  std::vector<std::pair<uint32_t, int>> messages;
  // Whether each item of the last menu used could be chosen.
  std::vector<bool> enabled;
  bool recording = false;
  // The virtual audio device stands installed unless a test says not.
  bool speakersAvailable = true;
};

TEST_F(CaptureMonitorPanelTest, OnAFirstStartTheSoundButtonTurnsSoundOff) {
  Create();
  EXPECT_EQ(panel.GetSoundState(), 1);
  EXPECT_EQ(panel.GetSoundImage(), 621);
  ClickCentre(panel.GetControlView(kMonitorCmdSound));
  ASSERT_TRUE(LTestRunUntil([&] { return messages.size() >= 2; }));
  EXPECT_EQ(messages, (std::vector<std::pair<uint32_t, int>>{{kMonitorMsgSoundOff, 0}, {kMonitorMsgSoundState, 0}}));
  EXPECT_EQ(Setting("CaptureSound"), "0");
  EXPECT_EQ(panel.GetSoundState(), 0);
  EXPECT_EQ(panel.GetSoundImage(), 784);
  // Once more: on again.
  messages.clear();
  ClickCentre(panel.GetControlView(kMonitorCmdSound));
  ASSERT_TRUE(LTestRunUntil([&] { return messages.size() >= 2; }));
  EXPECT_EQ(messages, (std::vector<std::pair<uint32_t, int>>{{kMonitorMsgSoundOn, 0}, {kMonitorMsgSoundState, 1}}));
  EXPECT_EQ(Setting("CaptureSound"), "1");
}

TEST_F(CaptureMonitorPanelTest, ChoosingBothSourcesStoresATwoPartMixerSpeakersFirst) {
  char input[kLSoundMonikerSize];
  LGetDefaultSoundInputDeviceUID(input);
  ASSERT_STRNE(input, "") << "the test sound server has no default input";
  Create();
  // Escape leaves everything as it was; the microphone counts as chosen.
  const auto items = UseSourceMenu("");
  EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{{"Capture sound from microphone", true},
                                                              {"Capture sound from speakers", false},
                                                              {"Open Audio Options...", false}}));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Setting("SoundMoniker"), "");
  UseSourceMenu("Capture sound from speakers");
  ASSERT_TRUE(LTestRunUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages.back().first, kMonitorMsgSourcesChanged);
  EXPECT_EQ(Setting("CaptureSoundFromSpeakers"), "1");
  EXPECT_EQ(Setting("CaptureSoundFromMic"), "1");
  const std::string moniker = Setting("SoundMoniker");
  long count = 0;
  EXPECT_EQ(LSoundMixerEntries(moniker.c_str(), &count), (std::vector<std::string>{kLSoundVirtualDeviceName, input}))
      << moniker;
  EXPECT_EQ(count, 2);
  // The microphone off: the virtual device alone; then nothing.
  UseSourceMenu("Capture sound from microphone");
  EXPECT_EQ(Setting("SoundMoniker"), kLSoundVirtualDeviceName);
  UseSourceMenu("Capture sound from speakers");
  EXPECT_EQ(Setting("SoundMoniker"), "");
  EXPECT_EQ(Setting("CaptureSoundFromSpeakers"), "0");
  // The last item asks the main window for the audio options.
  messages.clear();
  UseSourceMenu("Open Audio Options...");
  EXPECT_EQ(messages, (std::vector<std::pair<uint32_t, int>>{{kMonitorMsgAudioOptions, 0}}));
}

// Without the virtual audio device the speakers cannot be chosen (the
// recording would have no computer sound): the menu says what is missing,
// and the item changes nothing, not even a stored choice.
TEST_F(CaptureMonitorPanelTest, WithoutTheVirtualDeviceTheSpeakersCannotBeChosen) {
  speakersAvailable = false;
  ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureSoundFromSpeakers", "1"));
  Create();
  const auto items = UseSourceMenu("");
  EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{
                       {"Capture sound from microphone", true},
                       {"Capture sound from speakers", false},
                       {"To capture the speakers, install Movra's virtual audio device", false},
                       {"Open Audio Options...", false}}));
  EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, true}));
  // The item's command, should it come by another way, does nothing.
  panel.OnCommand(kMonitorCmdSpeakersSource, 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Setting("SoundMoniker"), "");
  EXPECT_EQ(Setting("CaptureSoundFromSpeakers"), "1");
}

TEST_F(CaptureMonitorPanelTest, TheTimeDisplayKeepsTheLargestTimeForNoTime) {
  Create();
  RecordingTimeControl& time = panel.GetTimeControl();
  EXPECT_EQ(time.GetShownText(), "0:00:00.000");
  panel.SetRecordingTime(3723456);
  EXPECT_EQ(time.GetShownText(), "1:02:03.456");
  panel.SetRecordingTime(5000);
  EXPECT_EQ(time.GetLargestTime(), 3723456);
  panel.SetRecordingTime(kRecordingTimeNone);
  EXPECT_EQ(time.GetLargestTime(), 3723456);
  EXPECT_EQ(time.GetShownText(), "1:02:03.456");
  time.milliseconds = false;
  EXPECT_EQ(time.GetShownText(), "1:02:03.4");
  // The frame-rate text follows its counters and can be hidden.
  panel.SetFps(25);
  EXPECT_EQ(panel.GetFpsText(), "25 fps");
  panel.SetDroppedFrames(3);
  EXPECT_EQ(panel.GetFpsText(), "25 fps/3 drop");
  char shown[260];
  panel.GetControlTextLong(kMonitorCtlFps, shown);
  EXPECT_STREQ(shown, "25 fps/3 drop");
  panel.SetFpsVisible(false);
  panel.GetControlTextLong(kMonitorCtlFps, shown);
  EXPECT_STREQ(shown, "");
}

TEST_F(CaptureMonitorPanelTest, TheMeterTakesLevelsOnlyWhileRecordingWithSound) {
  Create();
  LDBLevels levels;
  levels.channels = 2;
  levels.levels[0] = -12;
  levels.levels[1] = -20;
  panel.UpdateControls();
  EXPECT_FALSE(panel.GetControlView(kMonitorCtlMeter)->isEnabled());
  recording = true;
  panel.UpdateControls();
  EXPECT_TRUE(panel.GetControlView(kMonitorCtlMeter)->isEnabled());
  panel.SetLevels(levels);
  EXPECT_EQ(int(panel.GetMeter().painter.model.GetLevels().levels[0]), -12);
  // Sound off: the meter goes quiet and is disabled.
  panel.SetSoundCapture(false);
  panel.UpdateControls();
  EXPECT_FALSE(panel.GetControlView(kMonitorCtlMeter)->isEnabled());
  EXPECT_EQ(int(panel.GetMeter().painter.model.GetLevels().levels[0]), -127);
}

TEST(TimelapseInterval, TheScaleDividesTheExposureSeconds) {
  const struct {
    int seconds, scale;
    const char* text;
  } cases[] = {{30, 1, "Capturing one frame every 0 minute(s)"},
               {150, 1, "Capturing one frame every 2 minute(s)"},
               {7300, 2, "Capturing one frame every 2 hour(s)"},
               {45, 0, "Capturing one frame every 45 second(s)"}};
  for (const auto& c : cases) EXPECT_EQ(LFormatTimelapseInterval(c.seconds, c.scale), c.text) << c.seconds;
}

TEST_F(CaptureMonitorPanelTest, TheTimelapsePanelShowsTheStoredInterval) {
  char section[260];
  SettingsGetOutputSectionName(0, section);
  ASSERT_TRUE(LUserSettingSetString(section, "ExposureRate", "30"));
  ASSERT_TRUE(LUserSettingSetString(section, "ScaleMode", "1"));
  TimelapseMonitorPanel timelapse;
  timelapse.CreateInParent(&host, [] { return 0; });
  timelapse.SetPanelRect(0, 60, 700, 60);
  char text[260];
  timelapse.GetControlTextLong(kTimelapseCtlInterval, text);
  EXPECT_STREQ(text, "Capturing one frame every 0 minute(s)");
  timelapse.DestroyPanel();
}

}  // namespace
