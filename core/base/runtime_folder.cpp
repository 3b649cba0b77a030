#include "core/base/runtime_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The cache folder of the user: $XDG_CACHE_HOME when it is an absolute
// path, else .cache in the home folder.
std::string CacheFolder() {
  const char* cache = getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return cache;
  const std::string home = LGetHomeFolder();
  return home.empty() ? std::string() : home + "/.cache";
}

// A folder the user owns and no one else may change (a link to one is
// followed): another user could otherwise rename what it holds.
bool IsOwnFolder(const std::string& folder) {
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool CopyOut(char* out, size_t size, const std::string& path) {
  if (path.size() >= size) return false;
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string LGetHomeFolder() {
  const char* variable = getenv("HOME");
  if (variable && variable[0] == '/') return variable;
  struct passwd entry, *result = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &result) != 0 || !result || !result->pw_dir ||
      result->pw_dir[0] != '/')
    return std::string();
  return result->pw_dir;
}

bool LIsPrivateFolder(const char* folder) {
  struct stat st;
  return folder && lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool LGetRuntimeFolder(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && LIsPrivateFolder(runtime)) return CopyOut(out, size, runtime);
  // The fallback lives in the user's own cache folder, not under a fixed
  // name in the shared temporary folder, where another user could make
  // that name first and leave this one without sockets.
  const std::string cache = CacheFolder();
  if (cache.empty()) return false;
  mkdir(cache.c_str(), 0700);
  if (!IsOwnFolder(cache)) return false;
  const std::string folder = cache + "/movra-runtime";
  mkdir(folder.c_str(), 0700);
  if (!LIsPrivateFolder(folder.c_str())) return false;
  return CopyOut(out, size, folder);
}
