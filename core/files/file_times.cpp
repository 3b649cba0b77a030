/*
 * Reads a file's birth time through statx, or its modification time when there is none or the
 * shared atomic flag hides it.
 */
#include "core/files/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

namespace {
std::atomic<bool> g_ignoreBirthTime{false};
}

void LFileTimesIgnoreBirthTime(bool ignore) { g_ignoreBirthTime.store(ignore); }

bool LGetFileCreationTime(const char* path, LFileTime* out) {
  struct statx info {};
  if (!path || !*path || !out || statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_MTIME, &info) != 0) return false;
  // statx can succeed without a birth time, so the returned mask decides.
  const bool birth = (info.stx_mask & STATX_BTIME) && !g_ignoreBirthTime.load();
  const struct statx_timestamp& t = birth ? info.stx_btime : info.stx_mtime;
  out->seconds = t.tv_sec;
  out->nanoseconds = t.tv_nsec;
  out->isBirthTime = birth;
  return true;
}
