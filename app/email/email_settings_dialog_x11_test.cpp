// test-labels: x11
// "Email Settings" on the X server: the stored values come back into the
// controls, the SMTP fields follow the chosen method, a ":25" preset unticks
// the secure connection, and OK refuses an empty password at its field.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/email/email_dialogs.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/control_commands.h"
#include "gui/window/window_layout_test_support.h"
#include "gui/window/window_test_app.h"
#include "net/email_settings.h"

namespace {

std::string Stored(const char* key) {
  char out[260];
  _LUserSettingGetString("Email", key, "<none>", out);
  return out;
}

class EmailSettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    ASSERT_FALSE(movra_testing::MakeFreshHome("movra-email-settings").empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  void TearDown() override { LPrefsFlushCache(); }

  // Runs the dialog modally; script runs once it shows.
  bool Run(EmailSettingsDialog& dialog, const std::function<void()>& script) {
    QTimer::singleShot(0, [&] {
      const bool ready = LTestRunUntil([&] { return dialog.IsVisible(); }, 5000);
      EXPECT_TRUE(ready);
      if (ready) script();
      if (dialog.IsVisible()) dialog.EndDialog(kLCommandCancel);
    });
    return dialog.DoModalSized(nullptr, 640, dialog.GetHeight());
  }
};

TEST_F(EmailSettingsDialogTest, MethodsPresetsAndRefusals) {
  ASSERT_TRUE(LUserSettingSetString("Email", "UseSMTPHost", "1"));
  ASSERT_TRUE(LUserSettingSetString("Email", "MailSMTPHost", "smtp.gmail.com"));
  ASSERT_TRUE(LUserSettingSetString("Email", "ReplyToEmail", "me@example.org"));
  EmailSettingsDialog dialog;
  Run(dialog, [&] {
    EXPECT_EQ(dialog.Method(), kEmailUseSmtp);
    EXPECT_EQ(dialog.GetComboBoxSelection(kEmailHostBox), 1);
    char entry[260];
    dialog.GetComboBoxText(kEmailHostBox, entry);
    EXPECT_STREQ(entry, "Gmail [smtp.gmail.com]");
    char text[260];
    dialog.GetEditText(kEmailReplyTo, text);
    EXPECT_STREQ(text, "me@example.org");
    EXPECT_TRUE(LIsViewEnabled(LGetDlgItem(dialog.GetHandle(), kEmailPassword)));

    const int bt = dialog.FindComboBoxItem(kEmailHostBox, "BT Internet [mail.btinternet.com:25]");
    ASSERT_GT(bt, 0);
    dialog.SetCheck(kEmailSecure, true);
    dialog.SelectComboBoxItem(kEmailHostBox, bt);
    dialog.OnCommand(EmailSettingsDialog::kHostChanged, 0);
    dialog.GetComboBoxText(kEmailHostBox, entry);
    EXPECT_STREQ(entry, "BT Internet [mail.btinternet.com:25]");
    EXPECT_FALSE(dialog.GetCheck(kEmailSecure));
    dialog.SelectComboBoxItem(kEmailHostBox, dialog.FindComboBoxItem(kEmailHostBox, "Gmail [smtp.gmail.com]"));
    dialog.OnCommand(EmailSettingsDialog::kHostChangedAlias, 0);
    EXPECT_TRUE(dialog.GetCheck(kEmailSecure));

    dialog.SetEditText(kEmailUserName, "me");
    EXPECT_FALSE(dialog.OnOK());
    EXPECT_EQ(dialog.lastRefusal.control, kEmailPassword);
    EXPECT_EQ(Stored("SetViewed"), "<none>");
    dialog.SetEditText(kEmailPassword, "pw");
    EXPECT_TRUE(dialog.OnOK());

    // The mail program needs none of the SMTP fields.
    dialog.CheckRadioButton(kEmailUseMailProgram, kEmailUseSmtp, kEmailUseMailProgram);
    dialog.UpdateControls();
    EXPECT_FALSE(LIsViewEnabled(LGetDlgItem(dialog.GetHandle(), kEmailPassword)));
    EXPECT_FALSE(LIsViewEnabled(LGetDlgItem(dialog.GetHandle(), kEmailReplyTo)));
  });
  EXPECT_EQ(Stored("SetViewed"), "1");
  EXPECT_EQ(Stored("MailSMTPHost"), "smtp.gmail.com");
  EXPECT_EQ(Stored("UseSSL"), "1");
  EXPECT_EQ(Stored("SMTPUserName"), "me");
}

}  // namespace

// The dialog as it opens: on the screen, no larger than its controls and
// their margins, no text cut; its picture is kept in the build folder.
TEST_F(EmailSettingsDialogTest, OpensFittedToItsControls) {
  EmailSettingsDialog dialog;
  std::vector<std::string> faults;
  std::string picture;
  Run(dialog, [&] {
    QWidget* top = dialog.GetNativeWindow();
    ASSERT_TRUE(LTestWaitUntilPlaced(dialog));
    picture = movra_layout_testing::SaveWindowScreenshot(top, "email-settings");
    faults = movra_layout_testing::CheckWindowLayout(top);
  });
  EXPECT_TRUE(faults.empty()) << picture << ":\n" << ::testing::PrintToString(faults);
}
