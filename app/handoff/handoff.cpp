/*
 * Recognises one-shot starts from argv alone and, separately, sends a command line to the run
 * lock's holder; the hand-over itself never checks for one-shot options.
 */
#include "app/handoff/handoff.h"

#include <cstring>

#include "app/handoff/remote_command.h"
#include "core/os/run_lock.h"

bool MovraIsOneShotOption(int argc, const char* const* argv) {
  // These need a further argument: "movra -exe" alone gives false.
  if (argc >= 3) {
    for (const char* option : {"-exe", "-call_launchctl_script", "-elevated"})
      if (strcmp(argv[1], option) == 0) return true;
  }
  if (argc >= 2 && strncmp(argv[1], "-installrelated", 15) == 0) return true;
  return argc == 2 && strcmp(argv[1], "-crashhandler") == 0;
}

bool MovraHandOverToRunningInstance(int argc, const char* const* argv) {
  LDebugRunLock lock;
  LDebugRunLockPath(lock);
  // Nothing is sent unless another holder has the lock.
  return LDebugRunLockIsHeldElsewhere(lock.path) && LMainWindowSendCommandLine(kLMainWindowPipeName, argc, argv);
}
