/*
 * Writes a buffer to a file, creating or emptying it first, and succeeds only when all bytes were
 * written.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/file.h"
#include "core/files/output_file.h"

bool LFile::WriteWholeFile(const char* path, const void* data, size_t size, unsigned mode) {
  const int fd = path ? LOpenOutputFile(path, O_WRONLY | O_CREAT | O_TRUNC, mode) : -1;
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A short write continues from here.
    done += static_cast<size_t>(n);
  }
  // close can report a delayed write error.
  const bool closed = close(fd) == 0;
  return closed && done == size;
}
