// The program as users start it. A later start hands its command line to the
// instance that runs and ends, without loading the program's libraries (the
// toolkit alone takes tens of milliseconds to load, and a "-record" waits
// for it); any other start runs the program itself, "movra-app" beside this
// file, in this same process.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/handoff/handoff.h"
#include "core/os/startup.h"

namespace {

// The program beside this launcher.
std::string ProgramPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "movra-app";
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + "movra-app";
}

}  // namespace

int main(int argc, char** argv) {
  // A termination signal from the first moment waits for the program's own
  // handling of it (which finishes a recording the command started): held
  // here, it stays pending through the exec until the program takes it.
  sigset_t termination, previous;
  sigemptyset(&termination);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&termination, signal);
  sigprocmask(SIG_BLOCK, &termination, &previous);
  LUnixAppCopyCommandLineArguments(argc, argv);
  const int count = LUnixAppGetArgumentCount();
  const char* const* arguments = LUnixAppGetArguments();
  if (!MovraIsOneShotOption(count, arguments)) {
    // Only the hand-over itself may be cut short by a signal.
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (MovraHandOverToRunningInstance(count, arguments)) return 0;
    sigprocmask(SIG_BLOCK, &termination, nullptr);
  }
  // A recording asked for at start: the program loads and starts its
  // capture ahead of the machine's other work where it may (it goes back to
  // the normal policy once the capture is under way).
  for (int i = 1; i < count; ++i)
    if (strcmp(arguments[i], "-record") == 0 || strcmp(arguments[i], "-resume") == 0) {
      (void)LUnixAppRaiseStartupPriority();
      break;
    }
  const std::string program = ProgramPath();
  execv(program.c_str(), argv);
  fprintf(stderr, "movra: %s cannot be started: %s\n", program.c_str(), strerror(errno));
  return 127;
}
