// System libraries that the program loads the first time it needs them
// rather than at its start.
//
// The dynamic loader maps and relocates every library the program links,
// one after another, before main runs: with the image codecs (and the video
// encoders libheif brings along), MIDI, TLS and the Secret Service among them,
// that was half of the start's time, and a recording started from the
// command line began that much later. Each of those is used by one wrapper
// of platform/sys, which lists the functions it calls and takes them from a
// table made here on first use.
//
// A wrapper declares its table with L_SYSTEM_LIBRARY_CALLS, naming the
// library by the soname of the headers it is compiled with:
//
//   #define GIF_FUNCTIONS(X) X(DGifOpen) X(DGifCloseFile)
//   L_SYSTEM_LIBRARY_CALLS(GifCalls, Gif, "libgif.so.7", GIF_FUNCTIONS)
//   ...  if (const GifCalls* gif = Gif()) gif->DGifOpen(...);
//
// Gif() is the table with every function resolved, or null when the library
// or one of the functions is missing (said once on standard error); the
// wrapper then fails the way it fails for a bad input. Thread-safe: the
// first call loads, under the static-initialisation guard; a library stays
// loaded until the process ends.
#pragma once

// The library of that soname, opened (each table opens it once); null when
// it cannot be (said on standard error).
void* LSystemLibraryOpen(const char* soname);

// The function `name` of the library `handle` (from LSystemLibraryOpen) that
// `soname` names; null when it has none (said on standard error).
void* LSystemLibraryFindFunction(void* handle, const char* soname, const char* name);

template <class Function>
bool LSystemLibraryFind(void* handle, const char* soname, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(LSystemLibraryFindFunction(handle, soname, name));
  return *function != nullptr;
}

#define L_SYSTEM_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define L_SYSTEM_LIBRARY_FIND(name) found = LSystemLibraryFind(handle, soname, #name, &calls.name) && found;

#define L_SYSTEM_LIBRARY_CALLS(Table, getter, library, list)       \
  struct Table {                                                   \
    list(L_SYSTEM_LIBRARY_MEMBER)                                  \
  };                                                               \
  const Table* getter() {                                          \
    static const Table* const table = []() -> const Table* {       \
      static Table calls;                                          \
      const char* const soname = library;                          \
      void* const handle = LSystemLibraryOpen(soname);             \
      if (!handle) return nullptr;                                 \
      bool found = true;                                           \
      list(L_SYSTEM_LIBRARY_FIND) return found ? &calls : nullptr; \
    }();                                                           \
    return table;                                                  \
  }
