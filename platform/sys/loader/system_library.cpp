/*
 * Opens a shared library by soname and looks up its functions by name, printing each failure on
 * standard error and returning null.
 */
#include "platform/sys/loader/system_library.h"

#include <dlfcn.h>

#include <cstdio>

void* LSystemLibraryOpen(const char* soname) {
  // RTLD_LOCAL: its functions reach the program through the tables alone.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, hence the one call.
    const char* why = dlerror();
    fprintf(stderr, "movra: %s cannot be loaded: %s\n", soname, why ? why : "unknown error");
  }
  return handle;
}

void* LSystemLibraryFindFunction(void* handle, const char* soname, const char* name) {
  dlerror();
  void* function = dlsym(handle, name);
  if (!function) fprintf(stderr, "movra: %s has no function %s\n", soname, name);
  return function;
}
