/*
 * Takes the one file that a drag's source writes itself and gives the caller the path where it
 * ended up. LPromisedFilesReceive makes a temporary folder, has the source write into it, asks the
 * user where the file should go, then runs LPromisedFilesWaitAndMove inside a progress dialog.
 * They share one LPromisedFilesJob: the receiver sets folders and count, the wait fills in the
 * files. The source has already written when the question appears, so cancelling must delete the
 * folder.
 */
#include "gui/window/promised_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QMimeData>
#include <QUrl>

#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "gui/window/file_panels.h"
#include "gui/window/message_box.h"
#include "gui/window/progress_dialog.h"
#include "platform/sys/x11/x11.h"

namespace {

// What the Direct Save property and selection are called.
const char kDirectSave[] = "XdndDirectSave0";

// A name the source offers is used only as one plain name inside our
// folder: no separators, no "." or "..", no control characters.
bool IsPlainFileName(const char* name) {
  if (!*name || !strcmp(name, ".") || !strcmp(name, "..") || strlen(name) > 255) return false;
  // Where char is signed, the bytes of UTF-8 letters are negative; without the cast they would
  // count as below 0x20 and accented names would be refused.
  for (const char* c = name; *c; ++c)
    if (*c == '/' || static_cast<unsigned char>(*c) < 0x20) return false;
  return true;
}

// A file:// address with this host's name, as the protocol asks.
std::string FileAddress(const std::string& path) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  return "file://" + std::string(host) +
         QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded().mid(7).toStdString();
}

class PromisedFilesProgressDialog : public LProgressDialog {
 public:
  explicit PromisedFilesProgressDialog(LPromisedFilesJob& record)
      : LProgressDialog("Getting Files From Source Application"), m_record(record) {}
  unsigned RunTask() override { return result = unsigned(LPromisedFilesWaitAndMove(*this, m_record)); }
  // Starts as failure, so a task that never ran is not taken for success.
  unsigned result = 2;

 private:
  LPromisedFilesJob& m_record;
};

// Has the drag's source write its file into the folder: names the file in
// the source's property, then asks for the Direct Save selection, whose
// answer comes once the source has written ("S").
bool AskSourceToWrite(const QMimeData& data, const std::string& folder) {
  LX11Connection* x = LX11Open(nullptr);
  if (!x) return false;
  char name[260];
  // Each step runs only if the one before succeeded, so a refused name never reaches the property.
  // The target must be set before data.data(), because the source looks it up when the request
  // arrives.
  bool asked = LX11GetDirectSaveName(x, name, sizeof name) && IsPlainFileName(name) &&
               LX11SetDirectSaveTarget(x, FileAddress(folder + "/" + name).c_str());
  LX11Close(x);
  return asked && data.data(QString::fromLatin1(kDirectSave)).startsWith('S');
}

}  // namespace

bool LPromisedFilesOffered(const QMimeData& data) { return data.hasFormat(QString::fromLatin1(kDirectSave)); }

// In X a Direct Save file is asked for once, at the drop, so every call is
// a drag of its own: there is no earlier answer to reuse.
int LPromisedFilesReceive(const void* draggingInfo, LWindowHandle parent, LStringListTemplate<char>& files) {
  files.RemoveAll();
  if (!draggingInfo) return 2;
  const auto& data = *static_cast<const QMimeData*>(draggingInfo);
  if (!LPromisedFilesOffered(data)) return 2;
  char temp[260];
  LFile::GetTempFolder(temp);
  // mkdtemp replaces the X's in place, hence the writable buffer; chmod restores owner bits that a
  // strict umask may have removed.
  std::string folder = std::string(temp) + "/0XXXXXX";
  if (!mkdtemp(folder.data()) || chmod(folder.c_str(), 0700) != 0) return 2;
  if (!AskSourceToWrite(data, folder)) {
    LFile::DeleteFolderAndFiles(folder.c_str());
    return 2;
  }
  std::string destination;
  // Leaving the folder chooser without a choice asks the question again. "Copy" leaves destination
  // empty, so the file stays in the temporary folder.
  for (;;) {
    char text[1000];
    snprintf(text, sizeof text,
             "The source application will copy the files to this folder:\r\n\"%s\"\r\n\r\nClick \"Copy\" to "
             "proceed. You may optionally choose to move them to a different folder. Click \"Move to folder\" to "
             "select the location for this.",
             folder.c_str());
    const int answer = LMessageBoxThreeButtons(parent, text, "Source Application Destination Folder", "Copy", "Cancel",
                                               "Move to folder...");
    if (answer == 1) break;
    if (answer != 3) {
      LFile::DeleteFolderAndFiles(folder.c_str());
      return 1;
    }
    char start[260], chosen[260] = {};
    _LUserSettingGetString("Settings", "PasteboardPromisedFilesDestinationFolder", folder.c_str(), start);
    if (LFolderSelectDialogAllowCreate(parent, chosen, "Select Destination Folder", nullptr, start)) {
      (void)LUserSettingSetString("Settings", "PasteboardPromisedFilesDestinationFolder", chosen);
      destination = chosen;
      break;
    }
  }
  LPromisedFilesJob record;
  record.folder = folder;
  record.destination = destination;
  record.expectedCount = 1;  // a Direct Save drag offers one file
  PromisedFilesProgressDialog progress(record);
  progress.Run(parent);
  if (progress.result == 0) {
    // Read after the move, so each path is the final one; a file that could not be moved still has
    // its temporary path.
    for (const LPromisedFile& file : record.files) files.Add(file.path.c_str());
    if (LMessageBoxAsk(parent,
                       "Copying of files finished successfully. Would you like to see them in the file manager?",
                       "Successful Copy From Source Application", "Show in Folder", "Cancel"))
      LOpenFolderSelected(destination.empty() ? folder.c_str() : destination.c_str());
  }
  return int(progress.result);
}

namespace {

// One pass over the folder; true when a file was added or grew.
bool ScanFolder(LProcessInterface& job, LPromisedFilesJob& record) {
  bool changed = false;
  DIR* dir = opendir(record.folder.c_str());
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
    const std::string path = record.folder + "/" + entry->d_name;
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer. Closing the
    // descriptor also drops the shared lock taken below.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {  // the writer still holds it
      close(fd);
      continue;
    }
    struct stat st {};
    const int64_t size = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    close(fd);
    auto known =
        std::find_if(record.files.begin(), record.files.end(), [&](const LPromisedFile& f) { return f.path == path; });
    // A new file counts as a change even at 0 bytes; a known one only when it grows, say from 10
    // to 30 bytes.
    if (known == record.files.end()) {
      record.files.insert(record.files.begin(), {path, size});
      job.SetStatus(entry->d_name, 1);
      changed = true;
    } else if (known->size < size) {
      known->size = size;
      changed = true;
    }
  }
  closedir(dir);
  return changed;
}

}  // namespace

int LPromisedFilesWaitAndMove(LProcessInterface& job, LPromisedFilesJob& record) {
  record.files.clear();
  job.SetStatus("Waiting for files to be copied...", 0);
  while (!job.IsToStop()) {
    const bool changed = ScanFolder(job, record);
    const int64_t count = static_cast<int64_t>(record.files.size());
    // With one file expected, the first pass finds it and waits; the second sees no change and
    // goes on to the move.
    if (changed || count < record.expectedCount) {
      // The newest file may still be growing and is left out: two files of two expected show 0.5.
      if (count > 1 && record.expectedCount > 0) job.SetProgress(static_cast<double>(count - 1) / record.expectedCount);
      if (job.ProcessWait(1000)) break;
      continue;
    }
    if (record.destination.empty()) return 0;
    job.SetStatus("Moving files...", 0);
    for (LPromisedFile& file : record.files) {
      char name[260], base[260], ext[260], target[260];
      LFile::_GetFileFromPath(name, file.path.c_str());
      job.SetStatus(name, 1);
      LFile::_MakeFilePath(target, record.destination.c_str(), name, "");
      // rename() would silently replace an existing file, so a taken name is first swapped for a
      // numbered one, such as clip_0.mov for clip.mov.
      if (access(target, F_OK) == 0) {
        LFile::_GetFileNameFromPath(base, file.path.c_str());
        LFile::_GetFileExtensionFromPath(ext, file.path.c_str());
        LFile::MakeUniqueOrderedFilePath(target, record.destination.c_str(), base, ext);
        char renamed[260];
        LFile::_GetFileFromPath(renamed, target);
        job.SetErrorF("\"%s\" already exists in the target folder. It will be renamed to \"%s\"", name, renamed);
      }
      bool moved = rename(file.path.c_str(), target) == 0;
      // rename() cannot cross file systems, and the temporary folder may be on another one than
      // the destination; the file is then copied and the original removed.
      if (!moved && errno == EXDEV)
        moved = LFile::CopyFile(file.path.c_str(), target) && unlink(file.path.c_str()) == 0;
      if (moved) {
        file.path = target;
      } else {
        job.SetErrorF("Failed to move \"%s\" to \"%s\"", file.path.c_str(), target);
      }
    }
    // Succeeds only on an empty folder, so a file that failed to move is kept.
    rmdir(record.folder.c_str());
    return 0;
  }
  record.files.clear();
  LFile::DeleteFolderAndFiles(record.folder.c_str());
  return 1;
}
