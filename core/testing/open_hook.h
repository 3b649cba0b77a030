// A file system where a file can change at the moment it is opened: include
// this header in the one source file of a test program that checks a reader
// against it. It replaces open and open64 of the whole program (the FFmpeg
// libraries' opens included): while a hook is set for a path, each open of
// that path for reading first calls the hook with the number of that open
// (1 the first since the hook was set), so that a test can grow a file just
// before a given reader sees it, as a writer still at work would, at the
// same place on every run. No other file of the program may include it.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>

namespace movra_testing {

struct LOpenHook {
  std::string path;
  std::function<void(int)> before;
  int opens = 0;
  bool running = false;  // inside the hook: its own opens are not counted
};

inline LOpenHook& TheOpenHook() {
  static LOpenHook hook;
  return hook;
}

// Sets the hook for path (an empty path or no function: none). Set and
// cleared while no other thread opens files.
inline void SetOpenHook(const std::string& path, std::function<void(int)> before) {
  LOpenHook& hook = TheOpenHook();
  hook.path = before ? path : std::string();
  hook.before = std::move(before);
  hook.opens = 0;
}

// RAII: the hook for a scope.
class OpenHookScope {
 public:
  OpenHookScope(const std::string& path, std::function<void(int)> before) { SetOpenHook(path, std::move(before)); }
  ~OpenHookScope() { SetOpenHook("", nullptr); }
  OpenHookScope(const OpenHookScope&) = delete;
  OpenHookScope& operator=(const OpenHookScope&) = delete;
};

inline int OpenHooked(const char* path, int flags, mode_t mode) {
  LOpenHook& hook = TheOpenHook();
  if (!hook.running && !hook.path.empty() && path && (flags & O_ACCMODE) == O_RDONLY && hook.path == path) {
    hook.running = true;
    hook.before(++hook.opens);
    hook.running = false;
  }
  return int(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace movra_testing

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  return movra_testing::OpenHooked(path, flags, mode);
}

// The same function under its large-file name (the FFmpeg libraries call it).
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
