/*
 * Reads a script of program calls, one per line with tab-separated arguments, and runs them in
 * order. The reader accepts only a regular file that belongs to the user and that others cannot
 * write, and hands back either the whole list or none of it. The runner starts nothing until the
 * reader has accepted every line.
 */
#include "app/main/launch_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/threads/child_process.h"

namespace {

constexpr size_t kMaxScriptBytes = 1 << 20;

bool ReadWhole(int fd, std::string* text) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, size_t(n));
    // Tested after each block, so memory stays within one buffer of the limit; a longer script is
    // refused, not cut.
    if (text->size() > kMaxScriptBytes) return false;
  }
}

}  // namespace

bool LLaunchScriptRead(const char* path, std::vector<LLaunchScriptVector>* vectors, std::string* error) {
  vectors->clear();
  // A symbolic link as the last part of the path is refused. The checks below use this descriptor,
  // not the path, so the file checked is the one read even if the path is replaced meanwhile.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open the script";
    return false;
  }
  struct stat st;
  std::string text;
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    *error = "the script is not a regular file";
    ok = false;
  } else if (ok && st.st_uid != getuid()) {
    *error = "the script is not owned by the user";
    ok = false;
  } else if (ok && (st.st_mode & (S_IWGRP | S_IWOTH))) {
    *error = "the script is writable by others";
    ok = false;
  } else if (ok && !ReadWhole(fd, &text)) {
    *error = "the script cannot be read";
    ok = false;
  }
  close(fd);
  if (!ok) return false;
  size_t start = 0;
  // When the text ends in a newline, start equals the size once more and yields an empty line,
  // which is skipped; the next start lies past the end and stops the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    LLaunchScriptVector vector;
    size_t from = 0;
    for (;;) {
      const size_t tab = line.find('\t', from);
      // Empty fields are kept: "/bin/a", two tabs and "b" give three arguments, the middle one
      // empty.
      vector.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (vector[0].empty() || vector[0][0] != '/') {
      *error = "a program path is not absolute: " + vector[0];
      vectors->clear();
      return false;
    }
    // c_str() hands arguments on as C strings, so a NUL would silently cut one short.
    if (line.find('\0') != std::string::npos) {
      *error = "the script holds a NUL character";
      vectors->clear();
      return false;
    }
    vectors->push_back(std::move(vector));
  }
  return true;
}

bool LLaunchScriptRun(const char* path, std::string* error) {
  std::vector<LLaunchScriptVector> vectors;
  if (!LLaunchScriptRead(path, &vectors, error)) return false;
  bool allStarted = true;
  for (const LLaunchScriptVector& vector : vectors) {
    std::vector<const char*> argv;
    // These pointers borrow from the vector's strings, which outlive the call.
    for (const std::string& a : vector) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int exitCode = 0;
    // A failed start does not stop the later programs; the error then names the last one that
    // failed.
    if (!LRunProcess(argv.data(), &exitCode)) {
      *error = "cannot start " + vector[0];
      allStarted = false;
    }
  }
  return allStarted;
}
