// Socket paths of named services.
#include <unistd.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/runtime_folder.h"
#include "platform/sys/xpc/xpc.h"

namespace mxpc {

namespace {

bool ValidName(const char* name) {
  if (!name || !*name || name[0] == '.') return false;
  for (const char* p = name; *p; p++) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool ServicePath(const char* name, bool system, char* path, size_t size) {
  if (!name || !path || size == 0) return false;
  constexpr size_t kAddressRoom = sizeof(sockaddr_un::sun_path);
  int n;
  if (name[0] == '/') {
    n = snprintf(path, size, "%s", name);
  } else {
    if (!ValidName(name)) return false;
    const char* folder;
    char runtime[kAddressRoom];
    if (system) {
      folder = getenv("MOVRA_SYSTEM_SERVICE_DIR");
      if (!folder || folder[0] != '/') folder = "/run/movra";
    } else {
      // The command socket's rule: a runtime folder that others can write
      // to would let them replace the socket between bind and connect.
      if (!LGetRuntimeFolder(runtime, sizeof(runtime))) return false;
      folder = runtime;
    }
    n = snprintf(path, size, "%s/%s", folder, name);
  }
  if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) + 4 >= kAddressRoom) {  // room for the listener's ".new"
    path[0] = 0;
    return false;
  }
  return true;
}

}  // namespace mxpc
