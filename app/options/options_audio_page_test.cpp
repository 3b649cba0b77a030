// The Audio page with the test sound server's devices: an input of the
// server (the sine source; microphones are not offered as microphones) mixed
// with the virtual device gives the two-part mixer moniker.
// test-labels: pulse
#include "app/options/options_audio_page.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
