/*
 * Converts recordings for an upload target and sends the result, or sends a file as it is.
 * UploadSelectedFiles walks the chosen paths and hands them to UploadFileDirectly or to
 * ConvertAndUpload, which reserves a temporary output and goes through RunExportAndUpload. Both
 * ways lead to UploadExportedFile, where settings.type picks the service. The steps share one
 * ExportDialogSettings object: its uploadFilePath names the file to send, so it holds the
 * temporary copy during a conversion and is set back to the recording afterwards. Progress, errors
 * and cancelling travel through the LProcessInterface that the step's dialog passes in.
 */
#include "app/share/upload_pipeline.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <utility>

#include "app/library/recording_tools.h"
#include "app/share/export_settings.h"
#include "app/share/share_checks.h"
#include "codecs/convert/video_conversion.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/text/string_short.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "gui/window/message_box.h"
#include "gui/window/progress_dialog.h"
#include "media/encode/output_format.h"
#include "media/encode/output_settings.h"
#include "net/cloud_request.h"
#include "net/dropbox.h"
#include "net/flickr.h"
#include "net/google_drive.h"
#include "net/google_oauth.h"
#include "net/vimeo.h"
#include "net/youtube.h"

namespace {

constexpr const char* kConfirmCancel = "Are you sure you want to cancel the operation?";
constexpr const char* kAppCaption = "Movra Video Capture Software";
constexpr const char* kChannelHelpPage = "https://support.google.com/youtube/answer/1646861";

// The dot is looked for after the last slash, so a folder name cannot decide: "/shots.png/clip" is
// no image, "/shots/A.PNG" is one. Of the image types just .jpg and .png count, in either case;
// ".jpeg" does not.
bool IsImageFile(const char* path) {
  const char* name = strrchr(path, '/');
  const char* dot = strrchr(name ? name : path, '.');
  return dot && (strcasecmp(dot, ".jpg") == 0 || strcasecmp(dot, ".png") == 0);
}

// A timed progress dialog running one step; the result stays "failed"
// unless the step ran.
template <typename Step>
class StepDialog : public LTimedProgressDialog {
 public:
  StepDialog(const char* title, Step step) : LTimedProgressDialog(title, kConfirmCancel), m_step(std::move(step)) {}
  // The dialog passes itself as the step's process interface, so the step reports to it and asks
  // it about a cancel. The step's result is also kept in the member because RunStepDialog reads it
  // there once Run has returned.
  unsigned RunTask() override {
    result = m_step(*this);
    return unsigned(result);
  }
  int result = LProcessResultFailed;

 private:
  Step m_step;
};

// The steps passed in capture locals of their caller by reference, such as the UploadTask, so
// those must live until this returns. A dialog that ends without having run its step yields
// LProcessResultFailed.
template <typename Step>
int RunStepDialog(const char* title, LWindowHandle parent, Step step) {
  StepDialog<Step> dialog(title, std::move(step));
  dialog.Run(parent);
  return dialog.result;
}

void Inform(LWindowHandle owner, const char* title, const char* text, int64_t style) {
  LMessageBoxInfo info(owner, text, title);
  info.alertStyle = style;
  (void)LMessageBox(info);  // one button: nothing to answer
}

// Makes the folder with its parents: for "/a/b/c" it tries "/a", "/a/b" and then the whole path.
// Starting one character in skips the leading slash, which would otherwise give an empty path.
bool EnsureFolder(const char* folder) {
  char path[260];
  utf8strlcpy(path, folder, sizeof(path));
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    // The result is ignored because a parent that exists already fails here as a matter of course.
    // The last mkdir decides, and for it EEXIST counts as success.
    mkdir(path, 0700);
    *p = '/';
  }
  return mkdir(path, 0700) == 0 || errno == EEXIST;
}

// The Dropbox or Google Drive client of a target.
std::unique_ptr<LUploadService> MakeCloudService(int type) {
  // Any type other than Dropbox gets the Google Drive client, so callers must have narrowed the
  // type to these two, as UploadExportedFile does.
  if (type == kExportTypeDropbox) {
    auto dropbox = std::make_unique<DropboxUploadService>();
    dropbox->LoadToken();
    return dropbox;
  }
  return std::make_unique<GoogleDriveService>();
}

// Dropbox gets the bare file name, Google Drive the name inside a "Movra" folder. The out buffer
// must hold 260 bytes.
void RemotePath(const ExportDialogSettings& s, char* out) {
  if (s.type == kExportTypeDropbox)
    utf8strlcpy(out, s.dropbox.fileName, 260);
  else
    LFile::_MakeFilePath(out, "Movra", s.googleDrive.fileName, "");
}

// Works in three steps, each a condition for the next: the sign-in is checked, then the name if
// the task asks for it, and then the file is sent. The watches tell whether a reason was already
// reported, so that a general text does not replace a more exact one.
int UploadToCloud(LProcessInterface& ctx, UploadTask& task) {
  const ExportDialogSettings& s = *task.settings;
  std::unique_ptr<LUploadService> service = MakeCloudService(s.type);
  int32_t state = 0;
  LCloudErrorWatch check(&ctx);
  const int checked = service->CheckAuthorization(check, &state, 0);
  if (checked == LProcessResultStopped) return LProcessResultStopped;
  if (checked == LProcessResultFailed) {
    // Signing in again is asked for only when the sign-in itself was
    // refused; any other failure came with its reason.
    if (state == 2 && !check.reported)
      ctx.SetError(s.type == kExportTypeDropbox
                       ? "The sign-in to Dropbox is not valid. Please sign in to Dropbox again."
                       : "The sign-in to Google Drive is not valid. Please sign in to Google Drive again.");
    else if (!check.reported)
      ctx.SetError(s.type == kExportTypeDropbox ? "The sign-in to Dropbox could not be checked."
                                                : "The sign-in to Google Drive could not be checked.");
    return LProcessResultFailed;
  }
  char remote[260];
  RemotePath(s, remote);
  if (task.checkNameFree) {
    // Never over a file that is there, nor over one that may be.
    switch (CloudSaveCheckName(ctx, *service, remote)) {
      case CloudNameState::Free:
        break;
      case CloudNameState::Taken:
        ctx.SetError("A file with this name already exists.");
        return LProcessResultFailed;
      // A cancel during the name check can end here too. IsToStop tells it from a real failure, so
      // that the caller shows no failure for something the user stopped.
      case CloudNameState::Unknown:
        ctx.SetError("Could not find out whether a file with this name already exists.");
        return ctx.IsToStop() ? LProcessResultStopped : LProcessResultFailed;
    }
  }
  char pageLink[260] = {};
  // A second watch, so that whatever was reported during the sign-in check does not count as the
  // reason for a failed upload.
  LCloudErrorWatch upload(&ctx);
  const int result = service->UploadFile(upload, remote, s.uploadFilePath, pageLink, true, nullptr);
  if (result == 0) task.link = pageLink;
  // A failure always says why: the service's own last error at least.
  if (result == LProcessResultFailed && !upload.reported)
    ctx.SetErrorF("The upload failed.\n\n%s", *service->GetLastError() ? service->GetLastError()
                                                                       : "The service gave no reason.");
  return result;
}

int UploadToYouTube(LProcessInterface& ctx, UploadTask& task) {
  const ExportDialogSettings& s = *task.settings;
  LCloudErrorWatch renewal(&ctx);
  // The renewal comes before the token is read from the cache below, so that the upload works with
  // the renewed one. A cancel is handed back without an error text.
  const int refreshed = YouTubeRefresh(renewal, kGoogleScopesYouTube);
  if (refreshed == LProcessResultFailed && !renewal.reported)
    ctx.SetError("YouTube did not renew the sign-in. Please sign in to YouTube again.");
  if (refreshed != 0) return refreshed;
  LStringLongTemplate<char> token(uint64_t(2048));
  GoogleOAuthGetAccessToken(kYouTubeAuthCache, token);
  YouTubeUploadRecord record;
  record.accessToken = token.GetText();
  record.filePath = s.uploadFilePath;
  record.title = s.youTubeTitle;
  record.description = s.youTubeDescription.GetText();
  record.tags = s.youTubeKeywords;
  record.categoryId = s.youTubeCategoryId;
  record.privacy = s.youTubePrivacy;
  const int result = ProcessDataUploadYouTube(ctx, record, true);
  // The link is taken over after success alone; otherwise task.link stays empty, as the caller
  // made it.
  if (result == 0) task.link = record.link;
  return result;
}

int UploadToFlickr(LProcessInterface& ctx, UploadTask& task) {
  const ExportDialogSettings& s = *task.settings;
  FlickrPhotoInfo photo;
  // Empty fields are passed as null instead of as empty text; the same goes for the description
  // and the tags.
  photo.title = s.flickr.title[0] ? s.flickr.title : nullptr;
  photo.description = s.flickr.description[0] ? s.flickr.description : nullptr;
  photo.tags = s.flickr.tags[0] ? s.flickr.tags : nullptr;
  photo.isPublic = s.flickr.isPublic;
  photo.isFriend = s.flickr.isFriend;
  photo.isFamily = s.flickr.isFamily;
  photo.hidden = s.flickr.hidden;
  photo.safetyLevel = s.flickr.safety;
  photo.contentType = IsImageFile(s.uploadFilePath) ? 1 : 3;
  LFile::_GetFileFromPath(photo.fileName, s.uploadFilePath);
  int fd = open(s.uploadFilePath, O_RDONLY | O_CLOEXEC, 0666);
  // The shared lock admits other readers but holds off a program that wants an exclusive flock
  // while the file is being sent. A file that cannot be locked in time is treated like one that
  // cannot be opened: the descriptor becomes -1 and the request still goes to FlickrUploadFile,
  // whose result is returned.
  if (fd >= 0 && flocktimed(fd, LOCK_SH, 5000) != 0) {
    close(fd);
    fd = -1;
  }
  FlickrUploadRequest request;
  request.authToken = s.flickr.authToken;
  request.authTokenSecret = s.flickr.authTokenSecret;
  request.userId = s.flickr.userId;
  request.photo = &photo;
  request.fd = fd;
  const int result = FlickrUploadFile(ctx, request);
  if (result == 0) task.link = request.link.c_str();
  // Closing also gives up the lock, so it has to wait until the upload call has returned.
  if (fd >= 0) close(fd);
  return result;
}

int UploadToVimeo(LProcessInterface& ctx, UploadTask& task) {
  const ExportDialogSettings& s = *task.settings;
  std::string code, token;
  VimeoLoadAuth(code, token);
  // Without a stored token the upload ends here, before any request is built.
  if (token.empty()) {
    ctx.SetError("User was not logged into Vimeo");
    return LProcessResultFailed;
  }
  VimeoUploadRequest request;
  request.accessToken = token.c_str();
  request.filePath = s.uploadFilePath;
  request.name = s.vimeoTitle;
  request.description = s.vimeoDescription.GetText();
  request.privacy = s.vimeoPrivacy;
  request.password = s.vimeoPassword;
  std::string link;
  const int result = VimeoUploadFile(ctx, request, &link);
  if (result == 0) task.link = link.c_str();
  return result;
}

}  // namespace

// Tries the real operations instead of reading permission bits, which say nothing about a
// read-only volume or one without file locks. mkstemp picks an unused name, so no existing file is
// touched.
bool LIsFolderWritable(const char* folder) {
  if (!folder || !folder[0]) return false;
  std::string path = std::string(folder) + "/.movra-write-test-XXXXXX";
  // mkstemp replaces the X characters inside path itself, which is why the unlink below finds the
  // right file.
  const int fd = mkstemp(path.data());
  if (fd < 0) return false;
  const bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, 0) == 0;
  close(fd);
  // unlink stands first in the condition so that the test file is removed even when locking or
  // truncating failed. A file that cannot be removed makes the folder count as not writable.
  return unlink(path.c_str()) == 0 && ok;
}

// out must hold 260 bytes. It is emptied first, so it is an empty string after any failure;
// callers that pass a path they still need have to restore it, as ConvertAndUpload does.
bool MakeTemporaryExportFile(char* out, const char* extension) {
  out[0] = 0;
  char folder[260];
  LFile::GetTempFolder(folder);
  if (!EnsureFolder(folder)) return false;
  const std::string ext = extension ? extension : "";
  std::string path = std::string(folder) + "/upload-XXXXXX" + ext;
  // 259 characters and the closing zero just fill the caller's buffer. Checking before the file is
  // made means a path that is too long leaves no file behind, and that the name handed out is
  // never a shortened one.
  if (path.size() > 259) return false;
  // The second argument is the length of the ending to keep: with ".mp4" it is 4, and the six X in
  // front of it are replaced.
  const int fd = mkstemps(path.data(), int(ext.size()));
  if (fd < 0) return false;
  // The empty file stays on disk and so reserves its name until the conversion writes to it.
  close(fd);
  utf8strlcpy(out, path.c_str(), 260);
  return true;
}

// Runs the checks that can refuse the job before any encoder is started, then builds the encoder
// chain, converts, and lets go of the sinks so that the file is finished before it is judged.
// Failures found before the conversion starts leave their text in job->errorText; a conversion
// that fails or is cancelled gives just its result.
int ExportVideoFile(LProcessInterface* ctx, UploadJob* job) {
  job->errorText[0] = 0;
  ExportDialogSettings& s = *job->settings;
  if (s.type == kExportTypeYouTube) {
    // Only a definite "no channel" stops here; an account that cannot be
    // asked now is left to the upload step, which reports its own reason.
    if (YouTubeRefresh(*ctx, kGoogleScopesYouTube) == 0) {
      LStringLongTemplate<char> token(uint64_t(2048));
      GoogleOAuthGetAccessToken(kYouTubeAuthCache, token);
      // Starting at 2 keeps an unanswered question apart from a "no": the job is refused only if
      // the call sets result to 0 and also returns false.
      int result = 2, status = 0;
      const bool hasChannel = LYouTubeCheckForChannel(*ctx, &result, token.GetText(), &status, nullptr);
      if (result == 0 && !hasChannel) {
        utf8strlcpy(job->errorText,
                    "Your YouTube account has no channels to upload into. You need to create one prior to uploading "
                    "any videos.",
                    sizeof(job->errorText));
        LOpenWebPage(kChannelHelpPage);
        return LProcessResultFailed;
      }
    }
  }
  if (!s.GetOutputPath(job->outputPath)) {
    utf8strlcpy(job->errorText, "Invalid export type.", sizeof(job->errorText));
    return LProcessResultFailed;
  }
  if (s.type == kExportTypeComputer || s.type == kExportTypePortable) {
    // An output that does not exist yet skips this test, since access would fail for it; the
    // folder test below covers that case.
    if (LFileExists(job->outputPath) &&
        (access(job->outputPath, W_OK) != 0 || LFile::TestFileShareWriteBlocked(job->outputPath))) {
      snprintf(
          job->errorText, sizeof(job->errorText),
          "The specified file path appears to be locked:\n%s\n\nPlease check that this file is not open in another "
          "application, and that the destination media is not read-only.",
          job->outputPath);
      return LProcessResultFailed;
    }
    char folder[260];
    LFile::_GetFolderFromPath(folder, job->outputPath);
    if (!LIsFolderWritable(folder)) {
      snprintf(job->errorText, sizeof(job->errorText), "The specified folder cannot be written to:\n%s", folder);
      return LProcessResultFailed;
    }
  }
  int result;
  {
    EncoderChainRequest chain(job->source, job->sound, job->outputPath, *job->output, -1);
    if (chain.Run(*ctx) != LProcessResultDone) {
      // The compressor is blamed only for an AVI output with aviType 1; other formats get the
      // general text.
      const bool aviCompressor = job->output->formatId == kLOutputFormatAVI && job->output->aviType == 1;
      utf8strlcpy(job->errorText,
                  aviCompressor ? "Unable to use selected video compressor. Please select a different video compressor."
                                : "Could not initialize video output.",
                  sizeof(job->errorText));
      unlink(job->outputPath);
      return LProcessResultFailed;
    }
    chain.videoSink.SetEndTime(job->source.GetDuration());
    {
      // The conversion holds sink handles of its own. Its block has to close before the two calls
      // below, or those would not let go of the last handles and the file would not be finished
      // here.
      ConversionJob conversion;
      conversion.videoSource = chain.video;
      conversion.soundSource = chain.sound;
      conversion.videoSink = chain.videoSink;
      conversion.soundSink = chain.soundSink;
      conversion.outputLimit = int32_t(job->stopTime);
      result = ConvertVideoFile(ctx, conversion, "Exporting Video...", false);
    }
    // The last handles of the sinks go here, which finishes the file.
    chain.videoSink.SetError();
    chain.soundSink.Reset();
  }
  // A partial output is removed after a cancel as well as after a failure. Any result other than
  // done and stopped becomes failed, so callers have three cases to handle.
  if (result != LProcessResultDone) {
    unlink(job->outputPath);
    if (result != LProcessResultStopped) result = LProcessResultFailed;
  }
  return result;
}

int UploadExportedFile(LProcessInterface* ctx, UploadTask* task) {
  const ExportDialogSettings& s = *task->settings;
  int result;
  switch (s.type) {
    case 1:
    case kExportTypeComputer:
    case kExportTypePortable:
    case 4:
    case 6:
    case 7:
      // Returning here also passes by the removal at the end, so an exported file stays where it
      // is.
      return LProcessResultDone;  // an export to a file needs no upload
    case kExportTypeYouTube:
      result = UploadToYouTube(*ctx, *task);
      break;
    case kExportTypeFlickr:
      result = UploadToFlickr(*ctx, *task);
      break;
    case kExportTypeVimeo:
      result = UploadToVimeo(*ctx, *task);
      break;
    case kExportTypeDropbox:
    case kExportTypeGoogleDrive:
      result = UploadToCloud(*ctx, *task);
      break;
    default:
      // A type that is not listed, such as the -1 that means no service was picked yet, counts as
      // a failure.
      return LProcessResultFailed;
  }
  // The copy goes only after success. After a failure it must stay, because a retry sends the same
  // file again.
  if (result == LProcessResultDone && task->temporaryCopy) unlink(s.uploadFilePath);
  return result;
}

// Converts once and then uploads as often as the user asks for a retry, reusing the converted
// file. If the export does not succeed, its result is returned at once, without any of the closing
// messages.
int RunExportAndUpload(UploadJob* job, LWindowHandle parent) {
  int result = RunStepDialog("Creating your movie...", parent,
                             [job](LProcessInterface& ctx) { return ExportVideoFile(&ctx, job); });
  if (result != LProcessResultDone) return result;
  for (;;) {
    // A fresh task for each attempt, so nothing from a failed one, such as a link, carries over.
    UploadTask task;
    task.settings = job->settings;
    task.temporaryCopy = job->temporaryOutput;
    result = RunStepDialog("Uploading...", parent,
                           [&task](LProcessInterface& ctx) { return UploadExportedFile(&ctx, &task); });
    // Done and stopped both leave the loop; the retry question is put only after a failure.
    if (result != LProcessResultFailed) break;
    if (!LMessageBoxTwoButtons(parent, "Failed to upload.", "Error", "Retry", "Cancel")) break;
  }
  char text[600];
  if (result == LProcessResultStopped) {
    snprintf(text, sizeof(text), "Uploading canceled. A copy of your movie was saved here: \n%s", job->outputPath);
    Inform(parent, "Upload Canceled", text, kLAlertInformational);
  } else if (result == LProcessResultFailed) {
    snprintf(text, sizeof(text), "Failed to upload your video file. A copy of your movie was saved here: \n%s",
             job->settings->uploadFilePath);
    Inform(parent, "Error", text, kLAlertInformational);
  }
  return result;
}

// temporaryCopy keeps its default of false, so the user's own file is still there after a
// successful upload.
int UploadFileDirectly(ExportDialogSettings& settings, LWindowHandle parent, bool checkNameFree) {
  return RunStepDialog("Uploading...", parent, [&settings, checkNameFree](LProcessInterface& ctx) {
    UploadTask task;
    task.settings = &settings;
    task.checkNameFree = checkNameFree;
    return UploadExportedFile(&ctx, &task);
  });
}

namespace {

// Removes a reserved, still empty temporary output; anything else (a file
// with content, a link, a folder) is left alone.
void GiveBackReservedExportFile(const char* path) {
  struct stat st;
  // lstat looks at the link itself, not at its target, so a link to an empty file is not mistaken
  // for a reserved output.
  if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path);
}

// One file converted for its target and uploaded; the recording itself is
// only read: the conversion writes a fresh temporary file.
int ConvertAndUpload(ExportDialogSettings& settings, const char* path, LWindowHandle owner) {
  LVideoSourcePtr video;
  LSoundSource sound;
  {
    // No dialog is open yet at this point, so the sources are opened with an interface that shows
    // nothing.
    LProcessInterfaceVoid quiet;
    OpenVideoFileSources(&quiet, path, video, sound, true);
  }
  // YouTube conversions from the list use this preset, whatever the settings named before.
  if (settings.type == kExportTypeYouTube) utf8strlcpy(settings.youTubePreset, "YouTube 720p", 260);
  VideoOutputSettings output;
  output.SetFormat(kLOutputFormatNone, "VideoOutput");
  // Must come before GetExtension below, since the preset determines the format and with it the
  // ending of the temporary file.
  settings.ApplyPreset(output);
  UploadJob job;
  job.source = video;
  job.sound = sound;
  job.settings = &settings;
  job.output = &output;
  job.temporaryOutput = true;
  // The new path is written straight into the settings. On failure that field has been emptied, so
  // the recording's path is put back before returning.
  if (!MakeTemporaryExportFile(settings.uploadFilePath, output.GetExtension())) {
    utf8strlcpy(settings.uploadFilePath, path, 260);
    return LProcessResultFailed;
  }
  const int result = RunExportAndUpload(&job, owner);
  // The record names the recording again, not its copy.
  utf8strlcpy(settings.uploadFilePath, path, 260);
  return result;
}

}  // namespace

// One settings object serves the whole run, so what the chooser stored for one file is the
// starting point for the next. A cancel, or a failure while all files share their settings, ends
// the run early; then neither the summary nor the saving of the settings at the end takes place.
void UploadSelectedFiles(const std::vector<std::string>& paths, int service, LWindowHandle owner,
                         const ChooseUploadDestinationFunction& choose) {
  ExportDialogSettings settings("");
  settings.type = service;
  bool eachFile = false;
  if (paths.size() >= 2)
    eachFile = LMessageBoxTwoButtons(owner,
                                     "More than one file is selected for upload. Do you want to apply different "
                                     "upload settings to each file (the upload dialog will be opened every time) or "
                                     "do you want to apply the same upload settings for all files (the upload dialog "
                                     "will be opened only once)?",
                                     kAppCaption, "Each file", "All files");
  int done = 0, failed = 0;
  // Stays true until a file has got as far as an upload. With shared settings and YouTube as
  // target, if the first of three files is a .png it is refused, the chooser opens again for the
  // second, and the third then uses those settings.
  bool firstPending = true;
  char text[600];
  for (const std::string& path : paths) {
    // A file that has vanished is passed over and counts neither as done nor as failed.
    if (!LFileExists(path.c_str())) continue;
    utf8strlcpy(settings.uploadFilePath, path.c_str(), sizeof(settings.uploadFilePath));
    settings.uploadDeleteFile = false;
    char name[260];
    LFile::_GetFileFromPath(name, path.c_str());
    const bool chooseNow = eachFile || firstPending;
    if (chooseNow) {
      char title[300];
      if (paths.size() == 1 || eachFile)
        snprintf(title, sizeof(title), "Upload  %s", name);
      else
        utf8strlcpy(title, "Multiple Files", sizeof(title));
      // Cancelling the chooser ends the whole run, not just this file, even when each file has its
      // own settings.
      if (!choose(owner, settings, title)) return;
      // A chooser may reserve the conversion's output itself; every converted
      // file gets a fresh one of its own below, so the reserved one is given
      // back and the record names the recording again.
      if (strcmp(settings.uploadFilePath, path.c_str()) != 0) {
        GiveBackReservedExportFile(settings.uploadFilePath);
        utf8strlcpy(settings.uploadFilePath, path.c_str(), sizeof(settings.uploadFilePath));
      }
    } else {
      // Files after the first keep their own names in the account.
      utf8strlcpy(settings.dropbox.fileName, name, sizeof(settings.dropbox.fileName));
      utf8strlcpy(settings.googleDrive.fileName, name, sizeof(settings.googleDrive.fileName));
    }
    // Read after the chooser has run, because the user may have picked or changed the service
    // there.
    const int type = settings.type;
    const bool image = IsImageFile(path.c_str());
    if (image && (type == kExportTypeVimeo || type == kExportTypeYouTube)) {
      snprintf(text, sizeof(text),
               type == kExportTypeVimeo ? "%s upload failed.\n Vimeo does not accept image files."
                                        : "%s upload failed.\n Youtube does not accept image files.",
               path.c_str());
      Inform(owner, kAppCaption, text, kLAlertWarning);
      ++failed;
      continue;
    }
    // Images and cloud targets need no conversion; the rest are recordings for Flickr, Vimeo or
    // YouTube, which go through a temporary copy.
    const bool direct = image || type == kExportTypeDropbox || type == kExportTypeGoogleDrive;
    // The name check is asked for when the chooser was not opened for this file, as its cloud name
    // then came straight from the path and may already be taken in the account.
    const int result =
        direct ? UploadFileDirectly(settings, owner, !chooseNow) : ConvertAndUpload(settings, path.c_str(), owner);
    if (result == LProcessResultDone) {
      ++done;
    } else if (result == LProcessResultFailed) {
      if (type != kExportTypeYouTube) {
        snprintf(text, sizeof(text), "Failed to upload %s", settings.uploadFilePath);
        Inform(owner, "Error", text, kLAlertCritical);
      }
      // With shared settings the first failed upload ends the run; with settings per file it is
      // counted and the next file gets its turn.
      if (!eachFile) return;
      ++failed;
    } else if (result == LProcessResultStopped) {
      Inform(owner, "Uploading canceled", "Uploading canceled", kLAlertWarning);
      return;
    }
    firstPending = false;
  }
  if (done > 0) {
    // The total leaves out files that had vanished: of four paths with one missing, one refused
    // image and two uploads, the text says 2 of 3.
    snprintf(text, sizeof(text), "Successfully uploaded %d of %d files", done, done + failed);
    Inform(owner, kAppCaption, text, kLAlertInformational);
  } else {
    Inform(owner, kAppCaption, "Uploading failed", kLAlertCritical);
  }
  // A failed write only loses the remembered choices.
  (void)settings.Save();
}
