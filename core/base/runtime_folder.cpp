#include "core/base/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool LIsPrivateFolder(const char* folder) {
  struct stat st;
  return folder && lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool LGetRuntimeFolder(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && LIsPrivateFolder(runtime)) {
    if (strlen(runtime) >= size) return false;
    memcpy(out, runtime, strlen(runtime) + 1);
    return true;
  }
  // The fallback: this user's own folder in the temporary folder, made 0700
  // and used only while it is still ours and private (another user may have
  // made one of that name first).
  const char* temp = getenv("TMPDIR");
  if (!temp || temp[0] != '/' || strlen(temp) > 200) temp = "/tmp";
  const int n = snprintf(out, size, "%s/movra-runtime-%u", temp, static_cast<unsigned>(geteuid()));
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return false;
  }
  mkdir(out, 0700);
  if (LIsPrivateFolder(out)) return true;
  out[0] = 0;
  return false;
}
