#include "core/os/launch.h"

#include <cstring>
#include <sys/types.h>
#include <vector>

#include "core/base/arguments.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/base/string_list.h"
#include "core/threads/process_interface.h"

int LLaunchApplicationAndWait(LProcessInterface& job, const char* appPath, const char* arguments, bool newInstance) {
  (void)newInstance;
  if (!appPath || !appPath[0]) return 2;
  char name[260];
  LFile::_GetFileNameFromPath(name, appPath);
  job.SetStatusF(0, "Launching %s", name);

  LStringListTemplate<char> words;
  words.Add(appPath);
  if (arguments && arguments[0]) {
    LCommandLineArgumentStringExpander expander(arguments);
    while (expander.NextArgument()) words.Add(expander.argument.GetText());
  }
  std::vector<const char*> argv;
  for (uint64_t i = 0; i < words.GetCount(); i++) argv.push_back(words[i]);
  argv.push_back(nullptr);

  // posix_spawn returns once the child has run exec, so a started program
  // is a launched one.
  const pid_t pid = LSpawnDetachedProcess(argv.data());
  if (pid < 0) return 2;

  char self[4096];
  LGetAppBundlePath(self, sizeof self);
  if (strcmp(self, appPath) == 0) return 0;

  // The program keeps running when the job was stopped meanwhile.
  return job.IsToStop() ? 1 : 0;
}
