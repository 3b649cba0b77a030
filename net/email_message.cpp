/*
 * Sends one message by the first transport the settings switch on: the desktop's mail program,
 * then sendmail, then an SMTP request. SendRecordingByEmail resets the message's results, gathers
 * bare pointers into its strings and hands them on, so the message must stay unchanged until the
 * call returns. The transport's result code goes back to the caller as it is.
 */
#include "net/email_message.h"

#include <cstdlib>

#include "core/settings/settings.h"
#include "net/email_settings.h"
#include "net/mail_transports.h"
#include "net/smtp_client.h"

namespace {

std::string Setting(const char* key, const char* def = "") {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(kLEmailSection, key, def, value);
  return value.GetText();
}

}  // namespace

int SendRecordingByEmail(LProcessInterface& job, LEmailMessage& message) {
  job.SetStatusF(0, "To: %s", message.to.c_str());
  job.SetStatus("Preparing message", 1);
  // A message sent a second time must not show the refusals of its first send.
  message.refused.clear();
  message.handedToMailProgram = false;
  std::vector<const char*> paths;
  for (const std::string& p : message.attachments) paths.push_back(p.c_str());

  if (LEmailFlagIsSet("UseAppleMail", true)) {
    const int r = LSendMailViaMailApp(job, message.to.c_str(), message.subject.c_str(), message.body.c_str(),
                                      paths.data(), paths.size(), Setting("MailProgram", kLMailAppProgram).c_str());
    message.handedToMailProgram = r == 0;
    return r;
  }
  if (LEmailFlagIsSet("UseSendMail")) {
    return LSendMailViaSendmail(job, message, Setting("SendmailProgram", kLSendmailProgram).c_str());
  }
  LSmtpSendRequest request;
  request.to = message.to.c_str();
  request.from = message.from.c_str();
  request.subject = message.subject.c_str();
  request.body = message.body.c_str();
  request.attachments = paths.data();
  request.attachmentCount = paths.size();
  const std::string port = Setting("DirectPort", "25");
  // Text that is no number gives 0, so "abc", "0" and "70000" all become 25 while "587" is kept;
  // the range test also keeps the cast to 16 bits from wrapping.
  request.directPort = uint16_t(atoi(port.c_str()) > 0 && atoi(port.c_str()) < 65536 ? atoi(port.c_str()) : 25);
  // These live outside the branch because the request holds bare pointers into them until the send
  // ends; with UseSMTPHost off they stay empty.
  std::string host, user;
  LStringLongTemplate<char> password;
  if (LEmailFlagIsSet("UseSMTPHost", true)) {
    host = Setting("MailSMTPHost");
    user = Setting("SMTPUserName");
    LUserSettingGetPassword(kLEmailSection, "SMTPPassword", "", password);
    request.fallback = LEmailFlagIsSet("SMTPDownSend", true);
    request.tls = LEmailFlagIsSet("UseSSL");
  }
  request.host = host.c_str();
  request.user = user.c_str();
  request.password = password.GetText();
  const int r = LSmtpSendMessage(job, request);
  message.refused = request.refused;
  return r;
}
