/*
 * Sends a recording by e-mail, either through the full dialog with a preset text or through a
 * compact dialog of its own. In the compact dialog the file size, taken once at construction,
 * decides which controls exist. For a large file UploadTo runs the chooser, the upload and the
 * link request in that order and leaves the link in m_link. OnOK then builds the message from that
 * link, or from the attached file when there is none, and the dialog stays open until a send
 * succeeds or the user cancels.
 */
#include "app/share/email_share.h"

#include <sys/stat.h>

#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "app/share/export_settings.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/text/string_short.h"
#include "gui/controls/controls.h"
#include "gui/window/message_box.h"
#include "gui/window/progress_dialog.h"
#include "net/dropbox.h"
#include "net/email_address.h"
#include "net/email_settings.h"
#include "net/google_drive.h"

namespace {

constexpr const char* kProductPage = "https://www.kovsoftware.com/capture";
constexpr const char* kAttachmentBody =
    "Hello,\r\n\r\n A video recorded with Movra Video Capture software has been shared with you. You can click on the "
    "attachment to view the video. \r\n\r\n\r\n";
constexpr const char* kLinkBody =
    "Hello,\r\n\r\n A video recorded with Movra Video Capture software has been shared with you. You can view or "
    "download the video by clicking on the link below. \r\n\r\n\r\n";
// Ends with a line break and one blank, so the product page that OnOK appends stands on a line of
// its own.
constexpr const char* kClosing = "This video was recorded with Movra Video Capture Software by KOV Software.\r\n ";
constexpr const char* kListFooter = "This video was recorded with Movra by KOV Software.";
constexpr const char* kConfirmCancel = "Are you sure you want to cancel the operation?";

void Inform(LWindowHandle owner, const char* title, const char* text, int64_t style) {
  LMessageBoxInfo info(owner, text, title);
  info.alertStyle = style;
  (void)LMessageBox(info);  // one button: nothing to answer
}

// A progress dialog running one step on the main thread's modal session;
// the result stays "failed" unless the step ran.
template <typename Base, typename Step>
class StepDialog : public Base {
 public:
  template <typename... Args>
  explicit StepDialog(Step step, Args... args) : Base(args...), m_step(std::move(step)) {}
  // The step receives the dialog itself as its job object. Its result code is kept in result,
  // where the caller reads it after Run, and is also returned to the base dialog.
  unsigned RunTask() override {
    result = m_step(*this);
    return unsigned(result);
  }
  // Starts as failed so that a dialog which ends before RunTask is called is not taken for a
  // success.
  int result = LProcessResultFailed;

 private:
  Step m_step;
};

// Trailing blanks and one leading blank go.
std::string TrimRecipients(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // Text made of blanks alone is already empty here, so front() must not be called unchecked.
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

}  // namespace

// 10 MiB is 10 * 1024 * 1024 = 10485760 bytes, so a file of 10485759 bytes still counts as small.
// A null path or a file that cannot be examined counts as small too.
bool IsLargeForEmail(const char* path) {
  struct stat info {};
  return path && stat(path, &info) == 0 && int64_t(info.st_size) > 10485759;
}

// ---------------------------------------------------------------- from the list

SendVideoByEmailDialog::SendVideoByEmailDialog(const char* path) { utf8strlcpy(m_path, path ? path : "", 260); }

bool SendVideoByEmailDialog::Run(LWindowHandle owner) {
  char subject[260];
  // The subject saved in the user settings wins; the built-in one is the fallback.
  _LUserSettingGetString("Settings", "EmailDefSubject", kEmailDefaultSubject, subject);
  return SendEmailDialog::Run(owner, kListFooter, subject, m_path, kAttachmentBody);
}

void SendVideoByEmailDialog::OnHelp() { LOpenOnlineHelp("recordingslist"); }

// ---------------------------------------------------------------- compact dialog

VideoEmailShareDialog::VideoEmailShareDialog(const char* path, const char* subject,
                                             ChooseUploadDestinationFunction choose)
    : m_path(path ? path : ""), m_subject(subject ? subject : ""), m_choose(std::move(choose)) {
  // Decided once: OnCreate, LayoutRows and OnOK all rely on this value, so it must not change
  // while the dialog is open or they would disagree about which controls exist.
  m_large = IsLargeForEmail(m_path.c_str());
}

bool VideoEmailShareDialog::Run(LWindowHandle owner) {
  // The height is a first estimate in text lines; LayoutRows enlarges the window when the rows
  // need more.
  return DoModalSizedChars(owner, 70, m_large ? 14.75f : 5.75f);
}

void VideoEmailShareDialog::OnCreate() {
  SetTitle("Send Video By Email");
  // Connects the picture buttons to this window; OnDestroy undoes it with Detach.
  Attach(this);
  CreateStaticText(kVideoEmailToLabel, "Send To:");
  CreateEdit(kVideoEmailTo, LTextInputFlags());
  // OnOK stores at most 259 bytes, so a list it saved fits here with its terminator.
  char to[260];
  _LUserSettingGetString("Settings", "EmailTo", "", to);
  SetEditText(kVideoEmailTo, to);
  if (m_large) {
    CreateStaticText(kVideoEmailAdvice,
                     "Your video is a large file. Please upload it to Google Drive or Dropbox. We will include the "
                     "link to share the file in the email.");
    CreateCoolButtonWithText(kVideoEmailGoogleDrive, "Google Drive");
    SetButtonImageResource(kVideoEmailGoogleDrive, 767);
    CreateCoolButtonWithText(kVideoEmailDropbox, "   Dropbox");
    SetButtonImageResource(kVideoEmailDropbox, 766);
    // Each button sends its own id as the command, which is the value OnCommand switches on.
    for (int32_t id : {kVideoEmailGoogleDrive, kVideoEmailDropbox}) SetButtonCommands(id, id, 0, true);
    CreateStaticText(kVideoEmailAdviceBefore,
                     "Your video is a large file. Please upload it to Google Drive, Dropbox or OneDrive. We will "
                     "include the link to share the file in the email.");
    CreateStaticText(kVideoEmailUploaded, "File  successfully uploaded: ");
    for (int32_t id : {kVideoEmailAdvice, kVideoEmailAdviceBefore, kVideoEmailUploaded})
      if (auto* label = qobject_cast<QLabel*>(GetControlView(id))) label->setWordWrap(true);
    // Position and width are placeholders; LayoutRows places the link once an upload has
    // succeeded.
    CreateHyperLinkAt(kVideoEmailLink, "Click here to view the uploaded file.", "", 0, 0, 100);
    // Both stay hidden until UploadTo has a finished upload to report.
    ShowControl(kVideoEmailLink, false);
    ShowControl(kVideoEmailUploaded, false);
  }
  CreateStaticFrame(kVideoEmailSeparator, "");
  CreateButton(kVideoEmailSettings, "Email Settings...");
  CreateButton(int32_t(kLCommandOK), "Send");
  CreateButton(int32_t(kLCommandCancel), "Cancel");
  CreateButton(int32_t(kLCommandHelp), "");
  SetDefaultButton(int32_t(kLCommandOK));
  SetCancelButton(int32_t(kLCommandCancel));
  // Has to follow the creation of the controls it moves, and to precede the centering because it
  // can change the window size.
  LayoutRows();
  CenterOnParent();
  SetControlFocus(kVideoEmailTo);
}

void VideoEmailShareDialog::OnDestroy() { Detach(); }

// Places the rows from top to bottom, with y as the top of the next row. It runs again after an
// upload, when m_uploaded exchanges the second advice for the status line and the link.
void VideoEmailShareDialog::LayoutRows() {
  // The lower bound of one pixel keeps the sizes usable if the font reports no width or height.
  const float cw = std::max(1.0f, GetCharWidthPixels()), lh = std::max(1.0f, GetCharHeightPixels());
  const int left = int(2 * cw), gap = int(0.8f * lh);
  int width = 0, height = 0;
  GetSize(&width, &height);
  const int inner = std::max(int(70 * cw) - 2 * left, 10);
  const int field = int(1.5f * lh);
  int y = gap;
  const int label = int(9 * cw);
  MoveControl(kVideoEmailToLabel, left, y, label, field);
  MoveControl(kVideoEmailTo, left + label, y, inner - label, field);
  y += field + gap;
  if (m_large) {
    // Room for two lines of text and half a line to spare: a line height of 16 gives 32 + 8 = 40
    // pixels.
    const int advice = 2 * int(lh) + int(0.5f * lh);
    MoveControl(kVideoEmailAdvice, left, y, inner, advice);
    y += advice + gap;
    // Wide enough for the picture and the whole label.
    const int buttonWidth = int(16 * cw), buttonHeight = 2 * field;
    MoveControl(kVideoEmailGoogleDrive, left, y, buttonWidth, buttonHeight);
    MoveControl(kVideoEmailDropbox, left + buttonWidth + int(cw), y, buttonWidth, buttonHeight);
    y += buttonHeight + gap;
    if (!m_uploaded) {
      MoveControl(kVideoEmailAdviceBefore, left, y, inner, advice);
      y += advice + gap;
    } else {
      // The status and the link follow each other without a gap. At a line height of 16 they take
      // 24 + 24 = 48 pixels where the advice took 40, so the window may have to grow.
      MoveControl(kVideoEmailUploaded, left, y, inner, field);
      y += field;
      MoveControl(kVideoEmailLink, left, y, inner, field);
      y += field + gap;
    }
  }
  MoveControl(kVideoEmailSeparator, left, y, inner, 2);
  y += gap;
  const int bh = GetButtonHeight(), bw = int(12.5f * cw);
  MoveControl(kVideoEmailSettings, left, y, int(16 * cw), bh);
  // As wide as it is high, which makes the Help button square.
  const int helpWidth = bh;
  // The three buttons are measured from the right edge. With a character width of 8 and a button
  // height of 24, that edge is at 16 + 528 = 544, so Help starts at 520, Cancel at 412 and Send at
  // 304.
  MoveControl(int32_t(kLCommandHelp), left + inner - helpWidth, y, helpWidth, bh);
  MoveControl(int32_t(kLCommandCancel), left + inner - helpWidth - int(cw) - bw, y, bw, bh);
  MoveControl(int32_t(kLCommandOK), left + inner - helpWidth - 2 * int(cw) - 2 * bw, y, bw, bh);
  y += bh + gap;
  // The window grows when the rows do not fit but is not made smaller here.
  if (y > height) SetClientSize(std::max(width, int(70 * cw)), y);
}

void VideoEmailShareDialog::Tip(int32_t id, const char* text) {
  lastTip = text;
  ShowBubbleTip(GetBubbleTip(), id, text);
}

void VideoEmailShareDialog::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kVideoEmailGoogleDrive:
      UploadTo(kExportTypeGoogleDrive);
      return;
    case kVideoEmailDropbox:
      UploadTo(kExportTypeDropbox);
      return;
    case kVideoEmailSettings:
      (void)ShowEmailSettingsDialog(GetHandle());
      return;
    case kVideoEmailLink:
      if (!m_link.IsEmpty()) LOpenWebPage(m_link.GetText());
      return;
    default:
      // OK, Cancel and Help have no case above and get their usual handling from the base class.
      LDialog::OnCommand(command, detail);
  }
}

void VideoEmailShareDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("recordingslist"); }

// Returning early leaves the dialog as it was, so the user can try again or send the file as an
// attachment.
void VideoEmailShareDialog::UploadTo(int32_t type) {
  if (!m_choose) {
    Inform(GetHandle(), "Upload",
           "Uploading is not available: no upload destinations can be chosen in this version of Movra.",
           kLAlertWarning);
    return;
  }
  ExportDialogSettings settings("");
  settings.type = type;
  // The recording may have been moved or deleted since the dialog opened; the chooser is then not
  // shown.
  if (!LFileExists(m_path.c_str())) return;
  utf8strlcpy(settings.uploadFilePath, m_path.c_str(), sizeof(settings.uploadFilePath));
  settings.uploadDeleteFile = false;
  char name[260], title[300];
  LFile::_GetFileFromPath(name, m_path.c_str());
  snprintf(title, sizeof(title), "Upload  %s", name);
  // The chooser fills in the destination, including the remote file name that the link request
  // needs later; false ends the attempt.
  if (!m_choose(GetHandle(), settings, title)) return;
  BringToFront();
  // The chooser may have picked another target; only the two clouds give
  // a link.
  if (settings.type != kExportTypeDropbox && settings.type != kExportTypeGoogleDrive) settings.type = type;
  // Upload has already told the user about a stop or a failure.
  if (Upload(settings) != LProcessResultDone) return;
  const int fetched = FetchShareLink(settings);
  // Set even when the link could not be fetched, because the file itself has been uploaded by now.
  m_uploaded = true;
  ShowControl(kVideoEmailAdviceBefore, false);
  ShowControl(kVideoEmailUploaded, true);
  if (fetched == LProcessResultDone) {
    ShowControl(kVideoEmailLink, true);
    SetControlToolTip(kVideoEmailLink, m_link.GetText(), nullptr, 0);
  } else {
    ShowControl(kVideoEmailLink, false);
    SetStaticText(kVideoEmailUploaded, m_link.IsEmpty() ? "Get Sharing link failed!" : m_link.GetText());
  }
  // The set of visible rows has changed, so every row below them has to move.
  LayoutRows();
  // A failed write only loses the remembered choices.
  (void)settings.Save();
}

// Tells the user about a canceled or failed upload and passes the result code on, so that UploadTo
// continues after a completed one alone.
int VideoEmailShareDialog::Upload(ExportDialogSettings& settings) {
  // The recording itself is sent as it is, and never removed.
  settings.uploadDeleteFile = false;
  const int result = UploadFileDirectly(settings, GetHandle(), false);
  if (result == LProcessResultStopped) {
    Inform(GetHandle(), "Uploading canceled", "Uploading canceled", kLAlertWarning);
  } else if (result == LProcessResultFailed) {
    char text[600];
    snprintf(text, sizeof(text), "Failed to upload %s", m_path.c_str());
    Inform(GetHandle(), "Error", text, kLAlertCritical);
  }
  return result;
}

// Runs GetShareLinkTask inside a progress dialog. The step refers to settings and to this dialog,
// which is sound because Run is modal and returns before either goes away.
int VideoEmailShareDialog::FetchShareLink(ExportDialogSettings& settings) {
  auto step = [this, &settings](LProcessInterface& job) {
    // The link is collected in a local variable and reaches m_link just when the task reports that
    // it is done.
    LStringLongTemplate<char> link;
    const int result = GetShareLinkTask(job, settings, link);
    if (result == LProcessResultDone) m_link = link.GetText();
    return result;
  };
  StepDialog<LProgressDialog, decltype(step)> dialog(step, "Get Sharing link of the file.");
  dialog.Run(GetHandle());
  return dialog.result;
}

// Needs the settings as the upload left them, because the remote name is built again from the same
// file name fields.
int GetShareLinkTask(LProcessInterface& job, const ExportDialogSettings& settings, LStringLongTemplate<char>& link) {
  std::unique_ptr<LUploadService> service;
  char remote[260];
  if (settings.type == kExportTypeGoogleDrive) {
    service = std::make_unique<GoogleDriveService>();
    // On Google Drive the file is looked up in a folder of its own, while the Dropbox name is used
    // as it stands.
    LFile::_MakeFilePath(remote, "Movra", settings.googleDrive.fileName, "");
  } else if (settings.type == kExportTypeDropbox) {
    auto dropbox = std::make_unique<DropboxUploadService>();
    // Loads the stored sign-in before CheckAuthorization is asked about it.
    dropbox->LoadToken();
    service = std::move(dropbox);
    utf8strlcpy(remote, settings.dropbox.fileName, sizeof(remote));
  } else {
    // Leaves before service is used, as no service object exists for other types.
    return LProcessResultFailed;
  }
  int32_t state = 0;
  if (service->CheckAuthorization(job, &state, 0) == LProcessResultFailed) return LProcessResultFailed;
  char answer[260] = {};
  const int result = service->GetShareLink(job, remote, answer);
  if (result == LProcessResultDone) link = answer;
  return result;
}

// Checks the addresses, saves them, makes sure the mail settings have been seen, then builds and
// sends the message. Returning false at any of these points keeps the dialog open with the typed
// text.
bool VideoEmailShareDialog::OnOK() {
  LStringLongTemplate<char> typed;
  GetEditTextLong(kVideoEmailTo, typed);
  const std::string to = TrimRecipients(typed.GetText());
  if (!LIsValidEmailAddressList(to.c_str())) {
    Tip(kVideoEmailTo, "Please enter a valid email address.");
    return false;
  }
  // Kept whatever the send's outcome.
  (void)LUserSettingSetString("Settings", "EmailTo", to.substr(0, 259).c_str());
  // Until the settings are marked as viewed, the settings dialog comes first; leaving it without
  // confirming stops the send, although the recipients are already saved.
  if (!LEmailFlagIsSet("SetViewed") && !ShowEmailSettingsDialog(GetHandle())) return false;
  LEmailMessage message;
  message.to = to;
  message.subject = m_subject;
  const std::string closing = std::string(kClosing) + kProductPage;
  // A large recording that has no link, because nothing was uploaded, is sent as an attachment
  // like a small one.
  if (!m_link.IsEmpty() && m_large) {
    message.body = std::string(kLinkBody) + m_link.GetText() + "\r\n\r\n " + closing;
  } else {
    message.body = std::string(kAttachmentBody) + closing;
    message.attachments.push_back(m_path);
  }
  EnsureEmailDefaults();
  LStringLongTemplate<char> from;
  _LUserSettingGetString(kLEmailSection, "ReplyToEmail", "", from);
  message.from = from.GetText();
  // The progress dialog is given a pointer to message, which therefore has to live until Run
  // returns.
  SendingEmailProgressDialog progress(&message);
  progress.Run(GetHandle());
  // Zero is the code for a sent message; any other result shows the tip and lets the user try
  // again.
  if (progress.result == 0) return true;
  Tip(kVideoEmailTo, "Unable to send the email, please check your settings and the address you are sending to.");
  return false;
}

bool SendVideoByEmail(LWindowHandle owner, const char* path, const char* subject,
                      const ChooseUploadDestinationFunction& choose) {
  VideoEmailShareDialog dialog(path, subject, choose);
  return dialog.Run(owner);
}
