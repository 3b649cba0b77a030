// The e-mail dialogs' decisions on a private settings store: the settings
// dialog's refusals and what it stores (the password never in the clear),
// the send dialog's refusals and message, the recipient history.
#include "app/email/email_forms.h"

#include <ftw.h>
#include <gtest/gtest.h>

#include <string>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "net/email_settings.h"

namespace {

std::string Stored(const char* key) {
  char out[260];
  _LUserSettingGetString("Email", key, "<none>", out);
  return out;
}

class EmailFormsTest : public ::testing::Test {
 protected:
  // Each test starts on a fresh home folder with the settings cache flushed, and TearDown flushes
  // it again, so no test depends on values another one stored.
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-email-forms");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  void TearDown() override { LPrefsFlushCache(); }

  // A form that passes every check, so a test spoils just the field it is about. The blanks around
  // user, password and reply address are there to be trimmed; savePassword keeps its default,
  // true, so the password goes to the password store.
  static LEmailSettingsForm Smtp() {
    LEmailSettingsForm f;
    f.method = kEmailUseSmtp;
    f.hostText = "Gmail [smtp.gmail.com]";
    f.hostSelection = 1;
    f.user = " me ";
    f.password = " pass word ";
    f.replyTo = " me@example.org ";
    f.secure = true;
    return f;
  }
  std::string m_home;
};

TEST_F(EmailFormsTest, SettingsRefusals) {
  // Each change breaks one check and leaves the fields checked before it valid, since the first
  // failure decides the refusal. The header entry has text but stands for no host, so it is
  // refused like an empty box.
  struct Case {
    const char* what;
    void (*change)(LEmailSettingsForm&);
    int32_t control;
    const char* title;
  } cases[] = {
      {"no reply address", [](LEmailSettingsForm& f) { f.replyTo = "  "; }, kEmailReplyTo, "Reply Email Required"},
      {"a reply list", [](LEmailSettingsForm& f) { f.replyTo = "a@b.org, c@d.org"; }, kEmailReplyTo, ""},
      {"direct without reply", [](LEmailSettingsForm& f) { f.method = kEmailSendDirect, f.replyTo = ""; },
       kEmailReplyTo, "Reply Email Required"},
      {"no host", [](LEmailSettingsForm& f) { f.hostText = " ", f.hostSelection = -1; }, kEmailHostBox,
       "Mail host required"},
      {"the header entry", [](LEmailSettingsForm& f) { f.hostText = "--Most Popular--", f.hostSelection = 0; },
       kEmailHostBox, "Mail host required"},
      {"no user", [](LEmailSettingsForm& f) { f.user = " "; }, kEmailUserName, "User Name Required"},
      {"no password", [](LEmailSettingsForm& f) { f.password = " "; }, kEmailPassword, "Password Required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LEmailSettingsForm f = Smtp();
    c.change(f);
    LEmailRefusal refusal;
    EXPECT_FALSE(LEmailSettingsStore(f, refusal));
    EXPECT_EQ(refusal.control, c.control);
    EXPECT_EQ(refusal.title, c.title);
    // SetViewed is written after the checks, so its absence shows the refusal came before the
    // writes. The successful store below must stay after this loop, as all cases share one
    // settings store.
    EXPECT_EQ(Stored("SetViewed"), "<none>");
  }
  // The other transports need nothing.
  LEmailSettingsForm f;
  // Host, user, password and reply address are all empty here, which only the checks for SMTP and
  // direct sending would refuse.
  f.method = kEmailUseSendmail;
  LEmailRefusal refusal;
  EXPECT_TRUE(LEmailSettingsStore(f, refusal));
  EXPECT_EQ(Stored("UseSendMail"), "1");
  EXPECT_EQ(Stored("UseAppleMail"), "0");
}

TEST_F(EmailFormsTest, SettingsStoredAndLoaded) {
  LEmailRefusal refusal;
  ASSERT_TRUE(LEmailSettingsStore(Smtp(), refusal)) << refusal.text;
  EXPECT_EQ(Stored("MailSMTPHost"), "smtp.gmail.com");
  EXPECT_EQ(Stored("SMTPUserName"), "me");
  EXPECT_EQ(Stored("ReplyToEmail"), "me@example.org");
  EXPECT_EQ(Stored("UseSMTPHost"), "1");
  EXPECT_EQ(Stored("SendDirect"), "0");
  EXPECT_EQ(Stored("UseSSL"), "1");
  EXPECT_EQ(Stored("SetViewed"), "1");
  EXPECT_EQ(Stored("SMTPDownSend"), "0");
  // The password comes back through the password store and its text is in
  // no file of the settings folder.
  LEmailSettingsForm loaded = LEmailSettingsLoad();
  // The outer blanks are gone and the inner one is kept.
  EXPECT_EQ(loaded.password, "pass word");
  EXPECT_EQ(loaded.method, kEmailUseSmtp);
  // The popular entry, not its repeat further down.
  EXPECT_EQ(loaded.hostSelection, 1);
  LPrefsFlushCache();
  // nftw passes no user data to its callback, and a lambda without captures can reach only static
  // storage. Being static, the string outlives one run of the test, hence the clear.
  static std::string found;
  found.clear();
  nftw(
      m_home.c_str(),
      [](const char* path, const struct stat*, int type, struct FTW*) {
        // Returning 0 continues the walk, so every regular file is read and found ends up naming
        // the last match. The path then shows in the failure message of the check below.
        if (type == FTW_F && movra_testing::ReadFile(path).find("pass word") != std::string::npos) found = path;
        return 0;
      },
      16, FTW_PHYS);
  EXPECT_EQ(found, "");

  // A typed host with a port is stored as typed and stays typed text.
  LEmailSettingsForm typed = Smtp();
  // The blanks are trimmed and the port stays part of the host text. No preset has this host, so
  // loading reports -1 and the text itself.
  typed.hostText = " mail.example.org:2525 ";
  typed.hostSelection = -1;
  ASSERT_TRUE(LEmailSettingsStore(typed, refusal));
  EXPECT_EQ(Stored("MailSMTPHost"), "mail.example.org:2525");
  loaded = LEmailSettingsLoad();
  EXPECT_EQ(loaded.hostSelection, -1);
  EXPECT_EQ(loaded.hostText, "mail.example.org:2525");
}

TEST_F(EmailFormsTest, PresetsAndDefaults) {
  uint64_t n = 0;
  const char* const* presets = LSmtpHostPresets(&n);
  EXPECT_STREQ(presets[0], "--Most Popular--");
  EXPECT_STREQ(presets[kLSmtpPresetSeparator], "");
  int port25 = 0;
  // Entry 0 is a heading and the separator is empty; neither names a host, so both are left out.
  for (uint64_t i = 1; i < n; ++i) {
    if (i == kLSmtpPresetSeparator) continue;
    // Choosing a ":25" entry unticks the secure connection; any other ticks it.
    EXPECT_EQ(LSmtpPresetWantsTls(presets[i]), !strstr(presets[i], ":25")) << presets[i];
    if (strstr(presets[i], ":25")) ++port25;
    char host[260];
    // Every preset must yield a non-empty host with its brackets removed, or choosing it would be
    // refused by LEmailSettingsStore.
    LEmailHostFromBoxText(host, presets[i], int64_t(i));
    EXPECT_TRUE(host[0] && !strchr(host, '[') && !strchr(host, ']')) << presets[i];
  }
  // Pins the number of ":25" entries, so the comparison above is known to have met both kinds.
  // Adding or removing such a preset means changing this number.
  EXPECT_EQ(port25, 6);
  EXPECT_FALSE(LSmtpPresetWantsTls("BT Internet [mail.btinternet.com:25]"));

  // No system account here: the defaults are taken once and store nothing.
  char host[260] = "x", account[260] = "y";
  // host starts as "x", so the empty text checked next proves that the call cleared it even though
  // it returned false.
  EXPECT_FALSE(LGetDefaultMailAccount(host, account));
  EXPECT_STREQ(host, "");
  EnsureEmailDefaults();
  EXPECT_EQ(Stored("DefaultsSet"), "1");
  EXPECT_EQ(Stored("MailSMTPHost"), "<none>");
  // With no values the mail program is preselected.
  EXPECT_EQ(LEmailSettingsLoad().method, kEmailUseMailProgram);
}

TEST_F(EmailFormsTest, SendChecks) {
  // The sender comes from the settings store, so it has to be there before a message is built.
  ASSERT_TRUE(LUserSettingSetString("Email", "ReplyToEmail", "me@example.org"));
  // The rows cover a trailing comma, two addresses without a comma, and a subject and body of
  // blanks only. In each, the fields checked earlier are valid, so the expected control is the
  // first to fail.
  const struct {
    const char* to;
    const char* subject;
    const char* body;
    int32_t control;
    const char* text;
  } refused[] = {
      {"a@b.org,", "S", "B", 1000, "Please enter a valid email address."},
      {"a@b.org c@d.org", "S", "B", 1000, "Please enter a valid email address."},
      {"a@b.org", "  ", "B", 1001, "Subject is empty."},
      {"a@b.org", "S", " \n\t \r\n", 1100, "Body is empty."},
  };
  for (const auto& c : refused) {
    LEmailMessage m;
    LEmailRefusal r;
    EXPECT_FALSE(LSendEmailBuildMessage(c.to, c.subject, c.body, "", "", m, r)) << c.to;
    EXPECT_EQ(r.control, c.control);
    EXPECT_EQ(r.text, c.text);
  }
  LEmailMessage m;
  LEmailRefusal r;
  ASSERT_TRUE(LSendEmailBuildMessage("a@b.org , c@d.org", " Hi  ", "  text\n", "Foot", " /tmp/x.mov ", m, r));
  // The recipients pass through with their inner blanks, while subject, body and path are trimmed.
  EXPECT_EQ(m.to, "a@b.org , c@d.org");
  EXPECT_EQ(m.subject, "Hi");
  EXPECT_EQ(m.body, "text\n\n\nFoot");
  EXPECT_EQ(m.attachments, std::vector<std::string>{"/tmp/x.mov"});
  EXPECT_EQ(m.from, "me@example.org");
  // Reuses m on purpose: the attachment of the first message must be gone, and a path of blanks
  // must not become a new one.
  ASSERT_TRUE(LSendEmailBuildMessage("a@b.org", "Hi", "text", "", "   ", m, r));
  EXPECT_EQ(m.body, "text");
  EXPECT_TRUE(m.attachments.empty());
}

TEST_F(EmailFormsTest, RecipientHistoryOnlyGrowsWithoutRepeats) {
  LEmailRecipientHistory h;
  h.Load();
  EXPECT_TRUE(h.Add("a@b.org"));
  EXPECT_FALSE(h.Add("a@b.org"));
  // Texts are compared byte for byte, so another letter case or a trailing blank makes a new
  // entry, giving three in all.
  EXPECT_TRUE(h.Add("A@b.org"));
  EXPECT_TRUE(h.Add("a@b.org "));
  ASSERT_TRUE(h.Save());
  LEmailRecipientHistory again;
  again.Load();
  // A second object reads the entries back, which shows that the order of adding and the trailing
  // blank survive the store.
  EXPECT_EQ(again.GetItems(), (std::vector<std::string>{"a@b.org", "A@b.org", "a@b.org "}));
  EXPECT_EQ(LUserSettingGetInt("EmailRecipients", "Count", 0), 3);
}

TEST_F(EmailFormsTest, DefaultFooter) {
  EXPECT_EQ(LSendEmailDefaultFooter(""), "");
  EXPECT_EQ(LSendEmailDefaultFooter("Made here"), "Made here\nhttps://www.kovsoftware.com/capture");
  // The 300 bytes are cut to 259 first, the page is appended, and the second cut removes all of it
  // again.
  EXPECT_EQ(LSendEmailDefaultFooter(std::string(300, 'f')), std::string(259, 'f'));
}

}  // namespace
