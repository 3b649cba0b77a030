/*
 * Starts other programs and, on request, waits for them to end. Command lines are split into
 * arguments first and have their %name% tokens filled in afterwards; the list then goes to
 * RunProgramArguments, which finds the program, turns a .desktop file into its Exec command and
 * spawns the child. Each spawned child must be reaped once, either by a detached thread or by the
 * waiting caller after LProcessExitWatcher reports the exit. Problems are reported through the job
 * object, and a return value of 2 stands for failure.
 */
#include "app/main/program_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "app/main/desktop_entries.h"
#include "core/base/arguments.h"
#include "core/files/file.h"
#include "core/threads/child_process.h"
#include "gui/window/file_panels.h"

namespace {

// The buffer behind out must hold 260 bytes: at most 259 are copied, plus the terminator. A null
// text gives an empty string.
void CopyCut(char* out, const char* text) { snprintf(out, 260, "%s", text ? text : ""); }

// The table has no length; an entry with an empty name ends it, so an empty name can never be
// looked up. With duplicate names the first entry wins.
const char* FindToken(const LTokenValuePair* table, const std::string& name) {
  if (!table || name.empty()) return nullptr;
  for (const LTokenValuePair* pair = table; pair->name[0]; ++pair)
    if (name == pair->name) return pair->value;
  return nullptr;
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The file name of a path without its folder and extension.
std::string DisplayName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  // A dot in first place is not taken as an extension: "/a/foo.bar.desktop" gives "foo.bar", while
  // ".tool" stays whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Collects the exit of a child nobody waits for.
void ReapInBackground(pid_t pid) {
  // The pid is captured by value because the detached thread outlives this call. Without the
  // waitpid the ended child would remain as a zombie while this process runs.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The desktop entry string escapes (\s \n \t \r \\) of a value.
std::string UnescapeDesktopString(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char c = value[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

}  // namespace

void SetTokenValue(LTokenValuePair& pair, const char* name, const char* value) {
  CopyCut(pair.name, name);
  CopyCut(pair.value, value);
}

// Replaces %name% with its table value and "%%" with a single per-cent sign; a name not in the
// table gives nothing. With file set to /a/b.wav, "x %file% 100%%" becomes "x /a/b.wav 100%".
// Inserted values are not scanned again, so per-cent signs in them are kept.
void ExpandTokens(std::string& out, const char* templ, const LTokenValuePair* table) {
  out.clear();
  if (!templ) return;
  for (const char* p = templ; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* close = strchr(p + 1, '%');
    if (!close) {
      out += *p++;  // a lone per-cent sign stays; scanning goes on after it
      continue;
    }
    if (close == p + 1) {
      out += '%';
    } else {
      std::string name(p + 1, size_t(close - p - 1));
      // Table names are cut to 259 characters by SetTokenValue, so a longer name has to be cut the
      // same way to match.
      if (name.size() > 259) name.resize(259);
      if (const char* value = FindToken(table, name)) out += value;
    }
    p = close + 1;
  }
}

// The result tells whether there was a template, not whether any text came out: "%unknown%" gives
// an empty string and true.
bool ExpandTokens(char* out, const char* templ, const LTokenValuePair* table) {
  std::string text;
  ExpandTokens(text, templ, table);
  CopyCut(out, text.c_str());
  return templ && templ[0];
}

// Tokens are filled in after the split, so a value with spaces stays one argument: "play %file%"
// with /a/my song.wav gives two arguments, not three.
std::vector<std::string> LSplitCommandLine(const char* commandLine, const LTokenValuePair* table) {
  std::vector<std::string> arguments;
  LCommandLineArgumentStringExpander expander(commandLine);
  while (expander.NextArgument()) {
    std::string argument;
    ExpandTokens(argument, expander.argument.GetText(), table);
    arguments.push_back(argument);
  }
  return arguments;
}

bool LDesktopEntryCommand(const char* desktopFile, const std::vector<std::string>& arguments,
                          std::vector<std::string>& argv) {
  argv.clear();
  std::string exec;
  for (const auto& [key, value] : LReadDesktopEntryFile(desktopFile))
    if (key == "Exec") {
      // Only the first Exec key counts; if it is empty, the call fails even if another one
      // follows.
      exec = UnescapeDesktopString(value);
      break;
    }
  if (exec.empty()) return false;
  // Quoting of the Exec value: double quotes group, and inside them a
  // backslash takes the next character as it stands.
  std::vector<std::pair<std::string, bool>> words;  // text, was quoted
  std::string word;
  // The flag any records that a word has begun, which lets "" yield an empty argument while runs
  // of blanks yield none. A word counts as quoted if any part of it was in quotes, and its
  // per-cent signs are then left alone.
  bool quoted = false, inQuotes = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (inQuotes) {
      if (c == '"')
        inQuotes = false;
      else if (c == '\\' && i + 1 < exec.size())
        word += exec[++i];
      else
        word += c;
    } else if (c == '"') {
      inQuotes = quoted = any = true;
    } else if (c == ' ' || c == '\t') {
      if (any) words.push_back({word, quoted});
      word.clear();
      quoted = any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back({word, quoted});
  bool placed = false;
  for (const auto& [text, wasQuoted] : words) {
    if (!wasQuoted && (text == "%f" || text == "%u" || text == "%F" || text == "%U")) {
      // Every argument goes here, also for the single-file codes: one
      // start of the program gets them all.
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      placed = true;
      continue;
    }
    std::string out;
    // Stays true only for a word made up entirely of field codes that give nothing; such a word is
    // dropped instead of being passed as an empty argument. "app -o %c %F" with files a and b
    // gives app, -o, a, b.
    bool codeOnly = !text.empty();
    for (size_t i = 0; i < text.size(); ++i) {
      if (!wasQuoted && text[i] == '%' && i + 1 < text.size()) {
        if (text[i + 1] == '%') out += '%', codeOnly = false;
        ++i;  // other field codes (%i, %c, %k and the deprecated ones) give nothing
        continue;
      }
      out += text[i];
      codeOnly = false;
    }
    if (!codeOnly) argv.push_back(out);
  }
  // An Exec line without a word of its own for the files still gets them, at the end.
  if (!placed) argv.insert(argv.end(), arguments.begin(), arguments.end());
  return !argv.empty();
}

// Returns 0 when the program was started, 1 when no entry is registered for the category, with
// error left empty, and 2 when the start failed, with error always filled.
int LStartDiscWriter(const std::vector<std::string>& files, std::string& error) {
  error.clear();
  const std::string entry = LFindDesktopEntryByCategory("DiscBurning");
  if (entry.empty()) return 1;
  class ErrorJob : public LProcessInterfaceVoid {
   public:
    void SetError(const char* text) override { error = text ? text : ""; }
    std::string error;
  } job;
  std::vector<std::string> arguments{entry};
  arguments.insert(arguments.end(), files.begin(), files.end());
  if (RunProgramArguments(job, arguments, false) == 0) return 0;
  error = job.error.empty() ? entry + " cannot be started" : job.error;
  return 2;
}

// The first argument names the program. Without wait, 0 means that the child was spawned; with
// wait, the result is that of the watcher. The program's own exit code is not passed on in either
// case.
int RunProgramArguments(LProcessInterface& job, const std::vector<std::string>& arguments, bool wait) {
  if (arguments.empty() || arguments[0].empty()) {
    job.SetError("There is no program to run.");
    return 2;
  }
  std::string program = arguments[0];
  std::vector<std::string> argv = arguments;
  // A bare name is searched for with LWhich, while a name containing a slash must exist as a file.
  if (program.find('/') == std::string::npos) {
    char found[260];
    LWhich(found, program.c_str());
    if (!found[0]) {
      job.SetErrorF("%s doesn't exist", program.c_str());
      return 2;
    }
    program = argv[0] = found;
  } else if (!LFileExists(program.c_str())) {
    job.SetErrorF("%s doesn't exist", program.c_str());
    return 2;
  }
  if (EndsWith(program, ".desktop")) {
    // The Exec command replaces argv, but program keeps the path of the .desktop file, so later
    // messages name the entry and not the binary behind it.
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (!LDesktopEntryCommand(program.c_str(), rest, argv)) {
      job.SetErrorF("%s cannot be started", program.c_str());
      return 2;
    }
    char found[260];
    LWhich(found, argv[0].c_str());
    if (!found[0]) {
      job.SetErrorF("%s doesn't exist", argv[0].c_str());
      return 2;
    }
    argv[0] = found;
  }
  // The pointers borrow the text of the strings in argv, so argv must not change between here and
  // the spawn. The null pointer marks the end of the list.
  std::vector<const char*> pointers;
  for (const std::string& a : argv) pointers.push_back(a.c_str());
  pointers.push_back(nullptr);
  const pid_t pid = LSpawnProcess(pointers.data(), LProcessDevNull, -1);
  if (pid < 0) {
    job.SetErrorF("%s cannot be started", program.c_str());
    return 2;
  }
  if (!wait) {
    ReapInBackground(pid);
    return 0;
  }
  const std::string name = DisplayName(program);
  job.SetStatusF(0, "Waiting for %s", name.c_str());
  job.SetStatusF(1, "%s will resume when %s has exited.", "Movra", name.c_str());
  // The child has not been reaped yet at this point, so its pid cannot have passed to another
  // process, and a child that has already ended can still be opened.
  LProcessExitWatcher watcher(job, name.c_str(), pid);
  const int result = watcher.Wait();
  watcher.Detach();
  // Zero is taken to mean that the process has ended, so waitpid has only to collect it. Any other
  // result, including a failed attach, leaves the reaping to the background thread so that this
  // call does not block.
  if (result == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else {
    ReapInBackground(pid);  // a stopped wait leaves the program running
  }
  return result;
}

int RunProgramCommand(LProcessInterface& job, const LProgramRunRequest& request) {
  return RunProgramArguments(job, LSplitCommandLine(request.commandLine), request.wait);
}

int RunProgramAndWait(LProcessInterface& job, const char* commandLine) {
  return RunProgramCommand(job, {commandLine, true});
}

int RunProgram(LProcessInterface& job, const char* commandLine) { return RunProgramCommand(job, {commandLine, false}); }

bool RunProgramDetached(const char* commandLine) {
  // The job discards messages, so the caller learns of a failure only from the false result.
  LProcessInterfaceVoid job;
  return RunProgram(job, commandLine) == 0;
}

bool RunProgramAfterRecording(const char* commandTemplate, const char* path) {
  LTokenValuePair table[2];
  SetTokenValue(table[0], "file", path);
  // The empty name ends the table for FindToken.
  SetTokenValue(table[1], "", "");
  LProcessInterfaceVoid job;
  return RunProgramArguments(job, LSplitCommandLine(commandTemplate, table), false) == 0;
}

LProcessExitWatcher::LProcessExitWatcher(LProcessInterface& job, const char* applicationName, pid_t pid)
    : m_job(job), m_pid(pid) {
  CopyCut(m_applicationName, applicationName);
  Attach();
}

LProcessExitWatcher::~LProcessExitWatcher() { Detach(); }

void LProcessExitWatcher::Attach() {
  // Closes a descriptor from an earlier attach, so m_pidFd must be -1 or an open descriptor before
  // this runs. It also clears m_failed, which is why the flag is set only after it.
  Detach();
  m_pidFd = int(syscall(SYS_pidfd_open, m_pid, 0));
  if (m_pidFd < 0) {
    m_job.SetErrorF("%s is not running.", m_applicationName);
    m_failed = true;
    return;
  }
  fcntl(m_pidFd, F_SETFD, FD_CLOEXEC);
  m_failed = false;
}

int LProcessExitWatcher::Wait() {
  if (m_failed || m_pidFd < 0) return 2;
  // A pidfd becomes readable when its process ends; nothing is read from it.
  return m_job.ProcessWaitSignalForever(LSignalObjectRef(m_pidFd, -1));
}

// May be called repeatedly: the descriptor becomes -1 after closing, so the destructor does
// nothing after an explicit Detach. A later Wait returns 2 until Attach succeeds again.
void LProcessExitWatcher::Detach() {
  if (m_pidFd >= 0) close(m_pidFd);
  m_pidFd = -1;
  m_failed = false;
}

namespace {

// Looks for an installed .desktop entry first, then for the plain name, and last for a command
// through LWhich. The path is written only on success.
bool FindRelatedProgram(const std::string& programName, std::string& path) {
  if (programName.empty()) return false;
  const std::string web = LRelatedProgramWebName(programName);
  char found[260];
  for (const std::string& bundle : {web + ".desktop", web}) {
    if (LFile::GetInstalledApplicationExePath(found, bundle.c_str())) {
      path = found;
      return true;
    }
  }
  LWhich(found, web.c_str());
  if (!found[0]) return false;
  path = found;
  return true;
}

}  // namespace

// Lower-cases the name and turns spaces into hyphens, so "Disc Tool" becomes "disc-tool".
std::string LRelatedProgramWebName(const std::string& programName) {
  std::string name;
  for (char c : programName) name += c == ' ' ? '-' : char(tolower((unsigned char)c));
  return name;
}

bool LIsRelatedProgramInstalled(const std::string& programName) {
  std::string path;
  return FindRelatedProgram(programName, path);
}

int LaunchRelatedProgram(LProcessInterface& job, const LRelatedProgramRequest& request) {
  std::string path;
  if (!FindRelatedProgram(request.programName, path)) return 2;
  // The found path goes first, where RunProgramArguments expects the program; a .desktop path is
  // resolved to its command there.
  std::vector<std::string> arguments{path};
  for (const std::string& a : LSplitCommandLine(request.arguments.c_str())) arguments.push_back(a);
  if (request.wait) {
    job.SetStatusF(0, "Waiting for %s", request.programName.c_str());
    job.SetStatusF(1, "%s will resume when %s has exited.", "Movra", request.programName.c_str());
  }
  return RunProgramArguments(job, arguments, request.wait);
}

int LRelatedProgramRunDialog::RunRequest(LProcessInterface& job) {
  if (!request) return 2;
  std::string path;
  // The lookup is made here before launching because LaunchRelatedProgram returns 2 for an unknown
  // program without setting an error.
  if (!FindRelatedProgram(request->programName, path)) {
    // Installing on demand has no source here.
    job.SetErrorF("%s is not available.", request->programName.c_str());
    return 2;
  }
  (void)LaunchRelatedProgram(job, *request);  // its failures reached the user through the job
  return 0;
}

unsigned LRelatedProgramRunDialog::RunTask() {
  // The outcome is passed on through the result field, since the return value is the same for
  // success and failure.
  result = RunRequest(*this);
  return 1;
}

int LRunRelatedProgram(LWindowHandle owner, LRelatedProgramRequest& request) {
  const std::string title = "Run " + request.programName;
  LRelatedProgramRunDialog dialog(title.c_str());
  dialog.request = &request;
  dialog.result = 2;
  // If Run gives 0, the request is carried out directly in this call, with the dialog still
  // serving as the job. The 2 set beforehand stands if nothing stores another result.
  if (dialog.Run(owner) == 0) dialog.result = dialog.RunRequest(dialog);
  return dialog.result;
}

bool BrowseForApplication(LWindowHandle owner, char* path, char* folder, const char* prompt) {
  // Labels and patterns alternate, each ended by a null character; the literal's own terminator
  // adds the empty string that closes the list.
  static const char kFilter[] = "Application\0*.desktop;\0Script\0*.sh;*.bash;\0Unix application\0*.*;\0";
  char start[260] = {};
  return LFileOpenDialog(owner, path, "Browse for application", folder ? folder : start, kFilter, "desktop", prompt,
                         nullptr);
}
