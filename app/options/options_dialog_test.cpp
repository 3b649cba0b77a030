// The Options sheet (offscreen Qt): only pages that were shown store on OK,
// and every opening stores "AskFunctionKeysAsStandard" = "0".
#include "app/options/options_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <string>

#include "app/options/app_settings.h"
#include "app/options/hot_key_page.h"
#include "app/options/options_behaviour_pages.h"
#include "app/options/options_output_pages.h"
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

}  // namespace
