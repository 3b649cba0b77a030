// What the e-mail dialogs decide, apart from their windows: the checks and
// storing of the "Email Settings" dialog, the checks of the "Send Email"
// dialog that build the message, the recipient history and the footer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/email_message.h"

// A refusal shown as a bubble tip at a control; the dialog stays open.
struct LEmailRefusal {
  int32_t control = 0;
  std::string title;
  std::string text;
};

// Control ids of the settings dialog.
enum : int32_t {
  kEmailUseMailProgram = 104,
  kEmailUseSendmail = 105,
  kEmailSendDirect = 106,
  kEmailUseSmtp = 108,
  kEmailHostBox = 110,
  kEmailUserName = 113,
  kEmailPassword = 115,
  kEmailSecure = 117,
  kEmailFallback = 118,
  kEmailSavePassword = 119,
  kEmailPasswordNotice = 120,
  kEmailReplyTo = 123,
};

// The values of the settings dialog as the user left them.
struct LEmailSettingsForm {
  int32_t method = kEmailUseMailProgram;  // the chosen radio button
  std::string hostText;                   // the host box's text
  int64_t hostSelection = -1;             // its selected entry, -1 none
  std::string user, password, replyTo;
  bool secure = false, fallback = false;
  // Unticked: the password is used for this session only, never stored.
  bool savePassword = true;
};

// The form from the stored settings (after the first-use defaults).
LEmailSettingsForm LEmailSettingsLoad();
// OK: false with the refusal, or true after every value was stored and
// "SetViewed" set.
bool LEmailSettingsStore(const LEmailSettingsForm& form, LEmailRefusal& refusal);

// The "Send Email" checks: the message (with the footer after three line
// feeds and at most one attachment) or the refusal. Texts are cut at 259
// bytes the way the dialog's fields are.
bool LSendEmailBuildMessage(const std::string& to, const std::string& subject, const std::string& body,
                            const std::string& footer, const std::string& attachment, LEmailMessage& message,
                            LEmailRefusal& refusal);

// The recipient history of section "EmailRecipients": it only grows, and
// a text already there (byte for byte) is not added again.
class LEmailRecipientHistory {
 public:
  void Load();
  // True when the text was new.
  bool Add(const std::string& text);
  [[nodiscard]] bool Save() const;
  const std::vector<std::string>& GetItems() const { return m_items; }

 private:
  std::vector<std::string> m_items;
};

// The footer given to the dialog, and when it is not empty a line feed and
// the product's web page; cut at 259 bytes.
std::string LSendEmailDefaultFooter(const std::string& footer);
