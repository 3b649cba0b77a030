/*
 * Hands web pages, files and folders to the desktop, finds the program's own folders and runs
 * commands with administrator rights. LOpenURL passes a URL to xdg-open, and a detached thread in
 * WatchOpener collects the child and reports a failure. LRevealInFinder tries the file manager
 * over the session bus first and falls back to LOpenURL. The path functions build on one another
 * from /proc/self/exe. LAuthorizationExecute puts pkexec before the command when needed. Threads
 * share the failure reporter, under its lock, and the atomic pkexec flag.
 */
#include "core/os/os_utils.h"
#include "core/os/open_failure.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <strings.h>
#include <algorithm>
#include <mutex>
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
#include "core/threads/main_queue.h"
#include "platform/sys/dbus/dbus.h"

namespace {

// Each thread has its own text, so LAuthorizationGetLastError has to be called on the thread that
// ran the command.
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
      // The second digit is looked at only when the first is one, so an escape cut short by the
      // end of the text never reads past the terminator.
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
  // A text that is a URL already is copied unchanged, so an existing %20 keeps its form; a blank
  // sends the text to the loop below, which writes it as %20.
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
    // Only the slash stays besides the unreserved characters: in a path, # and ? are part of a
    // name and would otherwise start a fragment or a query. The name a#1 becomes a%231.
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

pid_t LSpawnDetachedProcess(const char* const* argv) {
  const pid_t pid = LSpawnProcess(argv, LProcessDevNull, -1);
  if (pid < 0) return -1;
  try {
    // The waiting thread collects the child when it ends, so no zombie stays behind. The id may be
    // free for reuse after that, so the result tells callers little more than started or not
    // started.
    std::thread([pid] { LWaitProcess(pid, nullptr); }).detach();
  } catch (...) {
    // Without a thread the child is collected by nobody until we exit; it
    // still runs.
  }
  return pid;
}

namespace {

std::mutex g_openFailureLock;
LOpenFailureReporter g_openFailureReporter;

constexpr size_t kOpenOutputKept = 64 * 1024;

// A file URL's path with its escapes undone.
std::string DecodeFilePath(const char* text) {
  std::string path;
  for (const char* p = text; *p; p++) {
    // A '%' without two hex digits after it is kept as it stands. Bytes are decoded one by one, so
    // %C3%A9 gives the two bytes of a single character.
    if (*p == '%' && isxdigit(static_cast<unsigned char>(p[1])) && isxdigit(static_cast<unsigned char>(p[2]))) {
      const char hex[3] = {p[1], p[2], 0};
      path += static_cast<char>(strtol(hex, nullptr, 16));
      p += 2;
    } else {
      path += *p;
    }
  }
  return path;
}

// The path a file URL (or a plain path) names; false for other URLs.
bool GetOpenedPath(const char* url, std::string& path) {
  if (strncasecmp(url, "file://", 7) == 0)
    path = DecodeFilePath(url + 7);
  else if (url[0] == '/')
    path = url;
  else
    return false;
  return true;
}

// stat follows links, so a link to a folder counts as one. A path that does not exist is no
// folder, and the failure texts then call it a file.
bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The box's title for url.
const char* OpenFailureTitle(const char* url) {
  if (std::string path; GetOpenedPath(url, path)) return IsFolder(path) ? "Cannot Open Folder" : "Cannot Open File";
  if (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0) return "Cannot Open Web Page";
  return "Cannot Open Link";
}

void ReportOpenFailure(const std::string& url, int status, const std::string& output) {
  const std::string title = OpenFailureTitle(url.c_str());
  const std::string text = LOpenFailureText(url.c_str(), status, output);
  // The reporter is copied under the lock and used after it, so a reporter that installs another
  // cannot block on the lock.
  LOpenFailureReporter reporter;
  {
    std::lock_guard<std::mutex> hold(g_openFailureLock);
    reporter = g_openFailureReporter;
  }
  // The call runs later on the main queue, so it carries its own copies of the reporter and both
  // texts. If it cannot be posted, the first line of the text goes to standard error.
  if (reporter && LPostToMainQueue([reporter, title, text] { reporter(title, text); })) return;
  fprintf(stderr, "movra: %s\n", text.substr(0, text.find('\n')).c_str());
}

// Keeps what the opener writes (at most kOpenOutputKept bytes) until it
// ends; a failure status is reported at once. The descriptor is read to
// its end, so that a program the opener left running never writes into a
// closed pipe.
void WatchOpener(pid_t pid, int readFd, const std::string& url) {
  std::string output;
  char buffer[4096];
  // ended means the pipe is finished, exited that the child needs no more waiting, reported that
  // the user was told. The last keeps a failure from being told again on later rounds, since the
  // loop goes on until ended.
  bool exited = false, ended = false, reported = false;
  int status = 0;
  const auto take = [&](ssize_t n) {
    if (output.size() < kOpenOutputKept) output.append(buffer, std::min(size_t(n), kOpenOutputKept - output.size()));
  };
  while (!ended) {
    struct pollfd ready = {readFd, POLLIN, 0};
    // While the child runs, the wait ends after 100 ms at most to ask for its status, because a
    // program it started can hold the pipe open long after it. Once the child is collected only
    // the pipe matters, so there is no time limit.
    const int count = poll(&ready, 1, exited ? -1 : 100);
    if (count > 0) {
      const ssize_t n = read(readFd, buffer, sizeof buffer);
      if (n > 0)
        take(n);
      else if (n == 0 || errno != EINTR)
        ended = true;
    } else if (count < 0 && errno != EINTR) {
      ended = true;
    }
    if (!exited) {
      int raw = 0;
      // After the end of the pipe no round follows, so the wait blocks here until the child exits;
      // before that it only looks.
      const pid_t done = waitpid(pid, &raw, ended ? 0 : WNOHANG);
      if (done == pid) {
        exited = true;
        // A child ended by a signal gets 128 plus the signal's number, as in a shell: signal 9
        // gives 137, which counts as a failure.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
      } else if (done < 0 && errno != EINTR) {
        exited = true;  // collected elsewhere: nothing to tell
      }
    }
    if (exited && status != 0 && !reported) {
      // What it wrote before it ended is in the pipe already.
      const int flags = fcntl(readFd, F_GETFL);
      // Without O_NONBLOCK the loop below would wait for a program that still holds the pipe, and
      // the report would wait with it.
      if (flags >= 0 && fcntl(readFd, F_SETFL, flags | O_NONBLOCK) == 0) {
        ssize_t n;
        while ((n = read(readFd, buffer, sizeof buffer)) > 0) take(n);
        (void)fcntl(readFd, F_SETFL, flags);  // back to waiting for the end
      }
      ReportOpenFailure(url, status, output);
      reported = true;
    }
  }
  close(readFd);
}

}  // namespace

void LSetOpenFailureReporter(LOpenFailureReporter reporter) {
  std::lock_guard<std::mutex> hold(g_openFailureLock);
  g_openFailureReporter = std::move(reporter);
}

std::string LOpenFailureText(const char* url, int status, const std::string& output) {
  const std::string given = url ? url : "";
  std::string subject, install;
  if (std::string path; GetOpenedPath(given.c_str(), path)) {
    if (IsFolder(path)) {
      subject = "The folder \"" + path + "\"";
      install = "a file manager (for example the package \"pcmanfm\" or \"nautilus\")";
    } else {
      subject = "The file \"" + path + "\"";
      install =
          "a program for this kind of file (for example the video player of the package \"vlc\", an image viewer "
          "or a text editor)";
    }
  } else if (strncasecmp(given.c_str(), "http://", 7) == 0 || strncasecmp(given.c_str(), "https://", 8) == 0) {
    // Share pages carry long queries: the address is enough to know it.
    const size_t query = given.find('?');
    subject = "The web page " + (query == std::string::npos ? given : given.substr(0, query));
    install = "a web browser (for example the package \"firefox-esr\" or \"chromium\")";
  } else {
    subject = "The link \"" + given + "\"";
    install = "a program for such links";
  }
  // A negative status comes from LOpenURL when xdg-open could not be started; nothing was written
  // then, so no words are quoted.
  if (status < 0)
    return subject + " could not be opened: the program \"xdg-open\", which hands it to the desktop's program, is "
                     "missing. Install the package \"xdg-utils\" and " + install + ".";
  std::string text = subject + " could not be opened: no program on this desktop opens it. Install " + install +
                     ", then try again.";
  // The opener's last words say what it tried last.
  std::string last;
  size_t end = output.size();
  // Goes back line by line until one has more than white space. For "a\nb\n" the first round sees
  // the empty text after the last break, and the second takes b.
  while (last.empty() && end > 0) {
    const size_t start = output.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    last = output.substr(from, end - from);
    while (!last.empty() && isspace(static_cast<unsigned char>(last.back()))) last.pop_back();
    end = start == std::string::npos ? 0 : start;
  }
  if (last.size() > 300) {
    // The cut must not fall inside a UTF-8 character: with a three-byte one at 299 to 301, byte
    // 300 is a continuation byte and the cut moves back to 299.
    size_t cut = 300;
    while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) cut--;
    last = last.substr(0, cut) + "...";
  }
  if (!last.empty()) text += "\n\n" + last;
  return text;
}

// True means that xdg-open was started; whether it opened anything is known only later, and a
// failure then goes through ReportOpenFailure.
bool LOpenURL(const char* url) {
  if (!url || !url[0]) return false;
  const char* argv[] = {"xdg-open", url, nullptr};
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    ReportOpenFailure(url, 4, "");
    return false;
  }
  // Its words go to the pipe, both streams: the terminal stays clean.
  const pid_t pid = LSpawnProcess(argv, LProcessDevNull, output[1], output[1]);
  // The parent's copy of the write end has to go, or the reading thread would never see the end of
  // the pipe.
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    ReportOpenFailure(url, -1, "");
    return false;
  }
  const std::string given = url;
  const int readFd = output[0];
  try {
    std::thread([pid, readFd, given] { WatchOpener(pid, readFd, given); }).detach();
  } catch (...) {
    // Without a thread the opener runs on unwatched; it is collected with
    // the rest at exit.
    close(readFd);
  }
  return true;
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
        // AT_SYMLINK_NOFOLLOW makes a link show as a link and not as its target. The entries . and
        // .. drop out as folders.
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
    // /tmp/a.txt gives /tmp. For /a.txt the slash is the first character, and length 1 keeps it,
    // so that the folder is / and not empty; a bare name gives the current folder.
    folder = slash ? std::string(path, slash == path ? 1 : static_cast<size_t>(slash - path)) : ".";
  }
  // Both as file URLs, so that no path is ever read as an option.
  LStringLongTemplate<char> shownURL, folderURL;
  LCreateFileURL(shownURL, shown.c_str());
  LCreateFileURL(folderURL, folder.c_str());
  // Copied into strings that the lambda can own, since the thread may run after this call has
  // returned.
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
// Nothing is opened or asked here: the calls that open settings say false, the checkbox reads -1,
// and the two accessibility questions are answered with true.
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
  // /opt/app/run gives /opt/app. For /run the cut leaves nothing although a slash was found, so
  // the root is written; with no path at all the result is empty.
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

// Takes the first entry besides . and .. in the order the iterator gives; out stays empty when the
// folder cannot be opened or has no other entry.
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

// Returns 0 when the command ran, or was started without waiting; 1 when pkexec ended with 126,
// which it uses for a dismissed dialog; and 2 for a failure whose text LAuthorizationGetLastError
// gives. exitStatus stays -1 unless the command was waited for and 0 is returned.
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
  // argv[0] is replaced by the path found: {"id", "-u"} becomes pkexec's path, id's path, "-u" and
  // null. The first entries point into pkexec and tool, which must live until the spawn.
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
  // 126 and 127 are read as pkexec's own answers only when it was used; run directly, they are the
  // command's exit status and are passed on.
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
  // Without waiting, status is still -1, so a successful start is all that counts; with waiting,
  // the command must also have ended with 0.
  return !waitForExit || status == 0;
}
