/*
 * Finds codec programs by component name and runs them as child processes. A lookup tries the
 * components folder, then the table of system programs, then the program's own folder, and can run
 * an installer before looking once more. The path found becomes argv[0] of a child, whose standard
 * streams are joined to pipes, a given file or /dev/null; it is then fed, read and reaped. The
 * folder and the installer are process-wide, each behind its own mutex. A child object holds one
 * process at a time, and reaping clears its id so that it is not waited for or signalled again.
 */
#include "codecs/audio/component_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <time.h>

#include "core/files/file.h"
#include "core/threads/process_interface.h"

extern char** environ;

namespace {

std::mutex g_folderLock;
std::string g_folder;

// The system programs that stand for components of the same purpose.
struct SystemProgram {
  const char* component;
  const char* program;
};
const SystemProgram kSystemPrograms[] = {
    {"oggenc3x64", "/usr/bin/oggenc"},
    {"mpcenc3x64", "/usr/bin/mpcenc"},
    {"speexenc4x64", "/usr/bin/speexenc"},
    // The recogniser: its English model is the default one.
    {"speechrecognizer", "/usr/bin/pocketsphinx_continuous"},
    // Decoders of the formats other programs write.
    {"oggdec3x64", "/usr/bin/oggdec"},
    {"speexdec", "/usr/bin/speexdec"},
    {"mpcdec", "/usr/bin/mpcdec"},
    {"wmadec", "/usr/bin/ffmpeg"},
};

// The components the program ships itself: they lie beside the program.
const char* const kShippedComponents[] = {"amrenc3x64"};

std::string ProgramFolder() {
  char exe[4096];
  // readlink adds no terminator, so one byte of the buffer is kept back for the zero stored below.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = 0;
  char* slash = strrchr(exe, '/');
  if (!slash) return {};
  *slash = 0;
  return exe;
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to an executable counts. The regular file test keeps
  // out folders, whose execute bit means search permission.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

void LComponentSetFolder(const char* folder) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folder = folder ? folder : "";
}

std::string LComponentGetFolder() {
  {
    std::lock_guard<std::mutex> lock(g_folderLock);
    if (!g_folder.empty()) return g_folder;
  }
  char app[260];
  LFile::GetUserDataFolderApp(app);
  return std::string(app) + "/Components";
}

std::string LComponentGetPath(const char* name) {
  // A name is one file of the folder, never a path.
  if (!name || !*name || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return {};
  const std::string path = LComponentGetFolder() + "/" + name;
  if (IsExecutable(path)) return path;
  for (const SystemProgram& p : kSystemPrograms)
    if (strcmp(p.component, name) == 0 && IsExecutable(p.program)) return p.program;
  for (const char* shipped : kShippedComponents)
    if (strcmp(shipped, name) == 0) {
      const std::string beside = ProgramFolder() + "/" + name;
      if (IsExecutable(beside)) return beside;
    }
  return {};
}

namespace {

std::mutex g_installerLock;
LComponentInstaller g_installer;

}  // namespace

void LComponentSetInstaller(LComponentInstaller installer) {
  std::lock_guard<std::mutex> lock(g_installerLock);
  g_installer = std::move(installer);
}

std::string LComponentGetPathOrInstall(LProcessInterface& job, const char* name) {
  std::string path = LComponentGetPath(name);
  if (!path.empty() || !name || !*name || strchr(name, '/')) return path;
  // Copied under the lock but called outside it, so a long installation does not hold up other
  // threads and the installer can use these functions without a deadlock.
  LComponentInstaller installer;
  {
    std::lock_guard<std::mutex> lock(g_installerLock);
    installer = g_installer;
  }
  if (!installer || !installer(job, name)) return {};
  // Looked up afresh: an installer that answers true without leaving an executable still yields an
  // empty path.
  return LComponentGetPath(name);
}

bool LComponentPathFits(const char* path) { return path && *path && strlen(path) <= kLComponentMaxPath; }

LChildProcess::~LChildProcess() {
  // Both pipes close before the wait. A child reading its input to the end would otherwise never
  // finish, and one blocked on a full output pipe would never wake.
  CloseInput();
  CloseOutput();
  Wait();
}

bool LChildProcess::Start(const std::vector<std::string>& argv, int pipes, int output) {
  if (argv.empty() || m_pid > 0) return false;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children spawned meanwhile; a stray copy of the
  // write end would hide the end of input from this child. The dup2 actions below give the child
  // copies without that flag.
  if ((pipes & PipeInput) && pipe2(in, O_CLOEXEC) != 0) return false;
  if ((pipes & PipeOutput) && pipe2(out, O_CLOEXEC) != 0) {
    if (in[0] >= 0) close(in[0]), close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipes & PipeInput)
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (pipes & PipeOutput)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else if (output >= 0)
    posix_spawn_file_actions_adddup2(&actions, output, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The child starts with the default handling of SIGPIPE whatever ours is.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  // The child would otherwise inherit the calling thread's blocked signals, and a blocked SIGPIPE
  // would not end it even with default handling.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] has to be a usable path. It returns an error
  // number and leaves the process id to the success case.
  const int result = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child's ends are closed here whether or not it started. If we kept out[1], reading out[0]
  // would never reach the end.
  if (in[0] >= 0) close(in[0]);
  if (out[1] >= 0) close(out[1]);
  if (result != 0) {
    if (in[1] >= 0) close(in[1]);
    if (out[0] >= 0) close(out[0]);
    return false;
  }
  m_pid = pid;
  m_in = in[1];
  m_out = out[0];
  return true;
}

bool LChildProcess::Write(const void* data, size_t length) {
  if (m_in < 0) return false;
  // A child that went away must not end us with SIGPIPE: block it for the
  // write and take a signal it raised off the thread again.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool broken = false;
  while (done < length) {
    const ssize_t n = write(m_in, p + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = errno == EPIPE;
      break;
    }
    done += size_t(n);
  }
  if (broken) {
    const struct timespec zero = {0, 0};
    // The zero timeout takes a pending signal without waiting. This has to come before the old
    // mask returns, or the signal would be delivered at that moment.
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return done == length;
}

ssize_t LChildProcess::Read(void* buffer, size_t length) {
  if (m_out < 0) return -1;
  for (;;) {
    const ssize_t n = read(m_out, buffer, length);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

size_t LChildProcess::ReadFully(void* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    // A pipe may hand over less than was asked for: a 20-byte frame can arrive as 12 bytes and
    // then 8.
    const ssize_t n = Read(static_cast<uint8_t*>(buffer) + done, length - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

void LChildProcess::CloseInput() {
  if (m_in >= 0) close(m_in);
  m_in = -1;
}

void LChildProcess::CloseOutput() {
  if (m_out >= 0) close(m_out);
  m_out = -1;
}

int LChildProcess::Wait() {
  if (m_pid > 0) {
    int status = 0;
    pid_t r;
    do r = waitpid(m_pid, &status, 0);
    while (r < 0 && errno == EINTR);
    // Death by a signal and a failed wait both give -1. The value is kept, so later calls return
    // it without waiting.
    m_status = r == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
  }
  return m_status;
}

void LChildProcess::Kill() {
  // A child that has ended but is not yet reaped keeps its id, so the signal cannot reach an
  // unrelated process.
  if (m_pid > 0) kill(m_pid, SIGKILL);
  CloseInput();
  CloseOutput();
  Wait();
}

bool LChildProcess::HasEnded() {
  if (m_pid <= 0) return true;
  int status = 0;
  const pid_t r = waitpid(m_pid, &status, WNOHANG);
  if (r == m_pid) {
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
    return true;
  }
  // With WNOHANG, 0 means the child still runs; a negative result means there is nothing to wait
  // for and counts as ended.
  return r < 0;
}

int LRunComponent(LProcessInterface* job, const char* title, const char* fileName,
                  const std::vector<std::string>& argv) {
  if (job) {
    job->SetStatus(title, 0);
    char name[260];
    LFile::_GetFileFromPath(name, fileName);
    job->SetStatus(name, 1);
    job->SetProgressIndeterminateOn();
  }
  LChildProcess child;
  int result = 2;
  if (child.Start(argv, LChildProcess::PipeNone)) {
    // 0 says that the child ran to its end, not that it succeeded: its exit status is not passed
    // on.
    result = 0;
    while (!child.HasEnded()) {
      if (job && job->ProcessWait(20)) {
        // The component ends before anything it uses is released.
        child.Kill();
        result = 1;
        break;
      }
      if (!job) usleep(20000);
    }
  }
  if (job) job->SetProgressIndeterminateOff();
  return result;
}
