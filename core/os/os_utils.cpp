#include "core/os/os_utils.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/files/file.h"
#include "core/text/cstring.h"
#include "core/text/utf.h"
#include "core/threads/child_process.h"
#include "platform/sys/dbus/dbus.h"

namespace {

thread_local char t_authorizationError[260];
std::atomic<bool> g_usePkexecAlways{false};

void SetAuthorizationError(const char* text) {
  snprintf(t_authorizationError, sizeof t_authorizationError, "%s", text);
}

bool IsUnreserved(unsigned char c) { return isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// The reserved characters that stay as they are when a text is escaped.
bool IsKeptReserved(unsigned char c) { return c && strchr("!*'();:@&=+$,/?%#[]", c) != nullptr; }

bool HasScheme(const char* text) {
  if (!isalpha(static_cast<unsigned char>(text[0]))) return false;
  const char* p = text + 1;
  while (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') p++;
  return *p == ':';
}

bool IsHexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// A URL as it stands: a scheme, and only unreserved and reserved characters
// with every '%' starting an escape.
bool IsURL(const char* text) {
  if (!HasScheme(text)) return false;
  for (const char* p = text; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '%') {
      if (!IsHexDigit(p[1]) || !IsHexDigit(p[2])) return false;
      continue;
    }
    if (!IsUnreserved(c) && !IsKeptReserved(c)) return false;
  }
  return true;
}

void AppendEscaped(LStringLongTemplate<char>& out, unsigned char c) {
  static const char hex[] = "0123456789ABCDEF";
  const char escaped[3] = {'%', hex[c >> 4], hex[c & 15]};
  out.Append(escaped, 3);
}

void CopyOut(char* out, unsigned long size, const char* text) {
  if (size == 0) return;
  utf8strlcpy(out, text, size);
}

}  // namespace

// --- Web pages, files and folders -------------------------------------------

bool LCreateURL(LStringLongTemplate<char>& url, const char* text) {
  url.Empty();
  if (!text || !text[0]) return false;
  if (IsURL(text)) {
    url = text;
    return true;
  }
  for (const char* p = text; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (IsUnreserved(c) || IsKeptReserved(c))
      url.AppendChar(static_cast<char>(c));
    else
      AppendEscaped(url, c);
  }
  if (!HasScheme(url.GetText())) {
    url.Empty();
    return false;
  }
  return true;
}

void LCreateFileURL(LStringLongTemplate<char>& url, const char* path) {
  url = "file://";
  std::string absolute;
  if (path[0] != '/') {
    char folder[4096];
    if (getcwd(folder, sizeof folder)) absolute = folder;
    absolute += '/';
  }
  absolute += path;
  for (unsigned char c : absolute) {
    if (IsUnreserved(c) || c == '/')
      url.AppendChar(static_cast<char>(c));
    else
      AppendEscaped(url, c);
  }
}

bool LGetWebPageURL(LStringLongTemplate<char>& url, const char* text) {
  url.Empty();
  if (!text || !text[0]) return false;
  if (strncasecmp(text, "file://", 7) == 0) {
    if (!text[7]) return false;
    LCreateFileURL(url, text + 7);
    return true;
  }
  if (text[0] == '/') {
    LCreateFileURL(url, text);
    return true;
  }
  if (!strstr(text, "://")) {
    std::string withScheme = std::string("http://") + text;
    return LCreateURL(url, withScheme.c_str());
  }
  return LCreateURL(url, text);
}

void LGetLoginName(char* out, unsigned long size) {
  if (!size) return;
  const char* name = getenv("LOGNAME");
  if (!name || !name[0]) name = getenv("USER");
  if (name && name[0]) {
    CopyOut(out, size, name);
    return;
  }
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    CopyOut(out, size, found->pw_name);
  else
    out[0] = 0;
}

pid_t LSpawnDetachedProcess(const char* const* argv) {
  const pid_t pid = LSpawnProcess(argv, LProcessDevNull, -1);
  if (pid < 0) return -1;
  try {
    std::thread([pid] { LWaitProcess(pid, nullptr); }).detach();
  } catch (...) {
    // Without a thread the child is collected by nobody until we exit; it
    // still runs.
  }
  return pid;
}

bool LOpenURL(const char* url) {
  if (!url || !url[0]) return false;
  const char* argv[] = {"xdg-open", url, nullptr};
  return LSpawnDetachedProcess(argv) > 0;
}

void LOpenWebPage(const char* text) {
  LStringLongTemplate<char> url;
  if (LGetWebPageURL(url, text)) LOpenURL(url.GetText());
}

void LRevealInFinder(const char* path) {
  if (!path || !path[0]) return;
  // What to select: in a folder, its first entry that is a plain file (not
  // a folder, not a link); otherwise the path itself. What to open when no
  // file manager takes the selection: the folder, or the file's folder.
  std::string shown = path, folder;
  struct stat info;
  if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
    folder = path;
    if (DIR* dir = opendir(path)) {
      while (const struct dirent* entry = readdir(dir)) {
        struct stat entryInfo;
        if (fstatat(dirfd(dir), entry->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(entryInfo.st_mode) &&
            !S_ISLNK(entryInfo.st_mode)) {
          shown = std::string(path) + (shown.back() == '/' ? "" : "/") + entry->d_name;
          break;
        }
      }
      closedir(dir);
    }
  } else {
    const char* slash = strrchr(path, '/');
    folder = slash ? std::string(path, slash == path ? 1 : static_cast<size_t>(slash - path)) : ".";
  }
  // Both as file URLs, so that no path is ever read as an option.
  LStringLongTemplate<char> shownURL, folderURL;
  LCreateFileURL(shownURL, shown.c_str());
  LCreateFileURL(folderURL, folder.c_str());
  std::string item = shownURL.GetText(), fallback = folderURL.GetText();
  // The session bus may have to start the file manager: not on the
  // caller's thread.
  auto reveal = [item, fallback] {
    char error[260];
    LDBusConnection* session = LDBusOpenSession(error);
    const char* items[] = {item.c_str()};
    const bool shownByFileManager = session && LFileManagerShowItems(session, items, 1, error);
    LDBusClose(session);
    if (!shownByFileManager) LOpenURL(fallback.c_str());
  };
  try {
    std::thread(reveal).detach();
  } catch (...) {
    reveal();
  }
}

void LOpenFolder(const char* path) { LRevealInFinder(path); }
void LOpenFolderSelected(const char* path) { LRevealInFinder(path); }

bool LOpenSoundPreferences() {
  // In order of preference; each found on PATH and started by its full
  // path. The first one installed is the one started.
  static const struct {
    const char* program;
    const char* argument;  // null: none
  } kPanels[] = {{"pavucontrol", nullptr},
                 {"gnome-control-center", "sound"},
                 {"kcmshell6", "kcm_pulseaudio"},
                 {"systemsettings", "kcm_pulseaudio"}};
  for (const auto& panel : kPanels) {
    LStringLongTemplate<char> program;
    if (!LFindProgram(program, panel.program)) continue;
    const char* argv[] = {program.GetText(), panel.argument, nullptr};
    return LSpawnDetachedProcess(argv) > 0;
  }
  return false;
}

const char* LSoundPreferencesMissingText() {
  return "No sound settings program was found. Install pavucontrol (PulseAudio Volume Control, package "
         "\"pavucontrol\"), or your desktop's settings (GNOME Settings or KDE System Settings), to choose the sound "
         "devices and their levels.";
}
bool LOpenMicrophonePrivacySettings() { return false; }
bool LOpenCameraPrivacySettings() { return false; }
bool LOpenScreenRecordingPrivacySettings() { return false; }
bool LOpenAccessibilityPrivacySettings() { return false; }
bool LKeyboardSettingsSetCheckbox() { return false; }
int LKeyboardSettingsGetCheckbox() { return -1; }
bool LIsProcessTrustedWithPrompt() { return true; }
bool LIsAccessibilityEnabled() { return true; }

// --- The program's own paths -------------------------------------------------

void LGetAppBundlePath(char* out, unsigned long size) {
  if (size == 0) return;
  out[0] = 0;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = 0;
  CopyOut(out, size, exe);
}

void LGetMainBundlePath(char* out, unsigned long size) {
  if (size == 0) return;
  char exe[4096];
  LGetAppBundlePath(exe, sizeof exe);
  char* slash = strrchr(exe, '/');
  if (slash)
    *slash = 0;
  else
    exe[0] = 0;
  CopyOut(out, size, exe[0] || !slash ? exe : "/");
}

void LGetInstalledApplicationResourcesFolder(char* out, unsigned long size) {
  if (size == 0) return;
  char folder[4096];
  LGetMainBundlePath(folder, sizeof folder);
  if (!folder[0]) {
    out[0] = 0;
    return;
  }
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += "resources";
  CopyOut(out, size, path.c_str());
}

void LGetInstalledApplicationZAZResourcesFolder(char* out) {
  char folder[260];
  LGetInstalledApplicationResourcesFolder(folder, sizeof folder);
  LFile::_MakeFilePath(out, folder, "resources", "");
}

bool LIsDotAppFile(const char* path) {
  if (!path) return false;
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, path);
  return strcmp(ext, ".app") == 0;
}

void LExpandDotAppToPointToExecutable(char* out, const char* appPath) {
  out[0] = 0;
  char folder[260];
  snprintf(folder, sizeof folder, "%s/Contents/MacOS", appPath);
  LFile::FolderIteratorAllFiles it;
  for (bool ok = it.Open(folder, "*"); ok; ok = it.Next()) {
    const char* name = it.GetName();
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    LFile::_MakeFilePath(out, folder, name, "");
    return;
  }
}

// --- Administrator rights ----------------------------------------------------

void LAuthorizationSetUsePkexecAlways(bool always) { g_usePkexecAlways = always; }

const char* LAuthorizationGetLastError() { return t_authorizationError; }

static bool UsePkexec() { return g_usePkexecAlways || geteuid() != 0; }

bool LAuthorizationIsAvailable() {
  if (!UsePkexec()) return true;
  char pkexec[260];
  LWhich(pkexec, "pkexec");
  return pkexec[0] != 0;
}

int LAuthorizationExecute(const char* const* argv, bool waitForExit, const char* prompt, int* exitStatus) {
  (void)prompt;
  int ignored;
  if (!exitStatus) exitStatus = &ignored;
  *exitStatus = -1;
  t_authorizationError[0] = 0;
  if (!argv || !argv[0] || !argv[0][0]) {
    SetAuthorizationError("No command");
    return 2;
  }
  LStringLongTemplate<char> tool;
  if (!LFindProgram(tool, argv[0])) {
    SetAuthorizationError("Program not found");
    return 2;
  }
  const bool viaPkexec = UsePkexec();
  LStringLongTemplate<char> pkexec;
  if (viaPkexec && !LFindProgram(pkexec, "pkexec")) {
    SetAuthorizationError("not available");
    return 2;
  }
  std::vector<const char*> command;
  if (viaPkexec) command.push_back(pkexec.GetText());
  command.push_back(tool.GetText());
  for (const char* const* a = argv + 1; *a; a++) command.push_back(*a);
  command.push_back(nullptr);

  if (!waitForExit) {
    if (LSpawnDetachedProcess(command.data()) < 0) {
      SetAuthorizationError("The command could not be started");
      return 2;
    }
    return 0;
  }
  const pid_t pid = LSpawnProcess(command.data(), LProcessDevNull, -1);
  if (pid < 0) {
    SetAuthorizationError("The command could not be started");
    return 2;
  }
  int code = -1;
  if (!LWaitProcess(pid, &code)) {
    SetAuthorizationError("The command did not exit normally");
    return 2;
  }
  if (viaPkexec && code == 126) return 1;
  if (viaPkexec && code == 127) {
    SetAuthorizationError("Authentication failed");
    return 2;
  }
  *exitStatus = code;
  return 0;
}

int LAuthorizationRunCommand(const char* const* argv, bool waitForExit, int* exitStatus) {
  return LAuthorizationExecute(argv, waitForExit, nullptr, exitStatus);
}

bool LRunCommandAsAdministrator(const char* const* argv, bool waitForExit) {
  int status = -1;
  if (LAuthorizationRunCommand(argv, waitForExit, &status) != 0) return false;
  return !waitForExit || status == 0;
}
