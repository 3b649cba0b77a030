// The SMTP password as the settings dialog stores it, with a real Secret
// Service (gnome-keyring on a private session bus): secret-tool finds it,
// no settings file holds its text, and the dialog reads it back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/email/email_forms.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "platform/sys/secret/secret.h"

namespace {

using movra_testing::ReadCommand;

TEST(EmailPasswordSecretTest, PasswordGoesToTheKeyring) {
  const std::string home = movra_testing::MakeFreshHome("movra-email-secret");
  ASSERT_FALSE(home.empty());
  const std::string run = home + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  unsetenv("MOVRA_SECRET_SERVICE");
  pid_t bus = -1;
  ASSERT_TRUE(movra_testing::UsePrivateSessionBus(&bus));
  // The keyring leaves with the bus.
  ASSERT_TRUE(movra_testing::StartUnlockedKeyring([] { return LSecretServiceAnswers(); }))
      << "the keyring daemon did not come up";
  LSettingSetDomain(kLSettingApplicationDomain);
  LPrefsFlushCache();

  LEmailSettingsForm form;
  form.method = kEmailUseSmtp;
  form.hostText = "mail.example.org";
  form.user = "me";
  form.password = "horse battery staple";
  form.replyTo = "me@example.org";
  LEmailRefusal refusal;
  ASSERT_TRUE(LEmailSettingsStore(form, refusal)) << refusal.text;
  int status = -1;
  const std::string found = ReadCommand(
      std::string("secret-tool lookup domain ") + kLSettingApplicationDomain + " key Email/__SMTPPassword", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(found, "horse battery staple");
  LPrefsFlushCache();
  EXPECT_EQ(ReadCommand("grep -rl 'horse battery' '" + home + "/.config' 2>/dev/null"), "");
  EXPECT_EQ(LEmailSettingsLoad().password, "horse battery staple");

  kill(bus, SIGTERM);
}

}  // namespace
