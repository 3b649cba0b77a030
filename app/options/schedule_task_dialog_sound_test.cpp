// The scheduled-task editor's sound lists with the test sound server's
// devices: the microphone list shows the server's inputs, both boxes store
// the two-part mixer moniker, a speakers choice without the virtual device
// is dropped with its notice, and an edited task shows its stored choice.
// test-labels: pulse
#include <gtest/gtest.h>

#include <string>

#include "app/options/schedule_task_dialog.h"
#include "app/options/schedule_units.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"
#include "media/sound/sound_selection.h"

namespace {

// Runs the real editor against the test sound server's inputs and compares the text that OK leaves
// in the store. The fixture gives each test a fresh home, an empty store, a fixed clock and a fake
// unit runner. RunNew registers a script that works the controls while the modal window is open,
// then blocks in Run until the script sends OK. What a script reads is kept in locals and checked
// after Run returns.
constexpr int64_t kNow = 1796083200 + 14 * 3600 + 37 * 60;  // 2026-12-01 14:37 UTC

class ScheduleTaskSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    movra_testing::MakeFreshHome("movra-schedule-sound");
    // The zone is fixed so that the local times in the editor do not depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    LSettingSetDomain(kLSettingApplicationDomain);
    // New tasks start without the microphone and speakers boxes.
    EXPECT_TRUE(LUserSettingSetString("Software", "SVar", "MOVRASchedmicspeakeroff"));
    folder = movra_testing::MakeTempFolder("movra-schedule-sound-store");
    store = LFileStoreDataStoreAppFolder(folder.c_str());
    // OK ends by applying the task's timer units; the fake keeps that away from the machine's own
    // units.
    ScheduleUnitsSetRunner(&fake);
    // The same call fills the editor's microphone list, so an index into choices is also an index
    // into that list.
    choices = LSoundCaptureDeviceChoices();
  }
  // Both globals can outlive the test: the hook refers to a test's locals and the runner is a
  // member of this fixture, so they are reset before either could be used again.
  void TearDown() override {
    LMessageBoxSetTestHook(nullptr);
    ScheduleUnitsSetRunner(nullptr);
    movra_testing::RemoveTree(folder);
  }
  std::string Stored(const char* name, const char* key) {
    LFileStoreDataRecord record;
    // The marker tells a missing record from a present one whose key is empty.
    if (!store.OpenRecord(record, name)) return "(no record)";
    char text[260] = {};
    record.GetString(key, "", text);
    return text;
  }
  // Runs a new task named name with the last input device chosen.
  bool RunNew(const char* name, bool installed, bool microphone, bool speakers, std::string* speakersList) {
    ScheduleTaskDialog dialog;
    dialog.clock = &clock;
    dialog.isVirtualDeviceInstalled = [installed] { return installed; };
    dialog.SetRecord(&store, "");
    // The script has to be registered before Run, which does not return until the dialog closes;
    // the first function holds it back until the window exists.
    LTestScript([&] { return dialog.IsWindow(); }, {[&] {
                  dialog.SetEditText(ScheduleTaskDialog::kName, name);
                  EXPECT_EQ(dialog.GetPullDownListCount(ScheduleTaskDialog::kMicrophoneList), int(choices.size()));
                  char first[260] = {};
                  dialog.GetPullDownListItemText(ScheduleTaskDialog::kSpeakersList, 0, first);
                  *speakersList = first;
                  // The editor preselects the first device for a new task, so with several inputs
                  // the last one shows that the choice itself is stored.
                  dialog.SelectPullDownListItem(ScheduleTaskDialog::kMicrophoneList, int(choices.size()) - 1);
                  dialog.SetCheck(ScheduleTaskDialog::kMicrophone, microphone);
                  dialog.SetCheck(ScheduleTaskDialog::kSpeakers, speakers);
                  dialog.SendCommand(kLCommandOK);
                }});
    return dialog.Run(nullptr);
  }
  std::string folder;
  LFileStoreDataStoreAppFolder store;
  LScheduleFixedClock clock{kNow};
  LScheduleFakeRunner fake;
  std::vector<std::pair<std::string, std::string>> choices;
};

TEST_F(ScheduleTaskSoundTest, BothBoxesStoreTheMixerAndTheEditorShowsThemAgain) {
  ASSERT_FALSE(choices.empty()) << "the test sound server has an input";
  const std::string microphone = choices.back().second;
  std::string speakersList;
  ASSERT_TRUE(RunNew("both", true, true, true, &speakersList));
  EXPECT_EQ(speakersList, "Movra Virtual Device");
  // Each part of the mixer moniker follows its length: "Movra Virtual Device" has 20 characters,
  // and a uid of 12 would be preceded by 12.
  const std::string expected =
      "LAudioMixer 2 20 Movra Virtual Device " + std::to_string(microphone.size()) + " " + microphone + " ";
  EXPECT_EQ(Stored("both", "SoundDevice"), expected);
  EXPECT_EQ(Stored("both", "scdDevice_Mic"), "1");
  EXPECT_EQ(Stored("both", "scdDevice_Speakers"), "1");
  EXPECT_EQ(Stored("both", "scdDevice_Clicks"), "0");

  // Edited again, the boxes and the chosen input are the stored ones.
  ScheduleTaskDialog again;
  again.clock = &clock;
  again.isVirtualDeviceInstalled = [] { return true; };
  again.SetRecord(&store, "both");
  // The starting values differ from the expected ones, so a script that never ran fails the checks
  // on these three.
  int selection = -1;
  bool mic = false, speakers = false, listEnabled = false;
  LTestScript([&] { return again.IsWindow(); }, {[&] {
                selection = again.GetPullDownListSelection(ScheduleTaskDialog::kMicrophoneList);
                mic = again.GetCheck(ScheduleTaskDialog::kMicrophone);
                speakers = again.GetCheck(ScheduleTaskDialog::kSpeakers);
                again.SetCheck(ScheduleTaskDialog::kCaptureSound, false);
                // The command goes through OnCommand, which recomputes the enabled states that the
                // next line reads.
                again.SendCommand(ScheduleTaskDialog::kCaptureSound);
                listEnabled = LIsViewEnabled(again.GetControlView(ScheduleTaskDialog::kMicrophoneList));
                again.SendCommand(kLCommandCancel);
              }});
  EXPECT_FALSE(again.Run(nullptr));
  EXPECT_EQ(selection, int(choices.size()) - 1);
  EXPECT_TRUE(mic);
  EXPECT_TRUE(speakers);
  EXPECT_FALSE(listEnabled) << "without Capture sound the microphone list is off";
}

TEST_F(ScheduleTaskSoundTest, SpeakersWithoutTheVirtualDeviceAreDroppedWithANotice) {
  ASSERT_FALSE(choices.empty()) << "the test sound server has an input";
  std::string notice, title;
  // The hook answers in place of the user, so the notice cannot hold up OnOK.
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    notice = info.informativeText.GetText();
    title = info.messageText;
    return 1;
  });
  // "unset" can become empty only if the script ran and read the list.
  std::string speakersList = "unset";
  ASSERT_TRUE(RunNew("micOnly", false, true, true, &speakersList));
  EXPECT_EQ(speakersList, "") << "no virtual device, nothing to offer";
  EXPECT_EQ(notice + title,
            "Capture from speakers was unselected because the driver isn't running yet."
            "Driver not yet running");
  // With the speakers dropped one device remains, so the plain uid is stored rather than a mixer
  // moniker.
  EXPECT_EQ(Stored("micOnly", "SoundDevice"), choices.back().second);
  EXPECT_EQ(Stored("micOnly", "scdDevice_Speakers"), "0");
  EXPECT_EQ(Stored("micOnly", "scdDevice_Mic"), "1");
}

}  // namespace
