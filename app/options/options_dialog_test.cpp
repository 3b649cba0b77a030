// The Options sheet (offscreen Qt): only pages that were shown store on OK,
// every opening stores "AskFunctionKeysAsStandard" = "0", and the default
// file name shown on the Output and Snapshots pages stores no format.
#include "app/options/options_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/options/app_settings.h"
#include "app/options/hot_key_page.h"
#include "app/options/options_behaviour_pages.h"
#include "app/options/options_output_pages.h"
#include "app/options/output_naming.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/pages.h"
#include "gui/window/window_test_app.h"

namespace {

std::string Setting(const char* section, const char* key) {
  char text[260] = {};
  _LUserSettingGetString(section, key, "", text);
  return text;
}

// The open sheet.
LPropertySheet* OpenSheet() {
  for (QWidget* widget : QApplication::allWidgets()) {
    if (!widget->isVisible()) continue;
    if (auto* sheet = dynamic_cast<LPropertySheet*>(LWindowFromHandle(widget))) return sheet;
  }
  return nullptr;
}

class OptionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    movra_testing::MakeFreshHome("movra-options-dialog");
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(LUserSettingSetString("Settings", "AskFunctionKeysAsStandard", "1"));
  }
};

TEST_F(OptionsDialogTest, OkAtTheHotKeyPageStoresOnlyThatPage) {
  int tab = -1;
  LTestScript([] { return OpenSheet() && OpenSheet()->GetCurrentTab() >= 0; },
              {
                  [&] { tab = OpenSheet()->GetCurrentTab(); },
                  [&] { OpenSheet()->SendCommand(kLCommandOK); },
              });
  bool changed = false;
  EXPECT_TRUE(ShowOptionsDialog(nullptr, &changed, nullptr, kOptionsPageHotKeys, false));
  EXPECT_EQ(tab, kOptionsPageHotKeys);
  EXPECT_EQ(Setting("Hotkey", "Enabled"), "1");                // the Hot-Keys page stored
  EXPECT_EQ(Setting("Settings", "PromptUpdateDisabled"), "");  // the Schedule page was never shown
  EXPECT_EQ(Setting("Settings", "AskFunctionKeysAsStandard"), "0");
  EXPECT_TRUE(changed);
}

TEST_F(OptionsDialogTest, CancelStoresNothingButTheQuestionFlag) {
  int tab = -1;
  LTestScript([] { return OpenSheet() && OpenSheet()->GetCurrentTab() >= 0; },
              {
                  [&] {
                    tab = OpenSheet()->GetCurrentTab();
                    OpenSheet()->SelectTab(0);
                  },
                  [&] { OpenSheet()->SendCommand(kLCommandCancel); },
              });
  bool changed = false;
  EXPECT_FALSE(ShowOptionsDialog(nullptr, &changed, nullptr, kOptionsPageSchedule, false));
  EXPECT_EQ(tab, kOptionsPageSchedule);
  EXPECT_EQ(Setting("Hotkey", "Enabled"), "");
  EXPECT_EQ(Setting("Settings", "PromptUpdateDisabled"), "");
  EXPECT_EQ(Setting("Settings", "AskFunctionKeysAsStandard"), "0");
  EXPECT_FALSE(changed);
}

// The main window's answer to message 2045 when it has no format list.
class FormatHost : public MovraOptionsHost {
 public:
  void OnRecordingFormatChosen(int, const char* text) override { SettingsSetOutputFormat(text); }
};

TEST_F(OptionsDialogTest, CancelKeepsTheChosenFormatAndRestoresTheFloatingControls) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "1"));
  LTestScript([] { return OpenSheet() && OpenSheet()->GetCurrentTab() >= 0; },
              {
                  [&] {
                    auto* output = dynamic_cast<OptionsOutputPage*>(OpenSheet()->GetCurrentPage());
                    ASSERT_NE(output, nullptr);
                    output->SelectPullDownListItem(
                        OptionsOutputPage::kFormatList,
                        output->FindPullDownListItem(OptionsOutputPage::kFormatList, ".mkv"));
                    output->OnCommand(OptionsOutputPage::kFormatChosen, 0);
                    OpenSheet()->SelectTab(kOptionsPageAdvanced);
                  },
                  [&] {
                    auto* advanced = dynamic_cast<OptionsAdvancedPage*>(OpenSheet()->GetCurrentPage());
                    ASSERT_NE(advanced, nullptr);
                    advanced->SetCheck(OptionsAdvancedPage::kFloating, false);
                    advanced->OnCommand(OptionsAdvancedPage::kFloating, 0);
                    EXPECT_EQ(Setting("Settings", "ShowFloatingControl"), "0");  // stored at once
                  },
                  [&] { OpenSheet()->SendCommand(kLCommandCancel); },
              });
  FormatHost host;
  bool changed = false;
  EXPECT_FALSE(ShowOptionsDialog(nullptr, &changed, &host, kOptionsPageOutput, false));
  char format[260];
  SettingsGetOutputFormat(format);
  EXPECT_STREQ(format, ".mkv");
  EXPECT_EQ(Setting("Settings", "ShowFloatingControl"), "1");
  EXPECT_FALSE(changed);
}

// 5 March 2024, 14:07:09 UTC: the sheet is open; names are made an hour
// later (15:07:09) and a minute after that (15:08:10).
constexpr time_t kOpened = 1709647629;
constexpr time_t kLater = kOpened + 3600;

// The sheet with the variant whose default name is the date, the time and
// the login name ("Ddcl" on), in UTC, with the login name test.user; names
// are made at fixed moments.
class OptionsNamingTest : public OptionsDialogTest {
 protected:
  void SetUp() override {
    OptionsDialogTest::SetUp();
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("LOGNAME", "test.user", 1);
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcl"));
  }
  void TearDown() override { SettingsSetNamingTimeForTest(0); }
};

// Opens the sheet at the Output page, lets editOutput change that page and
// editSnapshot the Snapshots page, and presses OK there.
void ChangeNamesAndPressOk(const std::function<void(OptionsOutputPage*)>& editOutput,
                           const std::function<void(OptionsSnapshotPage*)>& editSnapshot) {
  LTestScript([] { return OpenSheet() && OpenSheet()->GetCurrentTab() >= 0; },
              {
                  [&] {
                    auto* output = dynamic_cast<OptionsOutputPage*>(OpenSheet()->GetCurrentPage());
                    ASSERT_NE(output, nullptr);
                    if (editOutput) editOutput(output);
                    OpenSheet()->SelectTab(kOptionsPageSnapshots);
                  },
                  [&] {
                    auto* snapshots = dynamic_cast<OptionsSnapshotPage*>(OpenSheet()->GetCurrentPage());
                    ASSERT_NE(snapshots, nullptr);
                    if (editSnapshot) editSnapshot(snapshots);
                    OpenSheet()->SendCommand(kLCommandOK);
                  },
              });
  bool changed = false;
  EXPECT_TRUE(ShowOptionsDialog(nullptr, &changed, nullptr, kOptionsPageOutput, false));
}

// The file names of two recordings (".mp4") or snapshots (".png") started
// at kLater and a minute after; each file is made, as a recording makes it,
// before the next name. The files are removed again.
std::vector<std::string> MakeTwoNames(const char* extension) {
  const bool snapshot = std::string(extension) == ".png";
  std::vector<std::string> names, paths;
  for (const time_t when : {kLater, kLater + 61}) {
    SettingsSetNamingTimeForTest(when);
    char folder[260], path[260];
    EXPECT_TRUE(SettingsGetFolderForExtension(folder, extension));
    SettingsMakeOutputFilePath(path, folder, extension, snapshot);
    movra_testing::WriteFile(path, "x");
    paths.emplace_back(path);
    names.push_back(paths.back().substr(std::string(folder).size() + 1));
  }
  for (const std::string& path : paths) unlink(path.c_str());
  return names;
}

TEST_F(OptionsNamingTest, TheShownDefaultNameIsMadeAgainForEveryRecordingAndSnapshot) {
  const std::string first = "2024-03-05_15-07-09 - test_user", second = "2024-03-05_15-08-10 - test_user";
  // The field set to a text and back to the one it showed.
  const auto editAndRestore = [](OptionsPage* page, int32_t field) {
    char shown[260];
    page->GetEditText(field, shown);
    page->SetEditText(field, "Clip %autonumber%");
    page->SetEditText(field, shown);
  };
  const struct {
    const char* what;
    const char* storedRecording;  // nullptr: none stored (nor a snapshot format)
    const char* storedSnapshot;
    std::function<void(OptionsOutputPage*)> editOutput;
    std::function<void(OptionsSnapshotPage*)> editSnapshot;
    std::vector<std::string> recordings, snapshots;
    const char* formatAfter;  // "FileNameFormat" after OK, nullptr: none
    const char* snapshotFormatAfter;
  } cases[] = {
      {"nothing changed",
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       {first + ".mp4", second + ".mp4"},
       {first + ".png", second + ".png"},
       nullptr,
       nullptr},
      {"typed formats",
       nullptr,
       nullptr,
       [](OptionsOutputPage* p) { p->SetEditText(OptionsOutputPage::kNameFormat, "Clip %autonumber%"); },
       [](OptionsSnapshotPage* p) { p->SetEditText(OptionsSnapshotPage::kNameFormat, "Shot %HH%-%min%"); },
       {"Clip 1.mp4", "Clip 2.mp4"},
       {"Shot 15-07.png", "Shot 15-08.png"},
       "Clip %autonumber%",
       "Shot %HH%-%min%"},
      {"edited and set back to the shown default",
       nullptr,
       nullptr,
       [&](OptionsOutputPage* p) { editAndRestore(p, OptionsOutputPage::kNameFormat); },
       [&](OptionsSnapshotPage* p) { editAndRestore(p, OptionsSnapshotPage::kNameFormat); },
       {first + ".mp4", second + ".mp4"},
       {first + ".png", second + ".png"},
       nullptr,
       nullptr},
      {"stored formats left as shown",
       "Clip %autonumber%",
       "Shot %autonumber%",
       nullptr,
       nullptr,
       {"Clip 1.mp4", "Clip 2.mp4"},
       {"Shot 1.png", "Shot 2.png"},
       "Clip %autonumber%",
       "Shot %autonumber%"},
      {"stored formats reset",
       "Clip %autonumber%",
       "Shot %autonumber%",
       [](OptionsOutputPage* p) { p->OnCommand(OptionsOutputPage::kNameReset, 0); },
       [](OptionsSnapshotPage* p) { p->OnCommand(OptionsSnapshotPage::kNameReset, 0); },
       {first + ".mp4", second + ".mp4"},
       {first + ".png", second + ".png"},
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* key :
         {"FileNameFormat", "SnapshotFileNameFormat", "ModifiedAutoName", "AutoNumber", "SnapshotAutoNumber"})
      LUserSettingDeleteItem("Settings", key);
    if (c.storedRecording) {
      // As OK leaves a typed format: one without the login name comes with
      // this mark, which keeps it stored.
      ASSERT_TRUE(LUserSettingSetString("Settings", "FileNameFormat", c.storedRecording));
      ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFileNameFormat", c.storedSnapshot));
      ASSERT_TRUE(LUserSettingSetString("Settings", "ModifiedAutoName", "1"));
    }
    SettingsSetNamingTimeForTest(kOpened);
    ChangeNamesAndPressOk(c.editOutput, c.editSnapshot);
    EXPECT_EQ(LUserSettingTestExists("Settings", "FileNameFormat"), c.formatAfter != nullptr);
    EXPECT_EQ(Setting("Settings", "FileNameFormat"), c.formatAfter ? c.formatAfter : "");
    EXPECT_EQ(LUserSettingTestExists("Settings", "SnapshotFileNameFormat"), c.snapshotFormatAfter != nullptr);
    EXPECT_EQ(Setting("Settings", "SnapshotFileNameFormat"), c.snapshotFormatAfter ? c.snapshotFormatAfter : "");
    EXPECT_EQ(MakeTwoNames(".mp4"), c.recordings);
    EXPECT_EQ(MakeTwoNames(".png"), c.snapshots);
  }
}

}  // namespace
