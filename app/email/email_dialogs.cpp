/*
 * Lets the user set up how email is sent, write a message and send it while a progress dialog
 * runs. SendEmailDialog passes its fields to OnSend, which builds the message, has the settings
 * confirmed if they were not viewed yet, adds the reply address and runs
 * SendingEmailProgressDialog. Its RunTask starts an EmailSendThread and polls it; the worker's
 * status lines, progress and error cross over in EmailSendReports under a lock. The message is
 * lent to the worker by reference, so RunTask does not return before the worker has ended.
 */
#include "app/email/email_dialogs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <string>

#include "core/base/string_long.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "core/threads/thread.h"
#include "gui/controls/controls.h"
#include "gui/editor/drawn_multi_line_edit.h"
#include "gui/paint/drawn/drawn_button.h"
#include "gui/paint/drawn/drawn_edit.h"
#include "gui/paint/drawn/drawn_label.h"
#include "gui/paint/drawn/drawn_list.h"
#include "gui/paint/drawn/drawn_scroll.h"
#include "gui/window/message_box.h"
#include "net/email_settings.h"

// ---------------------------------------------------------------- settings

namespace {

enum : int32_t {
  kGroupMethod = 101,
  kHostLabel = 111,
  kUserLabel = 114,
  kPasswordLabel = 116,
  kGroupReply = 122,
  kReplyLabel = 124,
  kSeparator = 9501,
};

}  // namespace

int EmailSettingsDialog::GetHeight() {
  // A negative value means not asked yet. The answer is kept so that the window's size and the
  // positions in OnCreate agree: the height is 441 + 48 = 489 with the notice and 441 without it.
  if (m_noticeSpace < 0) m_noticeSpace = LUserSettingPasswordsStayInFile() ? 48 : 0;
  return 441 + m_noticeSpace;
}

void EmailSettingsDialog::OnCreate() {
  SetTitle("Email Settings");
  const int height = GetHeight();
  // GetHeight has to run before this, as it is what sets m_noticeSpace. Rows below the password
  // move down by this amount: the secure connection box is at 250 or, with the notice, at 298.
  const float extra = float(m_noticeSpace);
  CreateGroupBoxAt(kGroupMethod, "Send Method", 0, 18, 14, 604, 292 + extra);
  BeginRadioGroup();
  CreateRadioButtonAt(kEmailUseMailProgram, "Use the desktop's mail program to send email", 30, 40, 578, 21);
  CreateRadioButtonAt(kEmailUseSendmail, "Use sendmail unix default script", 30, 66, 578, 21);
  CreateRadioButtonAt(kEmailSendDirect, "Send directly to other side (work as own SMTP server)", 30, 92, 578, 21);
  CreateRadioButtonAt(kEmailUseSmtp, "Use SMTP to send email directly to the mail server", 30, 118, 578, 21);
  const LStaticTextFlags text;
  CreateStaticTextAt(kHostLabel, "SMTP Mail Host:", text, 54, 156, 154, 21);
  CreateComboBoxAt(kEmailHostBox, 208, 154, 400);
  CreateStaticTextAt(kUserLabel, "User Name:", text, 54, 188, 146, 21);
  CreateEditAt(kEmailUserName, LTextInputFlags(), 208, 186, 240);
  CreateStaticTextAt(kPasswordLabel, "Password:", text, 54, 220, 146, 21);
  LTextInputFlags secret;
  secret.flags[1] = true;
  CreateEditAt(kEmailPassword, secret, 208, 218, 240);
  CreateCheckBoxAt(kEmailSavePassword, "Save password", 458, 220, 150, 21);
  // Without a keyring a saved password stays in the settings file in a
  // form that can be turned back into it: the user is told here.
  if (m_noticeSpace > 0) CreateStaticTextAt(kEmailPasswordNotice, kLSettingPasswordFileNotice, text, 54, 246, 554, 44);
  CreateCheckBoxAt(kEmailSecure, "Use secure connection (SSL/TLS) if available", 54, 250 + extra, 554, 21);
  CreateCheckBoxAt(kEmailFallback, "If server is down, attempt to send directly", 54, 276 + extra, 554, 21);
  CreateGroupBoxAt(kGroupReply, "Default Reply Email", 0, 18, 316 + extra, 604, 62);
  CreateStaticTextAt(kReplyLabel, "Default reply email:", text, 30, 344 + extra, 170, 21);
  CreateEditAt(kEmailReplyTo, LTextInputFlags(), 208, 342 + extra, 400);
  CreateSeparatorAt(kSeparator, 18, 388 + extra, 604);
  CreateOKCancelHelpButtons();
  LayoutDialogButtons(0, 0, 640, height);
  SetComboBoxCommand(kEmailHostBox, kHostChangedAlias);
  SetComboBoxCommand(kEmailHostBox, kHostChanged);
  // Load checks the button of the send method, and UpdateControls enables the fields by that
  // button, so the order matters.
  Load();
  UpdateControls();
}

void EmailSettingsDialog::Load() {
  const LEmailSettingsForm form = LEmailSettingsLoad();
  // The method is kept as the id of its radio button, the same value Method returns to OnOK.
  CheckRadioButton(kEmailUseMailProgram, kEmailUseSmtp, form.method);
  SetCheck(kEmailFallback, form.fallback);
  uint64_t n = 0;
  const char* const* presets = LSmtpHostPresets(&n);
  for (uint64_t i = 0; i < n; ++i) {
    // One index in the preset list stands for a dividing line and must not become an entry that
    // can be chosen.
    if (i == kLSmtpPresetSeparator) {
      AddComboBoxSeparator(kEmailHostBox);
    } else {
      AddComboBoxItem(kEmailHostBox, presets[i]);
    }
  }
  SetComboBoxPrompt(kEmailHostBox, "smtp.example.com");
  SetEditPrompt(kEmailReplyTo, "you@example.com");
  SetEditText(kEmailReplyTo, form.replyTo.c_str());
  if (form.hostSelection >= 0) {
    // The box keeps one entry per text (the popular one) and does not count
    // the separator: its entry is found by text.
    SelectComboBoxItem(kEmailHostBox, FindComboBoxItem(kEmailHostBox, form.hostText.c_str()));
  } else if (!form.hostText.empty()) {
    // A host of the user's own is not among the presets, so it goes into the box as text without a
    // selection.
    SetComboBoxText(kEmailHostBox, form.hostText.c_str());
  }
  SetEditText(kEmailUserName, form.user.c_str());
  SetEditText(kEmailPassword, form.password.c_str());
  SetCheck(kEmailSavePassword, form.savePassword);
  SetCheck(kEmailSecure, form.secure);
}

// The mail program is the answer both when its button is checked and when none is.
int32_t EmailSettingsDialog::Method() const {
  for (int32_t id : {kEmailSendDirect, kEmailUseSmtp, kEmailUseSendmail})
    if (GetCheck(id)) return id;
  return kEmailUseMailProgram;
}

// Disabled fields keep their contents, and OnOK still passes them to the store, so trying another
// method does not empty the mail server's fields.
void EmailSettingsDialog::UpdateControls() {
  const bool smtp = GetCheck(kEmailUseSmtp);
  const bool reply = smtp || GetCheck(kEmailSendDirect);
  for (int32_t id : std::initializer_list<int32_t>{kEmailHostBox, kHostLabel, kEmailUserName, kUserLabel,
                                                   kEmailPassword, kPasswordLabel, kEmailSavePassword,
                                                   kEmailSecure, kEmailFallback})
    EnableControl(id, smtp);
  EnableControl(kEmailReplyTo, reply);
  EnableControl(kReplyLabel, reply);
}

void EmailSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == kHostChanged || command == kHostChangedAlias) {
    const int selected = GetComboBoxSelection(kEmailHostBox);
    // A negative selection means that the text is not one of the entries. The tick for the secure
    // connection then stays as the user left it, while choosing a preset overwrites it.
    if (selected >= 0) {
      char entry[260];
      GetComboBoxItemText(kEmailHostBox, selected, entry);
      SetCheck(kEmailSecure, LSmtpPresetWantsTls(entry));
    }
    return;
  }
  LDialog::OnCommand(command, detail);
  // Runs after the base class for the remaining commands, so a click on another send method
  // enables the fields that belong to it.
  UpdateControls();
}

// Gathers the form whatever the method and leaves the checking to LEmailSettingsStore. On a
// refusal the result is false and the tip points at the control the refusal names; lastRefusal
// keeps the reason for the caller.
bool EmailSettingsDialog::OnOK() {
  LEmailSettingsForm form;
  form.method = Method();
  char text[260];
  GetComboBoxText(kEmailHostBox, text);
  form.hostText = text;
  form.hostSelection = GetComboBoxSelection(kEmailHostBox);
  LStringLongTemplate<char> value;
  GetEditTextLong(kEmailUserName, value);
  form.user = value.GetText();
  GetEditTextLong(kEmailPassword, value);
  form.password = value.GetText();
  GetEditTextLong(kEmailReplyTo, value);
  form.replyTo = value.GetText();
  form.secure = GetCheck(kEmailSecure);
  form.fallback = GetCheck(kEmailFallback);
  form.savePassword = GetCheck(kEmailSavePassword);
  LEmailRefusal refusal;
  if (LEmailSettingsStore(form, refusal)) return true;
  lastRefusal = refusal;
  ShowBubbleTip(GetBubbleTip(), refusal.control, refusal.text.c_str());
  return false;
}

void EmailSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("kb10018"); }

bool ShowEmailSettingsDialog(LWindowHandle owner) {
  EmailSettingsDialog dialog;
  // The height is asked for before the window exists, which is why GetHeight does not depend on
  // any control.
  return dialog.DoModalSized(owner, 640, dialog.GetHeight());
}

// ---------------------------------------------------------------- sending

namespace {

// The worker's job context: stop requests and waits are the worker thread's
// own; status lines, progress and the error text are kept under a lock for
// the dialog, which shows them on the main thread.
class EmailSendReports : public LProcessInterfaceNested {
 public:
  explicit EmailSendReports(LProcessInterface* worker) : LProcessInterfaceNested(worker) {}

  // Does not set m_changed, because the error is not shown while the worker runs: RunTask fetches
  // it at the end. Null becomes an empty text, which RunTask takes as no error.
  void SetError(const char* text) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_error = text ? text : "";
  }
  void SetStatus(const char* text, int line) override {
    // There are two lines, so another number is dropped here instead of indexing past m_lines.
    if (line != 0 && line != 1) return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines[line] = text ? text : "";
    m_changed = true;
  }
  void SetProgress(double fraction) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_progress = fraction;
    m_changed = true;
  }
  void SetProgressIndeterminateOn() override { SetIndeterminate(1); }
  void SetProgressIndeterminateOff() override { SetIndeterminate(0); }

  // What changed since the last call, shown in the dialog (main thread).
  void ShowIn(LProgressDialog& dialog) {
    std::string lines[2];
    double progress = -1;
    int indeterminate = -1;
    {
      // The state is copied under the lock and shown after it is released, so the worker does not
      // wait while the dialog updates its controls.
      std::lock_guard<std::mutex> hold(m_lock);
      if (!m_changed) return;
      m_changed = false;
      lines[0] = m_lines[0];
      lines[1] = m_lines[1];
      progress = m_progress;
      indeterminate = m_indeterminate;
    }
    // An empty line is skipped, so the dialog keeps the text it showed before, even if the worker
    // has cleared that line.
    for (int line = 0; line < 2; ++line)
      if (!lines[line].empty()) dialog.SetStatus(lines[line].c_str(), line);
    if (indeterminate == 1) dialog.SetProgressIndeterminateOn();
    if (indeterminate == 0) dialog.SetProgressIndeterminateOff();
    if (progress >= 0) dialog.SetProgress(progress);
  }
  std::string GetError() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_error;
  }

 private:
  void SetIndeterminate(int on) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_indeterminate = on;
    m_changed = true;
  }

  std::mutex m_lock;
  std::string m_lines[2], m_error;
  // Negative means that the worker has not reported any such value yet; ShowIn then leaves that
  // part of the dialog alone. A reported value stays here and is shown again with each later
  // change.
  double m_progress = -1;
  int m_indeterminate = -1;
  bool m_changed = false;
};

// The worker: one send through the chosen transport.
class EmailSendThread : public LThread {
 public:
  explicit EmailSendThread(LEmailMessage& message) : LThread("email send"), reports(this), m_message(message) {}
  // The thread has to be stopped in this destructor and not in the base class: reports and result
  // are destroyed right after it, and ThreadProc still uses them while it runs.
  ~EmailSendThread() override { StopAndWait(); }

  EmailSendReports reports;
  // Starts as a failure, since 0 is what OnSend takes as sent. A worker that ends before it sends
  // therefore does not count as a success.
  std::atomic<int> result{2};
  std::atomic<pid_t> threadId{-1};

 protected:
  void ThreadProc() override {
    threadId = GetThreadId();
    result = SendRecordingByEmail(reports, m_message);
  }

 private:
  LEmailMessage& m_message;
};

}  // namespace

// Holds the dialog's session open for as long as the worker lives and turns its outcome into the
// dialog's result and error text. If no thread starts, the result is 2, the same value a worker
// begins with.
unsigned SendingEmailProgressDialog::RunTask() {
  EmailSendThread worker(*m_message);
  if (!worker.Start()) {
    SetError("The email could not be sent: no thread could be started for it.");
    result = 2;
    return unsigned(result);
  }
  // The dialog's session runs while the worker sends; a stop of the session
  // (Cancel, or the window closed) is passed on to the worker.
  for (;;) {
    // 0 means that the worker has finished and 1 that the session is to stop. Otherwise the wait
    // of 100 ran out, and the loop just shows the news and waits again.
    const int waited = ProcessWaitSignal(worker.GetFinishedSignal(), 100);
    // Comes before both tests, so the worker's last status lines are still shown when it has
    // finished.
    worker.reports.ShowIn(*this);
    if (waited == 0) break;
    if (waited == 1) {
      // This only asks the worker to stop. The loop below waits for its real end, because it still
      // uses the message, and keeps the session running meanwhile so that the dialog goes on
      // responding.
      worker.StopThreadSoon();
      while (!worker.GetFinishedSignal().WaitSignal(20)) RunSessionOnce();
      break;
    }
  }
  // Has to come before the thread id, the result and the error are read: after it the worker
  // changes none of them.
  worker.Join();
  transportThread = worker.threadId;
  // A send that ended before it saw the cancel has gone out: its result
  // stands.
  result = worker.result;
  const std::string error = worker.reports.GetError();
  if (!error.empty()) SetError(error.c_str());
  return unsigned(result);
}

// ---------------------------------------------------------------- send dialog

bool SendEmailDialog::Run(LWindowHandle owner, const char* footer, const char* subject, const char* attachment,
                          const char* body) {
  // Copies the texts, with null taken as empty. Footer, subject and attachment are cut to 259
  // bytes, so a subject of 300 loses its last 41; the body is kept whole.
  m_owner = owner;
  m_footer = std::string(footer ? footer : "").substr(0, 259);
  m_subject = std::string(subject ? subject : "").substr(0, 259);
  m_attachment = std::string(attachment ? attachment : "").substr(0, 259);
  m_body = body ? body : "";
  return DoModal(owner, 95, 35.75f);
}

// The body and the footer hold their text in an editor of their own, the other fields answer a
// message. The cast relies on CreateControls making these two ids as LDrawnMultiLineEdit, so
// another multi-line field has to be added here and in SetControlText.
std::string SendEmailDialog::GetControlText(int32_t id) {
  if (id == kSendEmailBody || id == kSendEmailFooter) {
    auto* edit = static_cast<LDrawnMultiLineEdit*>(FindChild(id));
    return edit ? edit->Editor().GetText() : "";
  }
  LStringLongTemplate<char> out;
  SendControlMessage(id, LControlPropertyMessage(kLMsgGetLongText, &out));
  return out.GetText();
}

void SendEmailDialog::SetControlText(int32_t id, const std::string& text) {
  if (id == kSendEmailBody || id == kSendEmailFooter) {
    if (auto* edit = static_cast<LDrawnMultiLineEdit*>(FindChild(id))) edit->Editor().SetText(text.c_str());
    return;
  }
  SendControlMessage(id, LControlPropertyMessage(kLMsgSetText, text.c_str()));
}

// Returns whether the text changed, and leaves an equal footer untouched.
bool SendEmailDialog::ResetFooter() {
  const std::string wanted = GetDefaultFooter();
  if (GetControlText(kSendEmailFooter) == wanted) return false;
  SetControlText(kSendEmailFooter, wanted);
  return true;
}

void SendEmailDialog::CreateControls() {
  SetTitle("Send Email");
  CreateTooltip();
  auto label = [this](int32_t id, const char* text) {
    LDrawnLabel::Create(this, id, {})->HandleMessage(LControlPropertyMessage(kLMsgSetText, text));
  };
  label(2000, "Send To:");
  auto* to = LDrawnComboBox::Create(this, kSendEmailTo, {});
  history.Load();
  for (const std::string& item : history.GetItems())
    to->HandleMessage(LControlPropertyMessage(kLMsgAddChoice, item.c_str()));
  label(2001, "Subject:");
  LDrawnEdit::Create(this, kSendEmailSubject, {});
  // SetControlText looks the control up by its id, so each text is set after its control has been
  // created.
  SetControlText(kSendEmailSubject, m_subject);
  LDrawnMultiLineEdit::Create(this, kSendEmailBody, {});
  SetControlText(kSendEmailBody, m_body);
  label(2002, "Footer:");
  LDrawnMultiLineEdit::Create(this, kSendEmailFooter, {});
  ResetFooter();
  label(2003, "Attachment:");
  LDrawnEdit::Create(this, kSendEmailAttachment, {});
  SetControlText(kSendEmailAttachment, m_attachment);
  const LGuiColor grey = LGuiColor::FromBytes(48, 48, 48);
  LDrawnSeparator::Create(this, kSendEmailLine, {})->HandleMessage(LControlPropertyMessage(kLMsgSetLineColour, &grey));
  LDrawnStoreText(LDrawnPushButton::Create(this, kSendEmailSettings, {})->text, "Settings...");
  LDrawnDialogAddDefaultButton(this, "Send");
  LDrawnStoreText(LDrawnPushButton::Create(this, kLDrawnCancel, {})->text, "Cancel");
  LDrawnStoreText(LDrawnPushButton::Create(this, kLDrawnHelp, {})->text, "Help");
  // Placed once the controls exist, since Layout moves them by their ids.
  Layout();
  if (LDrawnControl* focus = FindChild(kSendEmailTo)) SetFocus(focus->handle, true);
}

// Works in character widths and line heights and stacks the rows with y. Positions stay fractional
// until place rounds them, so rounding errors do not add up from row to row.
void SendEmailDialog::Layout() {
  const float cw = float(CharsToPixelsX(1)), lh = float(CharsToPixelsY(1));
  const float left = 2 * cw, top = 0.5f * lh;
  const float width = rect.Width() - 2 * left;
  const float labelWidth = 15 * cw, fieldWidth = width - labelWidth;
  float y = top;
  auto place = [this](int32_t id, float x, float yy, float w, float h) {
    MoveControl(id, int(std::lround(x)), int(std::lround(yy)), int(std::lround(w)), int(std::lround(h)));
  };
  // The field is half a line lower than its row, which leaves the gap to the next one. The label
  // gets at most 1.5 lines, so in the footer's row of 6.5 lines it sits at the top beside a field
  // of 6.
  auto row = [&](int32_t labelId, int32_t fieldId, float h) {
    place(labelId, left, y, labelWidth, std::min(h, 1.5f * lh));
    place(fieldId, left + labelWidth, y, fieldWidth, h - 0.5f * lh);
    y += h;
  };
  // The body takes the height the other rows leave (their 15 lines, the
  // margins and the buttons' row), so nothing stays empty under the
  // buttons: 2 + 2 lines above it, 6.5 + 2 + 1 + 1.5 below, a top margin
  // and a bottom margin of its size.
  const float bodyHeight = std::max(4 * lh, float(rect.Height()) - 2 * top - 15 * lh);
  row(2000, kSendEmailTo, 2 * lh);
  row(2001, kSendEmailSubject, 2 * lh);
  place(kSendEmailBody, left, y, width, bodyHeight - 0.5f * lh);
  y += bodyHeight;
  row(2002, kSendEmailFooter, 6.5f * lh);
  row(2003, kSendEmailAttachment, 2 * lh);
  place(kSendEmailLine, left, y, width, lh);
  y += lh;
  const float bw = 13.5f * cw, bh = 1.5f * lh;
  place(kSendEmailSettings, left, y, bw, bh);
  // The three buttons are counted back from the right edge with one character between them: they
  // start 13.5, 28 and 42.5 characters before it.
  place(kLDrawnHelp, left + width - bw, y, bw, bh);
  place(kLDrawnCancel, left + width - 2 * bw - cw, y, bw, bh);
  place(kLDrawnOK, left + width - 3 * bw - 2 * cw, y, bw, bh);
}

void SendEmailDialog::OnCommand(int32_t command, int32_t detail) {
  if (command == kSendEmailSettings) {
    ShowEmailSettingsDialog(dialogWindow ? dialogWindow->GetHandle() : m_owner);
    return;
  }
  // The footer's command ends here and does not reach the base class.
  if (command == kSendEmailFooter) return;
  LDrawnDialog::OnCommand(command, detail);
}

void SendEmailDialog::OnHelp() { LOpenOnlineHelp("sendemaildialog"); }

// The text is read from the controls at this moment, so what is sent is what the user sees. After
// a refused or failed send the result is false.
bool SendEmailDialog::OnOK() {
  return OnSend(GetControlText(kSendEmailTo), GetControlText(kSendEmailSubject), GetControlText(kSendEmailBody),
                GetControlText(kSendEmailFooter), GetControlText(kSendEmailAttachment));
}

void SendEmailDialog::Refuse(const LEmailRefusal& refusal) {
  lastRefusal = refusal;
  LDrawnControl* control = FindChild(refusal.control);
  // The refusal is recorded above even when it names no control of this dialog; there is just
  // nothing to attach the tip to.
  if (!control) return;
  control->HandleMessage(LControlPropertyMessage(kLMsgSetTooltipText, refusal.text.c_str()));
  // The point is half the control's own width and height, so the tip appears at its middle.
  ShowTooltipTimed(refusal.control, int(control->rect.Width() / 2), int(control->rect.Height() / 2));
}

bool SendEmailDialog::OnSend(const std::string& to, const std::string& subject, const std::string& body,
                             const std::string& footer, const std::string& attachment) {
  LEmailMessage message;
  LEmailRefusal refusal;
  // Checked before anything else, so a refused field is reported before the user is asked for
  // settings or a progress dialog opens.
  if (!LSendEmailBuildMessage(to, subject, body, footer, attachment, message, refusal)) {
    Refuse(refusal);
    return false;
  }
  const LWindowHandle owner = dialogWindow ? dialogWindow->GetHandle() : m_owner;
  // Until the settings have been viewed, the user has to accept them first; cancelling that dialog
  // ends the send without a further message.
  if (!LEmailFlagIsSet("SetViewed") && !ShowEmailSettingsDialog(owner)) return false;
  EnsureEmailDefaults();
  // The reply address may have been set just now.
  LStringLongTemplate<char> from;
  _LUserSettingGetString(kLEmailSection, "ReplyToEmail", "", from);
  message.from = from.GetText();
  // The dialog gets a pointer to the local message, which stays valid because Run returns before
  // this method does.
  SendingEmailProgressDialog progress(&message);
  progress.Run(owner);
  // A result of 0 does not always mean delivered: the mail may just have been handed to the mail
  // program, or some recipients may have been refused, and the text says which.
  if (progress.result == 0) {
    std::string text = "Email sent successfully.";
    if (message.handedToMailProgram) {
      text = "The email was handed to the desktop's mail program. Please send it from there.";
    } else if (!message.refused.empty()) {
      text = "The email was sent, but the mail server refused these recipients: " + message.refused + ".";
    }
    LMessageBoxInfo box(owner, text.c_str(), "Email Sent");
    LMessageBox(box);
    // Reached after a successful result only, so addresses of a failed send do not enter the
    // history. Add tells whether the list changed, and then the open box gets the same entry, cut
    // to 259 bytes as in the history.
    if (history.Add(to.substr(0, 259))) {
      if (LDrawnControl* box2 = FindChild(kSendEmailTo))
        box2->HandleMessage(LControlPropertyMessage(kLMsgAddChoice, to.substr(0, 259).c_str()));
    }
    (void)history.Save();
    return true;
  }
  // Results other than 0 end here with one general text. The worker's own error text has already
  // gone to the progress dialog through SetError.
  LMessageBoxInfo box(owner, "Unable to send the email, please check your settings and the address you are sending to.",
                      "Error Sending Email");
  box.alertStyle = kLAlertWarning;
  LMessageBox(box);
  return false;
}
