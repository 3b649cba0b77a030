// Starting other programs from the main window: a command template with
// named tokens ("%file%"), run with an argument vector and never through a
// shell, optionally waited for (the wait watches the child's pidfd, so it
// ends when the program exits or the job is stopped); the related-program
// dialog "Run %s"; and the open panel that picks a program.
//
// A command line is split into arguments first (blanks separate, double
// quotes group, a backslash keeps a blank: core/base/arguments.h); tokens
// are expanded inside each argument afterwards, so a value (a recording's
// path with blanks, quotes or ';') always stays one argument. The program
// is the first argument: an executable (a name without '/' is looked up in
// PATH), or a desktop entry file ("*.desktop"), whose Exec line gives the
// program and its arguments (%f, %F, %u and %U all take the further
// arguments).
#pragma once

#include <string>
#include <vector>

#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"
#include "gui/window/progress_dialog.h"

// One pair of a token table; a table ends with a pair whose name is empty.
struct LTokenValuePair {
  char name[260];
  char value[260];
};

// Fills one pair (each text copied with truncation to 259 bytes; null counts
// as empty).
void SetTokenValue(LTokenValuePair& pair, const char* name, const char* value);
// Expands "%name%" tokens of the template into out (260 bytes, always
// terminated, output beyond 259 bytes dropped): a known name gives its
// value, an unknown one nothing, "%%" gives '%', a '%' without a closing one
// stays. True when the template was not empty.
bool ExpandTokens(char* out, const char* templ, const LTokenValuePair* table);
// The same without a length limit.
void ExpandTokens(std::string& out, const char* templ, const LTokenValuePair* table);

// The argument vector of a command line with the tokens expanded inside
// each argument. Empty for an empty command line.
std::vector<std::string> LSplitCommandLine(const char* commandLine, const LTokenValuePair* table = nullptr);
// The argument vector a desktop entry's Exec value gives, with the further
// arguments placed at its file field codes (or after it when it has none).
// False when the file holds no usable Exec line.
bool LDesktopEntryCommand(const char* desktopFile, const std::vector<std::string>& arguments,
                          std::vector<std::string>& argv);

// Starts the desktop's disc-writing program (category "DiscBurning") with
// the files and does not wait for it. 0 started; 1 none is installed; 2 it
// could not be started, the reason in error.
int LStartDiscWriter(const std::vector<std::string>& files, std::string& error);

struct LProgramRunRequest {
  const char* commandLine = "";
  bool wait = false;
};

// 0 done (started, and exited when waited for), 1 the job was stopped while
// waiting (the program runs on), 2 failed ("%s doesn't exist", "%s cannot be
// started" through the job's error).
int RunProgramCommand(LProcessInterface& job, const LProgramRunRequest& request);
// The same for an argument vector that is already split.
int RunProgramArguments(LProcessInterface& job, const std::vector<std::string>& arguments, bool wait);
int RunProgramAndWait(LProcessInterface& job, const char* commandLine);
int RunProgram(LProcessInterface& job, const char* commandLine);
// Without waiting and without a job; true when the program started.
bool RunProgramDetached(const char* commandLine);

// The program after a recording: the template (the setting "SendRunExe")
// split into arguments, "%file%" in each replaced by path, started without
// waiting. True when it started.
bool RunProgramAfterRecording(const char* commandTemplate, const char* path);

// Waits for a child of this process to exit, through its pidfd.
class LProcessExitWatcher {
 public:
  // Attaches at once; a process that is gone fails the watcher with
  // "%s is not running." through the job.
  LProcessExitWatcher(LProcessInterface& job, const char* applicationName, pid_t pid);
  ~LProcessExitWatcher();
  LProcessExitWatcher(const LProcessExitWatcher&) = delete;
  LProcessExitWatcher& operator=(const LProcessExitWatcher&) = delete;

  // 0 the process exited, 1 the job was told to stop, 2 the watcher failed.
  int Wait();
  void Detach();

 private:
  void Attach();

  LProcessInterface& m_job;
  char m_applicationName[260] = {};
  pid_t m_pid = -1;
  int m_pidFd = -1;
  bool m_failed = false;
};

// The related video editor that "-export" recordings are handed to.
inline constexpr const char* kRelatedVideoEditorName = "KOV Video Editor";
// A related program's web name: lower case, blanks as '-' (also the name of
// its desktop entry and of its running process).
std::string LRelatedProgramWebName(const std::string& programName);

// Whether the related program is installed (found as LaunchRelatedProgram
// finds it).
bool LIsRelatedProgramInstalled(const std::string& programName);

// The maker's related program to run.
struct LRelatedProgramRequest {
  bool wait = false;
  std::string programName;
  std::string arguments;
  std::string referralCode;
};

// The launching step: the program's installed executable (a desktop entry
// or program named after it in the applications folders, else on PATH)
// with the arguments; 2 when it is not installed.
int LaunchRelatedProgram(LProcessInterface& job, const LRelatedProgramRequest& request);

// "Run %s": installs the program when it is missing (installing programs on
// demand is not available here, so a missing program ends the task with 2
// and the message "%s is not available.") and starts it; the result is 0
// once the launching step ran, whatever it reported.
class LRelatedProgramRunDialog : public LProgressDialog {
 public:
  explicit LRelatedProgramRunDialog(const char* title) : LProgressDialog(title) {}
  unsigned RunTask() override;
  // The task on its own (tests, or a caller without a window).
  int RunRequest(LProcessInterface& job);

  LRelatedProgramRequest* request = nullptr;
  int result = 2;
};

// Runs the dialog titled "Run <name>" over owner; its result.
int LRunRelatedProgram(LWindowHandle owner, LRelatedProgramRequest& request);

// The open panel "Browse for application": desktop entries, scripts and
// executables. path (260 bytes) holds the start and receives the choice;
// false when cancelled.
bool BrowseForApplication(LWindowHandle owner, char* path, char* folder = nullptr, const char* prompt = nullptr);
