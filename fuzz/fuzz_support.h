// Helpers of the fuzz targets: a private folder for the run, files written
// from the input, and a check that stops the run with a message.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text/text_load.h"

namespace movra_fuzz {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// A folder of this process, made on first use in $TMPDIR (else /tmp) and
// removed with everything in it at exit.
inline const std::string& Folder() {
  static const std::string folder = [] {
    const char* temp = getenv("TMPDIR");
    std::string pattern = std::string(temp && temp[0] == '/' ? temp : "/tmp") + "/movra-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    static std::string made = pattern;
    atexit([] { nftw(made.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
    return pattern;
  }();
  return folder;
}

// Replaces the file's content with the bytes.
inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) abort();
    data += n;
    size -= size_t(n);
  }
  close(fd);
}

// The whole content of a file ("" when it cannot be read).
inline std::string ReadBytes(const std::string& path) {
  LStringLongTemplate<char> text;
  if (!LLoadText(path.c_str(), text)) return std::string();
  return std::string(text.GetText(), text.GetLength());
}

// A broken promise of the code under test: reported and the run stopped,
// so that the fuzzer keeps the input.
#define MOVRA_FUZZ_CHECK(condition)                                                        \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);        \
      abort();                                                                             \
    }                                                                                      \
  } while (0)

}  // namespace movra_fuzz
