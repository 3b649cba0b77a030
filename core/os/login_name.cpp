// The user's login name, apart from the other system wrappers: the launcher
// finds the run lock by it without loading them.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/os/os_utils.h"
#include "core/text/utf.h"

void LGetLoginName(char* out, unsigned long size) {
  if (!size) return;
  const char* name = getenv("LOGNAME");
  if (!name || !name[0]) name = getenv("USER");
  if (name && name[0]) {
    utf8strlcpy(out, name, size);
    return;
  }
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    utf8strlcpy(out, found->pw_name, size);
  else
    out[0] = 0;
}
