#include "app/services/first_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "app/services/feature_variants.h"
#include "app/services/install_state.h"
#include "app/services/services_common.h"
#include "core/files/file.h"
#include "core/files/file_times.h"
#include "core/settings/settings.h"
#include "core/settings/shared_settings.h"
#include "core/threads/child_process.h"
#include "core/threads/process_interface.h"

namespace {

bool g_installerStart = false;
std::string g_executable;

// A desktop entry's Exec argument: quoted, with the quoting and the string
// escapes of the desktop entry format.
std::string ExecArgument(const std::string& path) {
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
  line[strcspn(line, "\r\n")] = '\0';
  (void)LUserSettingSetString("Software", "Ref", line);
  (void)LSharedSettingSetString("Software", "Ref", line);
}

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

}  // namespace

std::string LServicesExecutablePath() {
  if (!g_executable.empty()) return g_executable;
  char self[4096];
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
  if (!LGetFileCreationTime(LServicesExecutablePath().c_str(), &created)) return installed < 0;
  return created.seconds > installed;
}

void RecordInstallation() {
  char previous[260];
  _LUserSettingGetString("Settings", "CurrentVersion", "", previous);
  for (const char* key : {"VersionCheckAfterCrash", "LastCrashCheck", "OSCheck", "NewerVersion", "Thanks"})
    (void)LUserSettingDeleteItem("Settings", key);
  if (!previous[0]) (void)LUserSettingSetString("Settings", "OSCheckRequired", "1");
  const int64_t now = LServicesNow();
  (void)LServicesSetInt64("Settings", "InstallDate", now);
  if (LServicesGetInt64("Settings", "InstallDateFirst", 0) == 0)
    (void)LServicesSetInt64("Settings", "InstallDateFirst", now);
  (void)LUserSettingSetString("Settings", "RunsSinceLastInstall", "0");
  if (previous[0] && strcmp(previous, kLServicesVersion) != 0)
    (void)LUserSettingSetString("Settings", "PreviousVersion", previous);
  (void)LUserSettingSetString("Settings", "CurrentVersion", kLServicesVersion);
}

std::string LDesktopEntryPath() {
  char data[260];
  LFile::GetUserDataFolder(data);
  return std::string(data) + "/applications/" + kLDesktopEntryName;
}

bool InstallDesktopIntegration() {
  const std::string path = LDesktopEntryPath();
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!LFolderExists(folder.c_str()) && !LFile::CreateFolderTree(folder.c_str())) return false;
  const std::string text =
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Movra\nGenericName=Screen Recorder\n"
      "Comment=Record the screen, a webcam or a capture device with sound\nExec=" +
      ExecArgument(LServicesExecutablePath()) +
      " %u\nIcon=movra\nTerminal=false\nCategories=AudioVideo;Video;Recorder;\n"
      "MimeType=x-scheme-handler/kov.movra;\nStartupNotify=true\n";
  const std::string temp = path + ".new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  const char* argv[] = {"xdg-mime", "default", kLDesktopEntryName, "x-scheme-handler/kov.movra", nullptr};
  const pid_t pid = LSpawnProcess(argv, LProcessDevNull, LProcessDevNull);
  int code = -1;
  return pid > 0 && LWaitProcess(pid, &code) && code == 0;
}

bool FirstRunInstall() {
  if (!IsNewInstallation() && !g_installerStart) return true;
  std::thread install(RunInstallSteps);
  (void)LUserSettingSetString("Settings", "ContinueInstallAtExit", "1");
  LSplitTestClear();
  DeleteUsageCountersFile();
  InstallDesktopIntegration();
  install.join();
  return true;
}
