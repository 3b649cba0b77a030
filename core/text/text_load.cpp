#include "core/text/text_load.h"

#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text/utf.h"
#include "core/threads/flock_timed.h"

bool LLoadText(const char* path, LStringLongTemplate<char>& text) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer for ever. Pipes, devices and sockets are no text files and are
  // refused; regular files read the same with or without the flag.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool statOk = fstat(fd, &info) == 0;
  if (statOk && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode))) {
    close(fd);
    return false;
  }
  if (flocktimed(fd, LOCK_SH | LOCK_NB, 5000) != 0) {
    close(fd);
    return false;
  }
  uint64_t size = statOk ? uint64_t(info.st_size) : 0;
  if (size > kLLoadTextMaximumSize) {
    close(fd);
    return false;
  }
  // Read into a fresh string so that a failure leaves text as it was. The
  // whole size must arrive: read() may deliver less per call, and a short
  // total (a file cut while we read it, an I/O error) is a failure.
  LStringLongTemplate<char> loaded;
  if (!loaded.Reserve(size + 1)) {
    close(fd);
    return false;
  }
  uint64_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, loaded.data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint64_t(n);
  }
  close(fd);
  if (done != size) return false;
  loaded.length = size;
  loaded.data[size] = 0;
  text = static_cast<LStringLongTemplate<char>&&>(loaded);
  return true;
}

bool LLoadTextAutoChar(const char* path, LStringLongTemplate<char>& text) {
  LStringLongTemplate<char> bytes;
  if (!LLoadText(path, bytes)) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data);
  uint64_t n = bytes.length;
  if (n < 2) {
    text = static_cast<LStringLongTemplate<char>&&>(bytes);
    return true;
  }
  bool little = b[0] == 0xFF && b[1] == 0xFE;
  bool big = b[0] == 0xFE && b[1] == 0xFF;
  if (little || big) {
    // Whole units after the mark, plus a terminating zero unit; an odd last
    // byte becomes the low byte of a final unit.
    uint64_t units = (n - 2 + 1) / 2;
    std::vector<char16_t> wide(units + 1);
    for (uint64_t i = 0; i < units; i++) {
      unsigned first = b[2 + 2 * i];
      unsigned second = 2 + 2 * i + 1 < n ? b[2 + 2 * i + 1] : 0;
      wide[i] = little ? char16_t(first | (second << 8)) : char16_t((first << 8) | second);
    }
    wide[units] = 0;
    LStringLongTemplate<char> converted;
    LCopyFromUnicode(converted, wide.data());
    text = static_cast<LStringLongTemplate<char>&&>(converted);
    return true;
  }
  if (n > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    LStringLongTemplate<char> rest;
    rest.Append(bytes.data + 3, n - 3);
    text = static_cast<LStringLongTemplate<char>&&>(rest);
    return true;
  }
  text = static_cast<LStringLongTemplate<char>&&>(bytes);
  return true;
}
