// E-mailing a finished recording: from the recordings list the full "Send
// Email" dialog with the recording attached; from the main window a compact
// dialog that asks only for the recipients and, for a recording of 10 MiB
// or more, offers to upload it to Google Drive or Dropbox first and sends
// the share link in place of the file.
#pragma once

#include <cstdint>
#include <string>

#include "app/email/email_dialogs.h"
#include "app/share/upload_pipeline.h"
#include "core/base/string_long.h"
#include "gui/paint/small_controls.h"
#include "gui/window/window.h"

class ExportDialogSettings;

inline constexpr const char* kEmailDefaultSubject = "Watch my Video [Movra Recording]";

// True when the file exists and holds 10485760 bytes or more.
bool IsLargeForEmail(const char* path);

// The "Send Email" dialog with a default subject and body and the
// recording attached.
class SendVideoByEmailDialog : public SendEmailDialog {
 public:
  explicit SendVideoByEmailDialog(const char* path);
  // True when the message was sent.
  bool Run(LWindowHandle owner);
  void OnHelp() override;

 private:
  char m_path[260] = {};
};

// Control ids of the compact dialog.
enum : int32_t {
  kVideoEmailLink = 40400,
  kVideoEmailSettings = 40401,
  kVideoEmailToLabel = 40402,
  kVideoEmailAdvice = 40403,
  kVideoEmailTo = 40404,
  kVideoEmailGoogleDrive = 40405,
  kVideoEmailDropbox = 40406,
  kVideoEmailAdviceBefore = 40408,
  kVideoEmailSeparator = 40409,
  kVideoEmailUploaded = 40410,
};

class VideoEmailShareDialog : public LDialog, public LCoolButtonContainer {
 public:
  // choose: the upload destination chooser (empty: uploads are not
  // available).
  VideoEmailShareDialog(const char* path, const char* subject, ChooseUploadDestinationFunction choose);

  // Modal over owner; true when it ended with Send.
  bool Run(LWindowHandle owner);

  void OnCreate() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;

  // The chooser, the upload and the share link for a Dropbox (12) or
  // Google Drive (13) upload.
  void UploadTo(int32_t type);
  int Upload(ExportDialogSettings& settings);
  int FetchShareLink(ExportDialogSettings& settings);

  bool IsLarge() const { return m_large; }
  const char* GetShareLink() const { return m_link.GetText(); }
  // The last bubble tip shown (tests read it).
  std::string lastTip;

 private:
  void LayoutRows();
  void Tip(int32_t id, const char* text);

  bool m_large = false;
  std::string m_path;
  LStringLongTemplate<char> m_link;
  std::string m_subject;
  ChooseUploadDestinationFunction m_choose;
  bool m_uploaded = false;
};

// The compact dialog for path; true when the message was sent.
bool SendVideoByEmail(LWindowHandle owner, const char* path, const char* subject,
                      const ChooseUploadDestinationFunction& choose);

// The link of a Dropbox or Google Drive upload of the settings (the
// remote name is the one the upload used): 0, 1 or 2.
int GetShareLinkTask(LProcessInterface& job, const ExportDialogSettings& settings, LStringLongTemplate<char>& link);
