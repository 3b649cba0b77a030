// The e-mail dialogs: "Email Settings" (the transport, the SMTP server and
// account, the reply address), "Send Email" (a drawn dialog: recipients
// with their history, subject, body, footer, one attachment) and the
// "Sending Email" progress dialog that runs the chosen transport.
#pragma once

#include <sys/types.h>

#include <string>

#include "app/email/email_forms.h"
#include "gui/paint/drawn/drawn_host.h"
#include "gui/window/progress_dialog.h"
#include "net/email_message.h"

// "Email Settings": loads the stored values when created, stores them on
// OK (or shows the refusal as a bubble tip at its control).
class EmailSettingsDialog : public LDialog {
 public:
  void OnCreate() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool OnOK() override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  // The chosen radio button.
  int32_t Method() const;
  // The dialog's height: taller while a saved password would stay in the
  // settings file, for the notice that says so (decided once).
  int GetHeight();

  // The host box's selection-change commands.
  static constexpr int32_t kHostChanged = 9000;
  static constexpr int32_t kHostChangedAlias = 9001;
  // The last refusal shown (tests read it).
  LEmailRefusal lastRefusal;

 private:
  void Load();
  int m_noticeSpace = -1;  // the notice's rows; -1 not decided yet
};

// Shows "Email Settings" modally over owner; true when OK stored the values.
bool ShowEmailSettingsDialog(LWindowHandle owner);

// The progress dialog of one send; result 0 sent, 1 cancelled, 2 failed.
// The transport runs on a worker thread, so that name look-ups, connections
// and the programs it starts never hold the window up: the dialog's session
// runs meanwhile and shows the worker's status lines and progress. Cancel
// tells the worker to stop (each of its socket waits ends within a slice)
// and the dialog waits, still responsive, until it has; the transport's
// error text is shown once the worker has ended.
class SendingEmailProgressDialog : public LProgressDialog {
 public:
  explicit SendingEmailProgressDialog(LEmailMessage* message) : LProgressDialog("Sending Email"), m_message(message) {}
  unsigned RunTask() override;
  int result = 2;
  // Kernel id of the thread the transport ran on (-1 before it ran).
  pid_t transportThread = -1;

 private:
  LEmailMessage* m_message;
};

// Ids of the send dialog's controls.
enum : int32_t {
  kSendEmailTo = 1000,
  kSendEmailSubject = 1001,
  kSendEmailFooter = 1002,
  kSendEmailAttachment = 1003,
  kSendEmailBody = 1100,
  kSendEmailLine = 3000,
  kSendEmailSettings = 3001,
};

class SendEmailDialog : public LDrawnDialog {
 public:
  // Fills the fields and runs the dialog modally (95 by 35.75 character
  // cells); true when the message was sent or handed over.
  bool Run(LWindowHandle owner, const char* footer, const char* subject, const char* attachment, const char* body);

  void CreateControls() override;
  void Layout() override;
  void OnCommand(int32_t command, int32_t detail) override;
  bool OnOK() override;
  void OnHelp() override;
  // Reads the fields and sends; false keeps the dialog open.
  bool OnSend(const std::string& to, const std::string& subject, const std::string& body, const std::string& footer,
              const std::string& attachment);
  // Sets the footer box to the default footer when it differs; true then.
  bool ResetFooter();
  std::string GetDefaultFooter() const { return LSendEmailDefaultFooter(m_footer); }
  std::string GetControlText(int32_t id);
  void SetControlText(int32_t id, const std::string& text);

  // The last refusal shown (tests read it).
  LEmailRefusal lastRefusal;
  LEmailRecipientHistory history;

 private:
  void Refuse(const LEmailRefusal& refusal);
  std::string m_footer, m_subject, m_attachment, m_body;
  LWindowHandle m_owner = nullptr;
};
