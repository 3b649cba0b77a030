/*
 * Moves the e-mail settings between the settings store and a plain form, and turns the texts of a
 * send form into a message. Input checks run first and stop at the first failure, which fills the
 * refusal and returns false before a setting is written or the message is touched. The two halves
 * meet in the store: LEmailSettingsStore writes the reply address, and LSendEmailBuildMessage
 * reads it back as the sender. The recipient history is kept in memory between Load and Save, in a
 * section of its own.
 */
#include "app/email/email_forms.h"

#include <cstdio>

#include "core/settings/settings.h"
#include "net/email_address.h"
#include "net/email_settings.h"

namespace {

constexpr const char kHistorySection[] = "EmailRecipients";
constexpr const char kProductPage[] = "https://www.kovsoftware.com/capture";

std::string Get(const char* key) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(kLEmailSection, key, "", value);
  return value.GetText();
}

// Counts bytes, one less than the 260-byte char buffers such as host in LEmailSettingsStore, which
// also hold a terminating zero. A shorter text comes back whole.
std::string Cut(const std::string& text) { return text.substr(0, 259); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimBoth(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Trailing blanks and one leading blank go.
std::string TrimField(const std::string& text) {
  size_t e = text.size();
  while (e > 0 && IsBlank(text[e - 1])) --e;
  // The e > 0 test matters for a text of blanks only: with b = 1 and e = 0 the unsigned e - b
  // would wrap, and two spaces would come back as one, passing the callers' empty checks. A
  // leading tab is kept.
  const size_t b = (e > 0 && text[0] == ' ') ? 1 : 0;
  return text.substr(b, e - b);
}

// The constant false lets a check refuse and leave in one return statement. On success nobody
// calls this, so the caller's refusal keeps its earlier contents.
bool Refuse(LEmailRefusal& refusal, int32_t control, const char* title, const char* text) {
  refusal.control = control;
  refusal.title = title;
  refusal.text = text;
  return false;
}

}  // namespace

LEmailSettingsForm LEmailSettingsLoad() {
  EnsureEmailDefaults();
  LEmailSettingsForm form;
  // The first flag set wins, in this order. UseAppleMail is not consulted: the mail program is
  // what remains when the other three are off, as in an empty store.
  form.method = LEmailFlagIsSet("SendDirect")    ? kEmailSendDirect
                : LEmailFlagIsSet("UseSMTPHost") ? kEmailUseSmtp
                : LEmailFlagIsSet("UseSendMail") ? kEmailUseSendmail
                                                 : kEmailUseMailProgram;
  form.fallback = LEmailFlagIsSet("SMTPDownSend");
  form.replyTo = Get("ReplyToEmail");
  const std::string host = Get("MailSMTPHost");
  if (!host.empty()) {
    // The store holds the bare host while the box shows the preset's full text, so smtp.gmail.com
    // becomes entry 1, "Gmail [smtp.gmail.com]". A host that is no preset gives a negative index
    // and is shown as stored.
    form.hostSelection = LSmtpPresetIndexOfHost(host.c_str());
    if (form.hostSelection >= 0) {
      uint64_t n = 0;
      form.hostText = LSmtpHostPresets(&n)[form.hostSelection];
    } else {
      form.hostText = host;
    }
  }
  form.user = Get("SMTPUserName");
  LStringLongTemplate<char> password;
  LUserSettingGetPassword(kLEmailSection, "SMTPPassword", "", password);
  form.password = password.GetText();
  form.savePassword = LUserSettingTestPasswordSaved(kLEmailSection, "SMTPPassword");
  form.secure = LEmailFlagIsSet("UseSSL");
  return form;
}

bool LEmailSettingsStore(const LEmailSettingsForm& form, LEmailRefusal& refusal) {
  char host[260];
  LEmailHostFromBoxText(host, form.hostText.c_str(), form.hostSelection);
  const std::string user = TrimBoth(form.user);
  // Trimmed less than the other fields: at most one leading space goes, so a password typed with
  // two keeps the second.
  const std::string password = TrimField(form.password);
  const std::string reply = TrimBoth(form.replyTo);
  const bool smtp = form.method == kEmailUseSmtp;
  // Sendmail and the mail program skip both blocks of checks, so for them empty fields are
  // accepted and stored as they are.
  if (smtp || form.method == kEmailSendDirect) {
    if (reply.empty())
      return Refuse(refusal, kEmailReplyTo, "Reply Email Required",
                    "If you choose SMTP you must enter a valid reply-to address. Enter your email address.");
    // One address: it is the sender of every message.
    if (!LIsValidEmailAddress(reply.c_str()))
      return Refuse(refusal, kEmailReplyTo, "", "Please enter a valid reply-to email address.");
  }
  if (smtp) {
    if (!host[0])
      return Refuse(refusal, kEmailHostBox, "Mail host required",
                    "If you choose SMTP you must enter an SMTP mail host. Call your ISP if you don't know what your "
                    "SMTP mail host is.");
    if (user.empty())
      return Refuse(refusal, kEmailUserName, "User Name Required",
                    "If your SMTP server requires authentication, you must enter a SMTP username to connect to your "
                    "server.");
    if (password.empty())
      return Refuse(refusal, kEmailPassword, "Password Required",
                    "If your SMTP server requires authentication, you must enter a valid SMTP password to connect to "
                    "your server.");
  }
  // From here on values are written. Each call stands before "&& ok", so a failed write does not
  // skip the later ones, yet the failure is remembered to the end.
  bool ok = true;
  // Written for SMTP only; with another method the stored choice stays as it was.
  if (smtp) ok = LUserSettingSetString(kLEmailSection, "SMTPDownSend", form.fallback ? "1" : "0") && ok;
  // The four method flags are rewritten together so that one is "1" and the others "0". A stale
  // "1" in SendDirect would otherwise win over the new choice in LEmailSettingsLoad.
  ok = LUserSettingSetString(kLEmailSection, "SendDirect", form.method == kEmailSendDirect ? "1" : "0") && ok;
  ok = LUserSettingSetString(kLEmailSection, "UseAppleMail", form.method == kEmailUseMailProgram ? "1" : "0") && ok;
  ok = LUserSettingSetString(kLEmailSection, "UseSendMail", form.method == kEmailUseSendmail ? "1" : "0") && ok;
  ok = LUserSettingSetString(kLEmailSection, "UseSMTPHost", smtp ? "1" : "0") && ok;
  ok = LUserSettingSetString(kLEmailSection, "MailSMTPHost", host) && ok;
  ok = LUserSettingSetString(kLEmailSection, "SMTPUserName", user.c_str()) && ok;
  if (form.savePassword) {
    ok = LUserSettingSetPassword(kLEmailSection, "SMTPPassword", password.c_str()) && ok;
  } else {
    ok = LUserSettingSetSessionPassword(kLEmailSection, "SMTPPassword", password.c_str()) && ok;
  }
  ok = LUserSettingSetString(kLEmailSection, "ReplyToEmail", reply.c_str()) && ok;
  ok = LUserSettingSetString(kLEmailSection, "UseSSL", form.secure ? "1" : "0") && ok;
  ok = LUserSettingSetString(kLEmailSection, "SetViewed", "1") && ok;
  if (!ok) return Refuse(refusal, kEmailReplyTo, "", "The email settings could not be stored.");
  return true;
}

bool LSendEmailBuildMessage(const std::string& to, const std::string& subject, const std::string& body,
                            const std::string& footer, const std::string& attachment, LEmailMessage& message,
                            LEmailRefusal& refusal) {
  const std::string recipients = Cut(to);
  // The control numbers 1000, 1001 and 1100 equal kSendEmailTo, kSendEmailSubject and
  // kSendEmailBody in email_dialogs.h, which is not included here; change them together.
  if (!LIsValidEmailAddressList(recipients.c_str()))
    return Refuse(refusal, 1000, "", "Please enter a valid email address.");
  const std::string s = TrimField(Cut(subject));
  if (s.empty()) return Refuse(refusal, 1001, "", "Subject is empty.");
  std::string text = TrimBoth(body);
  if (text.empty()) return Refuse(refusal, 1100, "", "Body is empty.");
  // The body was trimmed before this, so the gap is three line feeds however the user ended the
  // text: "  text\n" with "Foot" gives "text\n\n\nFoot".
  if (!footer.empty()) text += "\n\n\n" + footer;
  const std::string path = TrimField(Cut(attachment));
  message.to = recipients;
  message.subject = s;
  message.body = text;
  // A caller may reuse a message; without this the previous attachment would be sent again.
  message.attachments.clear();
  if (!path.empty()) message.attachments.push_back(path);
  // Taken from the store, not from the dialog; empty if no reply address was stored.
  message.from = Get("ReplyToEmail");
  return true;
}

void LEmailRecipientHistory::Load() {
  m_items.clear();
  const int count = LUserSettingGetInt(kHistorySection, "Count", 0);
  for (int i = 1; i <= count; ++i) {
    char key[32];
    snprintf(key, sizeof key, "Item %d", i);
    LStringLongTemplate<char> value;
    _LUserSettingGetString(kHistorySection, key, "", value);
    // Going through Add drops repeats found in the store. Keys count from 1, as Save writes them.
    Add(value.GetText());
  }
}

bool LEmailRecipientHistory::Add(const std::string& text) {
  for (const std::string& item : m_items)
    if (item == text) return false;
  m_items.push_back(text);
  return true;
}

bool LEmailRecipientHistory::Save() const {
  bool ok = LUserSettingSetInt(kHistorySection, "Count", int(m_items.size()));
  for (size_t i = 0; i < m_items.size(); ++i) {
    char key[32];
    snprintf(key, sizeof key, "Item %zu", i + 1);
    ok = LUserSettingSetString(kHistorySection, key, m_items[i].c_str()) && ok;
  }
  return ok;
}

std::string LSendEmailDefaultFooter(const std::string& footer) {
  std::string text = Cut(footer);
  // An empty footer stays empty, so LSendEmailBuildMessage adds no line feeds for it.
  if (!text.empty()) text += std::string("\n") + kProductPage;
  // The second cut takes from the end, so a long footer pushes the page out. The line feed and
  // page need 36 bytes: a footer of up to 223 bytes keeps them whole, one of 259 loses them
  // entirely.
  return Cut(text);
}
