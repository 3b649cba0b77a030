/*
 * Decides whether this start belongs to a new installation and, if so, sets the program up.
 * FirstRunInstall is the driver: an installer start first copies the program folder, then the
 * settings and the referral are handled on a second thread while the wizard may run on the calling
 * one. After both finish, the desktop entry is written and either this process goes on or the
 * installed copy is started. The executable path kept here is shared by these steps, so changing
 * it redirects the desktop entry. A flag in the settings hands the last launcher step to
 * ContinueInstallAtExit.
 */
#include "app/services/first_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include "app/services/feature_variants.h"
#include "app/services/install_state.h"
#include "app/services/optional_programs.h"
#include "app/services/services_common.h"
#include "codecs/image/add_to_dock.h"
#include "core/files/file.h"
#include "core/files/file_times.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/settings/shared_settings.h"
#include "core/threads/child_process.h"
#include "core/threads/process_interface.h"
#include "gui/paint/gui_image.h"

namespace {

// Set by MarkInstallerStart and not cleared here, so it must be set before FirstRunInstall reads
// it.
bool g_installerStart = false;
// Overrides the path of the running program; empty means that /proc/self/exe is asked.
std::string g_executable;

// A desktop entry's Exec argument: quoted, with the quoting and the string
// escapes of the desktop entry format.
std::string ExecArgument(const std::string& path) {
  // Two passes, because a reader undoes the string escapes first and the quoting second. A '$'
  // becomes "\$" and then "\\$"; a single backslash ends up as four. A '%' is doubled so that it
  // is not read as a field code.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// The referral code shipped beside the program ("resources/ref.txt").
void StoreInstallRef() {
  const std::string exe = LServicesExecutablePath();
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return;
  FILE* f = fopen((exe.substr(0, slash) + "/resources/ref.txt").c_str(), "rb");
  if (!f) return;
  char line[260] = {};
  const bool read = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!read) return;
  // Cuts at the first line end, so "abc\r\n" is stored as "abc". Without a line end the index is
  // the text's length and only the terminator is rewritten.
  line[strcspn(line, "\r\n")] = '\0';
  (void)LUserSettingSetString("Software", "Ref", line);
  (void)LSharedSettingSetString("Software", "Ref", line);
}

// Runs on the thread started by FirstRunInstall. The identifier is made before the referral is
// fetched, because the request carries it. An existing "IID" or "RefData" is kept, so a
// reinstallation neither changes the identifier nor asks again.
void RunInstallSteps() {
  StoreInstallRef();
  RecordInstallation();
  char iid[260];
  _LUserSettingGetString("Software", "IID", "", iid);
  if (!iid[0]) LGetInstallId();
  char ref[260];
  _LUserSettingGetString("Software", "RefData", "", ref);
  if (!ref[0]) {
    LProcessInterfaceVoid job;
    FetchReferralData(job);
  }
}

// Removes group and other write permission below a folder (and on it).
void DropGroupAndOtherWrite(const std::filesystem::path& folder) {
  // Errors go into this variable instead of being thrown. A failed permission change does not end
  // the walk, since the increment sets the variable anew before the loop tests it.
  std::error_code error;
  std::filesystem::permissions(folder, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove, error);
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Changing permissions follows a link, which could alter a file outside the folder.
    if (it->is_symlink(error)) continue;
    std::filesystem::permissions(it->path(), std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove, error);
  }
}

}  // namespace

std::string LServicesApplicationsFolder() {
  char folder[260];
  LFile::GetUserApplicationsFolder(folder);
  return folder;
}

bool IsInstalledInApplications() {
  struct stat applications;
  // stat follows links, so an Applications folder reached through a symbolic link still matches.
  // If the folder does not exist, nothing can lie below it.
  if (stat(LServicesApplicationsFolder().c_str(), &applications) != 0) return false;
  std::string path = LServicesExecutablePath();
  // Walk up from the program's folder, comparing by device and inode.
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/')) {
    // Drops one path component per round: "/home/u/Applications/Movra/movra" is tried as
    // "/home/u/Applications/Movra" and then "/home/u/Applications". The root itself is not tried.
    path.resize(slash);
    struct stat level;
    if (stat(path.c_str(), &level) != 0) return false;
    if (level.st_dev == applications.st_dev && level.st_ino == applications.st_ino) return true;
  }
  return false;
}

bool InstallIntoApplications(std::string* installedExecutable) {
  const std::string exe = LServicesExecutablePath();
  const size_t slash = exe.rfind('/');
  // A program directly in the root would make the whole file system the folder to copy.
  if (slash == std::string::npos || slash == 0) return false;
  const std::filesystem::path source = exe.substr(0, slash);
  const std::string applications = LServicesApplicationsFolder();
  if (!LFolderExists(applications.c_str()) && !LFile::CreateFolderTree(applications.c_str())) return false;
  // The folder keeps its name: "/home/u/Downloads/Movra/movra" is installed as "Movra" in the
  // Applications folder.
  const std::filesystem::path target = std::filesystem::path(applications) / source.filename();
  // The copy is made in a private folder beside the target and renamed
  // into place: a cut copy never stands where the program is looked for.
  std::string temp = applications + "/.install-XXXXXX";
  // Creates the folder with access for the owner only and fills in the X characters in place.
  // Lying inside the Applications folder, it is on the same file system, which rename needs.
  if (!mkdtemp(temp.data())) return false;
  const std::filesystem::path staged = std::filesystem::path(temp) / source.filename();
  std::error_code error;
  std::filesystem::copy(source, staged,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
  bool ok = !error;
  if (ok) {
    DropGroupAndOtherWrite(staged);
    chmod(staged.c_str(), 0755);
    // An earlier installation is swapped out whole, then removed.
    const std::filesystem::path old = std::filesystem::path(temp) / ".previous";
    // Looks at the link itself, so a dangling symbolic link at the target also counts as present
    // and is moved away.
    const bool hadTarget = std::filesystem::exists(std::filesystem::symlink_status(target, error));
    // The old folder has to go first, because rename cannot replace a folder that has content. If
    // the second rename fails, the next line moves the old one back.
    ok = (!hadTarget || rename(target.c_str(), old.c_str()) == 0) && rename(staged.c_str(), target.c_str()) == 0;
    if (!ok && hadTarget) (void)rename(old.c_str(), target.c_str());
  }
  // Removes the previous installation after a success and the partial copy after a failure. An
  // error here does not change the result.
  std::filesystem::remove_all(temp, error);
  if (!ok) return false;
  *installedExecutable = (target / exe.substr(slash + 1)).string();
  return true;
}

// Passes no arguments, so the copy begins as a plain start and not as another installer start.
bool RelaunchInstalledCopy(const std::string& executable) {
  const char* argv[] = {executable.c_str(), nullptr};
  return LSpawnDetachedProcess(argv) > 0;
}

// An empty result means that the link could not be read; callers notice it by the missing slash.
std::string LServicesExecutablePath() {
  if (!g_executable.empty()) return g_executable;
  char self[4096];
  // readlink does not terminate the text, so one byte is kept free for the zero.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = '\0';
  return self;
}

void LServicesSetExecutablePath(const char* path) { g_executable = path ? path : ""; }

void MarkInstallerStart() { g_installerStart = true; }

bool IsNewInstallation() {
  const int64_t installed = LServicesGetInt64("Settings", "InstallDate", -1);
  if (installed == -1) return true;
  char version[260];
  _LUserSettingGetString("Settings", "CurrentVersion", "", version);
  if (strcmp(version, kLServicesVersion) != 0) return true;
  LFileTime created;
  // Without a creation time, only a negative stored date still counts as new.
  if (!LGetFileCreationTime(LServicesExecutablePath().c_str(), &created)) return installed < 0;
  // Strictly later: with a stored date of 1000, a file made at 1000 is not new and one made at
  // 1001 is.
  return created.seconds > installed;
}

void RecordInstallation() {
  char previous[260];
  // Must be read before the end of this method, where "CurrentVersion" is overwritten.
  _LUserSettingGetString("Settings", "CurrentVersion", "", previous);
  for (const char* key : {"VersionCheckAfterCrash", "LastCrashCheck", "OSCheck", "NewerVersion", "Thanks"})
    (void)LUserSettingDeleteItem("Settings", key);
  if (!previous[0]) (void)LUserSettingSetString("Settings", "OSCheckRequired", "1");
  const int64_t now = LServicesNow();
  (void)LServicesSetInt64("Settings", "InstallDate", now);
  // Written once; later installations move "InstallDate" but keep this first date.
  if (LServicesGetInt64("Settings", "InstallDateFirst", 0) == 0)
    (void)LServicesSetInt64("Settings", "InstallDateFirst", now);
  (void)LUserSettingSetString("Settings", "RunsSinceLastInstall", "0");
  // Installing the same version again leaves the older "PreviousVersion" as it is.
  if (previous[0] && strcmp(previous, kLServicesVersion) != 0)
    (void)LUserSettingSetString("Settings", "PreviousVersion", previous);
  (void)LUserSettingSetString("Settings", "CurrentVersion", kLServicesVersion);
}

std::string LDesktopEntryPath() {
  char data[260];
  LFile::GetUserDataFolder(data);
  return std::string(data) + "/applications/" + kLDesktopEntryName;
}

// The icon the desktop entry names ("movra"), from the application icon in
// the icon theme's sizes under $XDG_DATA_HOME/icons/hicolor.
bool InstallDesktopIcon() {
  const QImage icon(QString::fromStdString(LGuiGetResourceFolder() + "/png/324.png"));
  if (icon.isNull()) return false;
  char data[260];
  LFile::GetUserDataFolder(data);
  // One size that fails makes the result false, but the remaining sizes are still tried.
  bool done = true;
  for (const int size : kLDesktopIconSizes) {
    const std::string folder =
        std::string(data) + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    const std::string path = folder + "/movra.png", temp = path + ".new";
    // Each size is scaled from the full icon, not from the previous size, so losses do not add up.
    const QImage scaled = icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if ((!LFolderExists(folder.c_str()) && !LFile::CreateFolderTree(folder.c_str())) ||
        !scaled.save(QString::fromStdString(temp), "PNG") || rename(temp.c_str(), path.c_str()) != 0) {
      unlink(temp.c_str());
      done = false;
    }
  }
  return done;
}

// A missing icon is only reported. The entry is still written, and the result depends on the entry
// and xdg-mime.
bool InstallDesktopIntegration() {
  if (!InstallDesktopIcon()) fprintf(stderr, "movra: the launcher icon cannot be installed\n");
  const std::string path = LDesktopEntryPath();
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!LFolderExists(folder.c_str()) && !LFile::CreateFolderTree(folder.c_str())) return false;
  // The "%u" is added after the escaping, so its percent sign stays single and the launcher can
  // put the URL there.
  const std::string text =
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Movra\nGenericName=Screen Recorder\n"
      "Comment=Record the screen, a webcam or a capture device with sound\nExec=" +
      ExecArgument(LServicesExecutablePath()) +
      " %u\nIcon=movra\nTerminal=false\nCategories=AudioVideo;Video;Recorder;\n"
      "MimeType=x-scheme-handler/kov.movra;\nStartupNotify=true\n";
  const std::string temp = path + ".new";
  // Truncation discards what an interrupted run left behind, and a symbolic link under this name
  // makes the open fail instead of being followed.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  // close comes first in the condition, so the descriptor is released on each path and a late
  // write error still prevents the rename.
  if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // Runs after the rename, as the entry has to exist under its final name before it is made the
  // default.
  const char* argv[] = {"xdg-mime", "default", kLDesktopEntryName, "x-scheme-handler/kov.movra", nullptr};
  const pid_t pid = LSpawnProcess(argv, LProcessDevNull, LProcessDevNull);
  int code = -1;
  return pid > 0 && LWaitProcess(pid, &code) && code == 0;
}

bool FirstRunInstall() {
  // Started as the installer outside the Applications folder: the program
  // folder is copied there first, and the copy is started at the end.
  std::string installed;
  // The copy is made before the installation date is recorded, so the copy's creation time is not
  // later than that date and its own start does not count as new. The string stays empty when
  // nothing was copied.
  if (g_installerStart && !IsInstalledInApplications() && !InstallIntoApplications(&installed)) {
    fprintf(stderr, "movra: the program cannot be installed into %s\n", LServicesApplicationsFolder().c_str());
    return false;
  }
  if (!IsNewInstallation() && !g_installerStart) return true;
  std::thread install(RunInstallSteps);
  (void)LUserSettingSetString("Settings", "ContinueInstallAtExit", "1");
  // A new installation draws its variants afresh.
  LSplitTestClear();
  DeleteUsageCountersFile();
  // The setup wizard (the language page, the optional programs) belongs to
  // the installer start: a plain start, perhaps by a script or a schedule,
  // never waits for a user.
  uint32_t chosen = 0;
  const bool otherLanguage = g_installerStart && QCoreApplication::instance() && !RunFirstRunWizard(&chosen);
  // Joined before any return, because destroying a running std::thread ends the program. It also
  // makes sure that the settings are written before the copy starts and reads them.
  install.join();
  if (otherLanguage) return false;
  if (!installed.empty()) {
    // The desktop entry names the installed copy, which runs from now on.
    LServicesSetExecutablePath(installed.c_str());
    InstallDesktopIntegration();
    LMacAddToDock(installed.c_str());
    if (chosen) (void)StartRelatedInstallProcess(chosen);
    (void)RelaunchInstalledCopy(installed);
    // False ends this start; the copy carries on.
    return false;
  }
  InstallDesktopIntegration();
  // Kept in the launcher list: our desktop entry counts, so only a failed
  // one leaves a launcher to add.
  LMacAddToDock(LServicesExecutablePath().c_str());
  if (chosen) (void)StartRelatedInstallProcess(chosen);
  return true;
}

// The flag lives in the settings, so it outlasts the process that set it. It is cleared whatever
// the launcher step achieved, which makes this a single attempt per installation.
void ContinueInstallAtExit() {
  if (!LServicesFlag("Settings", "ContinueInstallAtExit")) return;
  LMacAddToDock(LServicesExecutablePath().c_str());
  (void)LUserSettingSetString("Settings", "ContinueInstallAtExit", "0");
}
