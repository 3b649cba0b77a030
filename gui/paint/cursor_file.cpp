// The hot spot of a cursor (.cur) file: the header of the Windows icon and
// cursor format, little-endian.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>

#include "core/threads/flock_timed.h"
#include "gui/paint/cursor_file.h"

bool LReadCursorHotSpot(const char* path, int& x, int& y) {
  if (!path) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  if (flocktimed(fd, LOCK_SH | LOCK_NB, 3000) == 0) {
    uint8_t header[14];
    if (pread(fd, header, sizeof header, 0) == ssize_t(sizeof header)) {
      const int type = header[2] | header[3] << 8;
      const int count = header[4] | header[5] << 8;
      if (type == 2 && count != 0) {
        x = header[10] | header[11] << 8;
        y = header[12] | header[13] << 8;
        ok = true;
      }
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return ok;
}
