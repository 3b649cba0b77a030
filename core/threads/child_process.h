// Starting other programs.
//
// Commands built from data run with an argument vector (a null-terminated
// array of const char*): no shell sees them. A program name without a slash
// is looked up in PATH by LWhich. The forms that take one command-line text
// run it with "/bin/sh -c"; they are for running a user's own command line
// and must never be given text assembled from data.
//
// Every pipe end that stays in this process is close-on-exec, so later
// children do not inherit it. Children get the default action for every
// signal and an empty signal mask.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include "core/base/string_long.h"
#include "core/base/string_list.h"
#include "core/threads/process_interface.h"

// The child's standard input and output as pipes to the caller.
struct LProcessPipes {
  int readFd = -1;   // read end of the child's standard output
  int writeFd = -1;  // write end of the child's standard input
  pid_t pid = -1;
};

// A child whose standard input is fed through a stdio stream.
struct LProcessWritePipe {
  FILE* stream = nullptr;
  int fd = -1;  // the stream's descriptor, -1 on failure
  pid_t pid = -1;
};

// Writes the full path of the program name into path (260 bytes): a name
// with a slash is taken as it stands when it names an executable file;
// otherwise the first executable regular file name in the folders of PATH
// (default "/usr/local/bin:/usr/bin:/bin"). path is empty when none is
// found or the result does not fit in 259 bytes.
void LWhich(char* path, const char* name);
// The same into a long string; false when not found.
bool LFindProgram(LStringLongTemplate<char>& path, const char* name);

// Starts argv with the given descriptors as standard input, output and
// error (-1 inherits ours; LProcessDevNull opens /dev/null). Returns the pid,
// or -1 when the program cannot be found or started.
constexpr int LProcessDevNull = -2;
pid_t LSpawnProcess(const char* const* argv, int stdinFd, int stdoutFd, int stderrFd = -1);
// Waits for the child; true when it exited normally (then *exitCode is its
// status), false when it was killed or cannot be waited for (*exitCode -1).
bool LWaitProcess(pid_t pid, int* exitCode);

// Runs argv to its end; true when it exited with status 0.
bool LRunProcess(const char* const* argv, int* exitCode = nullptr);
// Runs a user's command line with /bin/sh -c; true when it exited with 0.
bool RunCommandLineProcess(const char* commandLine);

// Runs argv on a detached thread and waits up to ms for it through the job
// context. 0: it ran (*exitCode its exit status, -1 when it did not exit
// normally); 1: the job was stopped during the wait; 2: it could not be
// started, the thread could not be created, or the wait timed out. ms 0
// starts it and returns 0 at once with *exitCode -1. The command keeps
// running after a time-out or a stop. Its standard input is /dev/null.
int LStartDetachedWorker(LProcessInterface& job, const char* const* argv, unsigned ms, int* exitCode);
// The same for a user's command line, run with /bin/sh -c.
int LStartDetachedWorker(LProcessInterface& job, const char* commandLine, unsigned ms, int* exitCode);

// Starts argv with its standard input and output on pipes (the stored ends
// are blocking and close-on-exec); standard error is inherited. True when
// the child started. The two sizes are accepted and ignored.
bool LProcessOpenPipes(LProcessPipes& pipes, const char* const* argv, int inputSize = 0, int outputSize = 0);
bool LProcessOpenPipes(LProcessPipes& pipes, const char* commandLine, int inputSize, int outputSize);
// Closes both pipe ends and waits for the child; its exit status, or -1.
int LProcessClosePipes(LProcessPipes& pipes);

// Starts argv with a stream feeding its standard input.
bool LProcessOpenWritePipe(LProcessWritePipe& pipe, const char* const* argv);
bool LProcessOpenWritePipe(LProcessWritePipe& pipe, const char* commandLine);
// Closes the stream and waits for the child; its exit status, or -1.
int LProcessCloseWritePipe(LProcessWritePipe& pipe);

// Runs argv with standard input /dev/null and collects all of its standard
// output in out (emptied first). Returns the exit status, or -1 when it
// could not be started or did not exit normally.
int LRunCommandCaptureOutput(LStringLongTemplate<char>& out, const char* const* argv);
int LRunCommandCaptureOutput(LStringLongTemplate<char>& out, const char* commandLine);

// Writes all n bytes to a pipe or socket; a reader that has gone makes it
// return false instead of raising SIGPIPE.
[[nodiscard]] bool LWriteNoSigPipe(int fd, const void* data, size_t n);
