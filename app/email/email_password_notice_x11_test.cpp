// test-labels: x11
// The password row of "Email Settings" on the X server, answered with the
// pointer and the keyboard (xdotool), on a private session bus: without a
// keyring the dialog says that a saved password stays in the settings file
// in a recoverable form, and unticking "Save password" keeps it out of the
// file (used for this session only); with a keyring there is no notice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <string>

#include "app/email/email_dialogs.h"
#include "core/settings/prefs.h"
#include "core/settings/setting_scramble.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/control_commands.h"
#include "gui/window/window_test_app.h"
#include "platform/sys/secret/secret.h"

namespace {

using movra_testing::ReadCommand;

QWidget* FindControl(int32_t id) { return LTestFindControl(id, "Email Settings"); }

void Click(int32_t id) { LTestClickControl(FindControl(id)); }

std::string Stored(const char* key) {
  LPrefsFlushCache();
  char out[260];
  _LUserSettingGetString("Email", key, "<none>", out);
  return out;
}

std::string SettingsFileText() {
  char path[260];
  LPrefsGetDomainPath(path, kLSettingApplicationDomain);
  return movra_testing::ReadFile(path);
}

// The dialog, noting when it was ended (its window goes only after the
// script returns).
class NoticeDialog : public EmailSettingsDialog {
 public:
  void EndDialog(int32_t code) override {
    ended = true;
    EmailSettingsDialog::EndDialog(code);
  }
  bool ended = false;
};

class EmailPasswordNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    m_home = movra_testing::MakeFreshHome("movra-email-notice");
    ASSERT_FALSE(m_home.empty());
    const std::string run = m_home + "/run";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    unsetenv("MOVRA_SECRET_SERVICE");
    unsetenv("MOVRA_PASSWORD_PHRASE");
    // A session bus of the test's own, with no keyring on it yet.
    ASSERT_TRUE(movra_testing::UsePrivateSessionBus(&m_bus));
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
    ASSERT_TRUE(LUserSettingSetString("Email", "UseSMTPHost", "1"));
    ASSERT_TRUE(LUserSettingSetString("Email", "MailSMTPHost", "smtp.example.org"));
    ASSERT_TRUE(LUserSettingSetString("Email", "SMTPUserName", "me"));
    ASSERT_TRUE(LUserSettingSetString("Email", "ReplyToEmail", "me@example.org"));
  }
  void TearDown() override {
    // The keyring, when one ran, leaves with the bus.
    if (m_bus > 0) kill(m_bus, SIGTERM);
    LPrefsFlushCache();
  }

  // Runs the dialog modally at the size it asks for; script runs once it
  // shows. True when OK stored the values.
  bool Run(NoticeDialog& dialog, const std::function<void()>& script) {
    QTimer::singleShot(0, [&] {
      const bool ready = LTestRunUntil([&] { return dialog.IsVisible() && FindControl(kEmailPassword); }, 5000);
      EXPECT_TRUE(ready);
      if (ready) script();
      if (!dialog.ended) dialog.EndDialog(kLCommandCancel);
    });
    return dialog.DoModalSized(nullptr, 640, dialog.GetHeight());
  }
  // Types text into the password field and presses Return (OK).
  void TypePasswordAndOK(NoticeDialog& dialog, const char* text) {
    Click(kEmailPassword);
    LTestRunUntil([&] { return FindControl(kEmailPassword) && FindControl(kEmailPassword)->hasFocus(); }, 3000);
    LTestXdotool(std::string("key --clearmodifiers ctrl+a BackSpace type '") + text + "'");
    LTestRunUntil([&] {
      char typed[260];
      dialog.GetEditText(kEmailPassword, typed);
      return std::string(typed) == text;
    }, 3000);
    LTestXdotool("key Return");
    LTestRunUntil([&] { return dialog.ended; }, 5000);
  }
  void Screenshot(const char* name) {
    const char* folder = getenv("MOVRA_SCREENSHOT_DIR");
    if (!folder) return;
    LTestWaitUntilSteady(FindControl(kEmailPassword)->window());
    ReadCommand("import -window root '" + std::string(folder) + "/" + name + "' 2>&1");
  }

  std::string m_home;
  pid_t m_bus = -1;
};

TEST_F(EmailPasswordNoticeTest, WithoutAKeyringTheUserIsToldAndMayKeepThePasswordOutOfTheFile) {
  ASSERT_FALSE(LSecretServiceAnswers());
  NoticeDialog dialog;
  const bool stored = Run(dialog, [&] {
    QWidget* notice = FindControl(kEmailPasswordNotice);
    ASSERT_NE(notice, nullptr) << "no notice beside the password";
    EXPECT_EQ(qobject_cast<QLabel*>(notice)->text().toStdString(), kLSettingPasswordFileNotice);
    // The notice sits below the password field, clear of the controls under it.
    const QWidget* field = FindControl(kEmailPassword);
    const QWidget* secure = FindControl(kEmailSecure);
    EXPECT_GE(notice->geometry().top(), field->geometry().bottom());
    EXPECT_LE(notice->geometry().bottom(), secure->geometry().top());
    EXPECT_TRUE(dialog.GetCheck(kEmailSavePassword));
    Click(kEmailSavePassword);
    LTestRunUntil([&] { return !dialog.GetCheck(kEmailSavePassword); }, 3000);
    EXPECT_FALSE(dialog.GetCheck(kEmailSavePassword));
    Screenshot("email_password_notice.png");
    TypePasswordAndOK(dialog, "horse battery");
  });
  ASSERT_TRUE(stored) << dialog.lastRefusal.text;
  // Nothing of the password is in the file: its key says "not saved".
  EXPECT_EQ(Stored("__SMTPPassword"), kLSettingNotSavedMarker);
  LStringLongTemplate<char> scrambled;
  LSettingEncrypt(scrambled, "horse battery");
  const std::string file = SettingsFileText();
  EXPECT_EQ(file.find(scrambled.GetText()), std::string::npos);
  EXPECT_EQ(file.find("horse"), std::string::npos);
  // This session still has it: the mail transports read it.
  LStringLongTemplate<char> password;
  EXPECT_TRUE(LUserSettingGetPassword("Email", "SMTPPassword", "", password));
  EXPECT_STREQ(password.GetText(), "horse battery");

  // Opened again: the choice and the session's password come back; ticked,
  // the password is saved in the file.
  NoticeDialog again;
  EXPECT_TRUE(Run(again, [&] {
    EXPECT_FALSE(again.GetCheck(kEmailSavePassword));
    char shown[260];
    again.GetEditText(kEmailPassword, shown);
    EXPECT_STREQ(shown, "horse battery");
    Click(kEmailSavePassword);
    LTestRunUntil([&] { return again.GetCheck(kEmailSavePassword); }, 3000);
    TypePasswordAndOK(again, "horse battery");
  }));
  const std::string saved = Stored("__SMTPPassword");
  EXPECT_NE(saved, kLSettingNotSavedMarker);
  EXPECT_NE(saved, "<none>");
  EXPECT_NE(SettingsFileText().find("__SMTPPassword"), std::string::npos);
  LPrefsFlushCache();
  EXPECT_TRUE(LUserSettingGetPassword("Email", "SMTPPassword", "", password));
  EXPECT_STREQ(password.GetText(), "horse battery");
}

TEST_F(EmailPasswordNoticeTest, WithAKeyringThereIsNoNotice) {
  ASSERT_TRUE(movra_testing::StartUnlockedKeyring([] { return LSecretServiceAnswers(); }))
      << "the keyring daemon did not come up";
  NoticeDialog dialog;
  EXPECT_EQ(dialog.GetHeight(), 441);
  const bool stored = Run(dialog, [&] {
    EXPECT_EQ(FindControl(kEmailPasswordNotice), nullptr);
    EXPECT_NE(FindControl(kEmailSavePassword), nullptr);
    EXPECT_TRUE(dialog.GetCheck(kEmailSavePassword));
    Screenshot("email_password_keyring.png");
    TypePasswordAndOK(dialog, "staple");
  });
  ASSERT_TRUE(stored) << dialog.lastRefusal.text;
  EXPECT_EQ(Stored("__SMTPPassword"), kLSettingSecretServiceMarker);
  int status = -1;
  EXPECT_EQ(ReadCommand(std::string("secret-tool lookup domain ") + kLSettingApplicationDomain +
                            " key Email/__SMTPPassword",
                        &status),
            "staple");
  EXPECT_EQ(status, 0);
}

}  // namespace
