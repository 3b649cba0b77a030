/*
 * Starts programs with posix_spawn, connects their standard descriptors to pipes or /dev/null and
 * collects exit statuses with waitpid. Each launch goes through LSpawnProcess; the command-line
 * overloads first wrap their text with ShellArgv and then call the argument-vector form. A
 * successful open call leaves the caller with descriptors and a child, both given up through the
 * matching close call. The detached form instead shares a counted record with a worker thread, so
 * either side may finish first.
 */
#include "core/threads/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/threads/signal_object.h"

extern char** environ;

namespace {

// The regular-file test is needed because access also grants X_OK on a searchable folder. stat
// follows symbolic links, so a link to an executable counts.
bool IsExecutableFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// Leaves out empty on failure. PATH folders are tried from left to right and the first match wins:
// with PATH "/a::/b" and the name "x" the candidates are /a/x, ./x and /b/x.
bool FindProgram(const char* name, std::string& out) {
  out.clear();
  if (!name || !*name) return false;
  if (strchr(name, '/')) {
    if (!IsExecutableFile(name)) return false;
    out = name;
    return true;
  }
  const char* path = getenv("PATH");
  if (!path) path = "/usr/local/bin:/usr/bin:/bin";
  for (const char* p = path;;) {
    const char* end = strchr(p, ':');
    std::string folder = end ? std::string(p, end) : std::string(p);
    if (folder.empty()) folder = ".";  // an empty entry is the current folder
    std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate.c_str())) {
      out = candidate;
      return true;
    }
    if (!end) break;
    p = end + 1;
  }
  return false;
}

void CloseIf(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The result points into storage and at commandLine, so both must outlive its use. A null text is
// replaced, since a null in slot 2 would end the vector right after -c.
const char* const* ShellArgv(const char* commandLine, const char* storage[4]) {
  storage[0] = "/bin/sh";
  storage[1] = "-c";
  storage[2] = commandLine ? commandLine : "";
  storage[3] = nullptr;
  return storage;
}

}  // namespace

void LWhich(char* path, const char* name) {
  path[0] = 0;
  std::string found;
  // Only a leading slash skips the check for an executable file; a relative name such as bin/x
  // still goes through FindProgram.
  if (name && name[0] == '/') found = name;  // absolute names are taken as they stand
  else if (!FindProgram(name, found)) return;
  if (found.size() > 259) return;  // a cut path would name something else
  memcpy(path, found.c_str(), found.size() + 1);
}

bool LFindProgram(LStringLongTemplate<char>& path, const char* name) {
  std::string found;
  path.Free();
  if (!FindProgram(name, found)) return false;
  path = found.c_str();
  return true;
}

pid_t LSpawnProcess(const char* const* argv, int stdinFd, int stdoutFd, int stderrFd) {
  if (!argv || !argv[0]) {
    errno = EINVAL;
    return -1;
  }
  std::string program;
  if (!FindProgram(argv[0], program)) {
    errno = ENOENT;
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // -1 matches neither branch, so the child keeps our descriptor. dup2 clears close-on-exec on the
  // copy, which is how a pipe end made with O_CLOEXEC still reaches the child.
  if (stdinFd == LProcessDevNull) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  if (stdoutFd == LProcessDevNull) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  else if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (stderrFd == LProcessDevNull) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Ignored signals and the signal mask survive an exec, so without this reset a child could start
  // with, say, SIGTERM blocked. Both sets take effect only through the flags below.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno; it is stored after the destroy calls
  // so that they cannot overwrite it.
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

bool LWaitProcess(pid_t pid, int* exitCode) {
  if (exitCode) *exitCode = -1;
  // waitpid takes 0 and negative values as groups of children, so the -1 of a failed start could
  // reap some other child.
  if (pid <= 0) return false;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result != pid || !WIFEXITED(status)) return false;
  if (exitCode) *exitCode = WEXITSTATUS(status);
  return true;
}

bool LRunProcess(const char* const* argv, int* exitCode) {
  int code = -1;
  const pid_t pid = LSpawnProcess(argv, -1, -1);
  const bool exited = pid > 0 && LWaitProcess(pid, &code);
  if (exitCode) *exitCode = code;
  return exited && code == 0;
}

bool RunCommandLineProcess(const char* commandLine) {
  const char* storage[4];
  return LRunProcess(ShellArgv(commandLine, storage));
}

// ---------------------------------------------------------------------------
// Detached workers: the record is shared by the waiting caller and the
// worker thread; whichever finishes last frees it.

namespace {

struct ProcessRunData {
  LStringListTemplate<char> arguments;
  LSignalObject done;
  // Handed over through done; atomic so that the hand-over is visible to
  // tools that do not see the pipe as a synchronisation.
  std::atomic<int> result{1};
  std::atomic<int> exitCode{-1};
};

// Takes over the heap holder and frees it once it has its own reference, which keeps the record
// alive even if the caller has stopped waiting.
void* ProcessRunThreadCallback(void* argument) {
  std::shared_ptr<ProcessRunData>* holder = static_cast<std::shared_ptr<ProcessRunData>*>(argument);
  std::shared_ptr<ProcessRunData> record = *holder;
  delete holder;
  record->result = 0;
  record->exitCode = -1;
  const pid_t pid = LSpawnProcess(record->arguments.items, LProcessDevNull, -1);
  if (pid < 0) {
    record->result = 2;
  } else {
    int code = -1;
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) record->result = errno == ECHILD ? 0 : 2;  // ECHILD: children are reaped elsewhere
    else if (WIFEXITED(status)) code = WEXITSTATUS(status);
    record->exitCode = code;
  }
  // Signalled last: the caller reads result and exitCode as soon as its wait ends, so both must be
  // stored by then.
  record->done.Signal();
  return nullptr;
}

}  // namespace

int LStartDetachedWorker(LProcessInterface& job, const char* const* argv, unsigned ms, int* exitCode) {
  if (exitCode) *exitCode = -1;
  if (!argv || !argv[0]) return 2;
  auto record = std::make_shared<ProcessRunData>();
  // The worker takes its arguments from the record, not from argv, since the caller may have
  // returned before the thread runs.
  for (const char* const* a = argv; *a; a++) record->arguments.Add(*a);
  record->done.Reset();

  // pthread_create passes one raw pointer, so the counted reference travels in a heap object. The
  // worker deletes it; when no thread was created, this function must.
  auto* holder = new std::shared_ptr<ProcessRunData>(record);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, ProcessRunThreadCallback, holder);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete holder;
    return 2;
  }
  if (ms == 0) return 0;
  const int waited = job.ProcessWaitSignal(record->done, ms);
  if (waited != 0) return waited;
  if (exitCode) *exitCode = record->exitCode;
  return record->result;
}

int LStartDetachedWorker(LProcessInterface& job, const char* commandLine, unsigned ms, int* exitCode) {
  const char* storage[4];
  return LStartDetachedWorker(job, ShellArgv(commandLine, storage), ms, exitCode);
}

// ---------------------------------------------------------------------------

bool LProcessOpenPipes(LProcessPipes& pipes, const char* const* argv, int, int) {
  pipes.pid = -1;
  int output[2], input[2];
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  if (pipe2(input, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    return false;
  }
  const pid_t pid = LSpawnProcess(argv, input[0], output[1]);
  // Our copies of the child's ends must go: while this process held output[1], reads from
  // output[0] would never see the end of the output.
  close(output[1]);
  close(input[0]);
  if (pid < 0) {
    close(output[0]);
    close(input[1]);
    return false;
  }
  pipes.readFd = output[0];
  pipes.writeFd = input[1];
  pipes.pid = pid;
  return true;
}

bool LProcessOpenPipes(LProcessPipes& pipes, const char* commandLine, int inputSize, int outputSize) {
  const char* storage[4];
  return LProcessOpenPipes(pipes, ShellArgv(commandLine, storage), inputSize, outputSize);
}

int LProcessClosePipes(LProcessPipes& pipes) {
  // Both ends are closed before the wait: a child such as cat ends only when its input ends, so
  // waiting first would hang.
  CloseIf(pipes.writeFd);
  CloseIf(pipes.readFd);
  int code = -1;
  if (pipes.pid > 0) LWaitProcess(pipes.pid, &code);
  pipes.pid = -1;
  return code;
}

bool LProcessOpenWritePipe(LProcessWritePipe& pipe, const char* const* argv) {
  pipe.stream = nullptr;
  pipe.fd = -1;
  pipe.pid = -1;
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  const pid_t pid = LSpawnProcess(argv, input[0], -1);
  close(input[0]);
  if (pid < 0) {
    close(input[1]);
    return false;
  }
  pipe.stream = fdopen(input[1], "w");
  // The child already runs here; closing the pipe ends its input, and the wait keeps it from
  // staying behind as a zombie.
  if (!pipe.stream) {
    close(input[1]);
    LWaitProcess(pid, nullptr);
    return false;
  }
  pipe.fd = input[1];
  pipe.pid = pid;
  return true;
}

bool LProcessOpenWritePipe(LProcessWritePipe& pipe, const char* commandLine) {
  const char* storage[4];
  return LProcessOpenWritePipe(pipe, ShellArgv(commandLine, storage));
}

int LProcessCloseWritePipe(LProcessWritePipe& pipe) {
  // fclose writes out the buffered text and closes the descriptor too, so fd is only reset, not
  // closed again.
  if (pipe.stream) fclose(pipe.stream);
  pipe.stream = nullptr;
  pipe.fd = -1;
  int code = -1;
  if (pipe.pid > 0) LWaitProcess(pipe.pid, &code);
  pipe.pid = -1;
  return code;
}

// ---------------------------------------------------------------------------

int LRunCommandCaptureOutput(LStringLongTemplate<char>& out, const char* const* argv) {
  out.Free();
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return -1;
  const pid_t pid = LSpawnProcess(argv, LProcessDevNull, output[1]);
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    return -1;
  }
  // Read to the end of the output. A child that has exited while a process
  // it left behind keeps the pipe open ends the loop once nothing is pending.
  bool exited = false;
  int status = 0;
  char buffer[4096];
  for (;;) {
    struct pollfd entry = {output[0], POLLIN, 0};
    // While the child runs, 100 ms of silence leads to the waitpid check below; once it has
    // exited, the zero time-out drains what is still in the pipe and then stops.
    const int ready = LPollRetry(&entry, 1, exited ? 0 : 100);
    if (ready > 0) {
      const ssize_t n = read(output[0], buffer, sizeof buffer);
      if (n > 0) {
        out.Append(buffer, static_cast<uint64_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // end of output or error
    }
    if (ready < 0 || exited) break;
    const pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == pid) exited = true;
    else if (waited < 0 && errno != EINTR) break;
  }
  close(output[0]);
  // End of output does not mean exit, as a child can close its output and run on. A pid that the
  // loop has reaped must not be waited for again.
  if (!exited) {
    pid_t waited;
    do {
      waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int LRunCommandCaptureOutput(LStringLongTemplate<char>& out, const char* commandLine) {
  const char* storage[4];
  return LRunCommandCaptureOutput(out, ShellArgv(commandLine, storage));
}

// ---------------------------------------------------------------------------

bool LWriteNoSigPipe(int fd, const void* data, size_t n) {
  // Block SIGPIPE on this thread; a SIGPIPE that the write raises is taken
  // off the pending set again unless one was pending before.
  sigset_t pipeSet, oldMask, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
  const char* bytes = static_cast<const char*>(data);
  bool ok = true;
  while (n > 0) {
    const ssize_t written = write(fd, bytes, n);
    // With 10 bytes to send and 4 accepted, the loop goes on at offset 4 with 6 left.
    if (written > 0) {
      bytes += written;
      n -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      struct pollfd entry = {fd, POLLOUT, 0};
      LPollRetry(&entry, 1, LWaitForever);
      continue;
    }
    ok = false;
    // The SIGPIPE that came with EPIPE is still blocked and must be taken off before the old mask
    // returns, or it would be delivered then. The zero time-out keeps sigtimedwait from blocking
    // when none is pending.
    if (errno == EPIPE && !wasPending) {
      const struct timespec zero = {0, 0};
      while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {}
    }
    break;
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  return ok;
}
