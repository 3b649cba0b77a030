// The Audio page with the test sound server's devices: an input of the
// server (the sine source; microphones are not offered as microphones) mixed
// with the virtual device gives the two-part mixer moniker.
// test-labels: pulse
#include "app/options/options_audio_page.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/options/options_dialog.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/pages.h"
#include "gui/window/window_test_app.h"
#include "media/sound/sound_selection.h"

namespace {

TEST(OptionsAudioPageSound, BothSourcesStoreTheMixerMoniker) {
  LTestApp();
  ASSERT_FALSE(movra_testing::MakeFreshHome("movra-options-audio").empty());
  LSettingSetDomain(kLSettingApplicationDomain);
  const auto choices = LSoundCaptureDeviceChoices();
  ASSERT_FALSE(choices.empty()) << "the test sound server has an input";
  const std::string microphone = choices.back().second;
  bool changed = false;
  OptionsAudioPage page(&changed, nullptr, nullptr);
  page.isVirtualDeviceInstalled = [] { return true; };
  LPropertySheet sheet;
  sheet.AddPage(&page, OptionsAudioPageGenData(), "Audio");
  page.SelectPullDownListItem(OptionsAudioPage::kMicrophoneList, int(choices.size()) - 1);
  page.SetCheck(OptionsAudioPage::kMicrophone, true);
  page.SetCheck(OptionsAudioPage::kSpeakers, true);
  ASSERT_TRUE(page.OnOK());
  const std::string expected =
      "LAudioMixer 2 20 Movra Virtual Device " + std::to_string(microphone.size()) + " " + microphone + " ";
  char stored[260] = {};
  _LUserSettingGetString("Settings", "SoundMoniker", "", stored);
  EXPECT_EQ(std::string(stored), expected);
  EXPECT_TRUE(changed);
  // Read back, the page shows the same choice.
  OptionsAudioPage again(&changed, nullptr, nullptr);
  again.isVirtualDeviceInstalled = [] { return true; };
  LPropertySheet second;
  second.AddPage(&again, OptionsAudioPageGenData(), "Audio");
  EXPECT_EQ(again.ComposeMoniker(), expected);
}

// "System Mixer" opens the desktop's sound settings, or says which program
// to install when there is none.
TEST(OptionsAudioPageSound, SystemMixerOpensTheSoundSettings) {
  LTestApp();
  const std::string home = movra_testing::MakeFreshHome("movra-options-mixer");
  ASSERT_FALSE(home.empty());
  LSettingSetDomain(kLSettingApplicationDomain);
  bool changed = false;
  OptionsAudioPage page(&changed, nullptr, nullptr);
  page.isVirtualDeviceInstalled = [] { return true; };
  LPropertySheet sheet;
  sheet.AddPage(&page, OptionsAudioPageGenData(), "Audio");
  std::string notice;
  page.seeNotice = [&](const char* text) { notice = text; };
  const std::string bin = home + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  const char* oldPath = getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "/usr/bin:/bin";
  setenv("PATH", bin.c_str(), 1);
  page.OnCommand(OptionsAudioPage::kMixer, 0);
  EXPECT_NE(notice.find("Install pavucontrol"), std::string::npos) << notice;
  // GNOME's panel, its argument recorded by the stand-in.
  notice.clear();
  const std::string record = home + "/started";
  movra_testing::WriteFile(bin + "/gnome-control-center",
                           "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record + ".tmp' && /bin/mv '" + record + ".tmp' '" +
                               record + "'\n");
  ASSERT_EQ(chmod((bin + "/gnome-control-center").c_str(), 0700), 0);
  page.OnCommand(OptionsAudioPage::kMixer, 0);
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(notice, "");
  std::string started;
  for (int i = 0; i < 2000 && started.empty(); i++) {
    started = movra_testing::ReadFile(record);
    if (started.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(started, "sound|");
}

}  // namespace
