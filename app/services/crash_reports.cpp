/*
 * Records a crash from inside a signal handler, using state prepared at install time, and in a
 * later process finds that record, asks about it and uploads it. The report descriptor ties the
 * handler functions together: installing opens it, a crash takes it and sets it to -1, and
 * uninstalling deletes the file only if the descriptor is still open. The two processes share
 * nothing but the reports folder. The search recognises a report by the first two lines the
 * handler writes, so writer and reader must change together. The prompt polls for a report, then
 * asks, and the upload searches for the newest report again.
 */
#include "app/services/crash_reports.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/services/install_state.h"
#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "app/services/web_links.h"
#include "core/files/file.h"
#include "core/os/os_info.h"
#include "core/os/os_utils.h"
#include "core/text/date_time.h"
#include "core/text/random.h"
#include "core/threads/process_interface.h"
#include "gui/window/message_box.h"
#include "net/http_client.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr const char* kReportHeader = "Movra crash report";

// Prepared before any crash: the handler only reads these.
int g_reportFd = -1;
char g_reportPath[512];
char g_program[4096];
// A writable array, not a literal, because execv takes pointers to non-const char.
char g_option[] = "-crashhandler";
// The last slot stays null, as execv needs; a null first slot means that no program is started
// after a crash.
char* g_argv[3] = {nullptr, nullptr, nullptr};
std::vector<char> g_stack;
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
bool g_installed = false;

// Resumes after short writes and gives up on the first error, so a full disk cuts the report short
// instead of looping.
void WriteText(int fd, const char* text) {
  size_t n = strlen(text);
  while (n > 0) {
    const ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

// Digits come out lowest first and are then reversed: 255 in base 16 collects "f", "f" and prints
// "0xff". The do-while makes zero print one digit, and 31 places exceed the 20 that a 64-bit value
// needs in base 10.
void WriteNumber(int fd, unsigned long long value, int base) {
  char digits[32];
  int n = 0;
  do {
    const unsigned d = unsigned(value % unsigned(base));
    digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
    value /= unsigned(base);
  } while (value && n < 31);
  char text[34];
  int at = 0;
  if (base == 16) text[at++] = '0', text[at++] = 'x';
  while (n > 0) text[at++] = digits[--n];
  text[at] = '\0';
  WriteText(fd, text);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

void CrashHandler(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  if (g_reportFd >= 0) {
    const int fd = g_reportFd;
    // Taken before anything is written: if another of the handled signals arrives while the report
    // is being written, the nested run skips the report and goes on to end the process.
    g_reportFd = -1;
    WriteText(fd, kReportHeader);
    WriteText(fd, "\nVersion: ");
    WriteText(fd, kLServicesVersion);
    WriteText(fd, "\nSignal: ");
    WriteNumber(fd, unsigned(sig), 10);
    WriteText(fd, " (");
    WriteText(fd, SignalName(sig));
    WriteText(fd, ")\nAddress: ");
    WriteNumber(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
    // Linux thread names take at most 16 bytes with their terminator; the zeroed extra byte keeps
    // the text terminated in any case.
    char thread[17] = {};
    prctl(PR_GET_NAME, thread, 0, 0, 0);
    WriteText(fd, "\nThread: ");
    WriteText(fd, thread);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    WriteText(fd, "\nTime: ");
    WriteNumber(fd, static_cast<unsigned long long>(now.tv_sec), 10);
    WriteText(fd, "\nStack:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    WriteText(fd, "End\n");
    // The report is complete and closed before the fork, so the new process can read all of it.
    fsync(fd);
    close(fd);
    if (g_argv[0]) {
      const pid_t child = fork();
      if (child == 0) {
        execv(g_argv[0], g_argv);
        // Reached only when execv fails; _exit skips the exit handlers copied from the crashed
        // process.
        _exit(127);
      }
    }
  }
  errno = saved;
  // The handler was reset to the default one: the signal ends the process.
  signal(sig, SIG_DFL);
  // The signal is blocked while its own handler runs, so this one stays pending and ends the
  // process on return, leaving the parent the true signal in the wait status.
  raise(sig);
}

// The version must match in full: with "13.03", characters 9 to 13 are compared and character 14
// must end the line, so "13.031" is refused.
bool IsOurReport(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char line[260] = {};
  char version[260] = {};
  const bool header = fgets(line, sizeof line, f) && strncmp(line, kReportHeader, strlen(kReportHeader)) == 0;
  const bool ours = header && fgets(version, sizeof version, f) && strncmp(version, "Version: ", 9) == 0 &&
                    strncmp(version + 9, kLServicesVersion, 5) == 0 && (version[14] == '\n' || version[14] == '\0');
  fclose(f);
  return ours;
}

}  // namespace

std::string LCrashReportsFolder() {
  char caches[260];
  LFile::GetTempFolder(caches);
  const std::string folder = std::string(caches) + "/CrashReports";
  if (!LFolderExists(caches)) (void)LFile::CreateFolderTree(caches);
  // The result is ignored because the folder usually exists already; a real failure shows when the
  // callers open something in it.
  mkdir(folder.c_str(), 0700);
  return folder;
}

bool LCrashHandlerInstall(const char* program) {
  if (g_installed) return true;
  const std::string folder = LCrashReportsFolder();
  snprintf(g_reportPath, sizeof g_reportPath, "%s/Movra-%lld-%d.crash", folder.c_str(),
           static_cast<long long>(time(nullptr)), int(getpid()));
  // Opened before any handler is set, so a failure returns false with the signal actions
  // untouched. O_EXCL and O_NOFOLLOW refuse a name that already exists or is a link.
  g_reportFd = open(g_reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (g_reportFd < 0) return false;
  g_argv[0] = nullptr;
  if (program && *program && strlen(program) < sizeof g_program) {
    snprintf(g_program, sizeof g_program, "%s", program);
    g_argv[0] = g_program;
    g_argv[1] = g_option;
  }
  // The first backtrace loads what it needs; the handler's must not.
  void* frames[4];
  backtrace(frames, 4);
  // The alternate stack lets the handler run when the thread's own stack has overflowed. The
  // kernel keeps this pointer, so the vector must not be resized afterwards.
  g_stack.resize(std::max<size_t>(SIGSTKSZ, 65536));
  stack_t stack{};
  stack.ss_sp = g_stack.data();
  stack.ss_size = g_stack.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = CrashHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
  g_installed = true;
  return true;
}

void LCrashHandlerUninstall() {
  if (!g_installed) return;
  // The earlier actions come back first, so no crash can reach the handler while its file is being
  // closed and deleted.
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  if (g_reportFd >= 0) {
    close(g_reportFd);
    g_reportFd = -1;
    unlink(g_reportPath);
  }
  g_installed = false;
}

// Equal modification times keep the entry met first, and at most 1000 names beginning with "Movra"
// are examined. Empty files are passed over, since each running process with the handler installed
// holds one open. lstat keeps links out.
bool LGetLatestCrashReport(std::string& path, int64_t notBefore) {
  path.clear();
  const std::string folder = LCrashReportsFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  int64_t newest = -1;
  int visited = 0;
  while (dirent* e = readdir(dir)) {
    if (strncmp(e->d_name, "Movra", 5) != 0 || ++visited > 1000) continue;
    const std::string candidate = folder + "/" + e->d_name;
    struct stat st;
    if (lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
    if (st.st_mtime < notBefore || st.st_mtime <= newest) continue;
    if (!IsOurReport(candidate)) continue;
    newest = st.st_mtime;
    path = candidate;
  }
  closedir(dir);
  return !path.empty();
}

// The web page opens whether or not a report exists, and before the upload, so it appears even
// when the upload fails.
int LDebugReportBug(bool withCrashReport, LWindow* owner) {
  std::string report;
  std::string uploadName;
  if (withCrashReport && LGetLatestCrashReport(report)) {
    char date[32], clock[32], name[128];
    // One reading of the clock serves both date and time, so the name cannot straddle midnight.
    const int64_t now = LServicesNow();
    LDateTime::GetDateYYYYHMMHDD(now, date);
    LDateTime::GetTimeHHHMMHSS(now, clock);
    snprintf(name, sizeof name, "%s_%s_%s-%s-%04d.crash", kLServicesPlatform, "Movra", date, clock, LRandomInt() % 10000);
    uploadName = name;
  }
  std::string data;
  if (!uploadName.empty()) data = "dump=" + uploadName + "&";
  data += "memfrhp=0&memfrlg=0";
  char query[256];
  snprintf(query, sizeof query, "/software/bug.html?software=Movra&version=%s&xi=AbTermOrHang-%s%s&iid=",
           kLServicesVersion, kLServicesPlatform, LServicesOSVersion().c_str());
  std::string page = LServiceUrl(LServiceHost::BugReport, query);
  if (!page.empty()) {
    page += LGetInstallId() + "&data=" + LServicesUrlEncode(data) + "&rdf=";
    if (page.size() > 8193) page.resize(8193);
    LOpenWebPage(page.c_str());
  }
  if (uploadName.empty()) return 0;
  const std::string url = LServiceUrl(LServiceHost::BugReport, "/minidumpupload");
  if (url.empty()) return 2;
  // The report goes as one multipart file over HTTPS.
  std::string content;
  if (FILE* f = fopen(report.c_str(), "rb")) {
    char buffer[8192];
    size_t n;
    // Stops at 16 MiB: after 2048 full reads of 8192 bytes the next block is read but not
    // appended, and a longer report is sent cut.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && content.size() < (size_t(16) << 20))
      content.append(buffer, n);
    fclose(f);
  }
  if (content.empty()) return 2;
  LStringLongTemplate<char> boundary;
  boundary.Append(kLHttpMultipartBoundary);
  LMakeUniqueBoundary(content.c_str(), &boundary);
  const std::string b = boundary.GetText();
  const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + uploadName +
                           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + b + "--\r\n";
  const std::string headers = "Content-Type: multipart/form-data; boundary=" + b;
  int status = 0;
  const int r = LServicesRunTask("Uploading Crash Dump File", owner, [&](LProcessInterface& job) {
    job.SetStatus("Uploading crash dump file", 0);
    LByteBuffer answer;
    return LHttpsRequest(job, "POST", url.c_str(), headers.c_str(), body.data(), body.size(), &status, answer, 60000,
                         60000, uint64_t(1) << 20);
  });
  // A report that did not arrive stays for a later try.
  if (r != 0 || status < 200 || status > 299) return r != 0 ? r : 2;
  unlink(report.c_str());
  return 0;
}

// The upload's result is not passed on; after a failure the file remains for another call to find.
void LDebugAskAboutAbnormalEnd(bool askFirst, LWindow* owner) {
  const LWindowHandle handle = owner ? owner->GetHandle() : nullptr;
  if (askFirst &&
      !LMessageBoxTwoButtons(handle,
                             "Did Movra hang or crash when last run?\r\n\r\nClick 'It Crashed' if Movra failed. "
                             "Click 'Something Else' if it was because of something else (a hard logoff for "
                             "example) or if you did not notice anything wrong or don't remember.",
                             "Abnormal Termination Detected", "It Crashed", "Something Else"))
    return;
  if (LMessageBoxTwoButtons(handle,
                            "Oops! Movra had an abnormal termination. Help us fix this problem by clicking 'Report "
                            "Bug' below and entering a bug report for our developers.\r\n\r\nWe appreciate your "
                            "help!",
                            "Abnormal Termination Detected", "Report Bug", "No"))
    LDebugReportBug(true, owner);
}

void LDebugAbnormalTerminationPrompt() {
  const int64_t start = int64_t(time(nullptr));
  std::string report;
  // Thirteen looks with twelve pauses of 5 s make the 60 s. Reports up to 11 s older than this
  // process count, since the crash came before its start. The question follows even when none is
  // found.
  for (int pass = 0; pass <= 12; ++pass) {
    if (LGetLatestCrashReport(report, start - 11)) break;
    if (pass < 12) usleep(5000000);
  }
  LDebugAskAboutAbnormalEnd(false, nullptr);
}
